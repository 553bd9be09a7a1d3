// Timers, interrupt unit and their timing, through one 6526 (CiaChip) clocked like the
// board clocks it: a step of n cycles after every processor step.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/cia/cia_chip.h"

namespace {

using CPU::CiaChip;
using CPU::CiaInterrupt;
using CPU::TInterruptLine;
using CPU::TInterruptSource;

struct tLineEvent {
    bool on;
    uint64_t when; // for on: cycle of the step end less the delay
    bool operator==(const tLineEvent&) const = default;
};

class TChipRig {
public:
    TChipRig() : chip(0, TInterruptSource::Cia1) {
        chip.irq.SetLine(TInterruptLine::Of<&TChipRig::OnLine>(this));
        chip.Reset();
    }

    void Write(uint32_t reg, uint8_t value) { chip.WriteRegister(reg, value, raw); }
    uint8_t Read(uint32_t reg) { return chip.ReadRegister(reg, raw, false); }
    uint8_t Peek(uint32_t reg) { return chip.ReadRegister(reg, raw, true); }

    void Step(uint32_t n) {
        chip.irq.BeginStep();
        chip.StepTimers(n);
        now += n;
        chip.irq.EndStep();
    }
    void Cycles(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            Step(1);
    }

    void OnLine(TInterruptSource source, bool on, int32_t delay) {
        // The processor only acts on a change of the line: record the changes.
        EXPECT_EQ(source, TInterruptSource::Cia1);
        if (on != lineOn) lines.push_back({on, on ? now - uint64_t(int64_t(delay)) : now});
        lineOn = on;
    }

    CiaChip chip;
    uint8_t raw[16] = {};
    uint64_t now = 0;
    std::vector<tLineEvent> lines;
    bool lineOn = false;
};

void StartTimerA(TChipRig& r, uint16_t latch, uint8_t control) {
    r.Write(CPU::kCiaTaLo, uint8_t(latch));
    r.Write(CPU::kCiaTaHi, uint8_t(latch >> 8));
    r.Write(CPU::kCiaCra, control);
}

TEST(CiaTimer, StartPipelineAbsorbsTwoCyclesThenPeriodIsLatchPlusOne) {
    TChipRig r;
    StartTimerA(r, 10, 0x01);
    r.Write(CPU::kCiaIcr, 0x81);
    std::vector<uint16_t> counters;
    for (int i = 0; i < 14; ++i) {
        r.Step(1);
        counters.push_back(r.chip.timerA.Counter());
    }
    // Cycles 1-2 absorbed, 3..11 count down to 1, cycle 12 underflows and reloads, cycle
    // 13 is the reload cycle.
    const std::vector<uint16_t> expected = {10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 10, 9};
    EXPECT_EQ(counters, expected);
    r.Cycles(8);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], (tLineEvent{true, 13})) << "the line follows the underflow";
    EXPECT_EQ(r.Read(CPU::kCiaIcr), 0x81);
    EXPECT_EQ(r.lines.back(), (tLineEvent{false, 22}));
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x00);
    r.Step(1);
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x01) << "the second underflow at cycle 23";
}

TEST(CiaTimer, RewritingTheControlOfARunningTimerLosesNoCycles) {
    struct tCase {
        const char* name;
        uint8_t first, second; // control values, 20 cycles apart
        uint16_t counted;      // counts in the 10 cycles after the second write
    };
    const tCase cases[] = {
        {"start bit written again", 0x01, 0x01, 10},
        {"one-shot set while running", 0x01, 0x09, 10},
        {"port B output turned on while running", 0x01, 0x07, 10},
        {"from CNT to the clock: the pipeline fills first", 0x21, 0x01, 8},
        {"started from stopped: the pipeline fills first", 0x00, 0x01, 8},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        TChipRig r;
        StartTimerA(r, 1000, c.first);
        r.Cycles(20);
        const uint16_t before = r.chip.timerA.Counter();
        r.Write(CPU::kCiaCra, c.second);
        r.Cycles(10);
        EXPECT_EQ(uint16_t(before - r.chip.timerA.Counter()), c.counted);
    }
}

