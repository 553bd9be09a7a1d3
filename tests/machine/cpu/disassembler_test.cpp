// The monitor's instruction text: one operand text per addressing mode, branch targets
// counted from the instruction after the branch, and texts cut to the room given.

#include <gtest/gtest.h>

#include <string>

#include "machine/cpu/disassembler.h"

namespace CPU {
namespace {

const TInstructionTable& Table() {
    static const TInstructionTable table;
    return table;
}

std::string Listed(uint32_t opcode, uint16_t pc, uint8_t lo, uint8_t hi) {
    const uint8_t operands[2] = {lo, hi};
    char text[32];
    Disassemble(*Table().ByOpcode(opcode), pc, operands, text, sizeof text);
    return text;
}

TEST(Disassembler, EveryModeWritesItsOperandText) {
    struct tCase {
        uint32_t opcode;
        uint16_t pc;
        uint8_t lo, hi;
        const char* text;
    };
    const tCase cases[] = {
        {0xEA, 0x1000, 0x34, 0x12, "NOP"},         {0x0A, 0x1000, 0x34, 0x12, "ASL"},
        {0xA9, 0x1000, 0x7F, 0x12, "LDA #$7F"},    {0xA5, 0x1000, 0x44, 0x12, "LDA $44"},
        {0xB5, 0x1000, 0x44, 0x12, "LDA $44,X"},   {0xB6, 0x1000, 0x44, 0x12, "LDX $44,Y"},
        {0xAD, 0x1000, 0x34, 0x12, "LDA $1234"},   {0xBD, 0x1000, 0x34, 0x12, "LDA $1234,X"},
        {0xB9, 0x1000, 0x34, 0x12, "LDA $1234,Y"}, {0x6C, 0x1000, 0x34, 0x12, "JMP ($1234)"},
        {0xA1, 0x1000, 0x44, 0x12, "LDA ($44,X)"}, {0xB1, 0x1000, 0x44, 0x12, "LDA ($44),Y"},
        {0xD0, 0x1000, 0x10, 0x00, "BNE $1012"},   {0xD0, 0x1000, 0xFE, 0x00, "BNE $1000"},
        {0x10, 0xFFF0, 0x20, 0x00, "BPL $0012"}, // the target wraps round the 64 KB
        {0x30, 0x0002, 0x80, 0x00, "BMI $FF84"}, // and backwards below $0000
        {0x00, 0x1000, 0x07, 0x00, "BRK #$07"},  // its record has the signature byte
        {0x02, 0x1000, 0x34, 0x12, "JAM"},         {0x04, 0x1000, 0x44, 0x12, "NOP $44"},
        {0x9C, 0x1000, 0xF0, 0x10, "SAY $10F0,X"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(Listed(c.opcode, c.pc, c.lo, c.hi), c.text) << std::hex << c.opcode;
}

TEST(Disassembler, TheTextIsCutToTheRoomGiven) {
    const uint8_t operands[2] = {0x34, 0x12};
    const TInstruction& lda = *Table().ByOpcode(0xBD);
    char text[8];
    EXPECT_EQ(Disassemble(lda, 0, operands, text, sizeof text), 7u);
    EXPECT_STREQ(text, "LDA $12");
    char one[1] = {'x'};
    EXPECT_EQ(Disassemble(lda, 0, operands, one, 1), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(FormatOperand(lda, 0, operands, one, 0), 0u);
}

} // namespace
} // namespace CPU
