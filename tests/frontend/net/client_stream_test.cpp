// Host streaming and the input records: the game host's frames and sound log, the
// receivers' picture, sound chip and chip-only slice, the sound-state epoch, the roles
// that ignore streaming records, and keys, ports and commands in both modes.

#include "machine/sid/sid.h"
#include "machine/vic/vic.h"
#include "tests/frontend/net/net_rig.h"

namespace netplay_test {
namespace {

// A booted machine whose client the scripted server has made a player of a streaming
// game (or of a lock-step one), as host or not.
class StreamTest : public ::testing::Test {
protected:
    struct tPlayer {
        explicit tPlayer(bool realRuns = true) : machine(&window) {
            machine.realRuns = realRuns;
            machine.Reset(true, nullptr);
            for (int i = 0; i < 100; ++i)
                machine.CBoard::Run(20);
            net = std::make_unique<TConnected>(&machine, &machine.Vic(), &machine.Sid());
        }
        void Join(uint8_t slot, bool streaming, uint8_t host) {
            net->server.SendUnsequenced({JoinReply(slot, streaming)});
            net->server.Send({Roster({{0, "HOST"}, {1, "OTHER"}}, host)});
            net->Deliver();
            net->client.FlushOutgoing();
            net->Sent();
        }
        CNetClient& client() { return net->client; }
        CPU::board_test::TFakeWindow window; // one that wants every frame
        TCountingBoard machine;
        std::unique_ptr<TConnected> net;
    };

    void SetUp() override {
        if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    }
};

std::vector<uint32_t> Frame(CPU::CVic& vic) {
    const uint32_t* p = vic.FrameBuffer();
    return p ? std::vector<uint32_t>(p, p + CPU::CVic::kWidth * CPU::CVic::kFrameHeight)
             : std::vector<uint32_t>();
}

TEST_F(StreamTest, TheHostsFrameArrivesWholeOnTheOtherPlayersScreen) {
    tPlayer host, other;
    host.Join(0, true, 0);
    other.Join(1, true, 0);
    ASSERT_TRUE(host.client().IsStreaming() && host.client().IsHost());
    ASSERT_TRUE(other.client().IsStreaming() && !other.client().IsHost());
    host.machine.Vic().SetFrameDivisor(2);
    // Two frames: a key frame, then a delta of a changed border.
    for (const uint8_t border : {0x0E, 0x02}) {
        host.machine.Memory().WriteByte(0xD020, border);
        for (int i = 0; i < 3; ++i)
            host.machine.CBoard::Run(20);
        const int drawnBefore = host.machine.framesDone;
        ASSERT_TRUE(host.client().FrameTick());
        // The host's page, the machine, still draws its own frame.
        EXPECT_EQ(host.machine.framesDone, drawnBefore + 1);
        host.client().FlushOutgoing();
        const std::vector<Bytes> parts = RecordsOfType(host.net->Sent(), kMsgFramePart);
        ASSERT_FALSE(parts.empty());
        uint32_t total = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i][252], i);
            EXPECT_EQ(parts[i][253], parts.size());
            const uint16_t used = NetGet16(parts[i].data(), 254);
            EXPECT_EQ(used == 251, i + 1 < parts.size()) << "part " << i;
            total += used;
        }
        EXPECT_GT(total, 8u);
        const int shownBefore = other.machine.framesDone;
        other.net->server.Send(parts);
        other.net->Deliver();
        EXPECT_EQ(other.machine.framesDone, shownBefore + 1);
        EXPECT_EQ(Frame(other.machine.Vic()), Frame(host.machine.Vic()));
    }
}

TEST_F(StreamTest, AtFiftyFramesASecondOnlyEverySecondFrameIsSent) {
    tPlayer host;
    host.Join(0, true, 0);
    for (const int32_t divisor : {1, 2}) {
        host.machine.Vic().SetFrameDivisor(divisor);
        std::vector<bool> sent, expected;
        for (int call = 0; call < 6; ++call) {
            const uint32_t before = CNetClient::FrameCounter();
            if (divisor != 2)
                expected.push_back((before & 1) != 0);
            else
                expected.push_back(true);
            host.client().FrameTick();
            host.client().FlushOutgoing();
            sent.push_back(!RecordsOfType(host.net->Sent(), kMsgFramePart).empty());
        }
        EXPECT_EQ(sent, expected) << "divisor " << divisor;
        if (divisor == 1) {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), true), 3);
        }
    }
}

