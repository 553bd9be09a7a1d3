// Traps, the ROM-idle counter, registers by name, jumps from outside and the state
// section of the processor.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/state/stream.h"
#include "tests/machine/cpu/cpu_fixture.h"

namespace CPU::test {
namespace {

// ---- Traps -----------------------------------------------------------------------------

struct tTrapHost {
    // Stands in for a ROM routine: returns to the caller's address in X/Y and costs 10.
    void Routine(CProcessor& cpu, const TInstruction& record, tContext& context) {
        calls.push_back(cpu.Registers().pc);
        EXPECT_STREQ(record.mnemonic, "CMDEX");
        context.extra += 10;
        cpu.SetPc(static_cast<uint16_t>(cpu.Registers().x | (cpu.Registers().y << 8)));
    }
    std::vector<uint16_t> calls; // program counter as the function found it
};

class TrapTest : public CpuTest {
protected:
    tTrap Bound() { return tTrap::Of<&tTrapHost::Routine>(&host); }
    tTrapHost host;
};

TEST_F(TrapTest, ATrapRunsInPlaceOfTheInstructionAndSetsThePcItself) {
    mem.Load(0xE100, {0xA9, 0x01}); // LDA #1, never run
    mem.Load(0x0300, {0xEA});
    cpu.AddTrap(0xE100, Bound(), false);
    cpu.SetX(0x00);
    cpu.SetY(0x03);
    cpu.SetPc(0xE100);
    tStep s = Step();
    EXPECT_EQ(s.result, TStepResult::NothingDecoded) << "a trap decoded next begins no instruction";
    EXPECT_EQ(s.cycles, 0u);
    ASSERT_NE(cpu.Ahead(), nullptr);
    EXPECT_EQ(cpu.Ahead()->opcode, 256u);
    s = Step();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], 0xE101) << "the program counter stands one past the trap";
    EXPECT_EQ(s.cycles, 10u) << "the trap's own cycles";
    EXPECT_EQ(cpu.Ahead(), nullptr) << "after 2 or more extra cycles decoding waits";
    s = Step();
    EXPECT_EQ(s.result, TStepResult::Decoded);
    EXPECT_EQ(s.cycles, 2u);
    EXPECT_EQ(cpu.Registers().pc, 0x0300);
    EXPECT_EQ(cpu.Registers().a, 0);
}

TEST_F(TrapTest, TheKernalCheckAsksTheMemory) {
    mem.Load(0xE100, {0xEA});
    mem.Load(0x0300, {0xEA});
    cpu.SetY(0x03);
    cpu.AddTrap(0xE100, Bound(), true);
    mem.kernalFrom = 0xF000; // $E100 shows something else than the KERNAL
    cpu.SetPc(0xE100);
    EXPECT_EQ(Step().result, TStepResult::Decoded);
    EXPECT_STREQ(cpu.Ahead()->mnemonic, "NOP");
    mem.kernalFrom = 0xE000;
    cpu.SetPc(0xE100);
    EXPECT_EQ(cpu.Ahead()->opcode, 256u);
}

TEST_F(TrapTest, ACatchAllAtZeroFiresWhereNoEntryMatchesAndTurnsOnTheTestEverywhere) {
    for (int i = 0; i < 8; ++i)
        mem.ram[0x0400 + i] = 0xEA;
    cpu.AddTrap(0x0000, Bound(), false);
    cpu.AddTrap(0x0402, Bound(), false);
    EXPECT_EQ(cpu.FindTrap(0x0402), 1);
    EXPECT_EQ(cpu.FindTrap(0x1234), 0);
    EXPECT_EQ(cpu.FindTrap(0xFFFF), 0);
    cpu.SetPc(0x0400);
    Step();
    EXPECT_EQ(cpu.Ahead()->opcode, 256u) << "below $E000 too, with a trap there";
}

