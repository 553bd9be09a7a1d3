// The bus layer of the serial devices, driven by a scripted computer side with the
// KERNAL's handshakes and timings.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "machine/cia/serial_bridge.h"
#include "tests/media/serial/bus_host.h"
#include "tests/media/serial/serial_rig.h"

namespace {

using CPU::ISerial;
using serial_test::Bytes;
using serial_test::Pattern;
using serial_test::TBusDevice;
using serial_test::TBusHost;
using serial_test::TManualClock;

constexpr uint8_t kAtn = ISerial::kLineAtn;
constexpr uint8_t kClk = ISerial::kLineClk;
constexpr uint8_t kData = ISerial::kLineData;

TEST(SerialBus, ListenOpenNameUnlistenArriveAsThreeBatches) {
    TBusDevice device;
    TBusHost host(device);
    ASSERT_TRUE(host.Open(8, 2, Bytes("NAME")));
    host.Run(200);
    ASSERT_EQ(device.batches.size(), 3u);
    EXPECT_EQ(device.batches[0].bytes, (std::vector<uint8_t>{0x28, 0xF2}));
    EXPECT_TRUE(device.batches[0].underAtn);
    EXPECT_EQ(device.batches[1].bytes, Bytes("NAME"));
    EXPECT_FALSE(device.batches[1].underAtn);
    EXPECT_TRUE(device.batches[1].end) << "EOI closed the name";
    EXPECT_EQ(device.batches[2].bytes, (std::vector<uint8_t>{0x3F}));
    EXPECT_TRUE(device.batches[2].underAtn);
    EXPECT_EQ(device.GetLines(1) & kAtn, kAtn) << "a device never pulls ATN";
}

TEST(SerialBus, ListenToAnotherNumberIsIgnored) {
    // Device 9 takes the bytes; device 8 lets go of DATA at the first byte, does not
    // acknowledge it and stays out of the way.
    CPU::CSerialBridge bridge;
    auto* eight = new TBusDevice(8);
    auto* nine = new TBusDevice(9);
    ASSERT_TRUE(bridge.AttachDevice(eight, 8));
    ASSERT_TRUE(bridge.AttachDevice(nine, 9));
    TBusHost host(bridge);
    ASSERT_TRUE(host.Open(9, 2, Bytes("AB")));
    host.Run(500);
    EXPECT_TRUE(eight->batches.empty());
    ASSERT_EQ(nine->batches.size(), 3u);
    EXPECT_EQ(nine->batches[1].bytes, Bytes("AB"));
    EXPECT_EQ(eight->GetLines(1) & (kClk | kData), kClk | kData);
}

TEST(SerialBus, ListenWithoutAnyDeviceAnswerFails) {
    TBusDevice device(8);
    TBusHost host(device);
    // Only the ATN acknowledge comes: nobody takes the LISTEN for device 10.
    EXPECT_FALSE(host.SendUnderAtn({0x2A, 0x60}));
}

TEST(SerialBus, TalkOf300BytesEndsWithEoiOnTheLast) {
    TBusDevice device;
    device.talk = Pattern(300);
    TBusHost host(device);
    bool eoi = false;
    const std::vector<uint8_t> got = host.Read(8, 0, 1000, 0, &eoi);
    EXPECT_EQ(got, device.talk);
    EXPECT_TRUE(eoi);
    EXPECT_TRUE(device.putBack.empty());
}

TEST(SerialBus, UntalkAfter100BytesAndTalkAgainResumes) {
    TBusDevice device;
    device.talk = Pattern(300);
    TBusHost host(device);
    bool eoi = true;
    const std::vector<uint8_t> first = host.Read(8, 0, 100, 0, &eoi);
    EXPECT_FALSE(eoi);
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(device.putBack.size(), 1u);
    EXPECT_EQ(device.putBack[0], 200u) << "the bytes the computer did not take go back";
    const std::vector<uint8_t> rest = host.Read(8, 0, 1000, 0, &eoi);
    EXPECT_TRUE(eoi);
    ASSERT_EQ(rest.size(), 200u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), device.talk.begin() + 100));
}

TEST(SerialBus, TalkWithNothingToSayLetsTheComputersReadTimeOut) {
    TBusDevice device;
    TBusHost host(device);
    ASSERT_TRUE(host.StartTalk(8, 0));
    EXPECT_LT(host.ReceiveByte().value, 0);
    EXPECT_EQ(device.GetLines(1) & (kClk | kData), kClk | kData);
}

