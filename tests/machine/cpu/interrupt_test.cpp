// When the processor serves IRQ and NMI requests, and how bus stalls become stall steps.

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "machine/interfaces/plugin.h"
#include "tests/machine/cpu/cpu_fixture.h"

namespace CPU::test {
namespace {

constexpr uint16_t kIrqHandler = 0x3000;
constexpr uint16_t kNmiHandler = 0x3100;

class InterruptTest : public CpuTest {
protected:
    InterruptTest() {
        mem.SetWord(0xFFFE, kIrqHandler);
        mem.SetWord(0xFFFA, kNmiHandler);
        for (int i = 0; i < 16; ++i)
            mem.ram[kIrqHandler + i] = 0xEA;
        for (int i = 0; i < 16; ++i)
            mem.ram[kNmiHandler + i] = 0xEA;
        for (int i = 0; i < 0x100; ++i)
            mem.ram[0x0200 + i] = 0xEA;
    }

    // Steps until an interrupt sequence is entered: the number of instructions that ran,
    // the one executed in the entering step included; -1 after max steps. (In these
    // programs every step runs one instruction.)
    int InstructionsBeforeEntry(int max = 8) {
        for (int executed = 1; executed <= max; ++executed) {
            tStep s = Step();
            if (s.result == TStepResult::Interrupt) {
                entryCycles = s.cycles;
                return executed;
            }
            if (s.result > TStepResult::Interrupt) return -2;
        }
        return -1;
    }

    uint32_t entryCycles = 0;
};

struct tTimingCase {
    const char* name;
    std::vector<uint8_t> code; // at $0200, followed by NOPs
    uint8_t p;                 // status before
    int32_t delay;
    int served; // instructions that run before the entry, counting from the first one
};

class IrqTiming : public InterruptTest, public ::testing::WithParamInterface<tTimingCase> {};

// The request is raised while the board clocks the chips after the step that decoded the
// first instruction.
TEST_P(IrqTiming, ServedAfterTheInstructionTheDelayChooses) {
    const tTimingCase& c = GetParam();
    uint16_t at = 0x0200;
    for (uint8_t b : c.code)
        mem.ram[at++] = b;
    mem.SetWord(0x1080, 0x0000);
    cpu.SetX(0x80);
    cpu.SetStatus(c.p);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Cia1, true, c.delay);
    EXPECT_EQ(InstructionsBeforeEntry(), c.served);
    EXPECT_EQ(cpu.Registers().pc, kIrqHandler);
}

// CTest lists a case by its name, not by a dump of its bytes.
void PrintTo(const tTimingCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const tTimingCase kTimingCases[] = {
    {"PositiveDelayAtTheEndOfTheStep", {0xEA}, 0x20, 1, 1},
    {"ZeroDelayWithoutExtraCycleOneInstructionLater", {0xEA}, 0x20, 0, 2},
    {"ZeroDelayAfterAPageCrossingReadAtOnce", {0xBD, 0x80, 0x10}, 0x20, 0, 1},
    {"ZeroDelayAfterATakenBranchInPageDeferred", {0xD0, 0x00}, 0x20, 0, 2},
    {"ZeroDelayAfterABranchIntoAnotherPageAtOnce", {0xD0, 0x80}, 0x20, 0, 1},
    {"NegativeDelayOneInstructionLater", {0xEA}, 0x20, -1, 2},
    {"NegativeDelayAfterAPageCrossingStillLater", {0xBD, 0x80, 0x10}, 0x20, -1, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Processor, IrqTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptTest, EntryPushesPcAndStatusAndCostsSevenCycles) {
    cpu.SetStatus(0x20 | CProcessor::kFlagC);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Vic, true, 1);
    ASSERT_EQ(InstructionsBeforeEntry(), 1);
    EXPECT_EQ(entryCycles, 7u);
    EXPECT_EQ(mem.ram[0x1FF], 0x02);
    EXPECT_EQ(mem.ram[0x1FE], 0x01); // the NOP ran: the return address is the next one
    EXPECT_EQ(mem.ram[0x1FD], 0x21); // B clear, bit 5 set
    EXPECT_EQ(cpu.Registers().p & CProcessor::kFlagI, CProcessor::kFlagI);
    EXPECT_EQ(cpu.Line(CProcessor::kLineIrq) & CProcessor::kLineEnable, 0u);
    // The handler's first instruction is decoded by the next step.
    tStep s = Step();
    EXPECT_EQ(s.result, TStepResult::Decoded);
    EXPECT_EQ(s.cycles, 2u);
}

TEST_F(InterruptTest, CliWithASourcePresentEntersAtTheEndOfTheCliStep) {
    mem.ram[0x0200] = 0x58; // CLI
    cpu.SetStatus(0x20 | CProcessor::kFlagI);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Cia1, true, 1);
    EXPECT_EQ(InstructionsBeforeEntry(), 1);
    EXPECT_EQ(mem.ram[0x1FE], 0x01); // returns behind the CLI
}

TEST_F(InterruptTest, PlpAndRtiThatClearIEnterAtOnce) {
    // PLP pulling a status with I clear.
    mem.ram[0x0200] = 0x28;
    mem.ram[0x01FF] = 0x20;
    cpu.SetSp(0xFE);
    cpu.SetStatus(0x20 | CProcessor::kFlagI);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Cia1, true, 1);
    EXPECT_EQ(InstructionsBeforeEntry(), 1);