TEST_F(TrapTest, TableStaysSortedAndIgnoresASeventeenthEntry) {
    const uint16_t addresses[] = {0xE500, 0xE100, 0xFF00, 0xE300};
    for (uint16_t a : addresses)
        cpu.AddTrap(a, Bound(), false);
    ASSERT_EQ(cpu.TrapCount(), 4u);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_LT(cpu.TrapAt(i - 1)->address, cpu.TrapAt(i)->address);
    EXPECT_EQ(cpu.FindTrap(0xE300), 1);
    EXPECT_EQ(cpu.FindTrap(0xE400), -1);
    for (uint16_t i = 0; i < 20; ++i)
        cpu.AddTrap(static_cast<uint16_t>(0xF000 + i), Bound(), false);
    EXPECT_EQ(cpu.TrapCount(), CProcessor::kMaxTraps);
    EXPECT_EQ(cpu.FindTrap(0xF00B), 14); // before $FF00
    EXPECT_EQ(cpu.FindTrap(0xF00C), -1) << "added after the table was full";
    cpu.RemoveTrap(0xE300);
    EXPECT_EQ(cpu.TrapCount(), 15u);
    EXPECT_EQ(cpu.FindTrap(0xE300), -1);
    EXPECT_EQ(cpu.FindTrap(0xE500), 1);
    cpu.ClearTraps();
    EXPECT_EQ(cpu.FindTrap(0xE500), -1);
}

TEST_F(TrapTest, ASkipCountPassesOverTheEntryThatManyTimes) {
    cpu.AddTrap(0xE000, Bound(), false);
    cpu.TrapAt(0)->skip = 2;
    EXPECT_EQ(cpu.FindTrap(0xE000), -1);
    EXPECT_EQ(cpu.FindTrap(0xE000), -1);
    EXPECT_EQ(cpu.FindTrap(0xE000), 0);
    EXPECT_EQ(cpu.FindTrap(0xE000), 0);
}

TEST_F(TrapTest, AnUnboundTrapOnlyAdvancesThePc) {
    mem.Load(0xE000, {0xEA, 0xEA});
    cpu.AddTrap(0xE000, tTrap{}, false);
    cpu.SetPc(0xE000);
    Step();
    Step();
    EXPECT_EQ(cpu.Registers().pc, 0xE001);
}

// ---- The ROM-idle counter ----------------------------------------------------------------

TEST_F(CpuTest, IdleCounterFillsInTheKernalAndResetsInBasicOrElsewhere) {
    mem.Load(0xE000, {0x4C, 0x00, 0xE0}); // JMP $E000
    mem.Load(0xA000, {0x4C, 0x00, 0xA0}); // JMP $A000
    mem.Load(0x0400, {0x4C, 0x00, 0x04}); // JMP $0400
    cpu.SetPc(0xE000);
    uint32_t cycles = 0;
    Step();
    while (cycles < CProcessor::kIdleKernal - 3) {
        Step();
        cycles += 3;
        ASSERT_EQ(cpu.IdleCounter(), cycles);
    }
    EXPECT_FALSE(cpu.IsIdleInRom());
    Step();
    EXPECT_EQ(cpu.IdleCounter(), CProcessor::kIdleKernal);
    EXPECT_TRUE(cpu.IsIdleInRom());
    Step();
    EXPECT_EQ(cpu.IdleCounter(), CProcessor::kIdleKernal) << "it stops there";
    mem.kernalFrom = 0xF000;
    EXPECT_FALSE(cpu.IsIdleInRom()) << "only while the KERNAL is at the program counter";

    cpu.SetPc(0xA000);
    Step();
    EXPECT_EQ(cpu.IdleCounter(), CProcessor::kIdleBasic);
    cpu.SetPc(0x0400);
    Step();
    EXPECT_EQ(cpu.IdleCounter(), 0u);
}

// ---- The one-shot timer ------------------------------------------------------------------

struct tAlarm {
    intptr_t Ring(intptr_t) {
        ++rings;
        return 0;
    }
    int rings = 0;
};

TEST_F(CpuTest, TimerFiresOnceWhenTheInstructionsUseItsCyclesUp) {
    for (int i = 0; i < 16; ++i)
        mem.ram[0x0200 + i] = 0xEA;
    tAlarm alarm;
    StartAt(0x0200);
    cpu.Timers().Arm(TCallback::Of<&tAlarm::Ring>(&alarm), 5);
    Step(); // 2
    Step(); // 4
    EXPECT_EQ(alarm.rings, 0);
    Step(); // 6 >= 5
    EXPECT_EQ(alarm.rings, 1);
    EXPECT_EQ(cpu.Timers().Due(), 0u);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_EQ(alarm.rings, 1);
}

