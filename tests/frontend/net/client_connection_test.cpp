// The netplay client's connection and records against a scripted server on loopback: the
// join and its repeats, the join replies and the mode, the roster's announcements, the
// lock-step tick with its burst limit and gap repair, hostile datagrams, the time-out,
// the adopted page and the input it forwards, the outbox's limit and the server list.

#include "tests/frontend/net/net_rig.h"

namespace netplay_test {
namespace {

// ---- joining ----------------------------------------------------------------------

TEST(NetClientJoin, TheJoinCarriesTheSlotTheStreamingWishAndTheName) {
    struct tCase {
        const char* name;
        bool screen; // a client with a screen wishes for host streaming
        uint8_t flags;
        const char* expected;
    } cases[] = {
        {"TESTER", true, 1, "TESTER"},
        {"LONGERNAME", true, 1, "LONGERNA"}, // eight characters are kept
        {nullptr, false, 0, ""},
    };
    for (const tCase& c : cases) {
        TCountingBoard machine(nullptr);
        TScriptedServer server;
        CNetClient client;
        client.SetScreen(c.screen ? &machine.Vic() : nullptr);
        client.SetPlayerName(c.name);
        ASSERT_TRUE(client.Open(&machine, server.Address(), true));
        client.FlushOutgoing();
        const std::vector<Bytes> joins = RecordsOfType(server.Receive(500), kMsgJoin);
        ASSERT_EQ(joins.size(), 1u) << (c.name ? c.name : "(none)");
        const Bytes& j = joins[0];
        EXPECT_EQ(j[1], 1);    // active
        EXPECT_EQ(j[2], 0xFF); // no slot yet
        EXPECT_EQ(j[3], c.flags);
        EXPECT_EQ(j[4], 0);
        const char* name = reinterpret_cast<const char*>(&j[5]);
        EXPECT_EQ(std::string(name, strnlen(name, 8)), c.expected);
        EXPECT_EQ(j[12], c.expected[0] && std::strlen(c.expected) == 8 ? uint8_t('A') : 0);
    }
}

TEST(NetClientJoin, TheJoinLeavesWithTheFirstRunAndAgainOnEvery26thPump) {
    TScriptedServer server;
    CNetClient client;
    ASSERT_TRUE(client.Open(nullptr, server.Address(), true));
    EXPECT_TRUE(server.Receive().empty()); // queued, not yet sent
    client.Run(20);
    const std::vector<tPacket> first = server.Receive(500);
    ASSERT_EQ(RecordsOfType(first, kMsgJoin).size(), 1u);
    EXPECT_EQ(first[0].sequence, 1u); // the sent ring numbers every packet from 1

    // Run's own pump was the first of 26.
    for (int i = 0; i < 25; ++i) {
        client.Pump(20);
        client.FlushOutgoing();
    }
    EXPECT_EQ(RecordsOfType(server.Receive(200), kMsgJoin).size(), 1u);
    for (int i = 0; i < 25; ++i) {
        client.Pump(20);
        client.FlushOutgoing();
    }
    EXPECT_TRUE(server.Receive(50).empty());
    client.Pump(20);
    client.FlushOutgoing();
    EXPECT_EQ(RecordsOfType(server.Receive(200), kMsgJoin).size(), 1u);
}

TEST(NetClientJoin, ARepliesSequenceSetsTheSlotAndTheModeAsTheServerDecides) {
    TConnected c;
    struct tStep {
        Bytes reply;
        int32_t slot;
        uint8_t mode;
        uint8_t answerType; // 0: nothing sent back
        uint8_t answerSlot;
        size_t lines; // lines shown so far
    } steps[] = {
        {ActivityReply(3), 3, 0, kMsgActivity, 3, 0},
        {ActivityReply(3), 3, 0, 0, 0, 0},           // the same slot: nothing to answer
        {JoinReply(3, true), 3, 1, 0, 0, 0},         // streaming: silently
        {ActivityReply(3), 3, 0, 0, 0, 1},           // back: "Switch to synchronize mode"
        {ActivityReply(3), 3, 0, 0, 0, 1},           // once
        {JoinReply(5, false), 5, 0, kMsgJoin, 3, 1}, // the repeated join still says 3
        {ActivityReply(8), 5, 0, 0, 0, 1},           // the lobby slot is nobody's own
        {JoinReply(0xFF, true), 5, 0, 0, 0, 1},      // nor is "none"
    };
    for (const tStep& s : steps) {
        c.server.SendUnsequenced({s.reply});
        c.Deliver();
        c.client.FlushOutgoing();
        EXPECT_EQ(c.client.OwnSlot(), s.slot);
        EXPECT_EQ(c.client.ModeFlags(), s.mode);
        EXPECT_EQ(c.client.Lines().size(), s.lines);
        const std::vector<tPacket> sent = c.Sent();
        std::vector<Bytes> answers;
        for (uint8_t type : {kMsgActivity, kMsgJoin})
            for (Bytes& r : RecordsOfType(sent, type))
                answers.push_back(r);
        if (s.answerType == 0) {
            EXPECT_TRUE(answers.empty());
        } else {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0][0], s.answerType);
            EXPECT_EQ(answers[0][1], 1);
            EXPECT_EQ(answers[0][2], s.answerSlot);
        }
    }
    EXPECT_EQ(c.client.Lines()[0].text, "Server: Switch to synchronize mode");
    // Join replies come outside the channel and are no part of the stream.
    EXPECT_EQ(c.client.ReceiveRing().Count(), 0);
}

