#pragma once

// CProcessor::Step, inline: the board calls it once per instruction and clocks the chips
// after it, so the call itself and the taking of the step's cycles are worth folding into
// the board's loop. Only the common path is here; stall steps, traps and interrupt
// entries are out of line.

#include <algorithm>

#include "machine/cpu/processor.h"

namespace CPU {

inline uint32_t CProcessor::Step() {
    if (stepCycles_ != 0) return kStepNone; // the caller has not taken the last step's cycles
    if ((state_ & (kStateHalted | kStateStallPending)) != 0) [[unlikely]]
        return StallStep();
    // An unserved remainder of the last stall is dropped.
    state_ &= static_cast<uint8_t>(~(kStateStallPending | kStateStallRequested));
    stall_ = 0;

    if (const TInstruction* rec = ahead_) {
        ahead_ = nullptr;
        ctx_.record = rec;
        ctx_.address = regs_.pc;
        ctx_.count = static_cast<uint8_t>(rec->length - 1);
        ctx_.operands[0] = ctx_.operands[1] = 0;
        ctx_.lines[0] = lines_[0];
        ctx_.lines[1] = lines_[1];
        ctx_.extra = 0;
        if (rec->opcode == TInstructionTable::kTrapIndex) [[unlikely]]
            ctx_.trap = aheadTrap_;

        // The operand bytes, from the bytes after the opcode; then the program counter
        // passes the instruction and the handler runs.
        uint32_t result = 0;
        if (rec->length > 1) {
            result = ReadByte(static_cast<uint16_t>(regs_.pc + 1), ctx_.operands[0]);
            if (rec->length > 2 && result == 0)
                result = ReadByte(static_cast<uint16_t>(regs_.pc + 2), ctx_.operands[1]);
        }
        if (result == 0) {
            regs_.pc = static_cast<uint16_t>(regs_.pc + rec->length);
            result = rec->handler(*this, *rec, ctx_);
        }
        uint32_t extra = ctx_.extra;
        Charge(extra);
        uint32_t cycles = rec->cycles + extra;

        // ROM-idle counter, from where the instruction left the program counter.
        uint16_t pc = regs_.pc;
        if (pc >= 0xE000)
            idle_ = std::min(idle_ + cycles, kIdleKernal);
        else
            idle_ = (pc >= 0xA000 && pc < 0xC000) ? kIdleBasic : 0;

        if (oneShot_.remaining != 0) [[unlikely]]
            CountOneShot(cycles);

        if (result != 0) [[unlikely]]
            return result;

        // A request raised with delay 0 is served after this instruction when it took an
        // extra cycle, except after a taken branch that stayed in its page (3 cycles in
        // all: the branch opcodes are $10, $30, ... $F0).
        uint32_t release = (state_ & kStateRelease) >> 4;
        if (release != 0 && extra >= release && !((rec->opcode & 0x1F) == 0x10 && cycles == 3))
            state_ &= static_cast<uint8_t>(~(kStateHeld | kStateRelease));
    }

    if (((lines_[0] | lines_[1]) & kLinePending) != 0) [[unlikely]] {
        if (Enter(kLineNmi) == 0) return kStepInterrupt;
        if (Enter(kLineIrq) == 0) return kStepInterrupt;
    }
    state_ &= static_cast<uint8_t>(~(kStateHeld | kStateRelease));

    // After an instruction with 2 or more extra cycles the decoding waits for the next
    // step, which then only checks interrupts and decodes.
    if (stepCycles_ >= 2) return kStepNone;
    const TInstruction* next;
    if (!MayTrap(regs_.pc)) [[likely]] {
        uint8_t opcode = 0;
        ReadByte(regs_.pc, opcode);
        next = opcodes_[opcode];
    } else {
        next = Decode(true);
    }
    ahead_ = next;
    Charge(next->cycles);
    return next->cycles != 0 ? kStepDecoded : kStepNone;
}

} // namespace CPU
