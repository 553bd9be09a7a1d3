// Time-of-day clock: BCD registers, 12-hour flag, latch, alarm, start/stop rules, rate.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/cia/cia_tod.h"
#include "machine/state/stream.h"

namespace {

using CPU::CiaTod;

uint8_t ReadReg(CiaTod& tod, uint32_t reg) {
    uint8_t v = 0;
    tod.ReadRegister(reg, &v);
    return v;
}

void WriteReg(CiaTod& tod, uint32_t reg, uint8_t value, bool alarm = false) {
    tod.WriteRegister(reg, &value, alarm);
}

// Hours first (stops the clock), tenths last (starts it), as programs do.
void SetClock(CiaTod& tod, uint8_t h, uint8_t m, uint8_t s, uint8_t t, bool alarm = false) {
    WriteReg(tod, 3, h, alarm);
    WriteReg(tod, 2, m, alarm);
    WriteReg(tod, 1, s, alarm);
    WriteReg(tod, 0, t, alarm);
}

class TFixedTime : public CPU::ITimeOfDaySource {
public:
    uint32_t TimeOfDayMs() override { return ms; }
    uint32_t ms = 0;
};

TEST(CiaTod, AfterResetRegistersReadRawUntilTenthsWritten) {
    CiaTod tod;
    tod.Reset();
    EXPECT_EQ(ReadReg(tod, 0), 0x00);
    EXPECT_EQ(ReadReg(tod, 1), 0x00);
    EXPECT_EQ(ReadReg(tod, 2), 0x00);
    EXPECT_EQ(ReadReg(tod, 3), 0x01);
    tod.AddCycles(5000000);
    EXPECT_EQ(ReadReg(tod, 3), 0x01) << "not running: the raw hours";
}

TEST(CiaTod, SetTimeAdvances856MsPerEmulatedSecond) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x01, 0x02, 0x03, 0x04);
    EXPECT_EQ(tod.CurrentTime(), ((1 * 60 + 2) * 60 + 3) * 1000u + 400);
    EXPECT_EQ(ReadReg(tod, 3), 0x01);
    EXPECT_EQ(ReadReg(tod, 2), 0x02);
    EXPECT_EQ(ReadReg(tod, 1), 0x03);
    EXPECT_EQ(ReadReg(tod, 0), 0x04);
    // 869 units of 1/1,000,000 ms per cycle: 985249 cycles are 856.181 ms.
    tod.AddCycles(985249);
    EXPECT_EQ(tod.CurrentTime(), 3723400u + 856);
    // Exactly as given, no rounding drift over a long run: 100 emulated seconds.
    tod.AddCycles(985249ull * 99);
    EXPECT_EQ(tod.CurrentTime(), 3723400u + 985249ull * 100 * 869 / 1000000);
}

TEST(CiaTod, HourReadLatchesUntilTenthsRead) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x02, 0x59, 0x59, 0x09);
    EXPECT_EQ(ReadReg(tod, 3), 0x02);
    EXPECT_TRUE(tod.Latched());
    tod.AddCycles(1150748); // one second of clock time later
    EXPECT_EQ(ReadReg(tod, 2), 0x59) << "frozen while latched";
    EXPECT_EQ(ReadReg(tod, 1), 0x59);
    EXPECT_EQ(ReadReg(tod, 0), 0x09);
    EXPECT_FALSE(tod.Latched());
    EXPECT_EQ(ReadReg(tod, 2), 0x00) << "free again: 3:00:00.9";
    EXPECT_EQ(ReadReg(tod, 3), 0x03);
}

TEST(CiaTod, HourEncodingAndPmFlag) {
    struct tCase {
        uint8_t written;
        uint8_t read;
    };
    // The PM flag adds 12 on writes; reads give PM for hours above 12 only.
    const tCase cases[] = {
        {0x81, 0x81}, {0x12, 0x12}, {0x00, 0x00}, {0x11, 0x11}, {0x91, 0x81 | 0x11}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(int(c.written));
        CiaTod tod;
        tod.Reset();
        SetClock(tod, c.written, 0, 0, 0);
        EXPECT_EQ(ReadReg(tod, 3), c.read);
    }
    // $92 would be hour 24: no valid time, the raw register answers.
    CiaTod bad;
    bad.Reset();
    WriteReg(bad, 0, 0);
    WriteReg(bad, 3, 0x92);
    EXPECT_EQ(bad.CurrentTime(), CiaTod::kNoTime);
    EXPECT_EQ(ReadReg(bad, 3), 0x92);
}

TEST(CiaTod, WritingHoursStopsAndTenthsStarts) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x05, 0x10, 0x20, 0x00);
    WriteReg(tod, 3, 0x06);
    EXPECT_FALSE(tod.Running());
    EXPECT_EQ(ReadReg(tod, 3), 0x06) << "stopped: raw";
    tod.AddCycles(10000000);
    WriteReg(tod, 0, 0x03);
    EXPECT_TRUE(tod.Running());
    EXPECT_EQ(tod.CurrentTime(), ((6 * 60 + 10) * 60 + 20) * 1000u + 300)
        << "starts from the written time, not from the cycles that passed";
}