// ---- the roster -------------------------------------------------------------------

TEST(NetClientRoster, AnnouncesWhoJoinsLeavesAndHostsOnceCountsChange) {
    TConnected c;
    c.server.SendUnsequenced({ActivityReply(1)});
    c.Deliver();
    struct tStep {
        Bytes roster;
        std::vector<std::string> lines; // the new lines
        uint8_t epochStep;
    } steps[] = {
        // The first roster after joining announces nobody, only the host.
        {Roster({{0, "ALICE"}, {1, "TESTER"}}, 0), {"Server: Current game host is ALICE"}, 0},
        {Roster({{0, "ALICE"}, {1, "TESTER"}, {2, ""}}, 0), {"Server: Player3 joined the game"}, 0},
        // The same count with another player: nobody.
        {Roster({{0, "ALICE"}, {1, "TESTER"}, {4, "DAVE"}}, 0), {}, 0},
        {Roster({{1, "TESTER"}, {4, "DAVE"}}, 1),
         {"Server: ALICE left the game", "Server: Change game host to TESTER"},
         1},
        {Roster({{1, "TESTER"}, {4, "DAVE"}}, 0xFF), {}, 0}, // no host: no line
    };
    for (const tStep& s : steps) {
        const size_t before = c.client.Lines().size();
        const uint8_t epoch = c.client.HostEpoch();
        c.server.Send({s.roster});
        c.Deliver();
        std::vector<std::string> added;
        for (size_t i = before; i < c.client.Lines().size(); ++i)
            added.push_back(c.client.Lines()[i].text);
        EXPECT_EQ(added, s.lines);
        EXPECT_EQ(uint8_t(c.client.HostEpoch() - epoch), s.epochStep);
    }
    EXPECT_EQ(c.client.IsHost(), false); // the last roster names no host
}

TEST(NetClientRoster, TheOwnSlotIsNeverAnnouncedAndIsHostFollowsTheRoster) {
    TConnected c;
    c.server.Send({Roster({{0, "ALICE"}}, 0)});
    c.Deliver();
    c.server.SendUnsequenced({ActivityReply(2)});
    c.Deliver();
    c.server.Send({Roster({{0, "ALICE"}, {2, "TESTER"}}, 0)});
    c.Deliver();
    std::vector<std::string> texts;
    for (const OmbrelNET::TNetLine& l : c.client.Lines())
        texts.push_back(l.text);
    EXPECT_EQ(texts, std::vector<std::string>{"Server: Current game host is ALICE"});
    EXPECT_FALSE(c.client.IsHost());
    c.server.Send({Roster({{2, "TESTER"}}, 2)});
    c.Deliver();
    EXPECT_TRUE(c.client.IsHost());
}

