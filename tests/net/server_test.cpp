/*
 * Tests the game server in two ways. Most tests call Step by hand over an in-memory port, so time
 * is counted in ticks and nothing depends on the clock; the loopback tests at the end run the
 * server's own thread over UDP sockets. In the stepped tests a scripted client seals messages into
 * a packet and queues it in the port's inbox, a Step consumes it, and the client then picks its
 * own packets out of the port's shared list of sent datagrams. The order is therefore send, step,
 * take. Packets with sequence 0 are direct replies, while the numbered ones belong to the server's
 * outgoing channel.
 */
#include "net/server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using OmbrelNET::CNetServer;
using OmbrelNET::INetDatagramPort;
using Bytes = std::vector<uint8_t>;

struct tDatagram {
    Bytes bytes;
    tSocketAddressInet address;
};

// The server's side of the network in memory: what clients send waits in the inbox, what
// the server sends is recorded.
class CFakePort : public INetDatagramPort {
public:
    // Returns -1 when nothing waits but 0 for an empty datagram, so the caller can tell the two
    // apart. A datagram longer than the buffer is cut and its rest is lost, as with a UDP socket.
    int ReceiveFrom(void* buffer, int size, tSocketAddressInet* from) override {
        if (inbox.empty()) return -1;
        tDatagram d = std::move(inbox.front());
        inbox.pop_front();
        const int n = std::min(size, static_cast<int>(d.bytes.size()));
        // An empty vector may give a null data pointer, which memcpy must not be passed even for
        // zero bytes.
        if (n) std::memcpy(buffer, d.bytes.data(), static_cast<size_t>(n));
        *from = d.address;
        return n;
    }
    // Copies the bytes, because the caller may reuse its buffer after the call, and reports the
    // whole length as sent.
    int SendTo(const void* data, int length, const tSocketAddressInet& to) override {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.push_back({Bytes(p, p + length), to});
        return length;
    }

    std::deque<tDatagram> inbox;
    // Holds the packets for all addresses in sending order; CClient::Take removes the ones for its
    // own address.
    std::vector<tDatagram> sent;
};

// Builds a zeroed message whose length follows from its type, then sets single bytes by offset.
// Msg(kMsgAdmin, {{1, kAdminLock}, {2, 1}}) writes bytes 1 and 2 and leaves the rest zero. The
// offsets are not checked, so they must lie inside the message size for that type.
Bytes Msg(uint8_t type, std::initializer_list<std::pair<int, uint8_t>> fields = {}) {
    Bytes m(static_cast<size_t>(NetMessageSize(type)), 0);
    m[0] = type;
    for (const auto& f : fields)
        m[static_cast<size_t>(f.first)] = f.second;
    return m;
}

// Byte 1 carries the player's state, where 0 joins as inactive, and byte 3 the streaming wish. The
// name starts at byte 5 and is cut to 8 characters; one of exactly 8 gets no terminating zero from
// here.
Bytes Join(const char* name, bool wantsStreaming, uint8_t state = 1) {
    Bytes m = Msg(kMsgJoin, {{1, state}, {2, 0xFF}, {3, wantsStreaming ? uint8_t(1) : uint8_t(0)}});
    std::memcpy(m.data() + 5, name, std::min<size_t>(8, std::strlen(name)));
    return m;
}

struct tReceived {
    // 0 for a packet sent outside the numbered channel.
    uint32_t sequence;
    std::vector<Bytes> messages; // host order
};

// A scripted player: numbers its packets like a real client and reads what the server
// sent to its address.
class CClient {
public:
    CClient(CFakePort& port, int n)
        : port_(port), address_("127.0.0.1", static_cast<uint16_t>(40000 + n)) {
        out_.Init(64);
    }

    void Send(std::initializer_list<Bytes> messages) { SendList(std::vector<Bytes>(messages)); }
    // The packet is sealed after the last message is added and copied after sealing, so the queued
    // bytes carry the finished header and stay unchanged when the channel stores its next packet.
    void SendList(const std::vector<Bytes>& messages) {
        TNetPacket* p = out_.Store();
        for (const Bytes& m : messages)
            EXPECT_TRUE(p->AddMessage(m.data()));
        out_.Seal(p);
        port_.inbox.push_back({Bytes(p->Bytes(), p->Bytes() + p->TotalLength()), address_});
    }
    // Everything sent to this player since the last call, parsed.
    std::vector<tReceived> Take() {
        std::vector<tReceived> got;
        auto& sent = port_.sent;
        // Erasing moves the iterator on by itself, so it is advanced by hand only for packets that
        // belong to another address. Those stay in the list for their own client.
        for (auto it = sent.begin(); it != sent.end();) {
            if (!tSocketAddress::Equals(it->address, address_)) {
                ++it;
                continue;
            }
            TNetPacket p;
            // Parsing here also checks that what the server sent is a well-formed packet.
            EXPECT_TRUE(p.Parse(it->bytes.data(), static_cast<int>(it->bytes.size())));
            tReceived r{p.Sequence(), {}};
            for (int i = 0; i < p.Count(); ++i)
                r.messages.emplace_back(p.Message(i),
                                        p.Message(i) + NetMessageSize(p.Message(i)[0]));
            got.push_back(std::move(r));
            it = sent.erase(it);
        }
        return got;
    }
    // The messages of one type in what arrived since the last call.
    std::vector<Bytes> TakeOfType(uint8_t type) {
        // This goes through Take, so messages of other types are discarded as well. Asking for two
        // types in a row without a Step between them finds nothing the second time; a test that
        // needs both must call Take and sort the messages itself.
        std::vector<Bytes> found;
        for (const tReceived& r : Take())
            for (const Bytes& m : r.messages)
                if (m[0] == type) found.push_back(m);
        return found;
    }
    const tSocketAddressInet& Address() const { return address_; }

private:
    CFakePort& port_;
    tSocketAddressInet address_;
    TNetChannel out_;
};

