// The 1541's VIA pair through the drive's memory: access sequences against the flags,
// the IRQ line, the control-line events and the timers; the serial bus against ORB/DDRB.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "machine/state/stream.h"
#include "tests/media/drive/drive_rig.h"

namespace drive_test {
namespace {

using CPU::CMOS6522;

constexpr CPU::TInterruptSource kSource1 = CPU::TInterruptSource::Via1;
constexpr CPU::TInterruptSource kSource2 = CPU::TInterruptSource::Via2;

// An access sequence, one step per word: "W1C0B=40" writes, "R1C04=FF" reads and
// expects, "P1C0D=40" peeks and expects (hex), "T16" ticks the timers (decimal cycles),
// "B1E" hands the bus a new value (hex).
struct tSequence {
    const char* name;
    const char* ops;
    uint16_t ifrAddress; // the IFR looked at afterwards (peeked)
    uint8_t ifr;
    bool irq;           // the line of that VIA afterwards
    const char* events; // control-line events in order
};

void RunOps(TViaRig& r, const std::string& ops) {
    std::istringstream words(ops);
    std::string w;
    while (words >> w) {
        const char kind = w[0];
        const std::string rest = w.substr(1);
        const size_t eq = rest.find('=');
        const uint32_t a = uint32_t(std::stoul(rest.substr(0, eq), nullptr, kind == 'T' ? 10 : 16));
        const uint32_t v =
            eq == std::string::npos ? 0 : uint32_t(std::stoul(rest.substr(eq + 1), nullptr, 16));
        switch (kind) {
        case 'W': r.Write(uint16_t(a), uint8_t(v)); break;
        case 'R': EXPECT_EQ(r.Read(uint16_t(a)), v) << w; break;
        case 'P': EXPECT_EQ(r.Peek(uint16_t(a)), v) << w; break;
        case 'T': r.via.Tick(a); break;
        case 'B': r.via.SetBusLines(uint8_t(a)); break;
        default: FAIL() << "unknown step " << w;
        }
    }
}

const std::vector<tSequence> kSequences = {
    {"AtnAssertedSetsCa1AndIfrReadClearsIt", "W180C=01 W180E=82 B1E P180D=02 R180D=02 R180D=00",
     0x180D, 0x00, false, ""},
    {"AtnOnTheFallingEdgeOnlyWhenPcrSaysSo", "W180C=00 B1E P180D=00 B1F", 0x180D, 0x02, false, ""},
    {"Ca1EdgeInHandshakeModeRaisesCa2", "W180C=09 B1E", 0x180D, 0x02, false, "A1+"},
    // N + 2 cycles from the start to the time-out: N, N-1, ..., 0, $FFFF, then N again.
    {"FreeRunningT1ReadLowClearsTheFlagAndKeepsCounting",
     "W1C0B=40 W1C04=10 W1C05=00 T1 P1C04=10 T16 P1C04=00 P1C0D=00 T1 P1C0D=40 "
     "R1C04=FF P1C0D=00 T5 R1C04=0C",
     0x1C0D, 0x00, false, ""},
    {"OneShotT1ReadLowStopsIt", "W1C0B=00 W1C04=20 W1C05=00 T4 R1C04=1D T9 R1C04=1D T64", 0x1C0D,
     0x00, false, ""},
    // A one-shot T1 reloads and counts on, without further flags.
    {"OneShotT1GivesOneInterrupt",
     "W1C0E=C0 W1C04=08 W1C05=00 T10 P1C0D=40 W1C0D=40 T1 P1C04=08 T64", 0x1C0D, 0x00, false, ""},
    {"EnabledFlagRaisesTheLineAndIerClearReleasesIt",
     "W1C0B=40 W1C04=04 W1C05=00 T6 W1C0E=C0 P1C0D=40 W1C0E=40", 0x1C0D, 0x40, false, ""},
    // A flag left set without its enable bit does not hold the line once the enabled
    // one is cleared.
    {"LineFollowsOnlyEnabledFlags", "W1C0E=C0 W1C08=02 W1C09=00 T4 W1C04=02 W1C05=00 T4 R1C04=FF",
     0x1C0D, 0x20, false, ""},
    // T2 counts on through $FFFF after its time-out, and through reads of its low byte.
    {"T2TimedOneShot",
     "W180E=A0 W1808=05 W1809=00 T4 P1809=00 R1808=02 T2 P180D=00 T1 P180D=20 P1808=FF "
     "T256 P1808=FF P1809=FE",
     0x180D, 0x20, true, ""},
    {"T2CountsFallingEdgesOfPb6",
     "W180B=20 W1808=02 W1809=00 T50 W1800=40 T1 P1808=02 W1800=00 T1 P1808=01 T10 "
     "P1808=01 W1800=40 T1 W1800=00 T1",
     0x180D, 0x20, false, ""},
    // Writing T1's high latch byte or switching it to one-shot leaves the count running.
    {"T1CountsThroughLatchWritesAndModeChanges",
     "W1C0B=40 W1C04=40 W1C05=00 T1 W1C07=00 T4 P1C04=3C W1C0B=00 T4 P1C04=38", 0x1C0D, 0x00, false,
     ""},
    // Once a one-shot T1 has timed out, switching it to free-running brings no flags
    // until its counter is written again.
    {"FiredOneShotStaysQuietWhenFreeRunning",
     "W1C0B=00 W1C04=02 W1C05=00 T4 W1C0D=7F W1C0B=40 T40 P1C0D=00 W1C05=00 T4", 0x1C0D, 0x40,
     false, ""},
    // A switch from counting pulses to counting cycles takes hold one cycle late.
    {"T2ModeChangeTakesACycle",
     "W180B=20 W1808=10 W1809=00 T20 P1808=10 W180B=00 T1 P1808=10 T1 P1808=0F", 0x180D, 0x00,
     false, ""},
    // With the shift register on T2's rate, T2's low byte runs from its latch again and
    // again; the flag comes when the high byte passes 0.
    {"T2AsShiftClockCountsItsLowByte",
     "W180B=10 W1808=03 W1809=01 T5 P1809=00 P1808=03 T3 P180D=00 T1 P180D=20 P1809=FF "
     "P1808=03",
     0x180D, 0x20, false, ""},
    {"PcrDrivesCa2AndCb2", "W1C0C=EE W1C0C=CC W1C0C=AA W1C0C=00", 0x1C0D, 0x00, false,
     "A2+B2+A2-B2-A2-B2-"},
    {"HandshakeOutputsOnPortAccess", "W1C0C=88 R1C01=00 W1C01=12 R1C0F=00 R1C00=10", 0x1C0D, 0x00,
     false, "A2-A2-B2-"},
    {"ShiftRegistersStoreTheirOwnByte", "W180A=55 W1C0A=AA R180A=55 R1C0A=AA T100 R180A=55", 0x180D,
     0x00, false, ""},
    {"PortsReadPinsThroughTheirDirection",
     "W1803=F0 W1801=5A R1801=50 R1803=F0 W1C03=FF W1C01=3C R1C0F=3C", 0x180D, 0x00, false, ""},
};

class ViaSequences : public ::testing::TestWithParam<tSequence> {};

TEST_P(ViaSequences, EndInTheirFlagsLineAndEvents) {
    const tSequence& s = GetParam();
    TViaRig r(1);
    RunOps(r, s.ops);
    EXPECT_EQ(r.Peek(s.ifrAddress), s.ifr);
    const CPU::TInterruptSource source = s.ifrAddress < 0x1C00 ? kSource1 : kSource2;
    EXPECT_EQ(r.IrqOn(source), s.irq);
    EXPECT_EQ(r.events, s.events);
}

INSTANTIATE_TEST_SUITE_P(Access, ViaSequences, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViaInputs, Via2Ca2AndCb2InputsFlagTheirLevel) {
    struct {
        uint8_t pcr;
        uint8_t level;
        uint8_t ifr;
    } cases[] = {
        {0x00, 0, 0x09}, {0x00, 1, 0x00}, {0x44, 1, 0x09}, {0x44, 0, 0x00},
        {0x22, 0, 0x09}, {0x66, 1, 0x09}, {0xEE, 0, 0x00}, {0xEE, 1, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pcr $" << std::hex << int(c.pcr) << " level " << int(c.level));
        TViaRig r;
        r.Write(0x1C0C, c.pcr);
        r.events.clear();
        r.via.OnCA2(c.level);
        r.via.OnCB2(c.level);
        EXPECT_EQ(r.Peek(0x1C0D), c.ifr);
    }
}

TEST(ViaInputs, Via2Ca1TakesTheInvertedPin) {
    TViaRig r;
    r.Write(0x1C0C, 0x00); // the falling edge of the pin: the argument 1
    r.via.OnCA1(0);
    EXPECT_EQ(r.Peek(0x1C0D), 0x00);
    r.via.OnCA1(1);
    EXPECT_EQ(r.Peek(0x1C0D), 0x02);
    r.Read(0x1C01); // the port access clears CA1
    EXPECT_EQ(r.Peek(0x1C0D), 0x00);
    r.Write(0x1C0C, 0x09); // the rising edge, with the CA2 handshake
    r.via.OnCA1(0);
    EXPECT_EQ(r.Peek(0x1C0D), 0x02);
    EXPECT_EQ(r.events, "A2+");
}

TEST(ViaInputs, LatchingHoldsPortAUntilItIsRead) {
    TViaRig r;
    r.Write(0x1C0B, CMOS6522::kAcrLatchA);
    r.Write(0x1C0C, 0x01);
    r.via.SetPortAPins(1, 0x11);
    r.via.OnCA1(0); // latches 0x11
    r.via.SetPortAPins(1, 0x22);
    EXPECT_EQ(r.Read(0x1C0F), 0x11);
    // The read cleared CA1: the pins show again.
    EXPECT_EQ(r.Read(0x1C0F), 0x22);
}

// The time-out of a tick reports the cycles of the step that came after it.
TEST(ViaTimers, TimeOutDelayCountsTheCyclesAfterIt) {
    struct {
        uint16_t counter;
        uint32_t cycles;
        int32_t delay;
    } cases[] = {{4, 6, -1}, {4, 7, 0}, {4, 8, 1}, {1, 7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << " in " << c.cycles);
        TViaRig r;
        r.Write(0x1C0E, 0xC0);
        r.Write(0x1C04, uint8_t(c.counter));
        r.Write(0x1C05, 0);
        r.irq.clear();
        r.via.Tick(c.cycles);
        ASSERT_EQ(r.irq.size(), 1u);
        EXPECT_EQ(r.irq[0], (tIrqCall{kSource2, true, c.delay}));
    }
}

// T1's PB7: held high while ACR bit 7 is clear; a start with the bit set takes it low
// and each time-out toggles it.
TEST(ViaTimers, Pb7FollowsTheTimerOutput) {
    TViaRig r;
    r.Write(0x1802, 0x00);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00) << "ATN in, released";
    r.Write(0x180B, 0xC0); // free-running on PB7
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80) << "held high";
    r.Write(0x1804, 0x03);
    r.Write(0x1805, 0x00);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00) << "low from the start";
    r.via.Tick(4);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);
    r.via.Tick(1); // the time-out, 3 + 2 cycles in
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
    r.via.Tick(5);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);

    r.Write(0x180B, 0x80); // one-shot on PB7: low until the time-out
    r.Write(0x1805, 0x00);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);
    r.via.Tick(5);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
    r.via.Tick(20);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80) << "one pulse";

    // Started with PB7 off, then switched on: high until the time-out toggles it low.
    r.Write(0x180B, 0x00);
    r.Write(0x1805, 0x00);
    r.Write(0x180B, 0x80);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
    r.via.Tick(5);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);
}

