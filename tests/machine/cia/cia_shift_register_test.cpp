// The serial shift registers: sending on SP/CNT from timer A, a byte queued behind the
// one in progress, timer B's underflows, receiving from the user port, CNT counting.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;

// Runs 1-cycle steps and writes down the SP pin at every falling edge of CNT 1.
std::string SentBits(TCiaRig& r, uint32_t cycles) {
    std::string bits;
    const CPU::CiaShiftRegister& sr = r.cia->Chip(0).shift;
    bool cnt = sr.CntHigh();
    for (uint32_t i = 0; i < cycles; ++i) {
        r.Clock(1);
        const bool now = sr.CntHigh();
        if (cnt && !now) bits += (sr.Lines() & CPU::CiaShiftRegister::kSp) ? '1' : '0';
        cnt = now;
        // The user port sees the pins after every bit.
        if (!now) {
            EXPECT_EQ(r.cia->UserPortWord() & 0x1000, 0);
        }
    }
    return bits;
}

void StartSending(TCiaRig& r, uint8_t latch) {
    r.Write(0xDC0D, 0x88);
    r.Write(0xDC04, latch);
    r.Write(0xDC05, 0);
    r.Write(0xDC0E, 0x51); // force load, start, serial port sends
}

TEST(CiaShiftRegister, SendsMostSignificantBitFirstThenInterrupts) {
    TCiaRig r;
    StartSending(r, 8);
    r.Write(0xDC0C, 0xA5);
    r.lines.calls.clear();
    // A bit per timer period (9 cycles): CNT falls at half the latch, rises at the
    // underflow. 8 bits and the final edge within 170 cycles.
    EXPECT_EQ(SentBits(r, 170), "10100101");
    EXPECT_EQ(r.Peek(0xDC0D) & 0x88, 0x88);
    ASSERT_FALSE(r.lines.calls.empty());
    EXPECT_EQ(r.cia->Chip(0).shift.BitCounter(), 9) << "idle again";
    EXPECT_EQ(r.Read(0xDC0C), 0xA5) << "reads back as written";
}

TEST(CiaShiftRegister, QueuedByteFollowsAtOnceAndOnlyTheLastOneInterrupts) {
    TCiaRig r;
    StartSending(r, 8);
    r.Write(0xDC0C, 0xF0);
    std::string bits = SentBits(r, 30);
    r.Write(0xDC0C, 0x33); // while the first byte goes out
    EXPECT_EQ(r.cia->Chip(0).shift.QueuedWord(), 0x0833);
    bits += SentBits(r, 120);
    EXPECT_EQ(r.Peek(0xDC0D) & 0x08, 0) << "the first byte ran into the second one";
    bits += SentBits(r, 20);
    ASSERT_EQ(bits.size(), 16u);
    EXPECT_EQ(bits, "1111000000110011");
    EXPECT_EQ(r.Peek(0xDC0D) & 0x08, 0x08);
}

TEST(CiaShiftRegister, TimerBUnderflowsAlsoStepTheRegister) {
    TCiaRig a, b;
    for (TCiaRig* r : {&a, &b})
        StartSending(*r, 8);
    // Timer B running fast adds full steps: the byte ends sooner.
    b.Write(0xDC06, 2);
    b.Write(0xDC07, 0);
    b.Write(0xDC0F, 0x11);
    a.Write(0xDC0C, 0xFF);
    b.Write(0xDC0C, 0xFF);
    uint32_t doneA = 0, doneB = 0;
    for (uint32_t i = 1; i < 400 && !(doneA && doneB); ++i) {
        a.Clock(1);
        b.Clock(1);
        if (!doneA && (a.Peek(0xDC0D) & 0x08)) doneA = i;
        if (!doneB && (b.Peek(0xDC0D) & 0x08)) doneB = i;
    }
    ASSERT_NE(doneA, 0u);
    ASSERT_NE(doneB, 0u);
    EXPECT_LT(doneB, doneA);
}

TEST(CiaShiftRegister, ReceivesFromTheUserPortOnRisingCnt) {
    TCiaRig r;
    cia_test::TFakeUserPort port;
    r.cia->SetUserPortDevice(&port);
    r.Write(0xDD0D, 0x88);
    r.Write(0xDD0E, 0x00); // input mode
    const uint8_t byte = 0x9C;
    constexpr uint16_t kSp2 = 0x2000, kCnt2 = 0x4000;
    for (int bit = 7; bit >= 0; --bit) {
        port.drive = uint16_t(0xFFFF & ~kCnt2 & ~kSp2);
        r.Clock(1);
        if (byte >> bit & 1) port.drive |= kSp2;
        r.Clock(1);
        port.drive |= kCnt2;
        r.Clock(1);
        if (bit > 0) {
            EXPECT_EQ(r.Peek(0xDD0D) & 0x08, 0);
        }
    }
    EXPECT_EQ(r.Read(0xDD0C), byte);
    EXPECT_EQ(r.Peek(0xDD0D), 0x88);
}

TEST(CiaShiftRegister, TimerACountsCntEdges) {
    TCiaRig r;
    cia_test::TFakeUserPort port;
    r.cia->SetUserPortDevice(&port);
    r.Write(0xDD04, 10);
    r.Write(0xDD05, 0);
    r.Write(0xDD0E, 0x31); // force load, start, count CNT
    r.Clock(4);
    const uint16_t start = r.cia->Chip(1).timerA.Counter();
    for (int i = 0; i < 4; ++i) {
        port.drive = uint16_t(0xFFFF & ~0x4000);
        r.Clock(1);
        port.drive = 0xFFFF;
        r.Clock(1);
    }
    EXPECT_EQ(r.cia->Chip(1).timerA.Counter(), start - 4);
    r.Clock(100);
    EXPECT_EQ(r.cia->Chip(1).timerA.Counter(), start - 4) << "the clock does not count";
    r.Write(0xDD0E, 0x20); // stopped: edges do not count either
    for (int i = 0; i < 3; ++i) {
        port.drive = uint16_t(0xFFFF & ~0x4000);
        r.Clock(1);
        port.drive = 0xFFFF;
        r.Clock(1);
    }
    EXPECT_EQ(r.cia->Chip(1).timerA.Counter(), start - 4);
}

} // namespace