class GameServer : public ::testing::Test {
protected:
    // Opens with no list of further games.
    void SetUp() override { server.Open(tSocketAddressInet("127.0.0.1", 35272), nullptr, 0); }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            server.Step();
    }
    // Joins the player and runs a tick; returns the reply messages it got.
    std::vector<Bytes> JoinAndStep(CClient& c, const char* name, bool wish = false) {
        c.Send({Join(name, wish)});
        server.Step();
        // Take empties everything waiting for this client, but only the direct replies are
        // returned. Numbered packets of the same tick, such as one with a roster, are dropped
        // here.
        std::vector<Bytes> replies;
        for (const tReceived& r : c.Take())
            if (r.sequence == 0)
                for (const Bytes& m : r.messages)
                    replies.push_back(m);
        return replies;
    }

    // Declared before the server, which is given its address: members are destroyed in reverse
    // order, so the port outlives the server.
    CFakePort port;
    CNetServer server{&port};
};

TEST_F(GameServer, FirstJoinBecomesHostAndASecondPlayerDoesNotTakeOver) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "ALICE");
    EXPECT_EQ(server.HostSlot(), 0);
    JoinAndStep(b, "BOB");
    EXPECT_EQ(server.HostSlot(), 0);
    EXPECT_EQ(server.PlayerCount(), 2);
    // The roster names both, in join order, with slot 0 as host.
    Steps(1);
    b.Send({Msg(kMsgActivity, {{1, 1}})});
    Steps(1);
    std::vector<Bytes> rosters = a.TakeOfType(kMsgRoster);
    ASSERT_FALSE(rosters.empty());
    const Bytes& r = rosters.back();
    // Roster layout as checked here: byte 1 is the player count, the slots follow from byte 2, the
    // names start at byte 10 in steps of 8, and byte 74 is the host's slot. Eight names fill bytes
    // 10 to 73, which is why the host comes at 74. The second name is thus at 10 + 8 = 18.
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[10])), "ALICE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[18])), "BOB");
    EXPECT_EQ(r[74], 0);
}

TEST_F(GameServer, SilentPlayersAreRemovedEvenWhileAnotherKeepsTalking) {
    CClient a(port, 1), b(port, 2), c(port, 3);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    JoinAndStep(c, "C");
    ASSERT_EQ(server.PlayerCount(), 3);
    // A (first in the list) talks every tick; B and C fall silent.
    for (int i = 0; i < 148; ++i) {
        a.Send({Msg(kMsgKeepAlive)});
        server.Step();
    }
    // B joined one tick before C, so B has now been silent for 149 ticks and C for 148. Three more
    // ticks bring them to 152 and 151, and by then both must be gone.
    EXPECT_EQ(server.PlayerCount(), 3);
    for (int i = 0; i < 3; ++i) {
        a.Send({Msg(kMsgKeepAlive)});
        server.Step();
    }
    // Only the chatty one is left, though a datagram of its own arrived every tick.
    EXPECT_EQ(server.PlayerCount(), 1);
    // A keeps its slot when the players behind it in the list are removed.
    EXPECT_EQ(server.SlotAt(0), 0);
    const std::vector<Bytes> rosters = a.TakeOfType(kMsgRoster);
    ASSERT_FALSE(rosters.empty());
    EXPECT_EQ(rosters.back()[1], 1);
}

TEST_F(GameServer, SilentHostIsRemovedAndTheGameUnlocked) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    // Byte 1 selects the admin action and byte 2 its value: 1 locks, 0 unlocks. This is also the
    // last packet A sends, so its silence is counted from this tick.
    a.Send({Msg(kMsgAdmin, {{1, kAdminLock}, {2, 1}})});
    server.Step();
    ASSERT_TRUE(server.IsLocked());
    for (int i = 0; i < 152; ++i) {
        b.Send({Msg(kMsgKeepAlive)});
        server.Step();
    }
    EXPECT_EQ(server.PlayerCount(), 1);
    // The role of host is not handed to B, who is still there. The server reports the missing host
    // as -1, and the roster carries it as kNoSlot.
    EXPECT_EQ(server.HostSlot(), -1);
    EXPECT_FALSE(server.IsLocked());
    const std::vector<Bytes> rosters = b.TakeOfType(kMsgRoster);
    ASSERT_FALSE(rosters.empty());
    EXPECT_EQ(rosters.back()[74], kNoSlot);
}

TEST_F(GameServer, NinthPlayerStaysInTheLobbyButItsDirectoryQueryIsAnswered) {
    // A deque adds elements at its end without moving the existing ones, so CClient need not be
    // movable.
    std::deque<CClient> players;
    for (int i = 0; i < 9; ++i)
        players.emplace_back(port, i);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(JoinAndStep(players[static_cast<size_t>(i)], "P").size(), 1u) << i;
    EXPECT_EQ(server.PlayerCount(), 8);
    // No direct reply and an unchanged count show that the join was turned down.
    EXPECT_TRUE(JoinAndStep(players[8], "NINTH").empty());
    EXPECT_EQ(server.PlayerCount(), 8);
    players[8].Send({Msg(kMsgDirectory)});
    server.Step();
    const std::vector<Bytes> dir = players[8].TakeOfType(kMsgDirectory);
    ASSERT_EQ(dir.size(), 1u);
    // A directory message holds a 16-bit text length at byte 1 and the text from byte 3. Only the
    // port is looked for, since the name before it depends on the machine.
    const std::string text(reinterpret_cast<const char*>(&dir[0][3]), NetGet16(dir[0].data(), 1));
    EXPECT_NE(text.find(":35272"), std::string::npos) << text;
}

