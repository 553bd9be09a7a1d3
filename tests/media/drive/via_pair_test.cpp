// The 1541's VIA pair through the drive's memory: access sequences against the flags,
// the IRQ line, the control-line events and the timers; the serial bus against ORB/DDRB.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/state/stream.h"
#include "tests/media/drive/drive_rig.h"

namespace drive_test {
namespace {

using CPU::CMOS6522;

constexpr CPU::TInterruptSource kSource1 = CPU::TInterruptSource::Via1;
constexpr CPU::TInterruptSource kSource2 = CPU::TInterruptSource::Via2;

// One step of an access sequence.
struct tOp {
    char kind; // 'W' write, 'R' read and expect, 'P' peek and expect, 'T' tick, 'B' bus
    uint16_t address;
    uint32_t value;
};

struct tSequence {
    const char* name;
    std::vector<tOp> ops;
    uint16_t ifrAddress; // the IFR looked at afterwards (peeked)
    uint8_t ifr;
    bool irq;           // the line of that VIA afterwards
    const char* events; // control-line events in order
};

void RunOps(TViaRig& r, const std::vector<tOp>& ops) {
    for (const tOp& op : ops) {
        switch (op.kind) {
        case 'W': r.Write(op.address, uint8_t(op.value)); break;
        case 'R':
            EXPECT_EQ(r.Read(op.address), op.value) << "read $" << std::hex << op.address;
            break;
        case 'P':
            EXPECT_EQ(r.Peek(op.address), op.value) << "peek $" << std::hex << op.address;
            break;
        case 'T': r.via.Tick(op.value); break;
        case 'B': r.via.SetBusLines(uint8_t(op.value)); break;
        default: FAIL() << "unknown op " << op.kind;
        }
    }
}

const std::vector<tSequence> kSequences = {
    {"AtnAssertedSetsCa1AndIfrReadClearsIt",
     {{'W', 0x180C, 0x01},
      {'W', 0x180E, 0x82},
      {'B', 0, 0x1E},
      {'P', 0x180D, 0x02},
      {'R', 0x180D, 0x02},
      {'R', 0x180D, 0x00}},
     0x180D,
     0x00,
     false,
     ""},
    {"AtnOnTheFallingEdgeOnlyWhenPcrSaysSo",
     {{'W', 0x180C, 0x00}, {'B', 0, 0x1E}, {'P', 0x180D, 0x00}, {'B', 0, 0x1F}},
     0x180D,
     0x02,
     false,
     ""},
    {"Ca1EdgeInHandshakeModeRaisesCa2",
     {{'W', 0x180C, 0x09}, {'B', 0, 0x1E}},
     0x180D,
     0x02,
     false,
     "A1+"},
    {"FreeRunningT1ReadLowClearsTheFlagAndKeepsCounting",
     {{'W', 0x1C0B, 0x40},
      {'W', 0x1C04, 0x10},
      {'W', 0x1C05, 0x00},
      {'T', 0, 0x10},
      {'P', 0x1C0D, 0x40},
      {'R', 0x1C04, 0x10},
      {'P', 0x1C0D, 0x00},
      {'T', 0, 5},
      {'R', 0x1C04, 0x0B}},
     0x1C0D,
     0x00,
     false,
     ""},
    {"OneShotT1ReadLowStopsIt",
     {{'W', 0x1C0B, 0x00},
      {'W', 0x1C04, 0x20},
      {'W', 0x1C05, 0x00},
      {'T', 0, 4},
      {'R', 0x1C04, 0x1C},
      {'T', 0, 9},
      {'R', 0x1C04, 0x1C},
      {'T', 0, 0x40},
      {'P', 0x1C0D, 0x00}},
     0x1C0D,
     0x00,
     false,
     ""},
    {"OneShotT1GivesOneInterrupt",
     {{'W', 0x1C0E, 0xC0},
      {'W', 0x1C04, 0x08},
      {'W', 0x1C05, 0x00},
      {'T', 0, 8},
      {'W', 0x1C0D, 0x40},
      {'T', 0, 0x40}},
     0x1C0D,
     0x00,
     false,
     ""},
    {"EnabledFlagRaisesTheLineAndIerClearReleasesIt",
     {{'W', 0x1C0B, 0x40},
      {'W', 0x1C04, 0x04},
      {'W', 0x1C05, 0x00},
      {'T', 0, 6},
      {'W', 0x1C0E, 0xC0},
      {'P', 0x1C0D, 0x40},
      {'W', 0x1C0E, 0x40}},
     0x1C0D,
     0x40,
     false,
     ""},
    // A flag left set without its enable bit does not hold the line once the enabled
    // one is cleared.
    {"LineFollowsOnlyEnabledFlags",
     {{'W', 0x1C0E, 0xC0},
      {'W', 0x1C08, 0x02},
      {'W', 0x1C09, 0x00},
      {'T', 0, 3},
      {'W', 0x1C04, 0x02},
      {'W', 0x1C05, 0x00},
      {'T', 0, 3},
      {'R', 0x1C04, 0xFF}},
     0x1C0D,
     0x20,
     false,
     ""},
    {"T2TimedOneShot",
     {{'W', 0x180E, 0xA0},
      {'W', 0x1808, 0x05},
      {'W', 0x1809, 0x00},
      {'T', 0, 4},
      {'P', 0x1809, 0x00},
      {'P', 0x1808, 0x01},
      {'T', 0, 1},
      {'T', 0, 0x100}},
     0x180D,
     0x20,
     true,
     ""},
    {"T2CountsFallingEdgesOfPb6",
     {{'W', 0x180B, 0x20},
      {'W', 0x1808, 0x02},
      {'W', 0x1809, 0x00},
      {'T', 0, 50},
      {'W', 0x1800, 0x40},
      {'T', 0, 1},
      {'P', 0x1808, 0x02},
      {'W', 0x1800, 0x00},
      {'T', 0, 1},
      {'P', 0x1808, 0x01},
      {'T', 0, 10},
      {'P', 0x1808, 0x01},
      {'W', 0x1800, 0x40},
      {'T', 0, 1},
      {'W', 0x1800, 0x00},
      {'T', 0, 1}},
     0x180D,
     0x20,
     false,
     ""},
    {"PcrDrivesCa2AndCb2",
     {{'W', 0x1C0C, 0xEE}, {'W', 0x1C0C, 0xCC}, {'W', 0x1C0C, 0xAA}, {'W', 0x1C0C, 0x00}},
     0x1C0D,
     0x00,
     false,
     "A2+B2+A2-B2-A2-B2-"},
    {"HandshakeOutputsOnPortAccess",
     {{'W', 0x1C0C, 0x88},
      {'R', 0x1C01, 0x00},
      {'W', 0x1C01, 0x12},
      {'R', 0x1C0F, 0x00},
      {'R', 0x1C00, 0x10}},
     0x1C0D,
     0x00,
     false,
     "A2-A2-B2-"},
    {"ShiftRegistersStoreTheirOwnByte",
     {{'W', 0x180A, 0x55},
      {'W', 0x1C0A, 0xAA},
      {'R', 0x180A, 0x55},
      {'R', 0x1C0A, 0xAA},
      {'T', 0, 100},
      {'R', 0x180A, 0x55}},
     0x180D,
     0x00,
     false,
     ""},
    {"PortsReadPinsThroughTheirDirection",
     {{'W', 0x1803, 0xF0},
      {'W', 0x1801, 0x5A},
      {'R', 0x1801, 0x50},
      {'R', 0x1803, 0xF0},
      {'W', 0x1C03, 0xFF},
      {'W', 0x1C01, 0x3C},
      {'R', 0x1C0F, 0x3C}},
     0x180D,
     0x00,
     false,
     ""},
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

// The underflow of a tick reports the cycles of the step that came after it.
TEST(ViaTimers, UnderflowDelayCountsTheCyclesAfterIt) {
    struct {
        uint16_t counter;
        uint32_t cycles;
        int32_t delay;
    } cases[] = {{4, 4, -1}, {4, 5, 0}, {4, 6, 1}, {1, 7, 5}};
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

TEST(ViaTimers, FreeRunningT1TogglesPb7AndOneShotPulsesIt) {
    TViaRig r;
    r.Write(0x1802, 0x00);
    r.Write(0x180B, 0xC0); // free-running on PB7
    r.Write(0x1804, 0x03);
    r.Write(0x1805, 0x00);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);
    r.via.Tick(3);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
    r.via.Tick(3);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);

    r.Write(0x180B, 0x80); // one-shot on PB7: low from the start until the underflow
    r.Write(0x1805, 0x00);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x00);
    r.via.Tick(3);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
    r.via.Tick(10);
    EXPECT_EQ(r.Read(0x1800) & 0x80, 0x80);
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
    EXPECT_EQ(b.via.Timer(CMOS6522::kVia2T1).counter, 0x1234 - 7);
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
