#pragma once

// A processor on a spying flat memory, with helpers that run it the way a board does:
// step, take the step's cycles, repeat.

#include <gtest/gtest.h>

#include "machine/cpu/processor.h"
#include "tests/machine/cpu/flat_memory.h"

namespace CPU::test {

struct tStep {
    TStepResult result;
    uint32_t cycles;
};

class CpuTest : public ::testing::Test {
protected:
    CpuTest() : cpu(&mem) { cpu.ResetRegisters(); }

    tStep Step() {
        TStepResult result = cpu.Step();
        return {result, cpu.TakeStepCycles()};
    }

    // Points the processor at code and runs the first step, which decodes it.
    void StartAt(uint16_t pc) {
        cpu.SetPc(pc);
        tStep first = Step();
        ASSERT_EQ(first.result, TStepResult::Decoded);
    }

    // Runs one instruction that StartAt or the last call decoded; its cycles (base and
    // extras, the next instruction's base taken off again).
    uint32_t RunInstruction() {
        uint32_t base = cpu.Ahead() != nullptr ? cpu.Ahead()->cycles : 0;
        uint32_t cycles = base;
        tStep s = Step();
        cycles += s.cycles;
        if (cpu.Ahead() == nullptr) { // decoding waited for a step of its own
            s = Step();
            cycles += s.cycles;
        }
        if (cpu.Ahead() != nullptr) cycles -= cpu.Ahead()->cycles;
        return cycles;
    }

    TSpyMemory mem;
    CProcessor5610 cpu;
};

} // namespace CPU::test
