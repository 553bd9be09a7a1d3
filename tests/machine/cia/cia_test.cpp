// The CIA pair through the memory map: register windows, interrupt lines into a
// processor, port B timer outputs.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "machine/cpu/processor_step.h"
#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;
using CPU::TInterruptLine;
using CPU::TInterruptSource;

TEST(CiaPair, RegisterWindowsAndTheirMirrors) {
    TCiaRig r;
    r.Write(0xDC2F, 0x08); // CIA 1 control B through a mirror
    EXPECT_EQ(r.Read(0xDC0F), 0x08);
    EXPECT_EQ(r.memory.IoStore()[0xC0F], 0x08) << "control registers are kept as written";
    r.Write(0xDDF4, 0x34); // CIA 2 timer A latch low, last mirror
    r.Write(0xDD05, 0x12);
    r.Clock(1);
    EXPECT_EQ(r.Read(0xDD04), 0x34);
    EXPECT_EQ(r.Read(0xDD15), 0x12);
    // Data direction registers are raw bytes of the backing store.
    r.Write(0xDC03, 0x5A);
    EXPECT_EQ(r.Read(0xDC13), 0x5A);
    EXPECT_EQ(r.memory.IoStore()[0xC03], 0x5A);
    // CIA 1 port A is not kept in the backing store.
    r.Write(0xDC00, 0x12);
    EXPECT_NE(r.memory.IoStore()[0xC00], 0x12);
}

TEST(CiaPair, Cia1PullsIrqAndCia2PullsNmiThroughTheProcessorInterface) {
    struct tCase {
        uint16_t base;
        bool nmi;
        TInterruptSource source;
    };
    for (const tCase& c : {tCase{0xDC00, false, TInterruptSource::Cia1},
                           tCase{0xDD00, true, TInterruptSource::Cia2}}) {
        SCOPED_TRACE(c.nmi ? "CIA 2" : "CIA 1");
        TCiaRig r;
        r.Write(c.base + 0x0D, 0x82); // timer B only
        r.Write(c.base + 0x06, 5);
        r.Write(c.base + 0x07, 0);
        r.Write(c.base + 0x0F, 0x11); // force load, start
        r.Clock(20, 3);
        ASSERT_FALSE(r.lines.calls.empty());
        const cia_test::tLineCall& first = r.lines.calls.front();
        EXPECT_EQ(first.nmi, c.nmi);
        EXPECT_EQ(first.source, c.source);
        EXPECT_TRUE(first.on);
        EXPECT_EQ(r.Peek(c.base + 0x0D), 0x82) << "inspection leaves the data";
        r.lines.calls.clear();
        EXPECT_EQ(r.Read(c.base + 0x0D), 0x82);
        ASSERT_EQ(r.lines.calls.size(), 1u);
        EXPECT_FALSE(r.lines.calls[0].on);
        EXPECT_EQ(r.lines.calls[0].nmi, c.nmi);
        EXPECT_EQ(r.Read(c.base + 0x0D), 0x00);
    }
}

