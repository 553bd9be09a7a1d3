/*
 * Runs the netplay server: a thread wakes once per tick, reads waiting datagrams, acts on their
 * messages and sends the result to the active players. Messages for everyone pass through Queue
 * into pending_, and Flush numbers and seals them into outgoing_, which also serves as the history
 * for resends; replies to one address bypass both through SendDirect. Players are held by slot,
 * with one bit per slot in the masks and slotList_ giving their order. Starting opens the state
 * before the thread runs, and Stop ends the thread before freeing anything it uses.
 */
#include "net/server.h"

#include "platform/clock.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace OmbrelNET {

// The server's own UDP socket as a datagram port. The socket is non-blocking, so reading
// stops at the first "would block": the pending-byte count of FIONREAD cannot tell an
// empty datagram from an empty queue on Linux.
class CNetServer::CSocketPort : public INetDatagramPort {
public:
    explicit CSocketPort(TSocket& socket) : socket_(socket) {}
    int ReceiveFrom(void* buffer, int size, tSocketAddressInet* from) override {
        return socket_.RecvFrom(buffer, size, from, MSG_DONTWAIT);
    }
    int SendTo(const void* data, int length, const tSocketAddressInet& to) override {
        return socket_.SendTo(data, length, to);
    }

private:
    // Refers to the server's own socket, so the destructor deletes the port in its body, before
    // the socket member goes.
    TSocket& socket_;
};

CNetServer::CNetServer() : CNetServer(nullptr, nullptr) {}

// With a port passed in, that port carries the traffic and no socket is opened; without one the
// server makes and owns a port over its socket.
CNetServer::CNetServer(INetDatagramPort* port, const IClock* clock)
    : port_(port), clock_(clock), socket_(true) {
    if (!port_) {
        ownPort_ = new CSocketPort(socket_);
        port_ = ownPort_;
    }
    ResetState();
}

CNetServer::~CNetServer() {
    Stop();
    delete ownPort_;
}

// Clears the state of a session but leaves the channels, running_ and streamingAllowed_ alone. The
// loop bound is inclusive because there is one slot more than there are players.
void CNetServer::ResetState() {
    filling_ = nullptr;
    for (int s = 0; s <= kNetPlayers; ++s) {
        address_[s].Clear();
        std::memset(names_[s], 0, sizeof(names_[s]));
        std::memset(digests_[s], 0, sizeof(digests_[s]));
        lastHeard_[s] = 0;
        lastResend_[s] = 0;
        resent_[s] = false;
    }
    std::memset(slotList_, 0, sizeof(slotList_));
    playerCount_ = 0;
    occupied_ = active_ = streamingWish_ = answered_ = differed_ = 0;
    pendingDigest_ = 0;
    tick_ = 0;
    cycle_ = 0;
    host_ = -1;
    hostAddress_.Clear();
    hostAddressSet_ = false;
    directory_.clear();
    for (tAnswered& entry : answeredDirectory_)
        entry.used = false;
    directoryAnswersThisTick_ = 0;
    portBits_[0] = portBits_[1] = 0xFF;
    portsChanged_ = rosterChanged_ = locked_ = streamingActive_ = false;
}

// The server's own entry comes first, then the games in the order given. bound_ must be set
// beforehand, as its port goes into the first entry.
void CNetServer::BuildDirectory(const tGameEntry* entries, int count) {
    char name[256];
    if (gethostname(name, sizeof(name)) != 0) std::snprintf(name, sizeof(name), "MAIN");
    // gethostname need not end a truncated name with a zero, so one is put in.
    name[sizeof(name) - 1] = 0;
    char host[kHostNameLength + 1];
    std::snprintf(host, sizeof(host), "%.*s", kHostNameLength, name);
    char text[netmsg::kDirMaxText];
    tMessage entry;
    std::snprintf(text, sizeof(text), "%s:%u", host, static_cast<unsigned>(bound_.GetPort()));
    NetMakeDirectoryEntry(entry.bytes, text);
    directory_.push_back(entry);
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof(text), "%s:%u", entries[i].name ? entries[i].name : "",
                      static_cast<unsigned>(entries[i].port));
        NetMakeDirectoryEntry(entry.bytes, text);
        directory_.push_back(entry);
    }
}