// ---- lock-step ticks ----------------------------------------------------------------

TEST(NetClientTicks, RecordsOfAPacketActInOrderSoAKeyPrecedesTheTickAfterIt) {
    std::vector<std::string> log;
    TCountingBoard machine(nullptr, &log);
    TRecordingSink sink(&log);
    TConnected c(&machine);
    c.client.AddSink(&sink);
    c.server.Send({Record(kMsgKey, {{1, NetKeyEvent(7, 4, true)}}), Record(kMsgKeepAlive),
                   Record(kMsgKey, {{1, NetKeyEvent(7, 4, false)}}), Record(kMsgKeepAlive)});
    c.Deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"key 7,4 down", "run", "key 7,4 up", "run"}));
}

TEST(NetClientTicks, ABurstRunsAtMost16TicksOutsideAReplay) {
    for (const int ticks : {15, 16, 17, 23}) {
        TCountingBoard machine(nullptr);
        TConnected c(&machine);
        c.server.Send(std::vector<Bytes>(size_t(ticks), Record(kMsgKeepAlive)));
        c.Deliver();
        EXPECT_EQ(machine.runs, std::min(ticks, 16)) << ticks << " ticks";
        // A replay runs them all.
        TNetPacket packet;
        for (int i = 0; i < 4; ++i)
            packet.AddMessage(Record(kMsgKeepAlive).data());
        const int before = machine.runs;
        for (int i = 0; i < 5; ++i)
            c.client.HandleRecords(packet, true);
        EXPECT_EQ(machine.runs - before, 20);
    }
}

TEST(NetClientTicks, ALostTickOnlyPacketStillRunsTheMachineAndALostInputIsAskedFor) {
    TCountingBoard machine(nullptr);
    TConnected c(&machine);
    c.server.Send({Record(kMsgKeepAlive)}); // 1
    c.Deliver();
    c.server.Lose(false);                   // 2: a tick only
    c.server.Send({Record(kMsgKeepAlive)}); // 3
    c.Deliver();
    EXPECT_EQ(machine.runs, 3);
    EXPECT_TRUE(RecordsOfType(c.Sent(), kMsgResendRequest).empty());

    c.server.Lose(true);                    // 4: it carried a key
    c.server.Send({Record(kMsgKeepAlive)}); // 5
    c.Deliver();
    EXPECT_EQ(machine.runs, 3); // 5 waits for 4
    const std::vector<Bytes> asks = RecordsOfType(c.Sent(), kMsgResendRequest);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(NetGet32(asks[0].data(), netmsg::kResendSequence), 4u);
}

// ---- hostile datagrams -------------------------------------------------------------

TEST(NetClientHostile, GarbageIsDroppedAndAnEmptyDatagramDoesNotStallTheSocket) {
    TCountingBoard machine(nullptr);
    TRecordingSink sink;
    TConnected c(&machine);
    c.client.AddSink(&sink);
    const Bytes good = Datagram({Record(kMsgKey, {{1, 0x21}})});
    Bytes badMagic = good;
    badMagic[0] ^= 0xFF;
    Bytes badCheck = good;
    badCheck[3] ^= 1;
    Bytes cut(good.begin(), good.end() - 1);
    Bytes badType = Datagram({Record(kMsgKeepAlive)});
    badType[16] = 19;
    Bytes trailing = good;
    trailing.push_back(1);
    // A roster of nine players, a join reply naming slot 200 as own.
    Bytes roster = Roster({{0, "A"}}, 0);
    roster[1] = 9;
    const std::vector<Bytes> garbage = {
        {},
        Bytes(15, 0x34),
        badMagic,
        badCheck,
        cut,
        badType,
        trailing,
        Datagram({roster}),
        Datagram({ActivityReply(200)}),
        Bytes(8192, 0x56),
    };
    for (const Bytes& g : garbage)
        c.server.SendRaw(g);
    c.server.SendRaw(good);
    c.Deliver();
    EXPECT_EQ(sink.events, std::vector<std::string>{"key 1,0 down"});
    EXPECT_EQ(c.client.OwnSlot(), -1);
    EXPECT_EQ(NetRosterCount(c.client.Roster()), 0);
    EXPECT_EQ(machine.runs, 0);
}