// A 6502 program that takes timer interrupts the way the KERNAL does: the handler counts
// and acknowledges by reading the ICR.
TEST(CiaPair, ProcessorServesTimerInterruptsAtTheTimerRate) {
    struct tCase {
        uint16_t cia;
        uint16_t vector;
    };
    for (const tCase& c : {tCase{0xDC00, 0xFFFE}, tCase{0xDD00, 0xFFFA}}) {
        SCOPED_TRACE(c.cia == 0xDC00 ? "IRQ" : "NMI");
        TCiaRig r;
        CPU::CProcessor5610 cpu(&r.memory);
        r.cia->ConnectInterrupts(&cpu);
        uint8_t* ram = r.memory.Ram();
        r.memory.WriteByte(0x0000, 0x2F);
        r.memory.WriteByte(0x0001, 0x35); // RAM under the KERNAL, I/O stays
        const uint8_t lo = uint8_t(c.cia), hi = uint8_t(c.cia >> 8);
        const uint8_t program[] = {
            0xA9, 0x7F, 0x8D, uint8_t(lo + 0x0D), hi, // LDA #$7F / STA ICR
            0xA9, 0x81, 0x8D, uint8_t(lo + 0x0D), hi, // LDA #$81 / STA ICR (timer A)
            0xA9, 99,   0x8D, uint8_t(lo + 0x04), hi, // latch 99
            0xA9, 0x00, 0x8D, uint8_t(lo + 0x05), hi,
            0xA9, 0x11, 0x8D, uint8_t(lo + 0x0E), hi, // force load, continuous
            0x58,                                     // CLI
            0x4C, 0x1A, 0x10,                         // JMP *
        };
        for (size_t i = 0; i < sizeof program; ++i)
            ram[0x1000 + i] = program[i];
        const uint8_t handler[] = {0xEE, 0x00,
                                   0x04, // INC $0400
                                   0xAD, uint8_t(lo + 0x0D),
                                   hi,    // LDA ICR
                                   0x40}; // RTI
        for (size_t i = 0; i < sizeof handler; ++i)
            ram[0x2000 + i] = handler[i];
        ram[c.vector] = 0x00;
        ram[c.vector + 1] = 0x20;
        ram[0x0400] = 0;
        cpu.ResetRegisters();
        cpu.SetPc(0x1000);
        uint64_t cycles = 0;
        while (cycles < 100 * 100 + 50) {
            cpu.Step();
            const uint32_t n = cpu.TakeStepCycles();
            r.cia->Clock(n);
            cycles += n;
        }
        // One interrupt per 100 cycles (latch 99 + the reload cycle).
        EXPECT_GE(ram[0x0400], 99);
        EXPECT_LE(ram[0x0400], 101);
    }
}

TEST(CiaPair, TimerOutputsOverrideDataDirectionOnPortB) {
    TCiaRig r;
    r.Write(0xDC03, 0x00); // all inputs
    r.Write(0xDC01, 0x00);
    EXPECT_EQ(r.Read(0xDC01) & 0xC0, 0xC0);
    r.Write(0xDC04, 3);
    r.Write(0xDC05, 0);
    r.Write(0xDC0E, 0x07); // PB6 toggle output, starts high
    EXPECT_EQ(r.Read(0xDC01) & 0x40, 0x40);
    r.Clock(5); // underflow at cycle 5 toggles it low
    EXPECT_EQ(r.Read(0xDC01) & 0x40, 0x00) << "bit 6 is an output now";
    r.Write(0xDC0E, 0x00);
    EXPECT_EQ(r.Read(0xDC01) & 0x40, 0x40) << "an input again";
}

TEST(CiaPair, ResetClearsChipsAndRewindsTape) {
    TCiaRig r;
    auto* tape = new cia_test::TFakeTape;
    r.cia->SetTape(tape);
    r.Write(0xDC0D, 0x81);
    r.Write(0xDC0E, 0x01);
    r.Write(0xDD00, 0x07);
    r.Clock(100);
    r.cia->Reset(true);
    EXPECT_EQ(r.cia->Chip(0).irq.Mask(), 0);
    EXPECT_FALSE(r.cia->Chip(0).timerA.Running());
    EXPECT_EQ(r.cia->Chip(0).timerA.Counter(), 0xFFFF);
    EXPECT_EQ(r.cia->Chip(1).pra, 0);
    EXPECT_EQ(r.cia->UserPortWord(), 0xFFFF);
    EXPECT_EQ(tape->rewinds, 1);
}

class TFixedTime : public CPU::ITimeOfDaySource {
public:
    uint32_t TimeOfDayMs() override { return ms; }
    uint32_t ms = 0;
};