TEST_F(CpuTest, TimersOfTwoClientsBothFireAtTheirOwnCycles) {
    // NOPs of 2 cycles: 5 cycles are used up by the third, 9 by the fifth. The second
    // client arms after two steps, so its 5 cycles end with the fifth as well.
    for (int i = 0; i < 32; ++i)
        mem.ram[0x0200 + i] = 0xEA;
    tAlarm first, second;
    StartAt(0x0200);
    cpu.Timers().Arm(TCallback::Of<&tAlarm::Ring>(&first), 5);
    Step();
    Step();
    cpu.Timers().Arm(TCallback::Of<&tAlarm::Ring>(&second), 5);
    EXPECT_EQ(cpu.Timers().Remaining(TCallback::Of<&tAlarm::Ring>(&first)), 1u);
    Step();
    EXPECT_EQ(first.rings, 1);
    EXPECT_EQ(second.rings, 0);
    Step();
    EXPECT_EQ(second.rings, 0);
    Step();
    EXPECT_EQ(second.rings, 1);
    EXPECT_EQ(cpu.Timers().Due(), 0u);
}

TEST_F(CpuTest, TimersSurviveAResetOfTheRegisters) {
    // A client's event is its own business: a reset must not leave it waiting forever.
    for (int i = 0; i < 16; ++i)
        mem.ram[0x0200 + i] = 0xEA;
    tAlarm alarm;
    StartAt(0x0200);
    cpu.Timers().Arm(TCallback::Of<&tAlarm::Ring>(&alarm), 3);
    cpu.ResetRegisters();
    StartAt(0x0200);
    Step();
    Step();
    EXPECT_EQ(alarm.rings, 1);
}

// ---- Registers by name -------------------------------------------------------------------

TEST_F(CpuTest, RegistersByNameIgnoreTheCaseOfLetters) {
    struct tCase {
        const char* key;
        int32_t value;
        int32_t readBack;
    } cases[] = {
        {"cpu_akku", 0x1FF, 0xFF},
        {"CPU_X", 0x12, 0x12},
        {"Cpu_Y", 0x34, 0x34},
        {"cpu_stack", 0x80, 0x80},
        {"cpu_program", 0x1C000, 0xC000},
        {"cpu_status", 0x01, 0x21},
    };
    for (const tCase& c : cases) {
        EXPECT_TRUE(cpu.SetRegister(c.key, c.value)) << c.key;
        int32_t v = -1;
        EXPECT_TRUE(cpu.GetRegister(c.key, &v)) << c.key;
        EXPECT_EQ(v, c.readBack) << c.key;
    }
    EXPECT_EQ(cpu.Registers().a, 0xFF);
    EXPECT_EQ(cpu.Registers().pc, 0xC000);
    int32_t v = 0;
    EXPECT_FALSE(cpu.SetRegister("cpu_interruptMask", 1));
    EXPECT_FALSE(cpu.SetRegister("cpu_akkux", 1));
    EXPECT_FALSE(cpu.GetRegister("cpu_", &v));
    EXPECT_FALSE(cpu.GetRegister("cpu_x", nullptr));
    EXPECT_FALSE(cpu.SetRegister(nullptr, 0));
}

TEST_F(CpuTest, InterruptMasksShowTheChipSources) {
    cpu.SetStatus(0x20 | CProcessor::kFlagI);
    cpu.SetIrq(TInterruptSource::Cia1, true, 1);
    cpu.SetIrq(TInterruptSource::Ext, true, 1);
    cpu.SetNmi(TInterruptSource::Cia2, true, 1);
    cpu.SetNmi(TInterruptSource::Res, true, 1); // bit 8: not a chip source
    int32_t mask = 0, drivers = 0;
    ASSERT_TRUE(cpu.GetRegister("cpu_interruptMask", &mask));
    ASSERT_TRUE(cpu.GetRegister("CPU_INTERRUPTDRIVERMASK", &drivers));
    EXPECT_EQ(mask, 3);
    EXPECT_EQ(drivers, 0x01 | 0x10 | (0x02 << 8));
    cpu.SetNmi(TInterruptSource::Cia2, false, 1);
    ASSERT_TRUE(cpu.GetRegister("cpu_interruptMask", &mask));
    EXPECT_EQ(mask, 1);
}