// The order matters: ResetState empties the directory, and BuildDirectory reads bound_.
void CNetServer::Open(const tSocketAddressInet& address, const tGameEntry* entries, int count) {
    ResetState();
    bound_ = address;
    BuildDirectory(entries, count);
    outgoing_.Init(kOutgoingPackets);
    pending_.Init(kPendingPackets);
}

// Gives the games the ports after the server's: with port 5000, two names get 5001 and 5002.
bool CNetServer::Start(const tSocketAddressInet& address, const char* const* names, int count) {
    std::vector<tGameEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({names[i], static_cast<uint16_t>(address.GetPort() + i + 1)});
    return StartWithEntries(address, entries.data(), count);
}

bool CNetServer::StartWithEntries(const tSocketAddressInet& address, const tGameEntry* entries,
                                  int count) {
    if (running_) return false;
    tSocketAddressInet bound = address;
    if (ownPort_) {
        // No SO_REUSEADDR: a second server on the same port must fail to start, not
        // share the port's datagrams with the first.
        if (!socket_.CreateUdp(address.Family()) ||
            !socket_.SetOption(SOL_SOCKET, SO_RCVBUF, 65536) ||
            !socket_.SetOption(SOL_SOCKET, SO_SNDBUF, 65536) || !socket_.Bind(address) ||
            !socket_.SetNonBlocking(true)) {
            socket_.Close();
            return false;
        }
        // Port 0 binds to a free port: the directory names the real one.
        tSocketAddressInet local;
        if (socket_.LocalAddress(local)) bound.SetPort(local.GetPort());
    }
    // All state is in place before the thread starts, since Step uses it from its first tick.
    Open(bound, entries, count);
    if (TThread::Start(nullptr) < 0) {
        socket_.Close();
        ResetState();
        return false;
    }
    running_ = true;
    return true;
}

// The thread goes first, because the lines after it free the rings and clear the state that Step
// works on.
void CNetServer::Stop() {
    TThread::Stop(3000, true);
    running_ = false;
    socket_.Close();
    outgoing_.Free();
    pending_.Free();
    for (TNetChannel& channel : receive_)
        channel.Free();
    ResetState();
}

int CNetServer::Run(void*) {
    TTickPacer pacer(clock_);
    pacer.Start(1, kTickMs);
    while (!IsStopRequested()) {
        const int sleep = pacer.Remaining();
        // A sleep is cut to two ticks at most, so a stop request is noticed soon whatever the
        // pacer returns.
        if (sleep > 0) platform::SleepMs(sleep > kTickMs * 2 ? kTickMs * 2 : sleep);
        if (IsStopRequested()) break;
        Step();
    }
    socket_.Close();
    return 0;
}

void CNetServer::Step() {
    ++tick_;
    directoryAnswersThisTick_ = 0;
    int handled = 0;
    tSocketAddressInet sender;
    // The limit keeps a flood of datagrams from holding up Tick and Flush; empty datagrams count
    // towards it too.
    for (int n = 0; n < kDatagramsPerTick; ++n) {
        const int length = port_->ReceiveFrom(receiveBuffer_, kReceiveBufferSize, &sender);
        if (length < 0) break;
        // An empty datagram is taken off the queue and ignored.
        if (length == 0) continue;
        Receive(receiveBuffer_, length, sender);
        ++handled;
    }
    // Made for the walk over the list alone: with nothing received, no other call in this tick
    // would drop silent players.
    if (handled == 0) FindClient(tSocketAddressInet(), false);
    // Outside streaming this gives Flush at least one packet per tick, so active players keep
    // hearing from the server. It goes behind whatever the datagrams above have queued.
    if (!streamingActive_) {
        uint8_t keepAlive[1];
        NetMakeKeepAlive(keepAlive);
        Queue(keepAlive);
    }
    Tick();
    Flush();
}