TEST(CiaPair, TodRegistersAlarmInterruptAndRate) {
    TCiaRig r;
    // 10:20:30.0, alarm at 10:20:31.0 through CRB bit 7.
    r.Write(0xDC0B, 0x10);
    r.Write(0xDC0A, 0x20);
    r.Write(0xDC09, 0x30);
    r.Write(0xDC08, 0x00);
    r.Write(0xDC0F, 0x80);
    r.Write(0xDC0B, 0x10);
    r.Write(0xDC0A, 0x20);
    r.Write(0xDC09, 0x31);
    r.Write(0xDC08, 0x00);
    r.Write(0xDC0F, 0x00);
    r.Write(0xDC0D, 0x84);
    EXPECT_EQ(r.Read(0xDC09), 0x30) << "the alarm writes left the clock alone";
    EXPECT_EQ(r.Read(0xDC08), 0x00);
    // 7-cycle steps hand the clock 1001 cycles at a time: 869 units per cycle, so
    // 1000 such chunks are 869.869 ms.
    r.Clock(1001000, 7);
    EXPECT_EQ(r.cia->Chip(0).tod.CurrentTime(), (10 * 3600 + 20 * 60 + 30) * 1000u + 869);
    EXPECT_EQ(r.Peek(0xDC0D) & 0x04, 0);
    r.Clock(1001 * 200, 7); // + 173.973 ms: 10:20:31.042
    EXPECT_EQ(r.Peek(0xDC0D), 0x84) << "alarm reached: CIA 1 interrupt";
    EXPECT_EQ(r.Read(0xDC0B), 0x10);
    r.Clock(1001 * 200, 7);
    EXPECT_EQ(r.Read(0xDC09), 0x31) << "latched by the hour read";
    EXPECT_EQ(r.Read(0xDC08), 0x00);
    EXPECT_EQ(r.Read(0xDC08), 0x02) << "free again: 10:20:31.216";
    // CIA 2 has its own clock.
    EXPECT_EQ(r.Read(0xDD0B), 0x01);
}

TEST(CiaPair, HostTimeSyncGoesThroughTheInjectedClock) {
    TCiaRig r;
    TFixedTime host;
    host.ms = (21 * 3600 + 5 * 60 + 9) * 1000 + 500;
    r.cia->SetTimeOfDaySource(&host);
    r.cia->SyncTodWithPcTime(1);
    EXPECT_EQ(r.Read(0xDD0B), 0x89);
    EXPECT_EQ(r.Read(0xDD0A), 0x05);
    EXPECT_EQ(r.Read(0xDD09), 0x09);
    EXPECT_EQ(r.Read(0xDD08), 0x00);
    EXPECT_EQ(r.Read(0xDC0B), 0x01) << "CIA 1 not asked";
    r.cia->SyncTodWithPcTime(-1);
    EXPECT_EQ(r.Read(0xDC0B), 0x89);
    EXPECT_EQ(r.Read(0xDC08), 0x00);
}

// The pair as the board clocks it: both chips programmed alike, one run in 1-cycle steps,
// others in random steps that end on the program's accesses. Counters, ICR contents and
// the moments the IRQ and NMI lines change must agree.
class TTimedLines {
public:
    void Irq(TInterruptSource, bool on, int32_t delay) { Record(0, on, delay); }
    void Nmi(TInterruptSource, bool on, int32_t delay) { Record(1, on, delay); }
    void Record(int line, bool on, int32_t delay) {
        if (on != state[line])
            events.push_back({uint64_t(line), on, on ? now - uint64_t(int64_t(delay)) : now});
        state[line] = on;
    }
    struct tEvent {
        uint64_t line;
        bool on;
        uint64_t when;
        bool operator==(const tEvent&) const = default;
    };
    uint64_t now = 0;
    bool state[2] = {false, false};
    std::vector<tEvent> events;
};