TEST(CiaTod, AlarmFiresOnceAndNeedsNewWrite) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x08, 0x00, 0x00, 0x00);
    SetClock(tod, 0x08, 0x00, 0x01, 0x00, true);
    // The alarm registers follow the same start/stop rule: the last write was tenths.
    EXPECT_TRUE(tod.Running());
    EXPECT_FALSE(tod.AlarmReached());
    tod.AddCycles(1150749); // past one second
    EXPECT_TRUE(tod.AlarmReached());
    EXPECT_FALSE(tod.AlarmReached());
    tod.AddCycles(1150749 * 5);
    EXPECT_FALSE(tod.AlarmReached());
    // An alarm equal to the current time fires at once.
    SetClock(tod, 0x08, 0x00, 0x06, 0x00, true);
    EXPECT_EQ(tod.CurrentTime() / 100, (8 * 3600 + 6) * 10u);
    EXPECT_TRUE(tod.AlarmReached());
}

TEST(CiaTod, ClockPassesMidnightAndKeepsRunning) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x91, 0x59, 0x59, 0x09); // 23:59:59.9
    SetClock(tod, 0x00, 0x00, 0x01, 0x00, true);
    EXPECT_FALSE(tod.AlarmReached()) << "an alarm just after midnight lies ahead";
    tod.AddCycles(1150749 * 2); // two clock seconds
    EXPECT_LT(tod.CurrentTime(), 2000u);
    EXPECT_EQ(ReadReg(tod, 3), 0x00);
    EXPECT_EQ(ReadReg(tod, 2), 0x00);
    EXPECT_EQ(ReadReg(tod, 1), 0x01);
    EXPECT_EQ(ReadReg(tod, 0), 0x09);
    EXPECT_TRUE(tod.AlarmReached());
}

TEST(CiaTod, HostSyncRespectsProgramSetClock) {
    TFixedTime host;
    host.ms = ((14 * 60 + 25) * 60 + 36) * 1000 + 789;
    CiaTod tod;
    tod.Reset();
    tod.InitFromHostClock(host);
    EXPECT_EQ(tod.CurrentTime(), ((14 * 60 + 25) * 60 + 36) * 1000u);
    EXPECT_EQ(ReadReg(tod, 3), 0x82);
    EXPECT_FALSE(tod.ProgramSet()) << "the next sync applies again";
    // A program sets its own time: the host leaves it alone.
    SetClock(tod, 0x03, 0x00, 0x00, 0x00);
    ASSERT_TRUE(tod.ProgramSet());
    tod.InitFromHostClock(host);
    EXPECT_EQ(tod.CurrentTime(), 3 * 3600000u);
    // A program that clears the clock to 00:00:00.0 hands it back to the host.
    SetClock(tod, 0x00, 0x00, 0x00, 0x00);
    EXPECT_FALSE(tod.ProgramSet());
    tod.InitFromHostClock(host);
    EXPECT_EQ(tod.CurrentTime(), ((14 * 60 + 25) * 60 + 36) * 1000u);
}

TEST(CiaTod, StateRoundTripAndRejectsBadTimes) {
    CiaTod tod;
    tod.Reset();
    SetClock(tod, 0x07, 0x15, 0x30, 0x02);
    SetClock(tod, 0x07, 0x20, 0x00, 0x00, true);
    tod.AddCycles(3000000);
    CPU::CSMem out;
    out.SetVersion(5);
    tod.SaveState(&out);
    ASSERT_TRUE(out.Flush());

    CPU::CSMem in(out.ReadAll());
    in.SetVersion(5);
    CiaTod back;
    back.Reset();
    ASSERT_TRUE(back.LoadState(&in));
    EXPECT_EQ(back.CurrentTime(), tod.CurrentTime());
    EXPECT_EQ(back.Alarm(), tod.Alarm());
    EXPECT_EQ(back.Running(), tod.Running());
    EXPECT_EQ(back.ProgramSet(), tod.ProgramSet());

    // A set time beyond one day is refused and changes nothing.
    TBuffer bytes = out.ReadAll();
    bytes.Data()[2 + 4] = 0xFF;
    bytes.Data()[2 + 7] = 0x7F;
    CPU::CSMem badIn(bytes);
    badIn.SetVersion(5);
    CiaTod untouched;
    untouched.Reset();
    EXPECT_FALSE(untouched.LoadState(&badIn));
    EXPECT_TRUE(badIn.Failed());
    EXPECT_EQ(untouched.SetTime(), CiaTod::kNoTime);
}

} // namespace
