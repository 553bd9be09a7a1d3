#pragma once

// OmbrelNET::CNetServer: one netplay game on one UDP port, on a worker thread of its own
// with a 20 ms tick. It keeps up to eight players and one lobby slot, elects the game
// host, relays the players' input, chat and the host's stream to every active player,
// resends lost packets on request and, while host streaming is off, compares the players'
// state digests every 401 ticks and orders a resynchronisation from the host's state.
//
// Datagrams reach the server through an INetDatagramPort: the server's own UDP socket, or
// a port of the caller's (tests drive Step by hand through one, with no thread and no
// socket). Time is counted in ticks; the pacer that spaces them reads an IClock.

#include "base/thread.h"
#include "base/timer.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/socket.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace OmbrelNET {

class INetDatagramPort {
public:
    virtual ~INetDatagramPort() = default;
    // One datagram into buffer (at most size bytes); its sender into *from. -1 when none
    // is waiting (or on error), else its length (0 for an empty datagram).
    virtual int ReceiveFrom(void* buffer, int size, tSocketAddressInet* from) = 0;
    virtual int SendTo(const void* data, int length, const tSocketAddressInet& to) = 0;
};

class CNetServer : public TThread {
public:
    static constexpr int kTickMs = 20;
    // A player not heard from for this many ticks (3 s) is removed.
    static constexpr uint32_t kSilenceTicks = 150;
    // A digest request goes out on the tick after the counter has reached this (401 ticks).
    static constexpr uint32_t kDigestCycle = 400;
    static constexpr int kDatagramsPerTick = 32;
    static constexpr int kReceiveBufferSize = 8192;
    static constexpr int kOutgoingPackets = 1024;
    static constexpr int kSlotPackets = 64;
    // Room for a tick's worst case: 32 datagrams of 4 relayed messages, plus the
    // server's own, at three or more messages per packet.
    static constexpr int kPendingPackets = 64;
    // A resend request is answered with at most this many packets, and at most once per
    // kResendIntervalTicks from one slot: the request is unauthenticated, and each one
    // could otherwise make the server send 1024 packets.
    static constexpr int kResendMaxPackets = 64;
    static constexpr uint32_t kResendIntervalTicks = 5;
    // Directory answers (one datagram per game, larger than the query) go to one address
    // at most once per kDirectoryIntervalTicks, and to at most kDirectoryAnswersPerTick
    // queries in a tick, so a spoofed sender cannot turn the server into an amplifier.
    static constexpr uint32_t kDirectoryIntervalTicks = 25;
    static constexpr int kDirectoryAnswersPerTick = 4;
    static constexpr int kDirectoryMemory = 16;
    static constexpr int kHostNameLength = 12;

    struct tGameEntry {
        const char* name;
        uint16_t port;
    };

    CNetServer();
    // A server that talks through `port` instead of a socket of its own.
    explicit CNetServer(INetDatagramPort* port, const IClock* clock = nullptr);
    ~CNetServer() override;

    // Before Start: false for the sync-only modes.
    void SetStreamingAllowed(bool allowed) { streamingAllowed_ = allowed; }
    bool IsStreamingAllowed() const { return streamingAllowed_; }

    // Binds a UDP socket to the address and starts the game thread. Game 0's directory
    // lists this machine's name with the bound port, then each name i with port + i + 1.
    bool Start(const tSocketAddressInet& address, const char* const* names, int count);
    // The same with the directory's further games given with their ports.
    bool StartWithEntries(const tSocketAddressInet& address, const tGameEntry* entries, int count);
    // Ends the thread (3000 ms), closes the socket and returns to the idle state.
    void Stop();
    bool IsRunning() const { return running_; }

    // Prepares the game as Start does but without a socket or thread: the caller then
    // drives it with Step through its own port.
    void Open(const tSocketAddressInet& address, const tGameEntry* entries, int count);
    // One pass of the game loop, without the pacing.
    void Step();

