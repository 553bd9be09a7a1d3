// The netplay client's connection: the socket, the receive and send paths, the record
// dispatcher, joining and the mode, the roster, the lock-step tick, the time-out, the
// adopted page and the forwarding of input, and the list of servers a search finds.

#include "frontend/net/net_client.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/board/board.h"
#include "machine/util/date_time.h"

namespace OmbrelNET {

namespace {

// A run reads at most this many datagrams: a peer that floods the socket cannot keep the
// window from being served.
constexpr int kMaxDatagramsPerRun = TNetChannel::kMaxCapacity;

// The join flags the client sends: bit 0 asks for host streaming.
constexpr uint8_t kJoinActive = 1;

// Directory text: "name:port" entries.
constexpr char kPortSeparator = ':';
constexpr uint32_t kMaxPort = 65535;

} // namespace

uint32_t CNetClient::frameCounter_ = 0;

CNetClient::CNetClient() {
    NetMakeRoster(roster_);
}

CNetClient::~CNetClient() {
    socket_.Close();
}

uint32_t CNetClient::Now() const {
    return (now_ ? now_() : TDateTime::TimeOfDayNow()) % kDayMs;
}

// ---- connection ---------------------------------------------------------------------

bool CNetClient::Open(CPU::CBoard* machine, const tSocketAddressInet& server, bool connect) {
    ResetSession();
    machine_ = machine;
    if (!page_) page_ = machine;
    server_ = server;
    ++hostEpoch_;
    NetMakeRoster(roster_);
    joined_ = connect ? 1 : 0;
    outbox_.Init(kOutboxPackets);
    sent_.Init(kSentPackets);
    received_.Init(kReceivePackets);
    if (screen_) codec_.Reset(screen_->Palette());

    if (!socket_.CreateUdp(server.Family())) return false;
    if (!socket_.SetOption(SOL_SOCKET, SO_RCVBUF, kSocketBufferBytes) ||
        !socket_.SetOption(SOL_SOCKET, SO_SNDBUF, kSocketBufferBytes))
        return false;
    if (connect) {
        if (!socket_.Connect(server)) return false;
        QueueJoin();
        return true;
    }
    // A failed broadcast permission only loses the broadcast target.
    socket_.SetOption(SOL_SOCKET, SO_BROADCAST, 1);
    return socket_.Bind(tSocketAddressInet("0.0.0.0", 0));
}

void CNetClient::ResetSession() {
    socket_.Close();
    sent_.Free();
    received_.Free();
    outbox_.Free();
    lastPortBits_[0] = lastPortBits_[1] = 0xFF;
    current_ = nullptr;
    // A state half sent or half received belongs to the session that ends.
    stateOut_ = TBuffer();
    stateIn_ = TBuffer();
    stateOutPosition_ = 0;
    frameParts_ = TBuffer();
    soundLog_ = TBuffer();
    ownSlot_ = -1;
    joinCounter_ = 0;
    stateRecordCounter_ = 0;
    drain_ = 0;
    idleCount_ = 0;
    silenceCount_ = 0;
    chatLength_ = kChatClosed;
    chat_[0] = 0;
    linesVisible_ = 0;
    lines_.clear();
    ticksThisBurst_ = 0;
    joined_ = 0;
    hostEpoch_ = 0;
    modeFlags_ = 0;
}

void CNetClient::SetPlayerName(const char* name) {
    std::memset(playerName_, 0, sizeof(playerName_));
    if (!name) return;
    for (size_t i = 0; i < sizeof(playerName_) && name[i] != 0; ++i)
        playerName_[i] = uint8_t(name[i]);
}

uint16_t CNetClient::LocalPort() {
    tSocketAddressInet local;
    return socket_.IsOpen() && socket_.LocalAddress(local) ? local.GetPort() : 0;
}

bool CNetClient::IsHost() const {
    return ownSlot_ != -1 && ownSlot_ == roster_[netmsg::kRosterHost];
}

// ---- the slice ----------------------------------------------------------------------

void CNetClient::RunMachine(uint32_t ms) {
    if (machine_) machine_->Run(ms);
}

bool CNetClient::Run(uint32_t ms) {
    if (!socket_.IsOpen()) return true;
    if (page_) {
        if (page_ != machine_) page_->Run(ms);
        // Streaming: the game host alone runs its machine, at its own pace.
        if (IsStreaming() && (ownSlot_ == -1 || IsHost())) RunMachine(ms);
    }
    if (drain_) {
        Drain();
        drain_ = 0;
    }

    const int ready = socket_.Poll();
    bool heard = false;
    if (ready > 0) {
        ticksThisBurst_ = 0;
        heard = true;
        ReadDatagrams(&heard);
    }
    if (!heard) {
        if (++silenceCount_ >= kSilencePolls) {
            silenceCount_ = 0;
            if (disconnect_.IsBound()) {
                ResetSession();
                // The callee deletes this client: nothing of it is touched afterwards.
                const TCallback callback = disconnect_;
                callback(0);
                return true;
            }
        }
        // A silent server still lets the machine advance, one slice in ten polls.
        if (ready == 0 && RunsLockStep()) {
            const int32_t c = idleCount_++;
            if (c % kIdlePollsPerSlice == 0) {
                RunMachine(ms);
                if ((!page_ || !page_->FrameTick()) && machine_) machine_->FrameTick();
            }
        }
    }
    Pump(ms);
    FlushOutgoing();
    return true;
}

void CNetClient::ReadDatagrams(bool* heard) {
    // Non-blocking reads until the queue is empty: FIONREAD cannot tell an empty datagram
    // at the head of the queue from an empty queue, and such a datagram would stay there.
    for (int n = 0; n < kMaxDatagramsPerRun && socket_.IsOpen(); ++n) {
        tSocketAddressInet from;
        const int keptError = socket_.LastError();
        const int length = socket_.RecvFrom(datagram_, kDatagramBytes, &from, MSG_DONTWAIT);
        if (length < 0) {
            if (socket_.LastError() == kSockErrWouldBlock) {
                socket_.SetLastError(keptError);
            } else if (n == 0) {
                // A failed receive counts as a silent poll.
                *heard = false;
            }
            return;
        }
        lastSender_ = from;
        if (length == 0) continue;
        idleCount_ = 1;
        silenceCount_ = 0;
        OnDatagram(datagram_, length);
    }
}

void CNetClient::Drain() {
    for (int n = 0; n < kMaxDatagramsPerRun; ++n) {
        const int keptError = socket_.LastError();
        if (socket_.RecvFrom(datagram_, kDatagramBytes, nullptr, MSG_DONTWAIT) < 0) {
            if (socket_.LastError() == kSockErrWouldBlock) socket_.SetLastError(keptError);
            return;
        }
    }
}

void CNetClient::OnDatagram(const uint8_t* bytes, int length) {
    if (received_.Capacity() == 0) return;
    // Parsed before it is stored: a rejected datagram leaves the ring as it was.
    TNetPacket parsed;
    if (!parsed.Parse(bytes, length)) return;
    TNetPacket* stored = received_.Store();
    stored->CopyFrom(parsed);
    int filled = 0;
    uint32_t resendFrom = 0;
    const TNetPacket* packet = received_.OnReceive(stored, &filled, &resendFrom);
    // A lost packet that carried nothing but its tick still advances the machine.
    for (int i = 0; i < filled; ++i)
        if (RunsLockStep()) RunMachine(kTickMs);
    if (packet) {
        const bool unsequenced = packet->Sequence() == 0;
        HandleRecords(*packet, false);
        // Join replies and search answers come outside the channel: they are no part of
        // the stream a replay walks.
        if (unsequenced && received_.Count() > 0 && received_.Item(received_.Count() - 1) == packet)
            received_.DropNewest();
    } else if (resendFrom != 0) {
        uint8_t request[kNetMaxMessageSize] = {kMsgResendRequest};
        NetPut32(request, netmsg::kResendSequence, resendFrom);
        QueueMessage(request);
    }
}

// ---- sending ------------------------------------------------------------------------

void CNetClient::QueueMessage(const uint8_t* record) {
    if (!current_ || !current_->AddMessage(record)) {
        // A full outbox gives its oldest packet of this pass to the new one.
        current_ = outbox_.Store();
        if (!current_) return;
        current_->AddMessage(record);
    }
}

void CNetClient::SendPacket(const TNetPacket& packet, const tSocketAddressInet& to) {
    if (socket_.IsOpen()) socket_.SendTo(packet.Bytes(), packet.TotalLength(), to);
}

void CNetClient::FlushOutgoing() {
    for (int i = 0; i < outbox_.Count(); ++i) {
        TNetPacket* sealed = sent_.Store();
        if (!sealed) break;
        sealed->CopyFrom(*outbox_.Item(i));
        sent_.Seal(sealed);
        SendPacket(*sealed, server_);
    }
    outbox_.Reset();
    current_ = nullptr;
}

void CNetClient::SendSearchRequest(const tSocketAddressInet& address) {
    uint8_t request[kNetMaxMessageSize] = {kMsgDirectory};
    TNetPacket packet;
    packet.AddMessage(request);
    packet.SealUnsequenced();
    SendPacket(packet, address);
}

void CNetClient::QueueJoin() {
    uint8_t join[kNetMaxMessageSize] = {kMsgJoin};
    join[netmsg::kJoinState] = kJoinActive;
    join[netmsg::kJoinSlot] = uint8_t(ownSlot_);
    join[netmsg::kJoinFlags] = screen_ ? kJoinFlagStreaming : 0;
    std::memcpy(join + netmsg::kJoinName, playerName_, netmsg::kNameSize);
    QueueMessage(join);
}

// ---- records ------------------------------------------------------------------------

void CNetClient::HandleRecords(const TNetPacket& packet, bool replay) {
    for (int i = 0; i < packet.Count(); ++i) {
        const uint8_t* record = packet.Message(i);
        switch (record[0]) {
        case kMsgKeepAlive: OnKeepAlive(replay); continue;
        case kMsgKey: OnKeyRecord(record); continue;
        case kMsgPort: OnPortRecord(record); continue;
        case kMsgCommand: OnCommandRecord(record); continue;
        default: break;
        }
        // A replay re-runs the ticks and the input, nothing else.
        if (replay) continue;
        switch (record[0]) {
        case kMsgActivity: OnJoinReply(record, false); break;
        case kMsgJoin: OnJoinReply(record, true); break;
        case kMsgRoster: OnRoster(record); break;
        case kMsgDirectory: OnDirectoryEntry(record); break;
        case kMsgDigestRequest: OnDigestRequest(packet); break;
        case kMsgResync: OnResync(packet, record); break;
        case kMsgStateChunk:
            // A completed transfer's replay has handled the rest of this packet.
            if (OnStateChunk(packet, record)) return;
            break;
        case kMsgChat: OnChat(record); break;
        case kMsgFramePart: OnFramePart(record); break;
        case kMsgSoundPart: OnSoundPart(record); break;
        case kMsgMachineState: OnSoundState(record); break;
        default: break; // what only a server reads (resend requests, digests, commands)
        }
    }
}

void CNetClient::OnKeepAlive(bool replay) {
    if (!machine_ || !RunsLockStep()) return;
    // A burst of ticks in one run stops after the 16th, so that a backlog cannot freeze
    // the window; a replay runs them all.
    if (!replay && ticksThisBurst_++ >= kBurstTicks) return;
    RunMachine(kTickMs);
}

void CNetClient::OnJoinReply(const uint8_t* record, bool extended) {
    const uint8_t slot = record[netmsg::kActivitySlot];
    // Only a player slot can be ours: 8 is the lobby, 0xFF none, anything else garbage.
    if (slot >= kNetPlayers) return;
    if (!extended) {
        if (slot != ownSlot_) {
            uint8_t reply[kNetMaxMessageSize] = {kMsgActivity};
            reply[netmsg::kActivityState] = kJoinActive;
            reply[netmsg::kActivitySlot] = slot;
            QueueMessage(reply);
        }
        if (modeFlags_ & kJoinFlagStreaming) ShowLine("Server: Switch to synchronize mode");
        modeFlags_ = 0;
    } else {
        // The repeated join still carries the slot this client held before.
        if (slot != ownSlot_) QueueJoin();
        modeFlags_ = record[netmsg::kJoinFlags];
    }
    ownSlot_ = slot;
}

void CNetClient::OnRoster(const uint8_t* record) {
    const uint8_t* before = roster_;
    char line[128];
    if (record[netmsg::kRosterCount] != before[netmsg::kRosterCount]) {
        // The first roster after joining announces nobody; this client never itself.
        for (int i = NetPlayerFirstFree(before, record, 0); i >= 0;
             i = NetPlayerFirstFree(before, record, i + 1)) {
            if (before[netmsg::kRosterCount] == 0 || record[netmsg::kRosterSlots + i] == ownSlot_)
                continue;
            std::snprintf(line, sizeof(line), "Server: %s joined the game",
                          NetPlayerName(record, i));
            ShowLine(line);
        }
        for (int i = NetPlayerFirstFree(record, before, 0); i >= 0;
             i = NetPlayerFirstFree(record, before, i + 1)) {
            std::snprintf(line, sizeof(line), "Server: %s left the game", NetPlayerName(before, i));
            ShowLine(line);
        }
    }
    const uint8_t host = record[netmsg::kRosterHost];
    const uint8_t oldHost = before[netmsg::kRosterHost];
    if (host != kNoSlot && host != oldHost) {
        // The new host's sound-state records must differ from what the others applied.
        if (host == ownSlot_) ++hostEpoch_;
        const char* name = NetPlayerName(record, NetPlayerIndexOf(record, host));
        std::snprintf(line, sizeof(line),
                      oldHost == kNoSlot ? "Server: Current game host is %s"
                                         : "Server: Change game host to %s",
                      name ? name : "None");
        ShowLine(line);
    }
    std::memcpy(roster_, record, kNetMessageSize[kMsgRoster]);
}

void CNetClient::OnDirectoryEntry(const uint8_t* record) {
    TServerInfo info;
    std::memcpy(info.record, record, sizeof(info.record));
    info.address = lastSender_;
    info.stamp = Now();
    // The port after the first colon, when the text names one.
    const char* text = reinterpret_cast<const char*>(record + netmsg::kDirText);
    const int length = std::max(NetDirectoryTextLength(record), 0);
    int i = 0;
    while (i < length && text[i] != 0 && text[i] != kPortSeparator)
        ++i;
    if (i < length && text[i] == kPortSeparator) {
        uint32_t port = 0;
        int digits = 0;
        for (++i; i < length && text[i] >= '0' && text[i] <= '9' && port <= kMaxPort; ++i, ++digits)
            port = port * 10 + uint32_t(text[i] - '0');
        if (digits > 0 && port >= 1 && port <= kMaxPort) info.address.SetPort(uint16_t(port));
    }
    for (TServerInfo& listed : servers_) {
        if (tSocketAddress::Equals(listed.address, info.address)) {
            listed = info;
            return;
        }
    }
    if (servers_.size() < kMaxServers) servers_.push_back(info);
}

void CNetClient::ExpireServers() {
    const uint32_t now = Now();
    std::erase_if(servers_, [now](const TServerInfo& s) {
        return AgeMs(s.stamp, now) >= kServerAnswerLifeMs;
    });
}

// ---- the periodic steps -------------------------------------------------------------

void CNetClient::Pump(uint32_t ms) {
    const int32_t c = joinCounter_++;
    if (c >= kJoinRepeatPumps) {
        joinCounter_ = 0;
        // Each repeated join brings the server's current decision on streaming.
        if (joined_) QueueJoin();
        ExpireServers();
        ExpireLines();
    }
    const int32_t s = stateRecordCounter_++;
    if (s >= kSidStatePumps) {
        stateRecordCounter_ = 0;
        if (IsStreaming()) SendSoundState();
    }
    if (IsStreaming() && IsHost()) SendSoundLog(ms);
    SendStateChunks();
}

// ---- pages and input ----------------------------------------------------------------

bool CNetClient::OnSwitchRequest(CPU::IBoard* next) {
    // The client stays the active board; the page it serves changes.
    if (next && next != this) page_ = next;
    CloseChat();
    // Datagrams that waited while a menu was open are stale for the machine.
    if (next == machine_ && socket_.IsOpen()) drain_ = 1;
    return true;
}

bool CNetClient::IsSame(CPU::IBoard* other) {
    return other == this || (other != nullptr && other == page_);
}

uint32_t CNetClient::Kind() {
    return page_ ? page_->Kind() : kKindNetClient;
}

void CNetClient::Activated(bool active) {
    if (page_) page_->Activated(active);
}

void CNetClient::KeyDown(uint32_t virtualKey) {
    if (IsChatOpen() && page_ == machine_) return;
    if (page_) page_->KeyDown(virtualKey);
}

void CNetClient::KeyUp(uint32_t virtualKey) {
    if (IsChatOpen() && page_ == machine_) return;
    if (page_) page_->KeyUp(virtualKey);
}

void CNetClient::Char(uint32_t character) {
    if (IsChatOpen()) {
        ChatKey(character);
        return;
    }
    if (page_) page_->Char(character);
}

void CNetClient::OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) {
    if (page_) page_->OnMouseMove(x, y, column, row, keys);
}

void CNetClient::OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                             uint32_t keys) {
    if (page_) page_->OnMouseDown(x, y, column, row, button, keys);
}

void CNetClient::OnMouseUp(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                           uint32_t keys) {
    if (page_) page_->OnMouseUp(x, y, column, row, button, keys);
}

void CNetClient::OnDoubleClick(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                               uint32_t keys) {
    if (page_) page_->OnDoubleClick(x, y, column, row, button, keys);
}

bool CNetClient::Command(uint32_t id) {
    return page_ ? page_->Command(id) : false;
}

void CNetClient::OpenDroppedFiles(const CPU::tFileList& files) {
    if (page_) page_->OpenDroppedFiles(files);
}

bool CNetClient::LoadState(CPU::ISStream* stream) {
    return page_ ? page_->LoadState(stream) : false;
}

bool CNetClient::SaveState(CPU::ISStream* stream) {
    return page_ ? page_->SaveState(stream) : false;
}

void CNetClient::AddSink(CPU::INetEvent* sink) {
    RemoveSink(sink);
    if (sink) sinks_.push_back(sink);
}

void CNetClient::RemoveSink(CPU::INetEvent* sink) {
    const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end()) sinks_.erase(it);
}

} // namespace OmbrelNET