// Returns the sequence number the message's packet will get when flushed, or 0 when there is no
// packet to put it in. With 40 as the next number and three packets pending, the message is in the
// third and the result is 42. This relies on Flush sealing the pending packets in order.
uint32_t CNetServer::Queue(const uint8_t* message) {
    if (!filling_ || !filling_->AddMessage(message)) {
        // A full queue goes out now rather than overwrite packets not yet sent.
        if (pending_.IsFull()) Flush();
        filling_ = pending_.Store();
        if (!filling_) return 0;
        filling_->AddMessage(message);
    }
    return outgoing_.NextSequence() + static_cast<uint32_t>(pending_.Count()) - 1;
}

void CNetServer::SendPacket(const TNetPacket& packet, const tSocketAddressInet& to) {
    port_->SendTo(packet.Bytes(), packet.TotalLength(), to);
}

// Goes out at once, ahead of queued messages, and also reaches players who are not active. The
// packet is not kept in outgoing_, so it cannot be asked for again.
void CNetServer::SendDirect(const uint8_t* message, int slot) {
    TNetPacket packet;
    if (!packet.AddMessage(message)) return;
    packet.SealUnsequenced();
    SendPacket(packet, address_[slot]);
}

// Copies are sealed, and they stay in outgoing_ for Resend. Packets are numbered even when nobody
// is active, so the numbers promised by Queue hold.
void CNetServer::Flush() {
    for (int i = 0; i < pending_.Count(); ++i) {
        TNetPacket* sealed = outgoing_.Store();
        sealed->CopyFrom(*pending_.Item(i));
        outgoing_.Seal(sealed);
        for (int k = 0; k < playerCount_; ++k) {
            const int slot = slotList_[k];
            if (active_ & (1u << slot)) SendPacket(*sealed, address_[slot]);
        }
    }
    pending_.Reset();
    // It pointed into the ring just reset; the next Queue must begin a new packet.
    filling_ = nullptr;
}

// Takes the lowest free slot: with slots 0 and 2 occupied, the newcomer gets 1. The lobby slot is
// shared by unknown senders and enters neither occupied_ nor slotList_, so its address is that of
// the latest one. A locked server turns both kinds away.
int CNetServer::AddPlayer(const tSocketAddressInet& address, bool lobby) {
    if (locked_) return -1;
    int slot;
    if (lobby) {
        slot = kLobbySlot;
    } else {
        if (playerCount_ >= kNetPlayers) return -1;
        slot = 0;
        while (occupied_ & (1u << slot))
            ++slot;
        occupied_ |= 1u << slot;
        slotList_[playerCount_++] = static_cast<uint8_t>(slot);
        rosterChanged_ = true;
    }
    receive_[slot].Init(kSlotPackets);
    lastHeard_[slot] = tick_;
    address_[slot] = address;
    std::memset(names_[slot], 0, sizeof(names_[slot]));
    resent_[slot] = false;
    return slot;
}

// Takes a position in slotList_, not a slot: with the list 0, 2, 3, index 1 removes slot 2 and
// leaves 0, 3. Losing the host also lifts the lock and ends streaming, and its address is
// remembered until the last player has gone.
void CNetServer::RemovePlayer(int index) {
    if (index < 0 || index >= playerCount_) return;
    const int slot = slotList_[index];
    if (!(occupied_ & (1u << slot))) return;
    occupied_ &= ~(1u << slot);
    for (int i = index; i + 1 < playerCount_; ++i)
        slotList_[i] = slotList_[i + 1];
    --playerCount_;
    if (slot == host_) {
        host_ = -1;
        locked_ = false;
        streamingActive_ = false;
    }
    if (playerCount_ == 0) {
        hostAddress_.Clear();
        hostAddressSet_ = false;
    }
    // Clears the slot's bits so that the next player in it inherits nothing and the digest round
    // does not wait for someone who left.
    const uint32_t keep = ~(1u << slot);
    active_ &= keep;
    streamingWish_ &= keep;
    answered_ &= keep;
    differed_ &= keep;
    rosterChanged_ = true;
}

