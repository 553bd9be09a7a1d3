#include "assembler_test_util.h"
#include "machine/cpu/instruction.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using CPU::TAddressing;

// An operand in this assembler's syntax for each addressing mode with a record.
std::string OperandOf(uint32_t mode) {
    switch (mode) {
    case TAddressing::Imp:
    case TAddressing::Acc: return "";
    case TAddressing::Abs: return " $1234";
    case TAddressing::Abx: return " $1234,x";
    case TAddressing::Aby: return " $1234,y";
    case TAddressing::Imm: return " #$12";
    case TAddressing::Ind: return " ($1234)";
    case TAddressing::Izx: return " ($12,x)";
    case TAddressing::Izy: return " ($12),y";
    case TAddressing::Rel: return " $C005"; // three bytes past the branch's successor
    case TAddressing::Zp: return " $12";
    case TAddressing::Zpx: return " $12,x";
    case TAddressing::Zpy: return " $12,y";
    default: return "?";
    }
}

TEST(AsmEncoding, EveryMnemonicAndModeOfTheTableAssembles) {
    const CPU::TInstructionTable table;
    std::set<std::pair<std::string, uint32_t>> seen;
    int lines = 0;
    for (uint32_t i = 0; i < table.Count(); ++i) {
        const CPU::TInstruction* record = table.Record(i);
        if (record->opcode > 255) continue;
        if (!seen.insert({record->mnemonic, record->mode}).second) continue;
        // The first record of a (mnemonic, mode) pair is the one the assembler picks.
        const CPU::TInstruction* expected =
            table.Find(record->mnemonic, static_cast<int>(record->mode));
        const std::string line =
            std::string(" ") + record->mnemonic + OperandOf(record->mode) + "\n";
        SCOPED_TRACE(line);
        const tAsmResult r = Assemble(line);
        ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
        ASSERT_EQ(r.bytes.size(), expected->length);
        EXPECT_EQ(r.bytes[0], expected->opcode);
        if (record->length == 3) {
            EXPECT_EQ(r.bytes[1], 0x34);
            EXPECT_EQ(r.bytes[2], 0x12);
        }
        if (record->mode == TAddressing::Rel) {
            EXPECT_EQ(r.bytes[1], 3);
        }
        ++lines;
    }
    EXPECT_GT(lines, 140);
}

struct tCase {
    const char* source;
    int32_t code;
    std::vector<uint8_t> bytes;
};

void RunCases(const std::vector<tCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const tAsmResult r = Assemble(std::string(c.source) + "\n");
        EXPECT_EQ(r.code, c.code) << r.message;
        if (c.code == Ombrel::kAsmOk) {
            EXPECT_EQ(r.bytes, c.bytes);
        }
    }
}

TEST(AsmEncoding, OperandsChooseTheirMode) {
    RunCases({
        {" lda #$10", 0, {0xA9, 0x10}},
        {" lda $10", 0, {0xA5, 0x10}},
        {" lda $1000", 0, {0xAD, 0x00, 0x10}},
        {" lda $10,x", 0, {0xB5, 0x10}},
        {" lda $10,y", 0, {0xB9, 0x10, 0x00}},
        {" LDA ($10),Y", 0, {0xB1, 0x10}},
        {" lda ($10,x)", 0, {0xA1, 0x10}},
        {" asl", 0, {0x0A}},
        {" brk", 9, {}},
        {" brk #0", 0, {0x00, 0x00}},
        {" jmp ($10)", 0, {0x6C, 0x10, 0x00}},
        {" jmp ($1000,x)", 9, {}},
        {" lda #$1234", 10, {}},
        {" lda #$FF", 0, {0xA9, 0xFF}},
        {" lda #1+2", 0, {0xA9, 0x03}},
        {" lda #0-1", 0, {0xA9, 0xFF}},
        {" lda #<$1234", 0, {0xA9, 0x34}},
        {" lda #>$1234", 0, {0xA9, 0x12}},
        {" lda <$1234", 0, {0xA5, 0x34}},
        {" lda $10+1", 0, {0xA5, 0x11}},
        {" lda 8/2", 0, {0xA5, 0x04}},
        {" lda $0010", 0, {0xAD, 0x10, 0x00}},
        {" stx $10,y", 0, {0x96, 0x10}},
        {" nop", 0, {0xEA}},
        {" lax $10", 0, {0xA7, 0x10}},
        {" jmp *", 0, {0x4C, 0x00, 0xC0}},
        {" nop\n jmp *", 0, {0xEA, 0x4C, 0x01, 0xC0}},
        {" foo 1", 4, {}},
        {" lda -1", 3, {}},
        {" lda ($10),x", 9, {}}, // no such mode: never taken as another of its length
        {" lda ($10,y)", 9, {}},
        {" lda #", 6, {}},
    });
}

