#pragma once

// OmbrelNET::CNetClient: the emulator's side of network play. One object owns one UDP
// socket to a game server and stands in the board as its active page while a game runs:
// the message loop gives it the slices and the window's input, and it hands both on to
// the page that was active when it took over (the machine, or a menu page it adopted).
// Local keys and joystick moves do not reach the machine directly: the CIA pair reports
// them here, they travel to the server, and every emulator of the game, the sender
// included, applies them when the server's copy comes back.
//
// Two modes, both decided by the server. Lock-step: the server sends one keep-alive per
// 20 ms tick and every machine runs 20 ms per keep-alive; the server compares the
// machines' state digests now and then and orders a resynchronisation from the game
// host's state. Host streaming: the game host alone runs its machine and streams its
// frames and sound-chip writes; the others show and play them.
//
// Every datagram from the network is hostile: the packet layer checks the header, the
// record types and the length, count and index fields; this class checks each slot it is
// given and bounds every assembly it collects, and ignores what does not fit.
//
//   net_client.h          this interface
//   net_client.cpp        connection, receive and send paths, records, joining, the roster,
//                         pages and input, the server list
//   net_client_stream.cpp host streaming and the input records
//   net_client_sync.cpp   state digests, the state transfer and its replay
//   net_client_chat.cpp   the text lines over the screen, the chat line and its commands

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "machine/callback.h"
#include "machine/interfaces/net.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/screen_codec.h"
#include "net/socket.h"

namespace CPU {
class CBoard;
class CSid;
class CVic;
} // namespace CPU

namespace OmbrelNET {

// One server that answered a search.
struct TServerInfo {
    uint8_t record[kNetMaxMessageSize]; // its directory record as received (host order)
    tSocketAddressInet address;         // the sender, with the port its text names
    uint32_t stamp;                     // last answer, milliseconds since local midnight
};

// One text line over the screen.
struct TNetLine {
    std::string text;
    uint32_t stamp; // milliseconds since local midnight
};

class CNetClient : public CPU::INetClient {
public:
    static constexpr uint16_t kServerPort = 35272;
    static constexpr uint32_t kTickMs = 20;
    static constexpr int kOutboxPackets = 32;
    static constexpr int kSentPackets = 64;
    static constexpr int kReceivePackets = TNetChannel::kMaxCapacity;
    static constexpr int kSocketBufferBytes = 65536;
    static constexpr int kDatagramBytes = 8192;
    // Polls without a datagram before the connection counts as lost (at least 3 s).
    static constexpr int32_t kSilencePolls = 150;
    // While the server is silent the machine still runs one slice in this many polls.
    static constexpr int32_t kIdlePollsPerSlice = 10;
    // Lock-step ticks one burst of datagrams may run outside a replay.
    static constexpr int32_t kBurstTicks = 16;
    // The join goes out again on every 26th pump (about every 520 ms)...
    static constexpr int32_t kJoinRepeatPumps = 25;
    // ...and the sound-state record on every 36th (about every 720 ms).
    static constexpr int32_t kSidStatePumps = 35;
    static constexpr uint32_t kServerAnswerLifeMs = 1000;
    static constexpr uint32_t kDayMs = 86400000;
    static constexpr uint32_t kNoStamp = kDayMs;
    // At most this many answering servers are listed: the list is cleaned only every
    // 520 ms, and every answer from a new address would otherwise add one.
    static constexpr size_t kMaxServers = 64;

    // Streaming assemblies: a part count is one byte.
    static constexpr uint32_t kMaxFrameBytes = 255u * netmsg::kFramePartSize;
    static constexpr uint32_t kMaxSoundBytes = 255u * netmsg::kSoundPartSize;
    static constexpr uint32_t kSoundLogBytes = 8192;
    static constexpr uint16_t kSidBase = 0xD400;

    // The state transfer: deflated machine state and a 10-byte trailer, in chunks.
    static constexpr uint32_t kStateTrailerBytes = 10;
    static constexpr uint32_t kChunkBytes = netmsg::kStateMaxData;
    static constexpr int kChunksPerPump = 4;
    // A received state larger than this (deflated or inflated) is dropped: more than any
    // machine state, a 16 MB memory expansion included.
    static constexpr uint32_t kMaxStateBytes = 64u << 20;

    // Text lines and the chat line.
    static constexpr size_t kMaxLines = 13;
    static constexpr size_t kMaxLineLength = 63;
    static constexpr uint32_t kLineLifeMs = 7000;
    static constexpr int32_t kChatClosed = -1;
    static constexpr int32_t kChatInputMax = 35;
    static constexpr uint32_t kChatIgnoreLength = 200;
    static constexpr uint32_t kBlinkMs = 300;
    static constexpr uint8_t kCursorCell = 0xA0;