std::vector<uint32_t> RunPair(uint32_t programSeed, uint32_t stepSeed, uint32_t maxStep,
                              std::vector<TTimedLines::tEvent>* events) {
    TCiaRig r;
    TTimedLines lines;
    r.cia->SetIrqCallback(TInterruptLine::Of<&TTimedLines::Irq>(&lines));
    r.cia->SetNmiCallback(TInterruptLine::Of<&TTimedLines::Nmi>(&lines));
    std::mt19937 program(programSeed), steps(stepSeed);
    std::vector<uint32_t> seen;
    for (uint16_t base : {uint16_t(0xDC00), uint16_t(0xDD00)}) {
        r.Write(base + 0x0D, 0x83);
        r.Write(base + 0x04, uint8_t(3 + program() % 40));
        r.Write(base + 0x05, 0);
        r.Write(base + 0x06, uint8_t(2 + program() % 9));
        r.Write(base + 0x07, 0);
        r.Write(base + 0x0F, base == 0xDC00 ? 0x51 : 0x11); // CIA 1 B counts A
        r.Write(base + 0x0E, 0x11);
    }
    for (int i = 0; i < 150; ++i) {
        uint32_t gap = 1 + program() % 50;
        while (gap > 0) {
            uint32_t n = maxStep <= 1 ? 1 : 1 + steps() % maxStep;
            if (n > gap) n = gap;
            lines.now += n; // the line calls come at the end of the step
            r.cia->Clock(n);
            gap -= n;
        }
        const uint16_t base = program() % 2 ? 0xDC00 : 0xDD00;
        switch (program() % 6) {
        case 0: r.Read(base + 0x0D); break;
        case 1: r.Write(base + 0x0E, uint8_t(program() % 2 ? 0x19 : 0x11)); break;
        case 2: r.Write(base + 0x04, uint8_t(3 + program() % 60)); break;
        case 3: r.Write(base + 0x0F, 0x00); break;
        case 4: r.Write(base + 0x0F, uint8_t(base == 0xDC00 ? 0x41 : 0x01)); break;
        default: break;
        }
        for (uint16_t b : {uint16_t(0xDC00), uint16_t(0xDD00)}) {
            seen.push_back(uint32_t(r.Peek(b + 4) | r.Peek(b + 5) << 8));
            seen.push_back(uint32_t(r.Peek(b + 6) | r.Peek(b + 7) << 8));
            seen.push_back(r.Peek(b + 0x0D));
            seen.push_back(r.Peek(b + 0x0E));
        }
    }
    *events = lines.events;
    return seen;
}

std::vector<TTimedLines::tEvent> OneLine(const std::vector<TTimedLines::tEvent>& all,
                                         uint64_t line) {
    std::vector<TTimedLines::tEvent> one;
    for (const TTimedLines::tEvent& e : all)
        if (e.line == line) one.push_back(e);
    return one;
}

TEST(CiaPair, IrqAndNmiTimingDoesNotDependOnStepSize) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<TTimedLines::tEvent> reference, events;
        const std::vector<uint32_t> one = RunPair(seed, 0, 1, &reference);
        ASSERT_GT(reference.size(), 10u);
        for (uint32_t maxStep : {3u, 8u, 30u}) {
            SCOPED_TRACE(maxStep);
            EXPECT_EQ(RunPair(seed, seed + maxStep, maxStep, &events), one);
            // The two lines are separate inputs of the processor: compare each on its own.
            EXPECT_EQ(OneLine(events, 0), OneLine(reference, 0));
            EXPECT_EQ(OneLine(events, 1), OneLine(reference, 1));
        }
    }
}