// A byte whose talker waits `pause` cycles between the listener's ready and its CLK. The
// length of the DATA pulse the listener answers with comes back in *pulse (0: none). A
// pause that marks EOI must outlast the pulse (196 + 78 cycles) and end within the 78
// cycles the listener then waits for CLK.
bool SendByteAfterPause(TBusHost& host, uint8_t byte, uint32_t pause, uint32_t* pulse) {
    host.Release(kData);
    host.Release(kClk);
    if (!host.WaitFor(kData, true)) return false;
    uint64_t pulled = 0;
    *pulse = 0;
    for (uint64_t start = host.Now(); host.Now() - start < pause;) {
        const bool low = (host.Bus() & kData) == 0;
        if (low && !pulled) pulled = host.Now();
        if (!low && pulled && !*pulse) *pulse = uint32_t(host.Now() - pulled);
        host.Run(TBusHost::kStepCycles);
    }
    host.Pull(kClk);
    for (uint32_t i = 0; i < 8; ++i) {
        if (byte & (1u << i))
            host.Release(kData);
        else
            host.Pull(kData);
        host.Run(20);
        host.Release(kClk);
        host.Run(26);
        host.Pull(kClk);
        host.Release(kData);
    }
    return host.WaitFor(kData, false, 1000);
}

TEST(SerialBus, TalkerPausingPast196CyclesMarksTheLastByte) {
    struct tCase {
        uint32_t pause;
        bool eoi;
    };
    for (const tCase c :
         {tCase{60, false}, tCase{180, false}, tCase{300, true}, tCase{330, true}}) {
        SCOPED_TRACE(c.pause);
        TBusDevice device;
        TBusHost host(device);
        ASSERT_TRUE(host.SendUnderAtn({0x28, 0x62}));
        host.ReleaseAtn();
        uint32_t pulse = 0;
        ASSERT_TRUE(SendByteAfterPause(host, 0x5A, c.pause, &pulse));
        host.Run(300);
        if (c.eoi) {
            // The 78-cycle acknowledge, seen in steps of the host's polling.
            EXPECT_GE(pulse, 72u);
            EXPECT_LE(pulse, 90u);
            ASSERT_EQ(device.batches.size(), 2u) << "the last byte hands the batch up at once";
            EXPECT_EQ(device.batches[1].bytes, (std::vector<uint8_t>{0x5A}));
            EXPECT_TRUE(device.batches[1].end);
        } else {
            EXPECT_EQ(pulse, 0u);
            EXPECT_TRUE(device.batches.empty()) << "the byte waits for more";
        }
    }
}

TEST(SerialBus, FastModesHandBytesOverWhole) {
    struct tCase {
        uint32_t mode;
        uint32_t minEdges, maxEdges; // CLK changes for 300 bytes
    };
    // Mode 0 clocks eight bits per byte; mode 1 keeps only the handshakes; mode 2 leaves
    // the lines alone after the turnaround.
    for (const tCase c :
         {tCase{0, 300 * 16, 300 * 24}, tCase{1, 300 * 2, 300 * 6}, tCase{2, 0, 8}}) {
        SCOPED_TRACE(c.mode);
        TBusDevice device;
        ASSERT_TRUE(device.SetFastLoading(c.mode));
        device.talk = Pattern(300);
        TBusHost host(device);
        ASSERT_TRUE(host.SendUnderAtn({0x48, 0x60}));
        ASSERT_TRUE(host.TurnAround());
        const uint32_t before = host.ClkEdges();
        bool eoi = false;
        const std::vector<uint8_t> got = host.ReceiveBytes(1000, c.mode, &eoi);
        const uint32_t edges = host.ClkEdges() - before;
        EXPECT_EQ(got, device.talk);
        EXPECT_TRUE(eoi) << "EOI on the last byte only";
        EXPECT_GE(edges, c.minEdges);
        EXPECT_LE(edges, c.maxEdges);
        EXPECT_EQ(device.TakeEvent(), -1) << "nothing is left over";
    }
}