// ---- silence ------------------------------------------------------------------------

TEST(NetClientSilence, TheMachineAdvancesOneSliceInTenSilentPolls) {
    TCountingBoard machine(nullptr);
    TConnected c(&machine);
    for (int i = 0; i < 20; ++i)
        c.client.Run(20);
    EXPECT_EQ(machine.runs, 2); // the first silent poll and the eleventh
    c.server.Send({Record(kMsgChat)});
    c.Deliver();
    const int before = machine.runs;
    for (int i = 0; i < 10; ++i)
        c.client.Run(20);
    EXPECT_EQ(machine.runs - before, 1); // after a datagram the count starts at 1
}

struct tLost {
    CNetClient* client;
    int calls = 0;
    bool openAtCall = true;
    intptr_t OnLost(intptr_t) {
        ++calls;
        openAtCall = client->IsOpen();
        return 0;
    }
};

TEST(NetClientSilence, A150PollSilenceEndsTheSessionAndCallsTheCallbackOnce) {
    TConnected c;
    tLost lost{&c.client};
    c.client.SetDisconnectCallback(TCallback::Of<&tLost::OnLost>(&lost));
    for (int i = 0; i < 149; ++i)
        c.client.Run(20);
    EXPECT_EQ(lost.calls, 0);
    c.client.Run(20);
    EXPECT_EQ(lost.calls, 1);
    EXPECT_FALSE(lost.openAtCall); // the session was reset first
    EXPECT_FALSE(c.client.IsOpen());
    c.client.Run(20); // idle now
    EXPECT_EQ(lost.calls, 1);
}

// ---- pages and input ------------------------------------------------------------------

class TPage : public CPU::IBoard {
public:
    explicit TPage(uint32_t kind, std::vector<std::string>* log) : kind_(kind), log_(log) {}
    bool Run(uint32_t) override {
        log_->push_back("page run");
        return true;
    }
    uint32_t Kind() override { return kind_; }
    void KeyDown(uint32_t key) override { log_->push_back("down " + std::to_string(key)); }
    void KeyUp(uint32_t key) override { log_->push_back("up " + std::to_string(key)); }
    void Char(uint32_t c) override { log_->push_back("char " + std::to_string(c)); }
    bool Command(uint32_t id) override {
        log_->push_back("command " + std::to_string(id));
        return true;
    }
    void Activated(bool on) override { log_->push_back(on ? "active" : "inactive"); }

private:
    uint32_t kind_;
    std::vector<std::string>* log_;
};

TEST(NetClientPages, InputGoesToThePageAndTheChatLineTakesItWhileOpen) {
    std::vector<std::string> log;
    TCountingBoard machine(nullptr);
    TConnected c(&machine);
    TPage menu(CPU::IBoard::kKindConfiguration, &log);
    EXPECT_EQ(c.client.Kind(), CPU::IBoard::kKindMachine);
    EXPECT_TRUE(c.client.IsSame(&machine));
    EXPECT_TRUE(c.client.OnSwitchRequest(&menu)); // the client stays active
    EXPECT_EQ(c.client.Page(), &menu);
    EXPECT_EQ(c.client.Kind(), CPU::IBoard::kKindConfiguration);
    EXPECT_TRUE(c.client.IsSame(&menu));
    EXPECT_FALSE(c.client.IsSame(&machine));

    c.client.OpenChat();
    c.client.KeyDown(65); // a menu page gets keys while the chat line is open
    c.client.KeyUp(65);
    c.client.Char(65); // characters go to the chat line
    EXPECT_TRUE(c.client.Command(32786));
    c.client.Activated(true);
    EXPECT_EQ(log, (std::vector<std::string>{"down 65", "up 65", "command 32786", "active"}));
    EXPECT_EQ(c.client.ChatText(), "A");
    c.client.Run(20);
    EXPECT_EQ(log.back(), "page run");

    // Back on the machine the chat line is closed; opened again it holds the machine's keys.
    c.client.OnSwitchRequest(&machine);
    EXPECT_FALSE(c.client.IsChatOpen());
    c.client.OpenChat();
    log.clear();
    c.client.KeyDown(65);
    c.client.Char(66);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c.client.ChatText(), "B");
}