// Steps in which nothing can happen are only added up and applied at the next full step
// or register access. A run that inspects the pair after every step (each inspection
// applies the sum at once) and a run that leaves it alone between the program's accesses
// must see the same register values and line changes at the same cycles: long timers,
// cascades, one-shots, port B toggles and the TOD clock with its alarm.
std::vector<uint32_t> RunQuietProgram(uint32_t seed, bool inspectEveryStep,
                                      std::vector<TTimedLines::tEvent>* events) {
    TCiaRig r;
    TTimedLines lines;
    r.cia->SetIrqCallback(TInterruptLine::Of<&TTimedLines::Irq>(&lines));
    r.cia->SetNmiCallback(TInterruptLine::Of<&TTimedLines::Nmi>(&lines));
    std::mt19937 program(seed), steps(seed + 1000);
    // CIA 1: timer A continuous with PB6 toggling, timer B counting its underflows.
    r.Write(0xDC0D, 0x83);
    r.Write(0xDC04, uint8_t(program()));
    r.Write(0xDC05, uint8_t(1 + program() % 8));
    r.Write(0xDC06, uint8_t(2 + program() % 5));
    r.Write(0xDC07, 0);
    r.Write(0xDC0F, 0x41);
    r.Write(0xDC0E, 0x07);
    // CIA 2: timer A one-shot, timer B a long continuous timer; TOD alarm 0.2 s ahead.
    r.Write(0xDD0D, 0x87);
    r.Write(0xDD04, uint8_t(program()));
    r.Write(0xDD05, uint8_t(program() % 4));
    r.Write(0xDD06, uint8_t(program()));
    r.Write(0xDD07, uint8_t(0x10 + program() % 0x30));
    r.Write(0xDD0E, 0x19);
    r.Write(0xDD0F, 0x11);
    for (uint8_t crb : {uint8_t(0x00), uint8_t(0x80)}) {
        r.Write(0xDD0F, uint8_t(0x01 | crb));
        r.Write(0xDD0B, 0x01);
        r.Write(0xDD0A, 0x00);
        r.Write(0xDD09, 0x00);
        r.Write(0xDD08, crb ? 0x02 : 0x00);
    }
    r.Write(0xDD0F, 0x01);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 120; ++i) {
        uint32_t gap = 500 + program() % 4000;
        while (gap > 0) {
            uint32_t n = 1 + steps() % 7;
            if (n > gap) n = gap;
            lines.now += n;
            r.cia->Clock(n);
            gap -= n;
            if (inspectEveryStep) r.Peek(0xDC0D);
            // Port reads between the accesses that matter, as the video chip and a
            // keyboard scan make them.
            if (steps() % 16 == 0) seen.push_back(r.Read(0xDD00));
            if (steps() % 16 == 0) seen.push_back(r.Read(0xDC01) & 0x40u);
        }
        switch (program() % 8) {
        case 0: seen.push_back(r.Read(0xDC0D)); break;
        case 1: seen.push_back(r.Read(0xDD0D)); break;
        case 2: r.Write(0xDD0E, 0x19); break;
        case 3: r.Write(0xDC04, uint8_t(program())); break;
        case 4: r.Write(0xDD0F, program() % 2 ? 0x00 : 0x11); break;
        case 5:
            for (uint16_t reg = 0xDD0B; reg >= 0xDD08; --reg)
                seen.push_back(r.Read(reg));
            break;
        default: break;
        }
        for (uint16_t reg : {0xDC04, 0xDC05, 0xDC06, 0xDD04, 0xDD06, 0xDD07, 0xDD0E})
            seen.push_back(r.Read(reg));
    }
    *events = lines.events;
    return seen;
}

TEST(CiaPair, QuietStepsAddedUpGiveTheSameRegistersAndLines) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<TTimedLines::tEvent> reference, events;
        const std::vector<uint32_t> full = RunQuietProgram(seed, true, &reference);
        ASSERT_GT(OneLine(reference, 0).size(), 20u) << "CIA 1 interrupts";
        ASSERT_GT(OneLine(reference, 1).size(), 4u) << "CIA 2 interrupts";
        EXPECT_EQ(RunQuietProgram(seed, false, &events), full);
        EXPECT_EQ(OneLine(events, 0), OneLine(reference, 0));
        EXPECT_EQ(OneLine(events, 1), OneLine(reference, 1));
    }
}

} // namespace