TEST(SerialBus, FastModeOffEmptiesAWaitingByte) {
    TBusDevice device;
    device.SetFastLoading(2);
    device.talk = Pattern(4);
    TBusHost host(device);
    ASSERT_TRUE(host.StartTalk(8, 0));
    host.Run(500);
    device.SetFastLoading(0);
    EXPECT_EQ(device.TakeEvent(), -1);
}

TEST(SerialBus, StatusWordShowsListenerFastModeAndTheBlinkingLight) {
    TBusDevice device;
    EXPECT_EQ(device.StatusWord(), 0u);
    device.SetFastLoading(1);
    TBusHost host(device);
    ASSERT_TRUE(host.SendUnderAtn({0x28, 0x62}));
    host.ReleaseAtn();
    host.Run(100);
    EXPECT_EQ(device.StatusWord() & (CPU::CBMSerial::kStatusFast | CPU::CBMSerial::kStatusListener),
              CPU::CBMSerial::kStatusFast | CPU::CBMSerial::kStatusListener);

    // The light during a long talk: every other 2560 bytes it is off for the first 100.
    TBusDevice talker;
    talker.SetFastLoading(2);
    talker.talk = Pattern(5300);
    TBusHost reader(talker);
    ASSERT_TRUE(reader.StartTalk(8, 0));
    struct tCase {
        uint32_t count;
        bool light;
    };
    const tCase cases[] = {{100, true},  {2559, true}, {2560, false}, {2659, false},
                           {2660, true}, {5119, true}, {5120, true},  {5200, true}};
    size_t next = 0;
    while (next < std::size(cases)) {
        const TBusHost::tByte got = reader.ReceiveByteSuperFast();
        ASSERT_GE(got.value, 0);
        if (talker.ByteCount() != cases[next].count) continue;
        SCOPED_TRACE(cases[next].count);
        EXPECT_EQ((talker.StatusWord() & CPU::CBMSerial::kStatusLight) != 0, cases[next].light);
        ++next;
    }
}

class TQuietListener {
public:
    intptr_t OnEvent(intptr_t value) {
        events.push_back(value);
        return 0;
    }
    std::vector<intptr_t> events;
};

TEST(SerialBus, GoesQuietAfter10000CallsAnd300MillisecondsThenIdles) {
    for (uint32_t idleMode : {1u, 0u}) {
        SCOPED_TRACE(idleMode);
        TManualClock clock;
        TBusDevice device(8, &clock);
        CPU::tDriveSettings settings;
        settings.idleMode = idleMode;
        ASSERT_TRUE(device.SetRomFile(&settings));
        TQuietListener listener;
        device.Events().Add(TCallback::Of<&TQuietListener::OnEvent>(&listener));
        device.talk = Pattern(10);
        TBusHost host(device);
        ASSERT_EQ(host.Read(8, 0, 100, 0).size(), 10u);
        EXPECT_TRUE(device.GetFlag()) << "busy after the transfer";
        host.Run(3 * CPU::CBMSerial::kQuietCount + 300);
        EXPECT_TRUE(listener.events.empty()) << "no real time has passed";
        EXPECT_FALSE(device.IsIdle());
        clock.now += CPU::CBMSerial::kQuietMs;
        host.Run(30);
        EXPECT_EQ(listener.events, (std::vector<intptr_t>{1}));
        EXPECT_FALSE(device.GetFlag());
        EXPECT_EQ(device.IsIdle(), idleMode != 0) << "idle mode 0 keeps the lines sent";
    }
}

TEST(SerialBus, ResetClearsTheListenersAndTheLines) {
    TBusDevice device;
    TQuietListener listener;
    device.Events().Add(TCallback::Of<&TQuietListener::OnEvent>(&listener));
    TBusHost host(device);
    host.Pull(kAtn | kClk);
    host.Run(200);
    EXPECT_EQ(device.GetLines(0) & kData, 0) << "ATN acknowledged";
    device.Reset(true);
    EXPECT_TRUE(device.Events().IsEmpty());
    EXPECT_EQ(device.GetLines(0), ISerial::kIdleBus);
}

// Ways to leave a device waiting inside the protocol.
struct tWaitState {
    const char* name;
    uint32_t fastMode;
    std::function<void(TBusHost&)> drive;
};