TEST_F(GameServer, KicksAreObeyedOnlyFromTheHostWithAnIndexInTheList) {
    CClient a(port, 1), b(port, 2), c(port, 3);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    JoinAndStep(c, "C");
    // The cases run in order on one server, so the counts build on each other. B and C are not the
    // host, and with three players the indices 3 and 200 lie past the end, so the count stays 3.
    // Then the host removes index 2, leaving 2 players, and index 1, leaving itself.
    const struct {
        CClient* from;
        uint8_t index;
        int countAfter;
    } cases[] = {{&b, 0, 3}, {&c, 2, 3}, {&a, 3, 3}, {&a, 200, 3}, {&a, 2, 2}, {&a, 1, 1}};
    for (const auto& k : cases) {
        k.from->Send({Msg(kMsgAdmin, {{1, kAdminRemove}, {2, k.index}})});
        server.Step();
        EXPECT_EQ(server.PlayerCount(), k.countAfter) << int(k.index);
    }
    EXPECT_EQ(server.SlotAt(0), 0);
}

TEST_F(GameServer, NameIsReplacedOnlyWhenItsFirstLetterChanges) {
    CClient a(port, 1);
    JoinAndStep(a, "ANNA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(server.Name(0)), 4), "ANNA");
    // A second join from a known address updates the player instead of adding one. ALEX starts
    // with the same letter as ANNA, so the old name stays; BERT differs in its first letter and
    // replaces it.
    JoinAndStep(a, "ALEX");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(server.Name(0)), 4), "ANNA");
    JoinAndStep(a, "BERT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(server.Name(0)), 4), "BERT");
}

TEST(GameServerReplies, JoinReplyFollowsTheStreamingWishes) {
    // Streaming needs the server's permission and the wish of both players. Each of the last three
    // rows takes away one of these conditions, and the reply falls back to kMsgActivity.
    const struct {
        bool allowed;
        bool wishA;
        bool wishB;
        uint8_t replyToB;
        uint8_t flags;
    } cases[] = {
        {true, true, true, kMsgJoin, 1},
        {true, true, false, kMsgActivity, 0},
        {true, false, true, kMsgActivity, 0},
        {false, true, true, kMsgActivity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowed << c.wishA << c.wishB);
        CFakePort port;
        CNetServer server(&port);
        // Set before anyone joins, because the replies checked below depend on it.
        server.SetStreamingAllowed(c.allowed);
        server.Open(tSocketAddressInet("127.0.0.1", 35272), nullptr, 0);
        CClient a(port, 1), b(port, 2);
        a.Send({Join("A", c.wishA)});
        server.Step();
        b.Send({Join("B", c.wishB)});
        server.Step();
        std::vector<tReceived> got = b.Take();
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got[0].sequence, 0u); // a direct reply, outside the channel
        const Bytes& reply = got[0].messages.at(0);
        EXPECT_EQ(reply[0], c.replyToB);
        EXPECT_EQ(reply[1], 1);
        EXPECT_EQ(reply[2], 1); // B's slot
        // The activity reply is three bytes long, as the whole-message comparison further down
        // shows, so it has no byte 3 to read.
        if (reply[0] == kMsgJoin) {
            EXPECT_EQ(reply[3], c.flags);
        }
    }
    // Type 2 always gets type 2.
    CFakePort port;
    CNetServer server(&port);
    server.Open(tSocketAddressInet("127.0.0.1", 35272), nullptr, 0);
    CClient a(port, 1);
    // A has sent no join before this, yet it is answered with slot 0.
    a.Send({Msg(kMsgActivity, {{1, 1}})});
    server.Step();
    const std::vector<tReceived> got = a.Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].messages.at(0), (Bytes{kMsgActivity, 1, 0}));
}