TEST(AsmEncoding, BranchesAreRelativeAndChecked) {
    RunCases({
        {" bne l\nl nop", 0, {0xD0, 0x00, 0xEA}},
        {"l bne l", 0, {0xD0, 0xFE}},
        {" bne $10", 9, {}},
        {" bne $C010", 0, {0xD0, 0x0E}},
        {" bcc l\n .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\nl rts",
         0,
         {0x90, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
          0,    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60}},
    });
    // 127 forward is the last reachable target; 128 is out of range.
    std::string far = " beq l\n";
    for (int i = 0; i < 127; ++i)
        far += " nop\n";
    far += "l rts\n";
    EXPECT_EQ(Assemble(far).code, Ombrel::kAsmOk);
    far = " beq l\n";
    for (int i = 0; i < 128; ++i)
        far += " nop\n";
    far += "l rts\n";
    const tAsmResult r = Assemble(far);
    EXPECT_EQ(r.code, Ombrel::kAsmBranchRange);
    EXPECT_EQ(r.position.line, 0);
    std::string back = "l nop\n";
    for (int i = 0; i < 125; ++i)
        back += " nop\n";
    EXPECT_EQ(Assemble(back + " bne l\n").code, Ombrel::kAsmOk);
    EXPECT_EQ(Assemble(back + " nop\n bne l\n").code, Ombrel::kAsmBranchRange);
}

TEST(AsmEncoding, DataListsAndAssignments) {
    RunCases({
        {" .byte 1,2,300", 13, {}},
        {" .byte $FF", 0, {0xFF}},
        {" .byte \"AB\"", 0, {65, 66}},
        {" .text 'A', 1", 0, {65, 1}},
        {" .dbyte $1234", 0, {0x12, 0x34}},
        {" .word $1234", 0, {0x34, 0x12}},
        {" word l, 5\nl", 0, {0x04, 0xC0, 5, 0}},
        {" .byte 1, 2, l\nl nop", 0, {1, 2, 0x03, 0xEA}},
        {" .byte 1, l, 2\nl", 0, {1, 0x03, 2}},
        {" .byte 1, nowhere", 7, {}},
        {" .byte <l, >l\nl", 0, {0x02, 0xC0}},
        {"v = 5\n lda v", 0, {0xA5, 0x05}},
        {"v = 300\n lda v", 0, {0xAD, 0x2C, 0x01}},
        {"v = 5\nv += 2\n lda #v", 0, {0xA9, 0x07}},
        {" lda v\nv = 5", 7, {}},
        {"l = 1\nl + 1", 2, {}},
        {" align 256\n", 0, {}},
        {" nop\n nop\n nop\n align 4\n nop", 0, {0xEA, 0xEA, 0xEA, 0, 0xEA}},
        {" nop\n align 0\n nop", 0, {0xEA, 0xEA}},
        {" nop\n align 0-4\n nop", 0, {0xEA, 0xEA}},
        {" nop\n align", 6, {}},
        {".page\n nop\n.end", 0, {0xEA}},
        {".skip 5", 1, {}},
        {"5", 1, {}},
        {"\"s\"", 1, {}},
        {"l\nl", 12, {}},
        {"* = $1000", 1, {}},
        {"!\n nop !", 0, {0xEA}},
    });
}

TEST(AsmEncoding, AlignPadsToTheBoundary) {
    const tAsmResult r = Assemble(" nop\n nop\n nop\n align 256\n rts\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    ASSERT_EQ(r.bytes.size(), 257u);
    EXPECT_EQ(r.bytes[255], 0);
    EXPECT_EQ(r.bytes[256], 0x60);
}

TEST(AsmEncoding, LocalLabelsReachTheNearestDefinitionAbove) {
    const tAsmResult r = Assemble("@l nop\n bne @l\n@l nop\n bne @l\n jmp @l\n@l rts\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes,
              (std::vector<uint8_t>{0xEA, 0xD0, 0xFD, 0xEA, 0xD0, 0xFD, 0x4C, 0x03, 0xC0, 0x60}));
    // A use above every definition refers to the first definition.
    const tAsmResult up = Assemble(" jmp @x\n@x nop\n@x nop\n");
    ASSERT_EQ(up.code, Ombrel::kAsmOk) << up.message;
    EXPECT_EQ(up.bytes[1], 0x03);
}

TEST(AsmEncoding, LabelsAreAlwaysWordSized) {
    const tAsmResult r = Assemble("*=$0010\nzp nop\n lda zp\n lda <zp\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xEA, 0xAD, 0x10, 0x00, 0xA5, 0x10}));
}

} // namespace