TEST(NetClientPages, WithoutAPageTheClientIsKindSixAndIgnoresInput) {
    CNetClient search;
    ASSERT_TRUE(search.Open(nullptr, tSocketAddressInet(), false));
    EXPECT_EQ(search.Kind(), CPU::IBoard::kKindNetClient);
    EXPECT_FALSE(search.Command(32786));
    EXPECT_FALSE(search.LoadState(nullptr));
    EXPECT_FALSE(search.SaveState(nullptr));
    search.KeyDown(65);
    search.OnMouseDown(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(search.Run(20));
}

TEST(NetClientPages, DatagramsWaitingWhenTheMachineComesBackAreThrownAway) {
    TCountingBoard machine(nullptr);
    TRecordingSink sink;
    std::vector<std::string> log;
    TPage menu(CPU::IBoard::kKindConfiguration, &log);
    TConnected c(&machine);
    c.client.AddSink(&sink);
    c.client.OnSwitchRequest(&menu);
    c.server.Send({Record(kMsgKey, {{1, 0x05}})}); // arrives while the menu is open
    c.client.OnSwitchRequest(&machine);
    c.client.Run(20);                              // thrown away here
    c.server.Send({Record(kMsgKey, {{1, 0x09}})}); // ...not what comes after
    c.Deliver();
    EXPECT_EQ(sink.events, std::vector<std::string>{"key 0,2 down"});
}

TEST(NetClientPages, ASinkIsListedOnce) {
    TConnected c;
    TRecordingSink a, b;
    c.client.AddSink(&a);
    c.client.AddSink(&b);
    c.client.AddSink(&a); // moves to the end, not doubled
    c.server.Send({Record(kMsgCommand, {{1, 7}})});
    c.Deliver();
    EXPECT_EQ(a.events.size(), 1u);
    EXPECT_EQ(b.events.size(), 1u);
    c.client.RemoveSink(&a);
    c.client.RemoveSink(&a);
    c.server.Send({Record(kMsgCommand, {{1, 8}})});
    c.Deliver();
    EXPECT_EQ(a.events.size(), 1u);
    EXPECT_EQ(b.events, (std::vector<std::string>{"result 7", "result 8"}));
}

// ---- the outbox ---------------------------------------------------------------------

TEST(NetClientOutbox, APassOfMoreThan32PacketsLosesItsOldest) {
    TConnected c;
    c.Sent();
    // 132 chat records of 256 bytes: four to a packet, 33 packets.
    for (int i = 0; i < 132; ++i)
        c.client.QueueMessage(Chat(kNoSlot, std::to_string(i)).data());
    c.client.FlushOutgoing();
    const std::vector<Bytes> chats = RecordsOfType(c.server.Receive(500), kMsgChat);
    ASSERT_EQ(chats.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&chats.front()[5])), "4");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&chats.back()[5])), "131");
}

// ---- the server list ------------------------------------------------------------------