TEST_F(GameServer, DigestsAreRequestedEvery401TicksAndAMismatchOrdersAResync) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    std::vector<uint32_t> requestTicks;
    uint32_t requestSequence = 0;
    // Two requests 401 ticks apart fit well within 900 ticks; the bound ends the loop if they do
    // not come.
    for (int i = 0; i < 900 && requestTicks.size() < 2; ++i) {
        // A keep-alive every 100 ticks stays below the silence limit of about 150, so neither
        // player is removed while waiting.
        if (i % 100 == 0) {
            a.Send({Msg(kMsgKeepAlive)});
            b.Send({Msg(kMsgKeepAlive)});
        }
        server.Step();
        for (const tReceived& r : a.Take())
            for (const Bytes& m : r.messages)
                if (m[0] == kMsgDigestRequest) {
                    requestTicks.push_back(server.TickCount());
                    // The sequence of the packet that carried the request identifies it, and the
                    // answers must quote it.
                    requestSequence = r.sequence;
                }
        // Discards B's packets so that the later checks on B see only what follows.
        b.Take();
    }
    ASSERT_EQ(requestTicks.size(), 2u);
    EXPECT_EQ(requestTicks[1] - requestTicks[0], 401u);
    EXPECT_EQ(server.PendingDigest(), requestSequence);

    // A stale answer is ignored; matching answers with one different digest order a
    // resynchronisation from the host.
    auto answer = [](uint32_t sequence, uint8_t fill) {
        // An answer carries the quoted sequence at byte 1 and a 16-byte digest from byte 5.
        Bytes m = Msg(kMsgDigestAnswer);
        NetPut32(m.data(), 1, sequence);
        std::memset(m.data() + 5, fill, 16);
        return m;
    };
    // The two digests differ on purpose: if the server accepted the old sequence, the mask would
    // become non-zero and the next check would fail.
    a.Send({answer(requestSequence - 1, 0x11)});
    b.Send({answer(requestSequence - 1, 0x22)});
    server.Step();
    EXPECT_EQ(server.DifferedMask(), 0u);
    EXPECT_TRUE(a.TakeOfType(kMsgResync).empty());
    a.Send({answer(requestSequence, 0x11)});
    b.Send({answer(requestSequence, 0x22)});
    server.Step(); // both answers arrive
    server.Step(); // compared on the next tick
    // The mask has one bit per slot. A is the host in slot 0 and serves as the reference, so B in
    // slot 1 is marked with 1 << 1 = 2.
    EXPECT_EQ(server.DifferedMask(), 1u << 1);
    const std::vector<Bytes> resync = b.TakeOfType(kMsgResync);
    ASSERT_EQ(resync.size(), 1u);
    EXPECT_EQ(resync[0][1], 0);

    // The host's state chunk is relayed with the mask filled in; a non-host's is not.
    Bytes chunk = Msg(kMsgStateChunk);
    // The chunk has a 16-bit value at byte 1 and the 32-bit mask at byte 3. It is sent with a zero
    // mask, so the value found in the relayed copy must come from the server.
    NetPut16(chunk.data(), 1, 10);
    b.Send({chunk});
    server.Step();
    EXPECT_TRUE(a.TakeOfType(kMsgStateChunk).empty());
    a.Send({chunk});
    server.Step();
    const std::vector<Bytes> relayed = b.TakeOfType(kMsgStateChunk);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(NetGet32(relayed[0].data(), 3), 1u << 1);
    EXPECT_EQ(NetGet16(relayed[0].data(), 1), 10);
}

TEST_F(GameServer, EqualDigestsOrderNothing) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    uint32_t requestSequence = 0;
    // One request interval is 401 ticks, so 420 is enough. Sequence 0 can stand for "none yet"
    // because numbered packets do not use it.
    for (int i = 0; i < 420 && requestSequence == 0; ++i) {
        if (i % 100 == 0) {
            a.Send({Msg(kMsgKeepAlive)});
            b.Send({Msg(kMsgKeepAlive)});
        }
        server.Step();
        for (const tReceived& r : a.Take())
            for (const Bytes& m : r.messages)
                if (m[0] == kMsgDigestRequest) requestSequence = r.sequence;
    }
    ASSERT_NE(requestSequence, 0u);
    Bytes m = Msg(kMsgDigestAnswer);
    NetPut32(m.data(), 1, requestSequence);
    std::memset(m.data() + 5, 0x33, 16);
    a.Send({m});
    b.Send({m});
    // The first tick takes in both answers and the second compares them.
    Steps(2);
    EXPECT_EQ(server.DifferedMask(), 0u);
    EXPECT_EQ(server.PendingDigest(), 0u);
    // B's packets have not been taken since its join, so this covers the whole run.
    EXPECT_TRUE(b.TakeOfType(kMsgResync).empty());
}

TEST_F(GameServer, ResendIsBoundedRateLimitedAndIgnoresSequencesOlderThanTheRing) {
    CClient a(port, 1);
    JoinAndStep(a, "A");
    // 1100 ticks, at one packet a tick, push sequence 1 out of the ring of 1024.
    for (int i = 0; i < 1100; ++i) {
        if (i % 100 == 0) a.Send({Msg(kMsgKeepAlive)});
        server.Step();
    }
    a.Take();
    const uint32_t newest = server.Outgoing().NextSequence() - 1;
    auto request = [](uint32_t sequence) {
        Bytes m = Msg(kMsgResendRequest);
        NetPut32(m.data(), 1, sequence);
        return m;
    };
    a.Send({request(1)}); // long gone from the 1024-packet ring
    server.Step();
    std::vector<tReceived> got = a.Take();
    ASSERT_EQ(got.size(), 1u); // only the tick's own packet
    // The one packet is new, not an old one sent again: its sequence directly follows the newest
    // before the request.
    EXPECT_EQ(got[0].sequence, newest + 1);

    // Waits out the interval so that the request just made cannot be why the next one is refused.
    Steps(static_cast<int>(CNetServer::kResendIntervalTicks));
    a.Take();
    // Asks for the last 100 packets, more than one request may return: 64 come back and the other
    // 36 do not.
    const uint32_t from = server.Outgoing().NextSequence() - 100;
    a.Send({request(from)});
    server.Step();
    got = a.Take();
    // 64 resent packets, unchanged and in order, then the tick's own.
    ASSERT_EQ(got.size(), static_cast<size_t>(CNetServer::kResendMaxPackets) + 1);
    for (int i = 0; i < CNetServer::kResendMaxPackets; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)].sequence, from + static_cast<uint32_t>(i));

    // A second request at once is refused.
    a.Send({request(from)});
    // Within the interval nothing is sent again, so just the tick's own packet arrives.
    server.Step();
    EXPECT_EQ(a.Take().size(), 1u);
}