// VIA 1's port B against the bus: what the DOS reads, and what the drive pulls.
TEST(ViaBus, PortBAndBusOutputsFollowTheLinesAndTheOutputs) {
    struct {
        const char* name;
        uint8_t bus;
        uint8_t orb;
        bool atnReleased;
        uint8_t portB;   // $1800 read with DDRB $1A, device 9 (jumpers 01)
        uint8_t outputs; // BusOutputs
    } cases[] = {
        {"idle", 0x1F, 0x00, true, 0x20, 0x1F},
        {"atn asserted: the gate pulls DATA", 0x1E, 0x00, false, 0xA1, 0x1B},
        {"atn acknowledged", 0x1E, 0x10, false, 0xB0, 0x1F},
        {"ack left set after atn", 0x1F, 0x10, true, 0x31, 0x1B},
        {"data out", 0x1F, 0x02, true, 0x23, 0x1B},
        {"clk out", 0x1F, 0x08, true, 0x2C, 0x1D},
        {"computer pulls clk", 0x1D, 0x00, true, 0x24, 0x1F},
        {"computer pulls data", 0x1B, 0x00, true, 0x21, 0x1F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TViaRig r(1);
        r.Write(0x1802, 0x1A);
        r.Write(0x1800, c.orb);
        r.via.SetBusLines(c.bus);
        EXPECT_EQ(r.Read(0x1800), c.portB);
        EXPECT_EQ(r.via.BusOutputs(c.atnReleased), c.outputs);
    }
}

// An output whose direction bit is clear floats high at the bus driver's input: the drive
// then pulls DATA and CLK itself.
TEST(ViaBus, UndrivenOutputsPullTheLines) {
    TViaRig r(0);
    r.Write(0x1802, 0x00);
    EXPECT_EQ(r.Read(0x1800), 0x1F);
    EXPECT_EQ(r.via.BusOutputs(true), 0x19);
    r.Write(0x1802, 0x1A);
    EXPECT_EQ(r.Read(0x1800), 0x00);
    EXPECT_EQ(r.via.BusOutputs(true), 0x1F);
}

TEST(ViaBus, SameBusValueIsNoChange) {
    TViaRig r;
    EXPECT_FALSE(r.via.SetBusLines(0x1F));
    EXPECT_TRUE(r.via.SetBusLines(0x1E));
    EXPECT_FALSE(r.via.SetBusLines(0x1E));
}

TEST(ViaBus, ParallelPortAtnBitActsAsAtn) {
    TViaRig r;
    r.via.SetUserPort(0xFEFF, 0); // the computer's ATN bit low
    // Takes effect at the next bus change.
    r.via.SetBusLines(0x1F & ~0x02);
    r.via.SetBusLines(0x1F);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
}

TEST(ViaUserPort, PortAAndCa2ReachTheComputer) {
    TViaRig r;
    r.Write(0x1803, 0xFF);
    r.Write(0x1801, 0x5A);
    EXPECT_EQ(r.via.GetUserPort() & 0xFF, 0x5A);
    r.Write(0x180C, 0x0C); // CA2 low
    EXPECT_EQ(r.via.GetUserPort() & CMOS6522::kUserCa2, 0);
    r.Write(0x180C, 0x0E); // CA2 high
    EXPECT_EQ(r.via.GetUserPort() & CMOS6522::kUserCa2, CMOS6522::kUserCa2);
    // The computer's word does not overwrite the drive's CA2 bit.
    r.via.SetUserPort(0x0033, 0);
    EXPECT_EQ(r.via.GetUserPort() & CMOS6522::kUserCa2, CMOS6522::kUserCa2);
    r.Write(0x1803, 0x00);
    EXPECT_EQ(r.via.GetUserPort() & 0xFF, 0x33);
}

TEST(ViaUserPort, StrobeEdgeSetsCb1) {
    TViaRig r;
    r.Write(0x180C, 0x00); // CB1 on the falling edge: the strobe bit rising
    r.via.SetUserPort(0x7FFF, 0);
    EXPECT_EQ(r.Peek(0x180D), 0x00);
    r.via.SetUserPort(0xFFFF, 0);
    EXPECT_EQ(r.Peek(0x180D), 0x10);
}

TEST(ViaUserPort, ResetKeepsOneCa2Listener) {
    TViaRig r;
    for (int i = 0; i < 3; ++i)
        r.via.Reset();
    EXPECT_EQ(r.via.Ca2Output(CMOS6522::kVia1).Size(), 2u) << "the word's follower and the rig's";
}

TEST(ViaDrive, WriteProtectAndLedOnVia2) {
    TViaRig r;
    r.Write(0x1C02, 0x6F);
    r.via.writeProtected = true;
    r.Write(0x1C00, 0x08);
    EXPECT_TRUE(r.via.led);
    EXPECT_EQ(r.Read(0x1C00) & CMOS6522::kHeadWriteEnable, 0);
    r.via.writeProtected = false;
    r.Write(0x1C00, 0x00);
    EXPECT_FALSE(r.via.led);
    EXPECT_EQ(r.Read(0x1C00) & CMOS6522::kHeadWriteEnable, CMOS6522::kHeadWriteEnable);
}

TEST(ViaState, RoundTripsAndRefusesAShortBlock) {
    TViaRig a(2);
    a.Write(0x1C0B, 0x40);
    a.Write(0x1C04, 0x34);
    a.Write(0x1C05, 0x12);
    a.via.Tick(7);
    a.Write(0x180C, 0x01);
    a.Write(0x180E, 0x82);
    a.via.SetBusLines(0x1E);
    a.Write(0x1C0A, 0x77);
    a.via.led = true;
    CPU::CSMem out;
    out.SetVersion(6);
    a.via.SaveState(&out);
    out.Flush();

    TViaRig b(2);
    CPU::CSMem in(out.ReadAll());
    in.SetVersion(6);
    ASSERT_TRUE(b.via.LoadState(&in));
    EXPECT_EQ(b.via.Timer(CMOS6522::kVia2T1).counter, 0x1234 - 6);
    EXPECT_EQ(b.Peek(0x1C0A), 0x77);
    EXPECT_EQ(b.Peek(0x180D), 0x02);
    EXPECT_TRUE(b.IrqOn(kSource1));
    EXPECT_TRUE(b.via.led);

    TBuffer bytes = out.ReadAll();
    CPU::CSMem shortened(bytes.Mid(0, bytes.Size() - 3));
    shortened.SetVersion(6);
    TViaRig c(2);
    c.Write(0x1C0A, 0x99);
    EXPECT_FALSE(c.via.LoadState(&shortened));
    EXPECT_EQ(c.Peek(0x1C0A), 0x99) << "a refused block changes nothing";
}

} // namespace
} // namespace drive_test