TEST_F(CpuTest, StatusWrittenByNameUpdatesTheIrqLine) {
    mem.SetWord(0xFFFE, 0x3000);
    mem.Load(0x0200, {0xEA, 0xEA});
    cpu.SetStatus(0x20 | CProcessor::kFlagI);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Vic, true, 1);
    EXPECT_EQ(Step().result, TStepResult::Decoded) << "masked";
    ASSERT_TRUE(cpu.SetRegister("cpu_status", 0x00));
    EXPECT_EQ(Step().result, TStepResult::Interrupt);
}

// ---- Jumps from outside ------------------------------------------------------------------

TEST_F(CpuTest, AJumpFromOutsideRunsTheInstructionAtTheNewAddressAtNoExtraCost) {
    mem.Load(0x0200, {0xE8, 0xEA}); // INX, NOP
    mem.Load(0x0300, {0xC8, 0xEA}); // INY, NOP
    StartAt(0x0200);                // INX decoded ahead, its 2 cycles charged
    EXPECT_TRUE(cpu.SetRegister("cpu_program", 0x0300));
    EXPECT_EQ(cpu.StepCycles(), 0u) << "decoding again charges nothing";
    tStep s = Step();
    EXPECT_EQ(cpu.Registers().x, 0) << "the stale INX must not run";
    EXPECT_EQ(cpu.Registers().y, 1);
    EXPECT_EQ(s.cycles, 2u); // only the next NOP's base
    EXPECT_EQ(cpu.Registers().pc, 0x0301);
}

TEST_F(CpuTest, ResetLoadsThePcFromTheVectorAndDecodesThere) {
    mem.SetWord(0xFFFC, 0xFCE2);
    mem.Load(0xFCE2, {0xA2, 0xFF}); // LDX #$FF
    mem.Load(0x0200, {0xE8});
    StartAt(0x0200);
    cpu.Reset();
    Step();
    EXPECT_EQ(cpu.Registers().x, 0xFF);
    EXPECT_EQ(cpu.Registers().pc, 0xFCE4);

    // After ResetRegisters nothing is decoded ahead: the first step decodes and charges.
    cpu.ResetRegisters();
    cpu.Reset();
    tStep s = Step();
    EXPECT_EQ(s.result, TStepResult::Decoded);
    EXPECT_EQ(s.cycles, 2u);
}

// ---- State -------------------------------------------------------------------------------

// A program that keeps every part of the state busy: arithmetic, the stack, an IRQ
// handler that acknowledges nothing (the source stays), stalls.
void LoadBusyProgram(TFlatMemory& mem) {
    // clang-format off
    mem.Load(0x0200, {
        0x58,             // CLI
        0xA2, 0x00,       // LDX #0
        0xBD, 0x80, 0x10, // LDA $1080,X
        0x69, 0x07,       // ADC #7
        0x9D, 0x00, 0x11, // STA $1100,X
        0xE6, 0x20,       // INC $20
        0xE8,             // INX
        0xD0, 0xF3,       // BNE $0203
        0x4C, 0x01, 0x02, // JMP $0201
    });
    mem.Load(0x3000, {0xE6, 0x21, 0x40}); // INC $21, RTI
    // clang-format on
    mem.SetWord(0xFFFE, 0x3000);
}

struct tRun {
    std::vector<uint32_t> results, cycles;
    tRegisters regs;
    uint32_t lines[2];
    std::vector<uint8_t> ram;
};

// n steps in the pattern a board would drive: an IRQ raised and dropped now and then, a
// stall request every few steps.
tRun RunSteps(CProcessor& cpu, TFlatMemory& mem, uint64_t& clock, int n) {
    tRun run;
    for (int i = 0; i < n; ++i) {
        uint32_t result = static_cast<uint32_t>(cpu.Step());
        uint32_t c = cpu.TakeStepCycles();
        clock += c;
        run.results.push_back(result);
        run.cycles.push_back(c);
        if (clock % 97 < 4) cpu.SetIrq(TInterruptSource::Cia1, (clock / 97) % 2 == 0, 0);
        if (clock % 61 < 3) cpu.StealCycles(40, 1, 2);
    }
    run.regs = cpu.Registers();
    run.lines[0] = cpu.Line(0);
    run.lines[1] = cpu.Line(1);
    run.ram.assign(mem.ram, mem.ram + 0x10000);
    return run;
}