TEST(NetClientSearch, AnswersFillTheListOnePerAddressAndAgeOut) {
    TDayClock clock;
    CNetClient search;
    search.SetTimeSource(clock.Source());
    ASSERT_TRUE(search.Open(nullptr, tSocketAddressInet(), false));
    TScriptedServer server;
    search.SendSearchRequest(server.Address());
    const std::vector<tPacket> request = server.Receive(500);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].sequence, 0u);
    ASSERT_EQ(request[0].records.size(), 1u);
    EXPECT_EQ(request[0].records[0], Record(kMsgDirectory)); // type 10, the rest zero

    struct tAnswer {
        const char* text;
        uint16_t port; // the listed port: from the text, else the sender's
    } answers[] = {
        {"BOX:35280", 35280},
        {"BOX:35280", 35280}, // the same address again: replaced, not added
        {"NOPORT", server.Port()},
        {"BAD:70000", server.Port()}, // no port there: the sender's (already listed)
    };
    for (const tAnswer& a : answers) {
        server.SendUnsequenced({Directory(a.text)});
        ASSERT_TRUE(RunUntil(search, [&] {
            for (const OmbrelNET::TServerInfo& s : search.ServerList())
                if (s.address.GetPort() == a.port &&
                    std::string(reinterpret_cast<const char*>(s.record + 3)) == a.text)
                    return true;
            return false;
        })) << a.text;
    }
    EXPECT_EQ(search.ServerList().size(), 2u);
    // Handled although unsequenced, and not kept in the ring.
    EXPECT_EQ(search.ReceiveRing().Count(), 0);

    clock.now += 999;
    for (int i = 0; i < 26; ++i)
        search.Pump(20);
    EXPECT_EQ(search.ServerList().size(), 2u);
    clock.now += 1;
    for (int i = 0; i < 26; ++i)
        search.Pump(20);
    EXPECT_TRUE(search.ServerList().empty());
}

TEST(NetClientSearch, AFloodOfAnswersListsABoundedNumberAndStillTakesUpdates) {
    TDayClock clock;
    CNetClient search;
    search.SetTimeSource(clock.Source());
    ASSERT_TRUE(search.Open(nullptr, tSocketAddressInet(), false));
    TScriptedServer server;
    const tSocketAddressInet to("127.0.0.1", search.LocalPort());
    const auto answer = [&](const std::string& text) {
        server.SendTo(Datagram({Directory(text.c_str())}), to);
    };
    // One sender naming a new port in every answer: each is another address. In batches
    // the socket's buffer holds.
    constexpr int kAnswers = 200;
    for (int port = 1; port <= kAnswers; ++port) {
        answer("FLOOD:" + std::to_string(port));
        if (port % 20 == 0)
            for (int i = 0; i < 3; ++i)
                search.Run(20);
    }
    ASSERT_EQ(search.ServerList().size(), CNetClient::kMaxServers);
    const auto text = [&](size_t i) {
        return std::string(reinterpret_cast<const char*>(search.ServerList()[i].record + 3));
    };
    EXPECT_EQ(text(0), "FLOOD:1");
    // A listed server's new answer still replaces its record.
    answer("AGAIN:1");
    ASSERT_TRUE(RunUntil(search, [&] { return text(0) == "AGAIN:1"; }));
    EXPECT_EQ(search.ServerList().size(), CNetClient::kMaxServers);
}

TEST(NetClientSearch, AnAnswerJustBeforeMidnightIsStillYoungJustAfterIt) {
    TDayClock clock;
    clock.now = CNetClient::kDayMs - 300;
    CNetClient search;
    search.SetTimeSource(clock.Source());
    ASSERT_TRUE(search.Open(nullptr, tSocketAddressInet(), false));
    TScriptedServer server;
    search.SendSearchRequest(server.Address());
    server.Receive(500);
    server.SendUnsequenced({Directory("BOX:35280")});
    ASSERT_TRUE(RunUntil(search, [&] { return !search.ServerList().empty(); }));
    clock.now = 500; // 800 ms later, past midnight
    for (int i = 0; i < 26; ++i)
        search.Pump(20);
    EXPECT_EQ(search.ServerList().size(), 1u);
    clock.now = 700;
    for (int i = 0; i < 26; ++i)
        search.Pump(20);
    EXPECT_TRUE(search.ServerList().empty());
}

} // namespace
} // namespace netplay_test