TEST(CiaTimer, OneShotSetOnTheUnderflowCycleTakesEffectAtTheNextOne) {
    // Latch 2 started: cycles 1-2 absorbed, 3 and 4 count to 0, the underflow is cycle 4.
    // One-shot written right after it: the timer reloads and runs on without a pause.
    // Counter 2 with latch $FFFF: loaded while stopped, the latch rewritten while the
    // timer runs on CNT (no edges come), then stopped.
    TChipRig r;
    StartTimerA(r, 2, 0x21);
    r.Step(1);
    r.Write(CPU::kCiaTaLo, 0xFF);
    r.Write(CPU::kCiaTaHi, 0xFF);
    r.Write(CPU::kCiaCra, 0x00);
    r.Cycles(10);
    ASSERT_EQ(r.chip.timerA.Counter(), 2);
    r.Write(CPU::kCiaCra, 0x01);
    r.Step(4);
    EXPECT_EQ(r.Peek(CPU::kCiaIcr) & 1, 1) << "underflow on the step's last cycle";
    r.Write(CPU::kCiaCra, 0x09);
    r.Step(4);
    EXPECT_EQ(r.chip.timerA.Counter(), 0xFFFC) << "reload cycle, then three counts";
    EXPECT_TRUE(r.chip.timerA.Running());
}

TEST(CiaTimer, OneShotStopsClearsStartBitAndReloads) {
    TChipRig r;
    StartTimerA(r, 5, 0x09);
    r.Cycles(2 + 4); // absorbed, then 5 -> 1
    EXPECT_EQ(r.chip.timerA.Counter(), 1);
    EXPECT_EQ(r.Peek(CPU::kCiaCra) & 1, 1);
    r.Step(1);
    EXPECT_EQ(r.Peek(CPU::kCiaCra) & 1, 0) << "start bit read back cleared";
    EXPECT_FALSE(r.chip.timerA.Running());
    EXPECT_EQ(r.chip.timerA.Counter(), 5) << "the latch is back in the counter";
    EXPECT_EQ(r.Peek(CPU::kCiaIcr) & 1, 1);
    r.Cycles(50);
    EXPECT_EQ(r.chip.timerA.Counter(), 5);
}

TEST(CiaTimer, ForceLoadWhileStoppedCopiesLatchAtNextStepAndNeverReadsBack) {
    TChipRig r;
    r.Write(CPU::kCiaTaLo, 0x34);
    r.Step(1);
    EXPECT_EQ(r.chip.timerA.Counter(), 0xFFFF) << "a low-byte write only stores";
    r.Write(CPU::kCiaCra, 0x10);
    EXPECT_EQ(r.Peek(CPU::kCiaCra), 0x00);
    EXPECT_EQ(r.chip.timerA.Counter(), 0xFFFF);
    r.Step(1);
    EXPECT_EQ(r.chip.timerA.Counter(), 0xFF34);
    // The high byte of a stopped timer goes to the counter too.
    r.Write(CPU::kCiaTaHi, 0x12);
    r.Step(3);
    EXPECT_EQ(r.chip.timerA.Counter(), 0x1234);
}

TEST(CiaTimer, UnderflowOnLastCycleSetsDataAtOnceLineNextStepUnlessRead) {
    for (bool readBetween : {false, true}) {
        SCOPED_TRACE(readBetween ? "ICR read between" : "no read");
        TChipRig r;
        StartTimerA(r, 4, 0x01);
        r.Write(CPU::kCiaIcr, 0x81);
        r.Step(2 + 3);
        EXPECT_EQ(r.chip.timerA.Counter(), 1);
        r.Step(1); // the underflow is this step's last cycle
        EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x01) << "data bit at once, no request yet";
        EXPECT_TRUE(r.lines.empty());
        if (readBetween) {
            EXPECT_EQ(r.Read(CPU::kCiaIcr), 0x01);
        }
        r.lines.clear();
        r.Step(3);
        if (readBetween) {
            EXPECT_TRUE(r.lines.empty());
            EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x00);
        } else {
            ASSERT_EQ(r.lines.size(), 1u);
            EXPECT_EQ(r.lines[0], (tLineEvent{true, 7}));
            EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x81);
        }
    }
}

TEST(CiaTimer, MaskedUnderflowSetsDataAndLaterMaskRaisesAtOnce) {
    TChipRig r;
    StartTimerA(r, 3, 0x01);
    r.Cycles(10);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x01);
    r.Write(CPU::kCiaIcr, 0x81);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], (tLineEvent{true, 10}));
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x81);
    // Clearing the mask bit does not release the line; only the read does.
    r.Write(CPU::kCiaIcr, 0x01);
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.Read(CPU::kCiaIcr), 0x81);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_FALSE(r.lines[1].on);
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x00);
}