    // Command ids the client treats apart: quick load and quick save.
    static constexpr uint32_t kCommandQuickLoad = 32777;
    static constexpr uint32_t kCommandQuickSave = 32778;

    CNetClient();
    // Closes the socket; sends nothing.
    ~CNetClient() override;
    CNetClient(const CNetClient&) = delete;
    CNetClient& operator=(const CNetClient&) = delete;

    // ---- connection ----
    // Connect mode (the board, with its machine): a socket connected to the server and
    // the join queued, which leaves at the end of the next Run. Search mode (the network
    // page, no machine): a socket bound to any port that listens for directory answers.
    // False keeps the socket error (LastError) and leaves the client idle.
    bool Open(CPU::CBoard* machine, const tSocketAddressInet& server, bool connect);
    // Closes the socket and clears the connection's state; the server list and the
    // roster copy stay.
    void ResetSession();
    // At most 8 characters are kept; null gives an empty name.
    void SetPlayerName(const char* name);
    // One directory request to the address at once, outside the channel.
    void SendSearchRequest(const tSocketAddressInet& address);
    bool IsHost() const;
    // What the board gives the client before Open.
    void SetScreen(CPU::CVic* screen) { screen_ = screen; }
    void SetSound(CPU::CSid* sound) { sound_ = sound; }
    // Called (once) when the server has been silent too long; the callee may delete the
    // client.
    void SetDisconnectCallback(const TCallback& callback) { disconnect_ = callback; }
    // Milliseconds since local midnight (tests pass their own clock).
    void SetTimeSource(std::function<uint32_t()> now) { now_ = std::move(now); }

    // ---- what the pages and tests read ----
    const std::vector<TServerInfo>& ServerList() const { return servers_; }
    const tSocketAddressInet& ServerAddress() const { return server_; }
    bool IsOpen() const { return socket_.IsOpen(); }
    // The port the socket is bound to (0 when it is not open).
    uint16_t LocalPort();
    int LastError() const { return socket_.LastError(); }
    int32_t OwnSlot() const { return ownSlot_; }
    uint8_t ModeFlags() const { return modeFlags_; }
    bool IsStreaming() const { return screen_ && (modeFlags_ & kJoinFlagStreaming); }
    uint8_t HostEpoch() const { return hostEpoch_; }
    const uint8_t* Roster() const { return roster_; }
    CPU::IBoard* Page() const { return page_; }
    const std::vector<TNetLine>& Lines() const { return lines_; }
    bool LinesVisible() const { return linesVisible_ != 0; }
    bool IsChatOpen() const { return chatLength_ != kChatClosed; }
    std::string ChatText() const {
        return std::string(chat_, chat_ + (chatLength_ < 0 ? 0 : chatLength_));
    }
    uint8_t CursorCell() const { return uint8_t(chat_[chatLength_ < 0 ? 0 : chatLength_]); }
    // Bytes of the state being sent that are still to go (0 while nothing is sent).
    uint32_t StateOutPending() const { return stateOut_.Size() - stateOutPosition_; }
    uint32_t StateInBytes() const { return stateIn_.Size(); }
    const TNetChannel& ReceiveRing() const { return received_; }
    // The process-wide frame counter that thins the host's stream (tests read it).
    static uint32_t FrameCounter() { return frameCounter_; }
    // Milliseconds from stamp to now, both times of day: a stamp from just before midnight
    // is still young just after it.
    static uint32_t AgeMs(uint32_t stamp, uint32_t now) {
        return (now + kDayMs - stamp % kDayMs) % kDayMs;
    }

    // ---- CPU::IBoard ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override;
    void KeyDown(uint32_t virtualKey) override;
    void KeyUp(uint32_t virtualKey) override;
    void Char(uint32_t character) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    void OnMouseUp(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                   uint32_t keys) override;
    void OnDoubleClick(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                       uint32_t keys) override;
    bool Command(uint32_t id) override;
    void OpenDroppedFiles(const CPU::tFileList& files) override;
    bool FrameTick() override;
    void Sleep(uint32_t ms) override;
    bool LoadState(CPU::ISStream* stream) override;
    bool SaveState(CPU::ISStream* stream) override;
    bool OnSwitchRequest(CPU::IBoard* next) override;
    bool IsSame(CPU::IBoard* other) override;
    void Activated(bool active) override;

    // ---- CPU::INetClient ----
    void Detaching() override {}
    void OpenChat() override;
    void DrawChat() override;