const std::vector<tWaitState>& WaitStates() {
    static const std::vector<tWaitState> states = {
        {"waiting for ATN", 0, [](TBusHost& h) { h.Run(100); }},
        {"waiting for the talker under ATN", 0,
         [](TBusHost& h) {
             h.Pull(kAtn | kClk);
             h.Run(2000);
         }},
        {"receiving bits", 0,
         [](TBusHost& h) {
             ASSERT_TRUE(h.SendUnderAtn({0x28, 0x62}));
             h.ReleaseAtn();
             h.Release(kData | kClk);
             ASSERT_TRUE(h.WaitFor(kData, true));
             h.Pull(kClk);
             h.Run(30);
         }},
        {"listening after the last byte", 0,
         [](TBusHost& h) {
             ASSERT_TRUE(h.SendUnderAtn({0x28, 0x62}));
             h.ReleaseAtn();
             ASSERT_TRUE(h.SendBytes({1, 2, 3}));
             h.Run(500);
         }},
        {"talking to a listener that does not answer", 0,
         [](TBusHost& h) {
             ASSERT_TRUE(h.StartTalk(8, 0));
             h.Run(25000);
         }},
        {"clocking bits out", 0,
         [](TBusHost& h) {
             ASSERT_TRUE(h.StartTalk(8, 0));
             ASSERT_TRUE(h.WaitFor(kClk, true));
             h.Release(kData);
             h.Run(100);
         }},
        {"after the data ran out", 0,
         [](TBusHost& h) {
             ASSERT_TRUE(h.StartTalk(8, 0));
             ASSERT_EQ(h.ReceiveBytes(100, 0).size(), 2u);
             h.Run(1000);
         }},
        {"super fast with a byte not taken", 2,
         [](TBusHost& h) {
             ASSERT_TRUE(h.StartTalk(8, 0));
             h.Run(5000);
         }},
        {"compatible with a byte not taken", 1,
         [](TBusHost& h) {
             ASSERT_TRUE(h.StartTalk(8, 0));
             ASSERT_TRUE(h.WaitFor(kClk, true));
             h.Release(kData);
             h.Run(3000);
         }},
    };
    return states;
}

using TMilliseconds = std::chrono::duration<double, std::milli>;
constexpr double kBoundMs = 100;

TEST(SerialBusThreads, ResetInEveryWaitStateReturnsParkedAndTheDeviceWorksOn) {
    for (const tWaitState& state : WaitStates()) {
        SCOPED_TRACE(state.name);
        serial_test::TWatchdog watchdog(state.name);
        TBusDevice device;
        device.SetFastLoading(state.fastMode);
        device.talk = Pattern(2);
        {
            TBusHost host(device);
            state.drive(host);
        }
        const auto start = std::chrono::steady_clock::now();
        device.Reset(true);
        EXPECT_LT(TMilliseconds(std::chrono::steady_clock::now() - start).count(), kBoundMs);
        EXPECT_EQ(device.GetLines(1), ISerial::kIdleBus);
        EXPECT_FALSE(device.GetFlag());
        // Back at the start of the protocol: a new exchange works.
        device.batches.clear();
        device.SetFastLoading(0);
        TBusHost host(device);
        ASSERT_TRUE(host.Open(8, 3, Bytes("X")));
        host.Run(200);
        ASSERT_EQ(device.batches.size(), 3u);
        EXPECT_EQ(device.batches[1].bytes, Bytes("X"));
    }
}

TEST(SerialBusThreads, DestructionInEveryWaitStateEndsTheThread) {
    for (const tWaitState& state : WaitStates()) {
        SCOPED_TRACE(state.name);
        serial_test::TWatchdog watchdog(state.name);
        auto device = std::make_unique<TBusDevice>();
        device->SetFastLoading(state.fastMode);
        device->talk = Pattern(2);
        TBusHost host(*device);
        state.drive(host);
        const auto start = std::chrono::steady_clock::now();
        device.reset();
        EXPECT_LT(TMilliseconds(std::chrono::steady_clock::now() - start).count(), kBoundMs);
    }
}

TEST(SerialBusThreads, DevicesMadeAndDestroyedInQuickSuccession) {
    serial_test::TWatchdog watchdog("quick succession");
    for (int i = 0; i < 200; ++i) {
        TBusDevice device(uint8_t(8 + i % 4));
        if (i % 2) device.Reset(false);
        if (i % 3 == 0) {
            TBusHost host(device);
            host.Pull(kAtn);
            host.Run(30);
        }
    }
}

} // namespace