    uint32_t Queue(const uint8_t* message);
    void SendDirect(const uint8_t* message, int slot);
    void Flush();
    int AddPlayer(const tSocketAddressInet& address, bool lobby);
    void RemovePlayer(int index);
    int FindClient(const tSocketAddressInet& address, bool lobby);
    void Receive(const uint8_t* datagram, int length, const tSocketAddressInet& sender);
    void Tick();
    void CompareDigests();
    void Resend(uint32_t sequence, const tSocketAddressInet& address);

    // What the owner and tests may read while the thread does not run.
    int PlayerCount() const { return playerCount_; }
    int SlotAt(int index) const {
        return index >= 0 && index < playerCount_ ? slotList_[index] : -1;
    }
    int HostSlot() const { return host_; }
    uint32_t ActiveMask() const { return active_; }
    uint32_t StreamingWishMask() const { return streamingWish_; }
    uint32_t DifferedMask() const { return differed_; }
    uint32_t PendingDigest() const { return pendingDigest_; }
    bool IsLocked() const { return locked_; }
    bool IsStreamingActive() const { return streamingActive_; }
    uint32_t TickCount() const { return tick_; }
    const uint8_t* Name(int slot) const { return names_[slot]; }
    int DirectoryCount() const { return static_cast<int>(directory_.size()); }
    const uint8_t* DirectoryEntry(int i) const { return directory_[static_cast<size_t>(i)].bytes; }
    const tSocketAddressInet& BoundAddress() const { return bound_; }
    const TNetChannel& Outgoing() const { return outgoing_; }

protected:
    int Run(void* argument) override;

private:
    struct tMessage {
        uint8_t bytes[kNetMaxMessageSize];
    };
    struct tAnswered {
        tSocketAddressInet address;
        uint32_t tick;
        bool used;
    };
    class CSocketPort;

    void ResetState();
    void BuildDirectory(const tGameEntry* entries, int count);
    void HandleMessage(uint8_t* message, int& slot, const tSocketAddressInet& sender);
    void ElectHost(int slot, const tSocketAddressInet& sender);
    void AnswerDirectory(int slot, const tSocketAddressInet& sender);
    void SendPacket(const TNetPacket& packet, const tSocketAddressInet& to);

    INetDatagramPort* port_;
    CSocketPort* ownPort_ = nullptr;
    const IClock* clock_;
    TSocket socket_;
    std::atomic<bool> running_{false};

    TNetChannel outgoing_;
    TNetChannel pending_;
    TNetPacket* filling_ = nullptr;
    TNetChannel receive_[kNetPlayers + 1];
    tSocketAddressInet address_[kNetPlayers + 1];
    uint8_t names_[kNetPlayers + 1][netmsg::kNameSize];
    uint32_t lastHeard_[kNetPlayers + 1];
    uint8_t digests_[kNetPlayers + 1][netmsg::kDigestSize];
    uint32_t lastResend_[kNetPlayers + 1];
    bool resent_[kNetPlayers + 1];

    uint8_t slotList_[kNetPlayers];
    int playerCount_ = 0;
    uint32_t occupied_ = 0;
    uint32_t active_ = 0;
    uint32_t streamingWish_ = 0;
    uint32_t answered_ = 0;
    uint32_t differed_ = 0;
    uint32_t pendingDigest_ = 0;
    uint32_t tick_ = 0;
    uint32_t cycle_ = 0;
    int host_ = -1;
    tSocketAddressInet hostAddress_;
    bool hostAddressSet_ = false;

    tSocketAddressInet bound_;
    std::vector<tMessage> directory_;
    tAnswered answeredDirectory_[kDirectoryMemory];
    int directoryAnswersThisTick_ = 0;

    uint8_t portBits_[2];
    bool portsChanged_ = false;
    bool rosterChanged_ = false;
    bool locked_ = false;
    bool streamingActive_ = false;
    bool streamingAllowed_ = true;

    TNetPacket scratch_;
    uint8_t receiveBuffer_[kReceiveBufferSize];
};

} // namespace OmbrelNET