    // ---- CPU::INetEvent: the sinks, and the local input to send ----
    void AddSink(CPU::INetEvent* sink) override;
    void RemoveSink(CPU::INetEvent* sink) override;
    void PortBits(uint32_t port, uint8_t bits) override;
    void Key(uint32_t row, uint32_t column, bool pressed) override;
    void Result(int32_t code) override;

    // ---- steps the netplay parts share (public for the tests and the fuzz target) ----
    void Pump(uint32_t ms);
    void FlushOutgoing();
    void OnDatagram(const uint8_t* bytes, int length);
    void HandleRecords(const TNetPacket& packet, bool replay);
    void QueueMessage(const uint8_t* record);
    void QueueJoin();
    void ShowLine(const char* text);
    bool CompleteStateTransfer(const TNetPacket& packet);
    void ChatKey(uint32_t character);
    // True when the text was a command and is not sent as chat; length -1 measures it.
    bool ChatCommand(const char* text, int32_t length);

private:
    uint32_t Now() const;
    bool RunsLockStep() const { return !IsStreaming(); }
    void RunMachine(uint32_t ms);
    // heard turns false when the first receive failed.
    void ReadDatagrams(bool* heard);
    void Drain();
    void SendPacket(const TNetPacket& packet, const tSocketAddressInet& to);
    template <typename F> void ForEachSink(F&& call) {
        // By index, the size read again each time: a sink may remove sinks.
        for (size_t i = 0; i < sinks_.size(); ++i)
            call(sinks_[i]);
    }

    // Records (net_client.cpp).
    void OnKeepAlive(bool replay);
    void OnJoinReply(const uint8_t* record, bool extended);
    void OnRoster(const uint8_t* record);
    void OnDirectoryEntry(const uint8_t* record);
    void ExpireServers();

    // Streaming and input (net_client_stream.cpp).
    void SendFrame();
    void SendSoundLog(uint32_t ms);
    void SendSoundState();
    void OnFramePart(const uint8_t* record);
    void OnSoundPart(const uint8_t* record);
    void OnSoundState(const uint8_t* record);
    void OnKeyRecord(const uint8_t* record);
    void OnPortRecord(const uint8_t* record);
    void OnCommandRecord(const uint8_t* record);

    // Digests and the state transfer (net_client_sync.cpp).
    bool DriveBusy();
    bool SaveMachineState(TBuffer& out);
    void OnDigestRequest(const TNetPacket& packet);
    void OnResync(const TNetPacket& packet, const uint8_t* record);
    // True when the chunk completed a transfer whose replay handled the rest of the packet.
    bool OnStateChunk(const TNetPacket& packet, const uint8_t* record);
    void SendStateChunks();

    // Lines and chat (net_client_chat.cpp).
    void OnChat(const uint8_t* record);
    void ExpireLines();
    void CloseChat();

    CPU::CBoard* machine_ = nullptr;
    CPU::IBoard* page_ = nullptr;
    TCallback disconnect_;
    CPU::CVic* screen_ = nullptr;
    CPU::CSid* sound_ = nullptr;
    TSocket socket_;
    tSocketAddressInet lastSender_;
    TNetChannel sent_;
    TNetChannel received_;
    TNetChannel outbox_;
    TNetPacket* current_ = nullptr;
    tSocketAddressInet server_;
    TBuffer stateOut_;
    TBuffer stateIn_;
    uint32_t stateOutPosition_ = 0;
    int32_t ownSlot_ = -1;
    int32_t joinCounter_ = 0;
    int32_t stateRecordCounter_ = 0;
    uint8_t hostEpoch_ = 0;
    uint8_t modeFlags_ = 0;
    uint8_t lastPortBits_[2] = {0xFF, 0xFF};
    uint8_t drain_ = 0;
    std::vector<CPU::INetEvent*> sinks_;
    std::vector<TServerInfo> servers_;
    std::vector<TNetLine> lines_;
    int32_t idleCount_ = 0;
    int32_t silenceCount_ = 0;
    uint8_t linesVisible_ = 0;
    int32_t chatLength_ = kChatClosed;
    char chat_[kChatInputMax + 2] = {}; // the text, the cursor cell, a terminating zero
    uint32_t blinkStamp_ = kNoStamp;
    int32_t ticksThisBurst_ = 0;
    uint8_t playerName_[netmsg::kNameSize] = {};
    uint8_t roster_[kNetMaxMessageSize] = {};
    TScreenCodec codec_;
    TBuffer frameParts_;
    TBuffer soundLog_;
    uint8_t joined_ = 0;
    std::function<uint32_t()> now_;
    uint8_t datagram_[kDatagramBytes];

    static uint32_t frameCounter_;
};

} // namespace OmbrelNET