    // RTI back to $0200 with I clear, while the source is still there.
    cpu.ResetRegisters();
    mem.Load(0x0400, {0x40});
    mem.Load(0x01FD, {0x20, 0x00, 0x02});
    cpu.SetSp(0xFC);
    cpu.SetStatus(0x20 | CProcessor::kFlagI);
    cpu.SetIrq(TInterruptSource::Cia1, true, 1); // masked: no edge yet
    StartAt(0x0400);
    EXPECT_EQ(InstructionsBeforeEntry(), 1);
    EXPECT_EQ(mem.ram[0x1FF], 0x02);
    EXPECT_EQ(mem.ram[0x1FE], 0x00) << "the interrupt returns to where RTI went";
}

class Listener : public IPlugin {
public:
    void InterruptChanged(CProcessor*, uint32_t line, uint32_t state) override {
        calls.push_back({line, state});
    }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

TEST_F(InterruptTest, ARequestWhileIIsSetIsDroppedUntilCliBringsItBack) {
    Listener listener;
    cpu.SetListener(&listener);
    mem.Load(0x0200, {0x78, 0xEA, 0xEA, 0x58, 0xEA}); // SEI, NOP, NOP, CLI, NOP
    cpu.SetStatus(0x20);
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Cia1, true, -1);   // held off past the SEI
    EXPECT_EQ(Step().result, TStepResult::Decoded); // SEI: held off
    EXPECT_EQ(Step().result, TStepResult::Decoded); // NOP: I set, dropped
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], std::make_pair(0u, 0u));
    EXPECT_EQ(Step().result, TStepResult::Decoded); // NOP: nothing pending any more
    EXPECT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(InstructionsBeforeEntry(), 1); // CLI brings the present source back
    EXPECT_EQ(mem.ram[0x1FE], 0x04);
    EXPECT_EQ(listener.calls.back(), std::make_pair(0u, 1u));
}

TEST_F(InterruptTest, NmiComesFirstAndItsFirstInstructionRunsBeforeTheIrq) {
    StartAt(0x0200);
    cpu.SetStatus(0x20);
    cpu.SetIrq(TInterruptSource::Cia1, true, 1);
    cpu.SetNmi(TInterruptSource::Cia2, true, 1);
    ASSERT_EQ(InstructionsBeforeEntry(), 1);
    EXPECT_EQ(cpu.Registers().pc, kNmiHandler);
    EXPECT_EQ(Step().result, TStepResult::Decoded); // decodes the handler's NOP
    EXPECT_EQ(Step().result, TStepResult::Decoded); // runs it: no entry
    EXPECT_EQ(cpu.Registers().pc, kNmiHandler + 1);
}

TEST_F(InterruptTest, NmiIsAnEdge) {
    StartAt(0x0200);
    cpu.SetNmi(TInterruptSource::Res, true, 1);
    ASSERT_EQ(InstructionsBeforeEntry(), 1);
    // Still held: no new edge, however long.
    EXPECT_EQ(InstructionsBeforeEntry(4), -1);
    cpu.SetNmi(TInterruptSource::Res, false, 1);
    cpu.SetNmi(TInterruptSource::Res, true, 1);
    EXPECT_EQ(InstructionsBeforeEntry(), 1);
}

TEST_F(InterruptTest, ASourceThatGoesAwayBeforeItIsServedIsForgottenUnlessLatched) {
    StartAt(0x0200);
    cpu.SetIrq(TInterruptSource::Cia1, true, 0);
    cpu.SetIrq(TInterruptSource::Cia1, false, 0);
    EXPECT_EQ(InstructionsBeforeEntry(4), -1);

    cpu.SetIrq(TInterruptSource::Cia1, true, 1); // latched
    cpu.SetIrq(TInterruptSource::Cia1, false, 1);
    EXPECT_EQ(InstructionsBeforeEntry(), 1);
}