TEST_F(StreamTest, EveryHostSliceSendsItsSoundWritesAndAnEmptySliceStillSendsOnePart) {
    tPlayer host(false);
    host.Join(0, true, 0);
    CPU::TSidWriteQueue& log = host.machine.Sid().NetLog();
    log.Clear();
    struct tCase {
        int writes;
        size_t parts;
    } cases[] = {{0, 1}, {1, 1}, {25, 1}, {26, 2}, {1024, 41}};
    for (const tCase& c : cases) {
        for (int i = 0; i < c.writes; ++i)
            host.machine.Memory().WriteByte(uint16_t(0xD400 + i % 25), uint8_t(i));
        host.client().Pump(20);
        host.client().FlushOutgoing();
        const std::vector<Bytes> parts = RecordsOfType(host.net->Sent(), kMsgSoundPart);
        ASSERT_EQ(parts.size(), c.parts) << c.writes << " writes";
        std::vector<uint8_t> pairs;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i][51], i);
            EXPECT_EQ(parts[i][52], parts.size());
            EXPECT_EQ(parts[i][53], 20); // the slice's milliseconds
            const uint16_t used = NetGet16(parts[i].data(), 54);
            pairs.insert(pairs.end(), parts[i].begin() + 1, parts[i].begin() + 1 + used);
        }
        ASSERT_EQ(pairs.size(), size_t(2 * c.writes));
        for (int i = 0; i < c.writes; ++i) {
            EXPECT_EQ(pairs[size_t(2 * i)], i % 25);
            EXPECT_EQ(pairs[size_t(2 * i + 1)], uint8_t(i));
        }
        EXPECT_EQ(log.Count(), 0u); // drained
    }
}

TEST_F(StreamTest, AReceivedSoundLogReachesTheChipAndClocksOnlyTheCiasAndTheChip) {
    tPlayer other;
    other.Join(1, true, 0);
    CPU::CMemory& memory = other.machine.Memory();
    const uint8_t timerBefore = memory.Peek(0xDC04);
    const int runsBefore = other.machine.runs;
    // Two parts: the first restarts the assembly, the last applies it.
    Bytes first = Record(kMsgSoundPart, {{1, 0x18}, {2, 0x0F}, {51, 0}, {52, 2}, {53, 20}});
    NetPut16(first.data(), 54, 2);
    Bytes last = Record(kMsgSoundPart, {{1, 0x01}, {2, 0x22}, {51, 1}, {52, 2}, {53, 20}});
    NetPut16(last.data(), 54, 2);
    other.net->server.Send({first, last});
    other.net->Deliver();
    EXPECT_EQ(memory.Peek(0xD418), 0x0F);
    EXPECT_EQ(memory.Peek(0xD401), 0x22);
    EXPECT_EQ(other.machine.Processor().Registers().pc, 0x1000); // the processor stood
    EXPECT_EQ(other.machine.runs, runsBefore);
    EXPECT_NE(memory.Peek(0xDC04), timerBefore);
    // An empty log still clocks the chips.
    const uint8_t timerNow = memory.Peek(0xDC04);
    Bytes empty = Record(kMsgSoundPart, {{51, 0}, {52, 1}, {53, 7}});
    other.net->server.Send({empty});
    other.net->Deliver();
    EXPECT_NE(memory.Peek(0xDC04), timerNow);
}

TEST_F(StreamTest, ASoundStateOfANewEpochIsAppliedOnceAndTheSameEpochChangesNothing) {
    tPlayer other(false);
    other.Join(1, true, 0);
    auto state = [](uint8_t epoch, uint8_t joystick, uint8_t base) {
        Bytes r = Record(kMsgMachineState, {{1, epoch}, {2, joystick}});
        for (int i = 0; i < 32; ++i)
            r[size_t(3 + i)] = uint8_t(base + i);
        return r;
    };
    other.net->server.Send({state(other.client().HostEpoch(), 1, 0x40)}); // already stored
    other.net->Deliver();
    int32_t joystick = 0;
    other.machine.GetSetting("joy_main", &joystick, nullptr);
    EXPECT_EQ(joystick, 2);
    EXPECT_NE(other.machine.Memory().Peek(0xD405), 0x45);

    other.net->server.Send({state(0x77, 1, 0x40)});
    other.net->Deliver();
    EXPECT_EQ(other.client().HostEpoch(), 0x77);
    other.machine.GetSetting("joy_main", &joystick, nullptr);
    EXPECT_EQ(joystick, 1);
    EXPECT_EQ(other.machine.Memory().Peek(0xD405), 0x45);

    other.net->server.Send({state(0x77, 2, 0x60)});
    other.net->Deliver();
    EXPECT_EQ(other.machine.Memory().Peek(0xD405), 0x45);
    other.machine.GetSetting("joy_main", &joystick, nullptr);
    EXPECT_EQ(joystick, 1);
}

TEST_F(StreamTest, EveryStreamingPlayerSendsItsSoundStateEvery36thPump) {
    tPlayer other(false);
    other.Join(1, true, 0);
    other.machine.Memory().WriteByte(0xD418, 0x1F);
    int states = 0;
    Bytes last;
    for (int i = 0; i < 72; ++i) {
        other.client().Pump(20);
        other.client().FlushOutgoing();
        for (const Bytes& r : RecordsOfType(other.net->Sent(), kMsgMachineState)) {
            ++states;
            last = r;
        }
    }
    EXPECT_EQ(states, 2);
    EXPECT_EQ(last[1], other.client().HostEpoch());
    EXPECT_EQ(last[2], 2); // "joy_main"
    EXPECT_EQ(last[3 + 0x18], 0x1F);
}

