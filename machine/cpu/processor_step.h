#pragma once

// CProcessor::Step, inline: the board calls it once per instruction and clocks the chips
// after it, so the call itself and the taking of the step's cycles are worth folding into
// the board's loop. Only the common path is here; stall steps, traps and interrupt
// entries are out of line.

#include <algorithm>
#include <cstring>

#include "machine/cpu/processor.h"

namespace CPU {

inline TStepResult CProcessor::Step() {
    // The caller has not taken the last step's cycles.
    if (stepCycles_ != 0) return TStepResult::NothingDecoded;
    if ((state_.bits & (kStateHalted | kStateStallPending)) != 0) [[unlikely]]
        return StallStep();
    // An unserved remainder of the last stall is dropped.
    state_.bits &= static_cast<uint8_t>(~(kStateStallPending | kStateStallRequested));
    state_.stall = 0;

    uint32_t step = 0; // the step cycles: 0 until this step charges
    if (const TInstruction* rec = ahead_) {
        // The record's fields, once: a byte store into the context may alias them, and
        // the compiler would load them again after each.
        const uint32_t length = rec->length;
        const uint32_t base = rec->cycles;
        const THandler handler = rec->handler;
        const uint16_t address = state_.regs.pc;
        ahead_ = nullptr;
        ctx_.record = rec;
        ctx_.address = address;
        ctx_.count = static_cast<uint8_t>(length - 1);
        ctx_.lines[0] = state_.lines[0];
        ctx_.lines[1] = state_.lines[1];
        ctx_.extra = 0;
        if (rec->opcode == TInstructionTable::kTrapIndex) [[unlikely]]
            ctx_.trap = aheadTrap_;

        // The operand bytes, from the bytes after the opcode; then the program counter
        // passes the instruction and the handler runs. Both bytes go into the context in
        // one store: handlers load them as one word, which two byte stores would stall.
        uint32_t result = 0;
        uint16_t word = 0;
        const uint16_t first = static_cast<uint16_t>(address + 1);
        const uint8_t* page = direct_->read[first >> 8];
        if (page != nullptr && (first & 0xFF) != 0xFF && first > 1) [[likely]] {
            // Both bytes in one plain page, where reading changes nothing: take both and
            // keep the ones the instruction has.
            const uint32_t keep = (1u << (8 * (length - 1))) - 1;
            word = static_cast<uint16_t>((page[first & 0xFF] | (page[(first & 0xFF) + 1] << 8)) &
                                         keep);
        } else if (length > 1) {
            // Two separate bytes, combined by value: reloading them as one word would wait
            // for both byte stores.
            uint8_t lo = 0, hi = 0;
            result = ReadByte(first, lo);
            if (length > 2 && result == 0)
                result = ReadByte(static_cast<uint16_t>(address + 2), hi);
            word = static_cast<uint16_t>(lo | (hi << 8));
        }
        const uint8_t operands[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        std::memcpy(ctx_.operands, operands, sizeof operands);
        if (result == 0) {
            state_.regs.pc = static_cast<uint16_t>(address + length);
            result = handler(*this, *rec, ctx_);
        }
        // The counters are kept in a register from here on: the caller's next read and
        // the decode test below need no round trip through memory. Anything that may
        // charge on its own (a callback, an interrupt entry) reloads them.
        const uint32_t extra = ctx_.extra;
        step = stepCycles_ + extra;
        stepCycles_ = step;
        sliceCycles_ += extra;
        const uint32_t cycles = base + extra;

        // ROM-idle counter, from where the instruction left the program counter.
        const uint16_t pc = state_.regs.pc;
        if (pc >= 0xE000)
            idle_ = std::min(idle_ + cycles, kIdleKernal);
        else
            idle_ = (pc >= 0xA000 && pc < 0xC000) ? kIdleBasic : 0;

        // A pending cycle timer, a failed access and a hold-off release are rare: one
        // test for the three.
        if ((timers_.Due() | result | (state_.bits & kStateRelease)) != 0) [[unlikely]] {
            if (timers_.Due() != 0) {
                timers_.Elapse(cycles);
                step = stepCycles_;
            }

            if (result != 0) return static_cast<TStepResult>(result);

            // A request raised with delay 0 is served after this instruction when it took
            // an extra cycle, except after a taken branch that stayed in its page (3
            // cycles in all: the branch opcodes are $10, $30, ... $F0).
            uint32_t release = (state_.bits & kStateRelease) >> 4;
            if (release != 0 && extra >= release && !((rec->opcode & 0x1F) == 0x10 && cycles == 3))
                state_.bits &= static_cast<uint8_t>(~(kStateHeld | kStateRelease));
        }
    }

    if (((state_.lines[0] | state_.lines[1]) & kLinePending) != 0) [[unlikely]] {
        if (Enter(kLineNmi) == TEntry::Taken) return TStepResult::Interrupt;
        if (Enter(kLineIrq) == TEntry::Taken) return TStepResult::Interrupt;
        step = stepCycles_;
    }
    state_.bits &= static_cast<uint8_t>(~(kStateHeld | kStateRelease));

    // After an instruction with 2 or more extra cycles the decoding waits for the next
    // step, which then only checks interrupts and decodes.
    if (step >= 2) return TStepResult::NothingDecoded;
    const uint16_t pc = state_.regs.pc;
    uint32_t cycles;
    if (!MayTrap(pc)) [[likely]] {
        uint8_t opcode = 0;
        ReadByte(pc, opcode);
        ahead_ = &records_[opcode];
        cycles = baseCycles_[opcode];
    } else {
        const TInstruction* next = Decode(true);
        ahead_ = next;
        cycles = next->cycles;
        step = stepCycles_;
    }
    stepCycles_ = step + cycles;
    sliceCycles_ += cycles;
    return cycles != 0 ? TStepResult::Decoded : TStepResult::NothingDecoded;
}

} // namespace CPU