// Saved at every step boundary of a stretch that holds interrupt entries, stall steps
// and instructions that leave their decoding to the next step.
TEST(ProcessorState, SaveLoadAndRunEqualsRunningOn) {
    int savedWithNothingAhead = 0, savedInAStall = 0;
    for (int at = 3000; at < 3100; ++at) {
        TFlatMemory mem;
        LoadBusyProgram(mem);
        CProcessor5610 cpu(&mem);
        cpu.ResetRegisters();
        cpu.SetPc(0x0200);
        uint64_t clock = 0;
        RunSteps(cpu, mem, clock, at);
        savedWithNothingAhead += cpu.Ahead() == nullptr;
        savedInAStall += (cpu.StateBits() & CProcessor::kStateStallPending) != 0;

        CSMem saved;
        saved.SetVersion(6);
        cpu.SaveState(&saved);
        ASSERT_FALSE(saved.Failed());
        TBuffer bytes = saved.ReadAll();
        TFlatMemory copy;
        std::copy(mem.ram, mem.ram + 0x10000, copy.ram);
        uint64_t copyClock = clock;

        tRun original = RunSteps(cpu, mem, clock, 400);

        CSMem in(bytes);
        in.SetVersion(6);
        CProcessor5610 restored(&copy);
        ASSERT_TRUE(restored.LoadState(&in));
        EXPECT_EQ(restored.SliceCycles(), 0u);
        tRun again = RunSteps(restored, copy, copyClock, 400);

        ASSERT_EQ(again.results, original.results) << "saved after step " << at;
        ASSERT_EQ(again.cycles, original.cycles) << "saved after step " << at;
        EXPECT_EQ(again.regs.pc, original.regs.pc);
        EXPECT_EQ(again.regs.a, original.regs.a);
        EXPECT_EQ(again.regs.p, original.regs.p);
        EXPECT_EQ(again.regs.sp, original.regs.sp);
        EXPECT_EQ(again.lines[0], original.lines[0]);
        EXPECT_TRUE(again.ram == original.ram);
    }
    EXPECT_GT(savedWithNothingAhead, 0) << "the stretch must hold such a point";
    EXPECT_GT(savedInAStall, 0) << "the stretch must hold such a point";
}

// Writes a processor section by hand: u16 section version (streams of version 5 on),
// registers, reserved, state bits, line words, then the optional fields.
TBuffer Section(uint32_t streamVersion, int sectionVersion, uint32_t irq, uint32_t nmi,
                bool withStepCycles, bool withStall) {
    CSMem out;
    if (streamVersion >= 5) out.WriteU16(static_cast<uint16_t>(sectionVersion));
    auto u8 = [&](uint8_t v) { out.WriteU8(v); };
    out.WriteU16(0x1234);
    u8(0xF0); // stack pointer
    u8(0x11); // A
    u8(0x22); // X
    u8(0x33); // Y
    u8(0x24); // P
    out.WriteU32(0);
    u8(0x01); // state bits: S.O. high
    out.WriteU32(irq);
    out.WriteU32(nmi);
    if (withStepCycles) out.WriteU32(3);
    if (withStall) out.WriteU16(4);
    return out.ReadAll();
}