TEST_F(GameServer, PortBitsAreMergedAndAnUnknownPortIndexChangesNothing) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    Steps(1);
    a.Take();
    // Byte 1 holds the bits and byte 2 the port index. Indices 0 and 1 exist, so 2 is out of range
    // and must not cause a port message.
    a.Send({Msg(kMsgPort, {{1, 0x1F}, {2, 2}})});
    server.Step();
    EXPECT_TRUE(b.TakeOfType(kMsgPort).empty());
    a.Send({Msg(kMsgPort, {{1, 0x1E}, {2, 1}})});
    b.Send({Msg(kMsgPort, {{1, 0x0F}, {2, 0}})});
    server.Step();
    // Both changes of the tick come out as one message, with port 0 in byte 1 and port 1 in byte
    // 2. B's 0x0F for port 0 and A's 0x1E for port 1 give {0x0F, 0x1E}, whatever order they
    // arrived in.
    const std::vector<Bytes> ports = b.TakeOfType(kMsgPort);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], (Bytes{kMsgPort, 0x0F, 0x1E}));
}

TEST_F(GameServer, RelaysInputAndChatWithTheSendersSlot) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    // Byte 3 is the sender's slot. B sends 0xFF there, and the relayed copy must show 1, the slot
    // the server knows for B's address.
    Bytes chat = Msg(kMsgChat, {{1, 2}, {3, 0xFF}, {5, 'h'}, {6, 'i'}});
    Bytes command = Msg(kMsgCommand);
    // 32781 is above 32767, so reading the id as a signed 16-bit number would show up in the
    // comparison below.
    NetSetCommandId(command.data(), 32781);
    b.Send({Msg(kMsgKey, {{1, 0xF1}}), chat, command});
    server.Step();
    const std::vector<tReceived> got = a.Take();
    std::vector<Bytes> relayed;
    for (const tReceived& r : got)
        for (const Bytes& m : r.messages)
            if (m[0] == kMsgKey || m[0] == kMsgChat || m[0] == kMsgCommand) relayed.push_back(m);
    // The three keep the order in which B put them in its packet.
    ASSERT_EQ(relayed.size(), 3u);
    EXPECT_EQ(relayed[0][1], 0xF1);
    EXPECT_EQ(relayed[1][3], 1);
    EXPECT_EQ(relayed[1][5], 'h');
    EXPECT_EQ(NetCommandId(relayed[2].data()), 32781u);
}

TEST_F(GameServer, InactivePlayersAndTheLobbyAreNotRelayed) {
    CClient a(port, 1), b(port, 2), lobby(port, 3);
    JoinAndStep(a, "A");
    // State 0 gives B a place in the list but leaves it inactive. JoinAndStep cannot be used here
    // because it joins with state 1.
    b.Send({Join("B", false, 0)}); // joins, inactive
    server.Step();
    b.Send({Msg(kMsgKey, {{1, 5}})});
    lobby.Send({Msg(kMsgKey, {{1, 6}})});
    server.Step();
    EXPECT_TRUE(a.TakeOfType(kMsgKey).empty());
    EXPECT_TRUE(b.TakeOfType(kMsgKey).empty()); // and nothing is sent to an inactive player
}

TEST_F(GameServer, StreamingIsRelayedFromTheHostOnlyAndStopsTheKeepAlives) {
    CClient a(port, 1), b(port, 2);
    // Both players wish to stream; without that the server would not allow it.
    JoinAndStep(a, "A", true);
    JoinAndStep(b, "B", true);
    Bytes frame = Msg(kMsgFramePart, {{252, 0}, {253, 1}});
    NetPut16(frame.data(), 254, 10);
    // The same frame is sent first by B, who is not the host, so the sender is the only difference
    // when A's copy switches streaming on.
    b.Send({frame});
    server.Step();
    EXPECT_FALSE(server.IsStreamingActive());
    a.Send({frame, Msg(kMsgMachineState)});
    server.Step();
    EXPECT_TRUE(server.IsStreamingActive());
    EXPECT_EQ(b.TakeOfType(kMsgFramePart).size(), 1u);
    server.Step();
    EXPECT_TRUE(b.TakeOfType(kMsgKeepAlive).empty());
    // A join that cannot stream switches streaming off again.
    CClient c(port, 3);
    // C's refusal counts for the whole game: it gets the activity reply and streaming ends for A
    // and B too.
    EXPECT_EQ(JoinAndStep(c, "C", false).at(0)[0], kMsgActivity);
    EXPECT_FALSE(server.IsStreamingActive());
}

TEST_F(GameServer, LockedGameDropsNewSenders) {
    CClient a(port, 1), stranger(port, 9);
    JoinAndStep(a, "A");
    a.Send({Msg(kMsgAdmin, {{1, kAdminLock}, {2, 1}})});
    server.Step();
    // A directory query is normally answered without joining, so silence here shows that the lock
    // drops the packet before it is looked at.
    stranger.Send({Msg(kMsgDirectory)});
    server.Step();
    EXPECT_TRUE(stranger.Take().empty());
    a.Send({Msg(kMsgAdmin, {{1, kAdminLock}, {2, 0}})});
    server.Step();
    stranger.Send({Msg(kMsgDirectory)});
    server.Step();
    EXPECT_EQ(stranger.TakeOfType(kMsgDirectory).size(), 1u);
}

TEST_F(GameServer, TickHandlesAtMost32DatagramsAndSkipsEmptyOnes) {
    CClient a(port, 1);
    JoinAndStep(a, "A");
    for (int i = 0; i < 40; ++i)
        port.inbox.push_back({Bytes(), a.Address()});
    a.Send({Msg(kMsgKey, {{1, 9}})});
    server.Step();
    // 40 empty datagrams and one key make 41; the tick takes 32 and leaves 9, the key last among
    // them. An empty datagram thus counts towards the limit but does not end the reading, which
    // would have left 40.
    EXPECT_EQ(port.inbox.size(), 9u);
    EXPECT_TRUE(a.TakeOfType(kMsgKey).empty());
    server.Step(); // the empty ones are consumed and the key still arrives
    EXPECT_TRUE(port.inbox.empty());
    EXPECT_EQ(a.TakeOfType(kMsgKey).size(), 1u);
}