// Returns the sender's slot and marks it as heard, dropping silent players on the way. An unknown
// valid address is added, to the lobby or as a player depending on the flag; -1 means there is no
// slot for it.
int CNetServer::FindClient(const tSocketAddressInet& address, bool lobby) {
    int found = -1;
    // The whole list is walked on every call: a chatty player must not keep the silence
    // check from reaching the players behind it.
    int i = 0;
    while (i < playerCount_) {
        const int slot = slotList_[i];
        if (found < 0 && tSocketAddress::Equals(address_[slot], address)) {
            lastHeard_[slot] = tick_;
            found = slot;
        } else if (tick_ - lastHeard_[slot] >= kSilenceTicks) {
            RemovePlayer(i);
            // Removal moves the next player into position i, so the index must not advance.
            continue;
        }
        ++i;
    }
    if (found >= 0) return found;
    return address.IsValid() ? AddPlayer(address, lobby) : -1;
}

// Unknown senders are handled through the lobby slot until a join or activity message makes them
// players.
void CNetServer::Receive(const uint8_t* datagram, int length, const tSocketAddressInet& sender) {
    int slot = FindClient(sender, true);
    if (slot < 0) return;
    // Parsed before it is stored: a rejected datagram leaves the ring as it was.
    if (!scratch_.Parse(datagram, length)) return;
    TNetChannel& channel = receive_[slot];
    TNetPacket* stored = channel.Store();
    stored->CopyFrom(scratch_);
    int synthesised = 0;
    uint32_t resendFrom = 0;
    TNetPacket* packet = channel.OnReceive(stored, &synthesised, &resendFrom);
    // A restart of the host's stream also ends a resync in progress: with differed_ at 0, further
    // state chunks are not passed on.
    if (!packet) {
        // The server never asks a player to send again: it starts the stream afresh.
        if (resendFrom != 0)
            channel.Reset();
        else if (synthesised < 0 && slot == host_)
            differed_ = 0;
        return;
    }
    // The slot is passed by reference: once a join moves the sender out of the lobby, the later
    // messages of the same packet count as that player's.
    for (int i = 0; i < packet->Count(); ++i)
        HandleMessage(packet->Message(i), slot, sender);
}

// The first player to become active is host, and its address is remembered. If it leaves and
// another takes over, it becomes host again on its return, provided the server did not empty in
// between.
void CNetServer::ElectHost(int slot, const tSocketAddressInet& sender) {
    if (host_ < 0 || (hostAddressSet_ && tSocketAddress::Equals(sender, hostAddress_))) {
        if (host_ != slot) rosterChanged_ = true;
        host_ = slot;
    }
    if (!hostAddressSet_) {
        hostAddress_ = sender;
        hostAddressSet_ = true;
    }
}

// Limited both per tick and per address. A question that comes too soon does not renew the entry's
// tick, so the interval runs from the last answer.
void CNetServer::AnswerDirectory(int slot, const tSocketAddressInet& sender) {
    if (directoryAnswersThisTick_ >= kDirectoryAnswersPerTick) return;
    // The remembered address, else a free entry, else the one answered longest ago.
    tAnswered* use = nullptr;
    for (tAnswered& entry : answeredDirectory_) {
        if (entry.used && tSocketAddress::Equals(entry.address, sender)) {
            if (tick_ - entry.tick < kDirectoryIntervalTicks) return;
            use = &entry;
            break;
        }
    }
    for (tAnswered& entry : answeredDirectory_) {
        if (use) break;
        if (!entry.used) use = &entry;
    }
    if (!use) {
        use = &answeredDirectory_[0];
        for (tAnswered& entry : answeredDirectory_)
            if (tick_ - entry.tick > tick_ - use->tick) use = &entry;
    }
    use->address = sender;
    use->tick = tick_;
    use->used = true;
    ++directoryAnswersThisTick_;
    for (const tMessage& entry : directory_)
        SendDirect(entry.bytes, slot);
}