TEST(ProcessorState, OlderSectionsConvertTheirLineWords) {
    struct tCase {
        const char* what;
        uint32_t streamVersion;
        int sectionVersion;
        uint32_t irqIn, nmiIn, irqOut, nmiOut;
        uint32_t stepCycles;
        int16_t stall;
    } cases[] = {
        {"current", 6, 3, 0x0B, 0x111, 0x0B, 0x111, 3, 4},
        {"section 2: bits 2-3 alone read as 0", 6, 2, 0x0C, 0x0C, 0, 1, 3, 4},
        {"section 2: bits 0, 1 or 4 up read as 1", 6, 2, 0x12, 0x02, 1, 1, 3, 4},
        {"section 1 has no stall", 6, 1, 0x01, 0x00, 1, 1, 3, 0},
        {"stream 4 carries no section version", 4, -1, 0x30, 0x00, 1, 1, 3, 0},
        {"stream 1 has no step cycles", 1, -1, 0x00, 0x01, 0, 1, 0, 0},
    };
    for (const tCase& c : cases) {
        TFlatMemory mem;
        mem.Load(0x1234, {0xEA});
        CProcessor5610 cpu(&mem);
        bool stepCycles = c.streamVersion >= 2;
        bool stall = c.sectionVersion >= 2;
        CSMem in(Section(c.streamVersion, c.sectionVersion, c.irqIn, c.nmiIn, stepCycles, stall));
        in.SetVersion(c.streamVersion);
        ASSERT_TRUE(cpu.LoadState(&in)) << c.what;
        EXPECT_EQ(cpu.Registers().pc, 0x1234) << c.what;
        EXPECT_EQ(cpu.Registers().y, 0x33) << c.what;
        EXPECT_EQ(cpu.Line(0), c.irqOut) << c.what;
        EXPECT_EQ(cpu.Line(1), c.nmiOut) << c.what;
        EXPECT_EQ(cpu.StepCycles(), c.stepCycles) << c.what;
        EXPECT_EQ(cpu.Stall(), c.stall) << c.what;
        ASSERT_NE(cpu.Ahead(), nullptr) << c.what;
        EXPECT_STREQ(cpu.Ahead()->mnemonic, "NOP") << c.what;
        EXPECT_FALSE(in.Failed()) << c.what;
    }
}

TEST(ProcessorState, ATruncatedSectionLeavesTheProcessorAsItWas) {
    TFlatMemory mem;
    mem.Load(0x0200, {0xE8});
    CProcessor5610 cpu(&mem);
    cpu.ResetRegisters();
    cpu.SetPc(0x0200);
    cpu.SetA(0x5A);
    TBuffer full = Section(6, 3, 1, 1, true, true);
    TBuffer cut(full.ConstData(), full.Size() - 3);
    CSMem in(cut);
    in.SetVersion(6);
    EXPECT_FALSE(cpu.LoadState(&in));
    EXPECT_EQ(cpu.Registers().pc, 0x0200);
    EXPECT_EQ(cpu.Registers().a, 0x5A);
    EXPECT_EQ(cpu.Ahead(), nullptr);
}

TEST(ProcessorState, StepCyclesNoStepCouldLeaveAreRefused) {
    TFlatMemory mem;
    mem.Load(0x0200, {0xE8});
    CProcessor5610 cpu(&mem);
    cpu.ResetRegisters();
    cpu.SetPc(0x0200);
    // The untaken step cycles follow version, registers, reserved word, state bits and
    // the two line words.
    constexpr uint32_t kStepCyclesAt = 2 + 2 + 5 + 4 + 1 + 4 + 4;
    for (uint32_t cycles : {256u, 0x10000u, 0x80000000u}) {
        TBuffer section = Section(6, 3, 1, 1, true, true);
        for (uint32_t k = 0; k < 4; ++k)
            section.Data()[kStepCyclesAt + k] = uint8_t(cycles >> (8 * k));
        CSMem in(section);
        in.SetVersion(6);
        EXPECT_FALSE(cpu.LoadState(&in)) << cycles;
        EXPECT_TRUE(in.Failed()) << cycles;
        EXPECT_EQ(cpu.Registers().pc, 0x0200);
        EXPECT_EQ(cpu.StepCycles(), 0u);
    }
}

TEST(ProcessorState, TheSectionKeepsTheCallersTag) {
    TFlatMemory mem;
    CProcessor5610 cpu(&mem);
    CSMem out;
    out.SetVersion(6);
    out.SetTag(77);
    cpu.SaveState(&out);
    EXPECT_EQ(out.GetTag(), 77);
    CSMem in(out.ReadAll());
    in.SetVersion(6);
    in.SetTag(78);
    uint16_t version = 0;
    in.ReadU16(&version);
    EXPECT_EQ(version, 3);
    CSMem again(out.ReadAll());
    again.SetVersion(6);
    again.SetTag(78);
    ASSERT_TRUE(cpu.LoadState(&again));
    EXPECT_EQ(again.GetTag(), 78);
}

} // namespace
} // namespace CPU::test