TEST_F(GameServer, AFullTickOfRelayedMessagesIsNeverOverwritten) {
    CClient a(port, 1), b(port, 2);
    JoinAndStep(a, "A");
    JoinAndStep(b, "B");
    a.Take();
    // 32 datagrams of four chats each: 128 messages of 256 bytes in one tick.
    for (int d = 0; d < CNetServer::kDatagramsPerTick; ++d) {
        // Byte 5 numbers the chats through: datagram 31 with k = 3 gives 31 * 4 + 3 = 127, which
        // still fits in a byte. A lost, repeated or reordered chat then shows up in the comparison
        // at the end.
        std::vector<Bytes> chats;
        for (int k = 0; k < 4; ++k)
            chats.push_back(Msg(kMsgChat, {{1, 1}, {5, static_cast<uint8_t>(d * 4 + k)}}));
        b.SendList(chats);
    }
    server.Step();
    std::vector<int> seen;
    uint32_t lastSequence = 0;
    for (const tReceived& r : a.Take()) {
        // Starting from 0, this also rejects a packet outside the numbered channel.
        EXPECT_GT(r.sequence, lastSequence);
        lastSequence = r.sequence;
        for (const Bytes& m : r.messages)
            if (m[0] == kMsgChat) seen.push_back(m[5]);
    }
    ASSERT_EQ(seen.size(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST_F(GameServer, DirectoryAnswersAreRateLimitedPerAddress) {
    CClient q(port, 5);
    // Two queries from one address in the same tick bring a single answer, and a third one tick
    // later brings none. Once the interval has passed, the address is answered again.
    q.Send({Msg(kMsgDirectory)});
    q.Send({Msg(kMsgDirectory)});
    server.Step();
    EXPECT_EQ(q.TakeOfType(kMsgDirectory).size(), 1u);
    q.Send({Msg(kMsgDirectory)});
    server.Step();
    EXPECT_TRUE(q.TakeOfType(kMsgDirectory).empty());
    Steps(static_cast<int>(CNetServer::kDirectoryIntervalTicks));
    q.Send({Msg(kMsgDirectory)});
    server.Step();
    EXPECT_EQ(q.TakeOfType(kMsgDirectory).size(), 1u);
    // Many senders in one tick: only a few are answered.
    std::deque<CClient> many;
    // These 20 addresses have not asked before, so the limit per address does not apply and the
    // cap per tick alone decides the number of answers.
    for (int i = 0; i < 20; ++i)
        many.emplace_back(port, 100 + i);
    for (CClient& c : many)
        c.Send({Msg(kMsgDirectory)});
    server.Step();
    int answered = 0;
    for (CClient& c : many)
        answered += static_cast<int>(c.TakeOfType(kMsgDirectory).size());
    EXPECT_EQ(answered, CNetServer::kDirectoryAnswersPerTick);
}

TEST(GameServerDirectory, NamesTheHostThenEachGameWithItsPort) {
    CFakePort port;
    CNetServer server(&port);
    const CNetServer::tGameEntry games[] = {{"Game1", 35273}, {"Game2", 35274}};
    server.Open(tSocketAddressInet("0.0.0.0", 35272), games, 2);
    // The host's own entry comes first, then the two games in the order given.
    ASSERT_EQ(server.DirectoryCount(), 3);
    auto text = [&](int i) {
        const uint8_t* e = server.DirectoryEntry(i);
        return std::string(reinterpret_cast<const char*>(e + 3), NetGet16(e, 1));
    };
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed array stays terminated even if the
    // name is cut.
    gethostname(host, sizeof(host) - 1);
    EXPECT_EQ(text(0), std::string(host).substr(0, 12) + ":35272");
    EXPECT_EQ(text(1), "Game1:35273");
    EXPECT_EQ(text(2), "Game2:35274");
}

// ---------------------------------------------------------------------------------------
// Robustness: random and mutated datagrams while two players play.

Bytes RandomDatagram(std::mt19937& random, const std::vector<Bytes>& samples) {
    // Picks one of six equally likely kinds: 0 is noise, 1 to 3 damage the length or the header of
    // a sample, and 4 and 5 change message bytes. Kind 4 leaves the header as it is and kind 5
    // writes its length and check again.
    const int kind = static_cast<int>(random() % 6);
    Bytes d;
    if (kind == 0) { // noise of any length
        d.resize(random() % 1100);
        for (uint8_t& b : d)
            b = static_cast<uint8_t>(random());
        return d;
    }
    d = samples[random() % samples.size()];
    switch (kind) {
    // The new size runs from 0 to the full size, so the result may be empty or the whole sample.
    case 1: d.resize(random() % (d.size() + 1)); break; // truncated
    case 2: d.resize(d.size() + 1 + random() % 1200, static_cast<uint8_t>(random())); break;
    // The value is 1 to 255 and not 0, so the XOR is certain to change the byte.
    case 3: d[1] ^= static_cast<uint8_t>(1 + random() % 255); break; // magic
    default: {
        // Flip bytes, then repair the header so the mutation reaches the messages.
        const int flips = 1 + static_cast<int>(random() % 4);
        // Starts behind the 16-byte header. The size test also keeps the modulus from being zero.
        for (int i = 0; i < flips && d.size() > 16; ++i)
            d[16 + random() % (d.size() - 16)] = static_cast<uint8_t>(random());
        if (kind == 5 && d.size() >= 16) {
            const uint16_t length = static_cast<uint16_t>(d.size());
            // The check is 0x56 times the length, cut to 16 bits and stored high byte first. A
            // length of 20 gives 1720 = 0x06B8, so bytes 2 and 3 become 06 and B8, and the length
            // goes into bytes 12 and 13 as 00 and 14.
            const uint16_t check = static_cast<uint16_t>(0x56 * length);
            d[2] = static_cast<uint8_t>(check >> 8);
            d[3] = static_cast<uint8_t>(check);
            d[12] = static_cast<uint8_t>(length >> 8);
            d[13] = static_cast<uint8_t>(length);
        }
        break;
    }
    }
    return d;
}

std::vector<Bytes> SampleDatagrams() {
    // One well-formed packet of every type.
    std::vector<Bytes> samples;
    for (uint8_t type = 1; type <= kNetMessageTypes; ++type) {
        Bytes m(static_cast<size_t>(NetMessageSize(type)), 0);
        m[0] = type;
        if (type == kMsgFramePart) m[253] = 1;
        if (type == kMsgSoundPart) m[52] = 1;
        TNetPacket p;
        EXPECT_TRUE(p.AddMessage(m.data()));
        p.SetSequence(type * 3);
        // The check is worked out while the header is still in host order, so it has to come
        // before SwapHeader.
        p.SetCheck(p.Checksum());
        p.SwapHeader();
        samples.emplace_back(p.Bytes(), p.Bytes() + p.TotalLength());
    }
    return samples;
}

TEST(GameServerRobustness, HundredThousandBadDatagramsLeaveThePlayersServed) {
    CFakePort port;
    CNetServer server(&port);
    server.Open(tSocketAddressInet("127.0.0.1", 35272), nullptr, 0);
    CClient a(port, 1), b(port, 2);
    a.Send({Join("A", false)});
    b.Send({Join("B", false)});
    server.Step();
    a.Take();
    b.Take();
    // The fixed seed lets the same build run through the same datagrams again, so a failing tick
    // can be reproduced.
    std::mt19937 random(99);
    const std::vector<Bytes> samples = SampleDatagrams();
    int sent = 0;
    int ticks = 0;
    int heardByB = 0;
    while (sent < 100000) {
        // Both players join anew each tick and are queued ahead of the junk. The repeated join
        // makes B active again after a forged packet.
        a.Send({Join("A", false), Msg(kMsgKey, {{1, static_cast<uint8_t>(ticks)}})});
        b.Send({Join("B", false)});
        // Two places of the tick's 32 are taken by the players, leaving 30 for junk, so one Step
        // empties the inbox and no backlog builds up. 100000 datagrams therefore take 3334 ticks.
        for (int i = 0; i < CNetServer::kDatagramsPerTick - 2 && sent < 100000; ++i, ++sent) {
            // Strangers, and now and then a forged packet from a player's own address.
            const tSocketAddressInet from =
                random() % 50 == 0
                    ? b.Address()
                    : tSocketAddressInet("127.0.0.2", static_cast<uint16_t>(1 + random() % 60000));
            port.inbox.push_back({RandomDatagram(random, samples), from});
        }
        server.Step();
        ++ticks;
        // A hears the server every tick. B does nearly always: a forged packet from its
        // address may switch it inactive until its next join.
        ASSERT_FALSE(a.Take().empty()) << "tick " << ticks;
        if (!b.Take().empty()) ++heardByB;
        // Drops the packets sent to strangers, which no client takes; otherwise the list would
        // grow and each Take would have to walk through it.
        port.sent.clear();
    }
    // At 3334 ticks B must have been heard from in at least 3000.
    EXPECT_GE(heardByB, ticks * 9 / 10);
    // Strangers whose junk happened to be a valid join may have joined too; the two
    // players keep their places.
    EXPECT_EQ(server.SlotAt(0), 0);
    EXPECT_EQ(server.SlotAt(1), 1);
    EXPECT_EQ(server.HostSlot(), 0);
}

// ---------------------------------------------------------------------------------------
// The real thing: a thread and a loopback socket.

int WaitForDatagram(TSocket& s, uint8_t* buffer, int size, int ms) {
    // Poll takes seconds and microseconds apart: 500 ms becomes 0 and 500000. A timeout and a
    // failed poll both return -1.
    if (s.Poll(kPollRead, ms / 1000, (ms % 1000) * 1000L) <= 0) return -1;
    return s.RecvFrom(buffer, size, nullptr);
}

TEST(GameServerLoopback, ThreadSkipsAnEmptyDatagramAnswersAJoinAndStreamsUntilStopped) {
    CNetServer server;
    ASSERT_TRUE(server.Start(tSocketAddressInet("127.0.0.1", 0), nullptr, 0));
    // Binding to port 0 lets the system choose a free port, so the real one has to be read back.
    const uint16_t port = server.BoundAddress().GetPort();
    ASSERT_NE(port, 0);
    TSocket client;
    ASSERT_TRUE(client.CreateUdp(AF_INET));
    ASSERT_TRUE(client.Bind(tSocketAddressInet("127.0.0.1", 0)));
    TNetPacket join;
    const Bytes m = Join("LOOP", true);
    ASSERT_TRUE(join.AddMessage(m.data()));
    // This client keeps no channel, so its packet goes out without a number.
    join.SealUnsequenced();
    // An empty datagram first: it is consumed and ignored, and the join behind it is read.
    ASSERT_EQ(client.SendTo(join.Bytes(), 0, tSocketAddressInet("127.0.0.1", port)), 0);
    ASSERT_EQ(
        client.SendTo(join.Bytes(), join.TotalLength(), tSocketAddressInet("127.0.0.1", port)),
        join.TotalLength());
    uint8_t buffer[2048];
    bool replied = false;
    int sequenced = 0;
    uint32_t lastSequence = 0;
    const auto start = std::chrono::steady_clock::now();
    // Runs until both the reply and five numbered packets have come, or until 5 seconds have
    // passed. The two kinds may arrive interleaved.
    while ((!replied || sequenced < 5) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        const int n = WaitForDatagram(client, buffer, sizeof(buffer), 500);
        if (n <= 0) continue;
        TNetPacket p;
        ASSERT_TRUE(p.Parse(buffer, n));
        if (p.Sequence() == 0) {
            EXPECT_EQ(p.Message(0)[0], kMsgJoin);
            EXPECT_EQ(p.Message(0)[3], kJoinFlagStreaming);
            replied = true;
        } else {
            // The first numbered packet may have any sequence; from then on the numbers must rise
            // by one without a gap. 0 means that none has come yet.
            if (lastSequence) {
                EXPECT_EQ(p.Sequence(), lastSequence + 1);
            }
            lastSequence = p.Sequence();
            ++sequenced;
        }
    }
    EXPECT_TRUE(replied);
    EXPECT_GE(sequenced, 5);
    const auto stopStart = std::chrono::steady_clock::now();
    server.Stop();
    // Stop has to end the thread promptly, even though no client is sending.
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::milliseconds(1000));
    EXPECT_FALSE(server.IsRunning());
    // Started again after a stop, it binds afresh.
    ASSERT_TRUE(server.Start(tSocketAddressInet("127.0.0.1", 0), nullptr, 0));
    server.Stop();
}

TEST(GameServerLoopback, SecondServerOnTheSamePortFailsToStart) {
    CNetServer first;
    ASSERT_TRUE(first.Start(tSocketAddressInet("127.0.0.1", 0), nullptr, 0));
    CNetServer second;
    // Uses the address the first server really got, port included, so the bind collides.
    EXPECT_FALSE(second.Start(first.BoundAddress(), nullptr, 0));
    EXPECT_FALSE(second.IsRunning());
}

// A player on a socket of its own that joins every call and counts the server's replies.
class CSocketPlayer {
public:
    explicit CSocketPlayer(const tSocketAddressInet& target) : target_(target) {
        EXPECT_TRUE(socket_.CreateUdp(AF_INET));
        EXPECT_TRUE(socket_.Bind(tSocketAddressInet("127.0.0.1", 0)));
        out_.Init(64);
    }
    void Play() {
        TNetPacket* p = out_.Store();
        const Bytes m = Join("P", false);
        p->AddMessage(m.data());
        out_.Seal(p);
        socket_.SendTo(p->Bytes(), p->TotalLength(), target_);
        uint8_t buffer[2048];
        int n;
        // MSG_DONTWAIT ends the loop as soon as the socket is empty. The answer to the join just
        // sent may not be there yet and is then counted by a later call.
        while ((n = socket_.RecvFrom(buffer, sizeof(buffer), nullptr, MSG_DONTWAIT)) > 0) {
            TNetPacket reply;
            // The join does not ask for streaming, so its direct reply is kMsgActivity. Numbered
            // packets are read and dropped.
            if (reply.Parse(buffer, n) && reply.Sequence() == 0 &&
                reply.Message(0)[0] == kMsgActivity)
                ++replies;
        }
    }
    int replies = 0;

private:
    tSocketAddressInet target_;
    TSocket socket_;
    TNetChannel out_;
};

TEST(GameServerLoopback, FloodOfBadDatagramsLeavesTheServerAnsweringTwoPlayers) {
    CNetServer server;
    ASSERT_TRUE(server.Start(tSocketAddressInet("127.0.0.1", 0), nullptr, 0));
    const tSocketAddressInet target("127.0.0.1", server.BoundAddress().GetPort());
    // Written by the flood thread and read by the loop below, hence atomic.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        TSocket s;
        if (s.CreateUdp(AF_INET)) {
            std::mt19937 random(5);
            const std::vector<Bytes> samples = SampleDatagrams();
            for (int i = 0; i < 100000; ++i) {
                const Bytes d = RandomDatagram(random, samples);
                s.SendTo(d.data(), static_cast<int>(d.size()), target);
                // Short pauses keep the flood going while the players play.
                if (i % 2000 == 1999) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        // Set even if the socket could not be created, so the playing loop does not wait for its
        // deadline.
        flooding = false;
    });
    CSocketPlayer a(target), b(target);
    const auto start = std::chrono::steady_clock::now();
    while (flooding && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        a.Play();
        b.Play();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The thread uses this function's locals by reference, so it must have ended before they go
    // away.
    flood.join();
    // The flood over, both players are answered again within a few ticks.
    const int before[2] = {a.replies, b.replies};
    // Replies are counted from a fresh mark, so those received during the flood do not help. 250
    // rounds of 20 ms allow about 5 seconds.
    for (int i = 0; i < 250 && (a.replies == before[0] || b.replies == before[1]); ++i) {
        a.Play();
        b.Play();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(a.replies, before[0]);
    EXPECT_GT(b.replies, before[1]);
    const auto stopStart = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::milliseconds(1000));
}

} // namespace