void CNetServer::HandleMessage(uint8_t* message, int& slot, const tSocketAddressInet& sender) {
    const uint8_t type = message[0];
    if (type == kMsgActivity || type == kMsgJoin) {
        const int player = FindClient(sender, false);
        if (player < 0) return;
        slot = player;
        const uint32_t bit = 1u << slot;
        if (type == kMsgJoin) {
            if (message[netmsg::kJoinFlags] & kJoinFlagStreaming)
                streamingWish_ |= bit;
            else
                streamingWish_ &= ~bit;
            if (message[netmsg::kJoinName] != names_[slot][0])
                std::memcpy(names_[slot], message + netmsg::kJoinName, netmsg::kNameSize);
        }
        if (message[netmsg::kActivityState] == 1) {
            active_ |= bit;
            ElectHost(slot, sender);
        } else {
            active_ &= ~bit;
        }
        uint8_t reply[kNetMaxMessageSize];
        // Streaming needs the wish of every active player: active 0b011 with wishes 0b001 leaves
        // 0b010, so this join gets the plain reply and turns streaming off. Both masks must be up
        // to date before this test.
        if (type == kMsgJoin && streamingAllowed_ && (active_ & ~streamingWish_) == 0) {
            NetMakeJoinReply(reply, static_cast<uint8_t>(slot), kJoinFlagStreaming);
        } else {
            if (type == kMsgJoin) streamingActive_ = false;
            NetMakeActivityReply(reply, static_cast<uint8_t>(slot));
        }
        SendDirect(reply, slot);
        return;
    }
    if (type == kMsgDirectory) {
        AnswerDirectory(slot, sender);
        return;
    }
    // From here on the sender must be an active player. The lobby slot is ruled out before its
    // number is used as a shift.
    if (slot >= kNetPlayers || !(active_ & (1u << slot))) return;
    const uint32_t bit = 1u << slot;
    switch (type) {
    case kMsgResendRequest:
        // The flag is needed because a lastResend_ of 0 would otherwise refuse a first request
        // made in the server's early ticks.
        if (resent_[slot] && tick_ - lastResend_[slot] < kResendIntervalTicks) return;
        resent_[slot] = true;
        lastResend_[slot] = tick_;
        Resend(NetGet32(message, netmsg::kResendSequence), sender);
        break;
    case kMsgDigestAnswer:
        // An answer must quote the number of the packet that asked, so a late one from an earlier
        // round is not counted.
        if (differed_ == 0 && pendingDigest_ != 0 &&
            NetGet32(message, netmsg::kDigestSequence) == pendingDigest_) {
            std::memcpy(digests_[slot], message + netmsg::kDigestBytes, netmsg::kDigestSize);
            answered_ |= bit;
        }
        break;
    case kMsgStateChunk:
        // The chunk is stamped with the set of players whose digests differed before it goes out.
        if (slot == host_ && differed_ != 0) {
            NetPut32(message, netmsg::kStateMask, differed_);
            Queue(message);
        }
        break;
    case kMsgFramePart:
    case kMsgSoundPart:
    case kMsgMachineState:
        // Setting streamingActive_ stops the tick's keep-alives and the digest cycle.
        if (slot == host_ && streamingAllowed_) {
            Queue(message);
            streamingActive_ = true;
        }
        break;
    case kMsgKey:
    // Queued messages go to all active players, the sender included, so everyone gets them in the
    // same order.
    case kMsgCommand: Queue(message); break;
    case kMsgPort: {
        const uint8_t index = message[netmsg::kPortIndex];
        // Just the latest bits are kept; Tick broadcasts both ports once, however many changes
        // arrived.
        if (index < 2) {
            portBits_[index] = message[netmsg::kPortBits];
            portsChanged_ = true;
        }
        break;
    }
    case kMsgChat:
        // Replaces whatever slot the sender wrote, so a chat line carries its real origin.
        message[netmsg::kChatSlot] = static_cast<uint8_t>(slot);
        Queue(message);
        break;
    case kMsgAdmin:
        // Admin commands count from the host alone. The remove argument is a position in the
        // roster, and RemovePlayer ignores one out of range.
        if (slot != host_) break;
        if (message[netmsg::kAdminCommand] == kAdminRemove)
            RemovePlayer(message[netmsg::kAdminArgument]);
        else if (message[netmsg::kAdminCommand] == kAdminLock)
            locked_ = message[netmsg::kAdminArgument] != 0;
        break;
    default: break;
    }
}

