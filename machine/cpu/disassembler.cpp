#include "machine/cpu/disassembler.h"

#include <cstdio>

namespace CPU {

const tOperandText kOperandTexts[TAddressing::Count] = {
    {"", 0, false, ""},       // Imp
    {" $", 2, false, ""},     // Abs
    {" $", 2, false, ",X"},   // Abx
    {" $", 2, false, ",Y"},   // Aby
    {"", 0, false, ""},       // Acc
    {" #$", 1, false, ""},    // Imm
    {" ($", 2, false, ")"},   // Ind
    {" ($", 2, false, ",X)"}, // AbxInd
    {" ($", 2, false, "),Y"}, // AbsIndY
    {" ($", 1, false, ")"},   // ZpInd
    {" ($", 1, false, ",X)"}, // Izx
    {" ($", 1, false, "),Y"}, // Izy
    {" $", 1, true, ""},      // Rel
    {" $", 1, false, ""},     // Zp
    {" $", 1, false, ",X"},   // Zpx
    {" $", 1, false, ",Y"},   // Zpy
};

size_t FormatOperand(const TInstruction& record, uint16_t pc, const uint8_t* operands, char* out,
                     size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    if (record.mode >= TAddressing::Count) return 0;
    const tOperandText& text = kOperandTexts[record.mode];
    if (text.bytes == 0 || record.length != text.bytes + 1) return 0;
    int n = 0;
    if (text.branchTarget) {
        // The offset counts from the instruction after the branch.
        const uint16_t target = static_cast<uint16_t>(pc + 2 + static_cast<int8_t>(operands[0]));
        n = std::snprintf(out, size, "%s%04X%s", text.prefix, target, text.suffix);
    } else if (text.bytes == 2) {
        n = std::snprintf(out, size, "%s%04X%s", text.prefix, operands[0] | operands[1] << 8,
                          text.suffix);
    } else {
        n = std::snprintf(out, size, "%s%02X%s", text.prefix, operands[0], text.suffix);
    }
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t Disassemble(const TInstruction& record, uint16_t pc, const uint8_t* operands, char* out,
                   size_t size) {
    if (size == 0) return 0;
    const int n = std::snprintf(out, size, "%s", record.mnemonic);
    if (n < 0 || static_cast<size_t>(n) >= size) return size - 1;
    return static_cast<size_t>(n) +
           FormatOperand(record, pc, operands, out + n, size - static_cast<size_t>(n));
}

} // namespace CPU