TEST(CiaTimer, InspectionReadOfIcrLeavesDataAndLine) {
    TChipRig r;
    StartTimerA(r, 2, 0x01);
    r.Write(CPU::kCiaIcr, 0x81);
    r.Cycles(8);
    const size_t before = r.lines.size();
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x81);
    EXPECT_EQ(r.Peek(CPU::kCiaIcr), 0x81);
    EXPECT_EQ(r.lines.size(), before);
}

TEST(CiaTimer, LargeStepRaisesEveryUnderflowAndEndsOnTheSameCounter) {
    TChipRig big, small;
    for (TChipRig* r : {&big, &small})
        StartTimerA(*r, 2, 0x01);
    big.Step(40);
    small.Cycles(40);
    EXPECT_EQ(big.chip.timerA.Counter(), small.chip.timerA.Counter());
    // Timer B counting timer A's underflows sees each one of them.
    TChipRig b1, b2;
    for (TChipRig* r : {&b1, &b2}) {
        r->Write(CPU::kCiaTbLo, 0xFF);
        r->Write(CPU::kCiaTbHi, 0x00);
        r->Write(CPU::kCiaCrb, 0x41);
        StartTimerA(*r, 2, 0x01);
    }
    b1.Step(35);
    b2.Cycles(35);
    EXPECT_EQ(b1.chip.timerB.Counter(), b2.chip.timerB.Counter());
    EXPECT_EQ(b2.chip.timerB.Counter(), 0xFF - 11) << "underflows at 4, 7, ..., 34";
}

TEST(CiaTimer, TimerBCascadeModes) {
    struct tCase {
        const char* name;
        uint8_t crb;
        uint8_t lines; // SP/CNT state
        uint16_t expectedCounter;
    };
    // Timer A with latch 9 underflows at cycles 11, 21, 31, ..., 91: nine times.
    const tCase cases[] = {
        {"mode 10 counts timer A", 0x41, 0x0F, 100 - 9},
        {"mode 11 with CNT high", 0x61, 0x0F, 100 - 9},
        {"mode 11 with CNT low", 0x61, 0x0D, 100},
        {"mode 00 counts the clock", 0x01, 0x0F, 100 - 98},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        TChipRig r;
        r.chip.shift.SetState(CPU::CiaShiftRegister::kIdle, 0, c.lines);
        r.Write(CPU::kCiaTbLo, 100);
        r.Write(CPU::kCiaTbHi, 0);
        r.Write(CPU::kCiaCrb, c.crb);
        StartTimerA(r, 9, 0x01);
        r.Cycles(100);
        EXPECT_EQ(r.chip.timerB.Counter(), c.expectedCounter);
    }
}

TEST(CiaTimer, PortBOutputToggleAndPulse) {
    TChipRig r;
    StartTimerA(r, 3, 0x07); // PB6 on, toggle
    EXPECT_EQ(r.chip.prb & 0x40, 0x40) << "toggle mode starts high";
    std::string toggles;
    for (int i = 0; i < 14; ++i) {
        r.Step(1);
        toggles += (r.chip.prb & 0x40) ? '1' : '0';
    }
    // Underflows at cycles 5, 9, 13.
    EXPECT_EQ(toggles, "11110000111100");

    TChipRig p;
    p.Write(CPU::kCiaTbLo, 3);
    p.Write(CPU::kCiaTbHi, 0);
    p.Write(CPU::kCiaCrb, 0x03); // PB7 on, pulse
    std::string pulses;
    for (int i = 0; i < 10; ++i) {
        p.Step(1);
        pulses += (p.chip.prb & 0x80) ? '1' : '0';
    }
    EXPECT_EQ(pulses, "0000100010") << "high for the one step of each underflow";
}

// ---- the same register program in 1-cycle steps and in random larger steps ----------

struct tAction {
    uint64_t at; // cycle (a step boundary) at which it happens
    int reg;     // register, or -1: read the ICR, -2: observe only
    uint8_t value;
};

struct tObservation {
    uint64_t at;
    uint16_t counterA, counterB;
    uint8_t icr, prb, cra, crb;
    bool operator==(const tObservation&) const = default;
};

struct tRun {
    std::vector<tObservation> seen;
    std::vector<tLineEvent> lines;
};