TEST_F(StreamTest, StreamingRecordsActOnlyOnAStreamingPlayerThatIsNotTheHost) {
    struct tRole {
        const char* name;
        bool streaming;
        uint8_t slot, host;
        bool acts;
    } roles[] = {
        {"streaming, not host", true, 1, 0, true},
        {"streaming host", true, 0, 0, false},
        {"lock-step", false, 1, 0, false},
    };
    for (const tRole& r : roles) {
        tPlayer player(false);
        player.Join(r.slot, r.streaming, r.host);
        const int shown = player.machine.framesDone;
        const uint8_t timer = player.machine.Memory().Peek(0xDC04);
        Bytes frame = Record(kMsgFramePart, {{1, 1}, {252, 0}, {253, 1}});
        NetPut16(frame.data(), 254, 8);
        Bytes sound = Record(kMsgSoundPart, {{1, 0x18}, {2, 0x0A}, {51, 0}, {52, 1}, {53, 20}});
        NetPut16(sound.data(), 54, 2);
        player.net->server.Send({frame, sound});
        player.net->Deliver();
        EXPECT_EQ(player.machine.framesDone != shown, r.acts) << r.name;
        EXPECT_EQ(player.machine.Memory().Peek(0xD418) == 0x0A, r.acts) << r.name;
        EXPECT_EQ(player.machine.Memory().Peek(0xDC04) != timer, r.acts) << r.name;
    }
}

TEST_F(StreamTest, OnlyTheStreamingHostPacesItsMachineAndShowsItsPage) {
    struct tRole {
        bool streaming;
        uint8_t slot;
        int sleeps;
        int pageFrames;
    } roles[] = {{true, 0, 1, 1}, {true, 1, 0, 0}, {false, 1, 0, 1}};
    for (const tRole& r : roles) {
        tPlayer player(false);
        player.Join(r.slot, r.streaming, 0);
        const int frames = player.machine.framesDone;
        player.client().Sleep(20);
        player.client().FrameTick();
        EXPECT_EQ(player.machine.sleeps, r.sleeps) << int(r.slot) << r.streaming;
        EXPECT_EQ(player.machine.framesDone - frames, r.pageFrames) << int(r.slot) << r.streaming;
    }
}

// ---- input --------------------------------------------------------------------------

TEST(NetClientInput, KeysEveryChangePortsOnlyChangesCommandsLittleEndian) {
    TConnected c;
    c.Sent();
    c.client.Key(7, 4, true);
    c.client.Key(7, 4, false);
    c.client.PortBits(1, 0xFE); // up held...
    c.client.PortBits(1, 0xFE); // ...still held: nothing new
    c.client.PortBits(1, 0xFF);
    c.client.PortBits(0, 0xFF); // as at start: nothing
    c.client.PortBits(2, 0x00); // no such port
    c.client.Result(258);
    c.client.FlushOutgoing();
    std::vector<Bytes> records;
    for (const tPacket& p : c.server.Receive(500))
        records.insert(records.end(), p.records.begin(), p.records.end());
    const std::vector<Bytes> expected = {
        {kMsgKey, 0xF1},
        {kMsgKey, 0xF0},
        {kMsgPort, 0xFE, 1},
        {kMsgPort, 0xFF, 1},
        {kMsgCommand, 0x02, 0x01, 0x00, 0x00},
    };
    EXPECT_EQ(records, expected);
}

TEST(NetClientInput, ReceivedInputReachesEverySinkInOrder) {
    TConnected c;
    TRecordingSink a, b;
    c.client.AddSink(&a);
    c.client.AddSink(&b);
    c.server.Send(
        {Record(kMsgKey, {{1, 0xF1}}), Record(kMsgPort, {{1, 0xEF}, {2, 0xFB}}), Command(32778)});
    c.Deliver();
    const std::vector<std::string> expected = {"key 7,4 down", "port 0=239", "port 1=251",
                                               "result 32778"};
    EXPECT_EQ(a.events, expected);
    EXPECT_EQ(b.events, expected);
}

TEST_F(StreamTest, QuickLoadAndSaveComeBackToEveryoneButAStreamingNonHost) {
    struct tRole {
        bool streaming;
        uint8_t slot;
        bool snapshots;
    } roles[] = {{false, 1, true}, {true, 0, true}, {true, 1, false}};
    for (const tRole& r : roles) {
        tPlayer player(false);
        player.Join(r.slot, r.streaming, 0);
        TRecordingSink sink;
        player.client().AddSink(&sink);
        player.net->server.Send({Command(32777), Command(32778), Command(32775)});
        player.net->Deliver();
        std::vector<std::string> expected;
        if (r.snapshots) expected = {"result 32777", "result 32778"};
        expected.push_back("result 32775");
        EXPECT_EQ(sink.events, expected) << int(r.slot) << r.streaming;
    }
}

} // namespace
} // namespace netplay_test