// Runs after the datagrams and before Flush, so answers received in this tick are compared at once
// and what is queued here leaves in the same tick.
void CNetServer::Tick() {
    if (differed_ == 0 && pendingDigest_ != 0 && (active_ & ~answered_) == 0) {
        answered_ = 0;
        CompareDigests();
    }
    if (!streamingActive_) {
        // A new round starts even if some players never answered the last one, and it also ends a
        // resync by clearing differed_.
        if (cycle_ >= kDigestCycle) {
            cycle_ = 0;
            differed_ = 0;
            uint8_t request[1];
            NetMakeDigestRequest(request);
            pendingDigest_ = Queue(request);
            answered_ = 0;
        } else {
            ++cycle_;
        }
    }
    if (portsChanged_) {
        uint8_t ports[3];
        NetMakePortBroadcast(ports, portBits_[0], portBits_[1]);
        Queue(ports);
        portsChanged_ = false;
    }
    if (rosterChanged_) {
        uint8_t roster[kNetMaxMessageSize];
        NetMakeRoster(roster);
        roster[netmsg::kRosterCount] = static_cast<uint8_t>(playerCount_);
        for (int i = 0; i < playerCount_; ++i) {
            roster[netmsg::kRosterSlots + i] = slotList_[i];
            std::memcpy(roster + netmsg::kRosterNames + i * netmsg::kNameSize, names_[slotList_[i]],
                        netmsg::kNameSize);
        }
        roster[netmsg::kRosterHost] = host_ < 0 ? kNoSlot : static_cast<uint8_t>(host_);
        Queue(roster);
        rosterChanged_ = false;
    }
}

// The host's digest is the reference: if slot 3 alone disagrees with it, differed_ becomes 0b1000.
// With no host, nothing differs.
void CNetServer::CompareDigests() {
    differed_ = 0;
    if (host_ >= 0) {
        for (int i = 0; i < playerCount_; ++i) {
            const int slot = slotList_[i];
            if ((active_ & (1u << slot)) &&
                std::memcmp(digests_[slot], digests_[host_], netmsg::kDigestSize) != 0)
                differed_ |= 1u << slot;
        }
    }
    if (differed_ != 0) {
        // Gives the resync a full cycle before the next digest request clears differed_.
        cycle_ = 0;
        uint8_t order[2];
        NetMakeResync(order, static_cast<uint8_t>(host_));
        pendingDigest_ = Queue(order);
    } else {
        pendingDigest_ = 0;
    }
}

// Sends the sealed packets again unchanged, from the requested one towards the newest, up to
// kResendMaxPackets. A number no longer in the ring gets no answer.
void CNetServer::Resend(uint32_t sequence, const tSocketAddressInet& address) {
    int position = 0;
    if (!outgoing_.FindBySequenceNet(sequence, &position)) return;
    const int end = outgoing_.Count() < position + kResendMaxPackets ? outgoing_.Count()
                                                                     : position + kResendMaxPackets;
    for (int i = position; i < end; ++i)
        SendPacket(*outgoing_.Item(i), address);
}

} // namespace OmbrelNET