tRun RunProgram(const std::vector<tAction>& program, uint64_t end, uint32_t seed,
                uint32_t maxStep) {
    TChipRig r;
    std::mt19937 rng(seed);
    tRun run;
    size_t next = 0;
    while (r.now < end || next < program.size()) {
        while (next < program.size() && program[next].at == r.now) {
            const tAction& a = program[next++];
            if (a.reg == -1) {
                r.Read(CPU::kCiaIcr);
            } else if (a.reg >= 0) {
                r.Write(uint32_t(a.reg), a.value);
            }
            run.seen.push_back({r.now, r.chip.timerA.Counter(), r.chip.timerB.Counter(),
                                r.Peek(CPU::kCiaIcr), r.chip.prb, r.Peek(CPU::kCiaCra),
                                r.Peek(CPU::kCiaCrb)});
        }
        if (r.now >= end && next >= program.size()) break;
        const uint64_t limit = next < program.size() ? program[next].at : end;
        uint32_t n = maxStep <= 1 ? 1 : 1 + rng() % maxStep;
        if (r.now + n > limit) n = uint32_t(limit - r.now);
        r.Step(n);
    }
    run.lines = r.lines;
    return run;
}

std::vector<tAction> MakeProgram(uint32_t seed, uint64_t* end) {
    std::mt19937 rng(seed);
    std::vector<tAction> p;
    uint64_t t = 0;
    auto at = [&](uint32_t gap) {
        t += gap;
        return t;
    };
    // Interrupts on for both timers; A continuous, B counting A or the clock.
    p.push_back({at(0), CPU::kCiaIcr, 0x83});
    p.push_back({at(0), CPU::kCiaTaLo, uint8_t(2 + rng() % 20)});
    p.push_back({at(0), CPU::kCiaTaHi, 0});
    p.push_back({at(0), CPU::kCiaTbLo, uint8_t(1 + rng() % 40)});
    p.push_back({at(0), CPU::kCiaTbHi, 0});
    p.push_back({at(0), CPU::kCiaCrb, uint8_t(rng() % 2 ? 0x47 : 0x07)});
    p.push_back({at(0), CPU::kCiaCra, 0x07});
    for (int i = 0; i < 120; ++i) {
        const uint32_t gap = 1 + rng() % 60;
        switch (rng() % 10) {
        case 0: p.push_back({at(gap), -1, 0}); break;
        case 1: p.push_back({at(gap), CPU::kCiaCra, uint8_t(rng() % 2 ? 0x17 : 0x0F)}); break;
        case 2: p.push_back({at(gap), CPU::kCiaCra, 0x00}); break;
        case 3: p.push_back({at(gap), CPU::kCiaCra, 0x07}); break;
        case 4: p.push_back({at(gap), CPU::kCiaTaLo, uint8_t(2 + rng() % 30)}); break;
        case 5: p.push_back({at(gap), CPU::kCiaCrb, uint8_t(rng() % 2 ? 0x5F : 0x17)}); break;
        case 6: p.push_back({at(gap), CPU::kCiaCrb, 0x47}); break;
        case 7: p.push_back({at(gap), CPU::kCiaIcr, uint8_t(rng() % 2 ? 0x01 : 0x82)}); break;
        default: p.push_back({at(gap), -2, 0}); break;
        }
    }
    *end = t + 100;
    return p;
}

TEST(CiaTimer, SameProgramGivesSameEventsWhateverTheStepSize) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("program seed " + std::to_string(seed));
        uint64_t end = 0;
        const std::vector<tAction> program = MakeProgram(seed, &end);
        const tRun reference = RunProgram(program, end, 0, 1);
        ASSERT_GT(reference.lines.size(), 4u) << "the program raises interrupts";
        for (uint32_t maxStep : {2u, 7u, 25u}) {
            SCOPED_TRACE("steps up to " + std::to_string(maxStep));
            const tRun run = RunProgram(program, end, seed * 7919 + maxStep, maxStep);
            ASSERT_EQ(run.seen.size(), reference.seen.size());
            for (size_t i = 0; i < run.seen.size(); ++i)
                ASSERT_EQ(run.seen[i], reference.seen[i])
                    << "observation at cycle " << reference.seen[i].at;
            ASSERT_EQ(run.lines, reference.lines);
        }
    }
}

} // namespace