// CIA 2 raises NMI with a hold-off and the next instruction reads $DD0D, which releases
// the line before the boundary where the request would be served. The edge was seen, so
// the 6502 still takes it; an IRQ released the same way is gone (the test above).
TEST_F(InterruptTest, AnNmiEdgeIsTakenEvenWhenTheLineIsReleasedBeforeItIsServed) {
    StartAt(0x0200);
    cpu.SetNmi(TInterruptSource::Cia2, true, 0);
    cpu.SetNmi(TInterruptSource::Cia2, false, 0);
    ASSERT_EQ(InstructionsBeforeEntry(), 2);
    EXPECT_EQ(cpu.Registers().pc, kNmiHandler);
    // Served once: no source is left, so nothing comes again.
    EXPECT_EQ(InstructionsBeforeEntry(4), -1);
}

TEST_F(InterruptTest, BrkIsTheSoftwareLine) {
    mem.Load(0x0200, {0x00, 0x00});
    StartAt(0x0200);
    tStep s = Step();
    EXPECT_EQ(s.result, TStepResult::Decoded) << "BRK is an instruction, not an entry";
    EXPECT_EQ(cpu.Registers().pc, kIrqHandler);
    EXPECT_EQ(mem.ram[0x1FD] & CProcessor::kFlagB, CProcessor::kFlagB);
    EXPECT_EQ(cpu.Registers().p & CProcessor::kFlagB, CProcessor::kFlagB);
}

// ---- Bus stalls ----------------------------------------------------------------------------

TEST_F(CpuTest, StallStepsChargeTwoToSixCyclesPerRequest) {
    mem.Load(0x0200, {0xEA, 0xEA, 0xEA});
    StartAt(0x0200);
    struct tCase {
        int32_t count, first, second;
        uint32_t cycles;
    } cases[] = {{40, 0, 0, 6}, {1, 0, 0, 2}, {4, 0, 0, 4}};
    for (const tCase& c : cases) {
        cpu.StealCycles(c.count, c.first, c.second);
        uint16_t pc = cpu.Registers().pc;
        tStep s = Step();
        EXPECT_EQ(s.result, TStepResult::NothingDecoded);
        EXPECT_EQ(s.cycles, c.cycles) << c.count;
        EXPECT_EQ(cpu.Registers().pc, pc) << "a stall step runs no instruction";
        // The unserved rest is dropped by the next normal step.
        EXPECT_EQ(Step().result, TStepResult::Decoded);
        EXPECT_EQ(cpu.Stall(), 0);
    }
}

TEST_F(CpuTest, StallsSpareTheWriteCyclesOfTheInstructionDecodedAhead) {
    // StealCycles(3, first, second): a cycle that the instruction decoded ahead spends
    // writing is not taken from it.
    struct tCase {
        const char* what;
        uint8_t opcode;
        int32_t first, second;
        int16_t stall;
        uint32_t cycles; // of the stall step
    } cases[] = {
        {"NOP writes nothing", 0xEA, 1, 2, 3, 3},
        {"STA abs writes once", 0x8D, 1, 2, 2, 2},
        {"INC abs writes twice", 0xEE, 1, 2, 0, 2},
        {"INC abs, only the second within its writes", 0xEE, 3, 2, 1, 2},
        {"BRK pushes three bytes", 0x00, 3, 3, -3, 2},
    };
    for (const tCase& c : cases) {
        cpu.ResetRegisters();
        mem.Load(0x0200, {c.opcode, 0x00, 0x40, 0xEA});
        StartAt(0x0200);
        cpu.StealCycles(3, c.first, c.second);
        EXPECT_EQ(cpu.Stall(), c.stall) << c.what;
        EXPECT_EQ(Step().cycles, c.cycles) << c.what;
    }
}

TEST_F(CpuTest, FurtherRequestsWhileAStallIsPendingAddUp) {
    StartAt(0x0200);
    cpu.StealCycles(5, 0, 0);
    cpu.StealCycles(4, 1, -1);
    EXPECT_EQ(cpu.Stall(), 5 + 4 - 1 + 1);
    EXPECT_EQ(Step().cycles, 6u);
    EXPECT_EQ(cpu.Stall(), 3);
    // A request during the stall step keeps the stall going.
    cpu.StealCycles(2, 0, 0);
    EXPECT_EQ(Step().cycles, 5u);
}

} // namespace
} // namespace CPU::test
