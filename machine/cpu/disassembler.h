#pragma once

// How the monitor writes an instruction: its mnemonic and the operand text of its
// addressing mode ("LDA $1234,X", "BNE $C012"), from one table of operand texts beside
// the instruction table. Implied and accumulator instructions show no operand.

#include <cstddef>
#include <cstdint>

#include "machine/cpu/instruction.h"

namespace CPU {

// The operand text of an addressing mode: prefix, the operand in hex, suffix.
struct tOperandText {
    const char* prefix;
    uint8_t bytes;     // operand bytes the mode takes (0 shows none)
    bool branchTarget; // relative: the branch's target address is shown, not the offset
    const char* suffix;
};

// By addressing mode (TAddressing).
extern const tOperandText kOperandTexts[TAddressing::Count];

// The operand text of the instruction at pc with its operand bytes; empty when the mode
// shows none or the record's length does not match it. Returns the length written.
size_t FormatOperand(const TInstruction& record, uint16_t pc, const uint8_t* operands, char* out,
                     size_t size);
// Mnemonic and operand text.
size_t Disassemble(const TInstruction& record, uint16_t pc, const uint8_t* operands, char* out,
                   size_t size);

} // namespace CPU
