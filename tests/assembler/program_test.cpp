#include "assembler_test_util.h"

#include "machine/cpu/processor.h"
#include "tests/machine/cpu/flat_memory.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(AsmBlocks, OriginsPlaceBlocksRelativeToTheFirst) {
    tAsmResult r = Assemble(" nop\n");
    EXPECT_EQ(r.start, 0xC000);
    // An origin at the top of a block sets its start; one after code opens a new block.
    r = Assemble(
        "*=$1000\n .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n*=$2000\n .byte 1,2,3,4\n", 65535,
        true, 0xAA);
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.start, 0x1000);
    ASSERT_EQ(r.size, 4100u);
    EXPECT_EQ(r.bytes[16], 0xAA); // bytes between blocks stay as they were
    EXPECT_EQ(r.bytes[0x1000], 1);

    EXPECT_EQ(Assemble("*=$1000\n nop\n*=$0800\n nop\n").code, Ombrel::kAsmBufferTooSmall);
    // A later block lower than an earlier one, but not below the first, is placed.
    r = Assemble("*=$1000\n nop\n*=$1010\n nop\n*=$1008\n rts\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.size, 0x11u);
    EXPECT_EQ(r.bytes[8], 0x60);
}

TEST(AsmBlocks, AbsolutePlacementChecksTheEndOfMemory) {
    std::string bytes16 = " .byte 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
    tAsmResult r = Assemble("*=$FFF0\n" + bytes16, 65536);
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.size, 65536u);
    EXPECT_EQ(r.bytes[0xFFFF], 15);
    // One byte past $FFFF fails on the line that crosses it, whether the code is placed
    // in memory or relative to its origin (a PRG file), where it would wrap to $0000.
    for (const uint32_t capacity : {65536u, 65535u}) {
        SCOPED_TRACE(capacity);
        r = Assemble("*=$FFF0\n" + bytes16 + " nop\n", capacity);
        EXPECT_EQ(r.code, Ombrel::kAsmPastEnd);
        EXPECT_EQ(r.position.line, 2);
    }
    // Ending exactly at $FFFF is fine for both.
    EXPECT_EQ(Assemble("*=$FFF0\n" + bytes16, 65535).code, 0);
}

TEST(AsmBlocks, FailedAssemblyChangesNoByte) {
    std::vector<uint8_t> memory(65536, 0x55);
    uint32_t size = 65536;
    uint16_t start = 0x1234;
    Ombrel::TExpPosition at;
    TString error;
    const int32_t code =
        Ombrel::AssembleFile(Wide("*=$1000\n .byte 1,2,3\n*=$2000\n lda nowhere\n"), memory.data(),
                             &size, &start, &at, &error, false);
    EXPECT_EQ(code, Ombrel::kAsmNotFound);
    EXPECT_EQ(at.line, 3);
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x55), 65536);
    EXPECT_EQ(size, 65536u);
    EXPECT_EQ(start, 0x1234);
}

TEST(AsmBlocks, NamesResolveAcrossBlocks) {
    // A label is visible from every block; the current block's own definition wins.
    tAsmResult r = Assemble("*=$1000\nl nop\n jmp l\n*=$2000\nl nop\n jmp l\n*=$3000\n jmp l\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes[2], 0x00);
    EXPECT_EQ(r.bytes[3], 0x10);
    EXPECT_EQ(r.bytes[0x1002], 0x00);
    EXPECT_EQ(r.bytes[0x1003], 0x20);
    EXPECT_EQ(r.bytes[0x2001], 0x00);
    EXPECT_EQ(r.bytes[0x2002], 0x10);

    // A later block reads the latest assignment, then its own.
    r = Assemble("*=$1000\nv = 5\n nop\n*=$2000\n lda #v\nv = v + 1\n lda #v\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes[0x1001], 5);
    EXPECT_EQ(r.bytes[0x1003], 6);
}

TEST(AsmBlocks, OriginsAndAlignmentsEvaluateInTheFirstPass) {
    tAsmResult r = Assemble("base = $2000\n*=base\n lda #1\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.start, 0x2000);
    r = Assemble("*=$1000\nhere nop\n*=here+$10\n rts\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.start, 0x1000);
    EXPECT_EQ(r.bytes[0x10], 0x60);
    EXPECT_EQ(Assemble(" nop\n*=later\nlater nop\n").code, Ombrel::kAsmLabelNotPlaced);
    EXPECT_EQ(Assemble(" nop\n align later\nlater nop\n").code, Ombrel::kAsmLabelNotPlaced);
    // Outside an instruction "*" is the statement's own address.
    r = Assemble("*=$1000\n nop\n .word *\nv = *\n lda #<v\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xEA, 0x01, 0x10, 0xA9, 0x03}));
}

TEST(AsmBlocks, IncbinAndAlignBytesAreCodeOfTheirBlock) {
    // An origin after an alignment opens a new block instead of moving the old one.
    const tAsmResult r = Assemble("*=$1000\n align 4\n nop\n*=$1010\n rts\n");
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes[0], 0xEA);
    EXPECT_EQ(r.bytes[0x10], 0x60);
}

TEST(AsmBadInput, HostileSourcesEndInAnError) {
    std::string deep = " lda ";
    for (int i = 0; i < 5000; ++i)
        deep += "(";
    std::string chain = " lda #1";
    for (int i = 0; i < 5000; ++i)
        chain += "+1";
    std::string hashes = " lda ";
    for (int i = 0; i < 5000; ++i)
        hashes += "<";
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {deep + "\n", Ombrel::kAsmTooDeep},
        {chain + "\n", Ombrel::kAsmTooDeep},
        {hashes + "1\n", Ombrel::kAsmTooDeep},
        {" .byte \"open\n", Ombrel::kAsmNotFound},
        {" lda #99999999999999999999\n", Ombrel::kAsmParameterMismatch},
        {" align $7FFFFFFF\n", Ombrel::kAsmBufferTooSmall},
        {std::string("\x01\xFF\x80 5\n", 6), Ombrel::kAsmMissingOperator},
        // Cut and mismatched sources: each stops at the error its first fault is.
        {" lda (1,x\n", Ombrel::kAsmSyntax},
        {")\n", Ombrel::kAsmSyntax},
        {" lda #\n", Ombrel::kAsmMissingExpression},
        {" .byte 1+\n", Ombrel::kAsmMissingExpression},
        {" lda #1 2\n", Ombrel::kAsmMissingOperator},
        {" lda undefined\n", Ombrel::kAsmNotFound},
        {" sta #1\n", Ombrel::kAsmNoAddressMode},
        {" bne *+200\n", Ombrel::kAsmBranchRange},
        {"a: nop\na: nop\n", Ombrel::kAsmLabelDefined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.substr(0, 20));
        EXPECT_EQ(Assemble(c.first).code, c.second);
    }
    std::mt19937 random(12345);
    for (int i = 0; i < 300; ++i) {
        std::string junk = "\n";
        const int n = static_cast<int>(random() % 200);
        for (int k = 0; k < n; ++k)
            junk += static_cast<char>(random() % 128);
        // Whatever the bytes, the result is one of the assembler's codes, and an error
        // comes with its report.
        const tAsmResult r = Assemble(junk, 65536);
        ASSERT_GE(r.code, Ombrel::kAsmOk);
        ASSERT_LT(r.code, Ombrel::kAsmCodeCount);
        if (r.code != Ombrel::kAsmOk) {
            EXPECT_NE(r.message.find("error"), std::string::npos) << r.code;
        }
    }
}

TEST(AsmProgram, AssembledIntoMemoryRunsOnTheProcessor) {
    auto mem = std::make_unique<CPU::test::TFlatMemory>();
    uint32_t size = 65536;
    uint16_t start = 0;
    Ombrel::TExpPosition at;
    TString error;
    const char* source = R"(*=$0800
count = 5
start   ldx #0
        lda #0
        clc
@sum    adc table,x
        inx
        cpx #count
        bne @sum
        sta $10
        ldy #0
@copy   lda msg,y
        beq @done
        sta $0400,y
        iny
        bne @copy
@done   lda $10
        jsr double
        sta $11
        lda #<msg
        sta $12
        lda #>msg
        sta $13
        ldy #1
        lda ($12),y
        sta $14
finish  jmp finish
double  asl
        rts
table   .byte 1, 2, 3, 4, 5
msg     .text "HI!"
        .byte 0
)";
    const int32_t code =
        Ombrel::AssembleFile(Wide(source), mem->ram, &size, &start, &at, &error, false);
    ASSERT_EQ(code, Ombrel::kAsmOk) << error.Utf8Text();
    ASSERT_EQ(start, 0x0800);
    CPU::CProcessor5610 cpu(mem.get());
    cpu.ResetRegisters();
    cpu.SetPc(start);
    // The program ends in a loop on itself; a few thousand steps reach it.
    for (int i = 0; i < 3000; ++i) {
        cpu.Step();
        cpu.TakeStepCycles();
    }
    const uint16_t pc = cpu.Registers().pc;
    EXPECT_EQ(mem->ram[pc], 0x4C);
    EXPECT_EQ(mem->ram[pc + 1] | (mem->ram[pc + 2] << 8), pc);
    EXPECT_EQ(mem->ram[0x10], 15);
    EXPECT_EQ(mem->ram[0x11], 30);
    EXPECT_EQ(mem->ram[0x0400], 'H');
    EXPECT_EQ(mem->ram[0x0401], 'I');
    EXPECT_EQ(mem->ram[0x0402], '!');
    EXPECT_EQ(mem->ram[0x14], 'I');
}

// ---------------------------------------------------------------------------------------
// Differential test against 64tass: one generated program in both syntaxes.

struct tTwoSources {
    std::ostringstream ours;
    std::ostringstream theirs;
    void Line(const std::string& a, const std::string& b) {
        ours << a << "\n";
        theirs << b << "\n";
    }
    void Same(const std::string& s) { Line(s, s); }
};

std::string Hex(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "$%0*X", digits, v);
    return text;
}

void Generate(tTwoSources& out, const std::string& dir, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    out.Same("zpv = $20");
    out.Same("screen = $0400");
    out.Same("count = 12");
    const int labels = 40;
    int defined = 0;
    int local = 0;
    const unsigned origins[] = {0x1000, 0x1800, 0x2400};
    for (int block = 0; block < 3; ++block) {
        out.Line("*=" + Hex(origins[block], 4), "* = " + Hex(origins[block], 4));
        for (int line = 0; line < 110; ++line) {
            std::string label;
            if (defined < labels && pick(4) == 0) label = "lab" + std::to_string(defined++);
            const std::string target = "lab" + std::to_string(pick(labels));
            std::string a, b;
            switch (pick(22)) {
            case 0: a = "lda #" + Hex(pick(256), 2); break;
            case 1: a = "ldx #" + std::to_string(pick(256)); break;
            case 2: a = "sta " + Hex(0x0400 + pick(0x300), 4); break;
            case 3: a = "lda " + Hex(pick(256), 2) + ",x"; break;
            case 4: a = "sta " + Hex(0xD000 + pick(0x100), 4) + ",y"; break;
            case 5: a = "lda (" + Hex(pick(256), 2) + "),y"; break;
            case 6: a = "eor (" + Hex(pick(256), 2) + ",x)"; break;
            case 7: a = "jsr " + target; break;
            case 8: a = "jmp " + target; break;
            case 9: a = "lda #<" + target; break;
            case 10: a = "ldy #>" + target; break;
            case 11: a = "lda " + target + "+2"; break;
            case 12: a = "sta " + target + ",x"; break;
            case 13: {
                const char* implied[] = {"inx", "dey", "clc", "sec", "pha", "pla", "asl",
                                         "rol", "tax", "tya", "php", "plp", "nop", "sei"};
                a = implied[pick(14)];
                break;
            }
            case 14: a = ".byte 1, " + Hex(pick(256), 2) + ", %1010"; break;
            case 15: a = ".word " + target + ", " + Hex(pick(65536), 4); break;
            case 16: a = ".text \"HELLO\""; break;
            case 17: a = "sta zpv"; break;
            case 18: a = "ldx #count"; break;
            case 19: a = "lda screen+" + std::to_string(pick(40)); break;
            case 20: {
                // A backward loop through a local label.
                const std::string name = "loop" + std::to_string(local++);
                out.Line(label.empty() ? "@l" : label + "\n@l",
                         label.empty() ? name : label + "\n" + name);
                out.Same("  dex");
                out.Same("  sta " + Hex(0x0400 + pick(0x100), 4) + ",x");
                out.Line("  bne @l", "  bne " + name);
                continue;
            }
            default: a = "cmp #" + Hex(pick(256), 2); break;
            }
            b = a;
            out.Line(label + "  " + a, label + "  " + b);
        }
        while (block == 2 && defined < labels)
            out.Same("lab" + std::to_string(defined++) + "  rts");
        if (block == 0) {
            out.Line("  align 256", "  .align 256");
            out.Line("  incbin \"data.bin\"", "  .binary \"data.bin\"");
        }
        if (block == 1) out.Line("  .lib \"part.asm\"", "  .include \"part.asm\"");
    }
    std::ofstream(dir + "/data.bin", std::ios::binary) << std::string("\x10\x20\x30\x00\xFF", 5);
    std::ofstream(dir + "/part.asm") << "  lda #$42\n  sta $d020\n  .byte 7, 8\n";
}

TEST(AsmDifferential, ProgramsMatchTheOutputOf64tass) {
    if (std::system("64tass --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "64tass is not installed (tools/setup.sh installs it)";
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const fs::path dir = folder.Path();
    for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        tTwoSources src;
        Generate(src, dir.string(), seed);
        std::ofstream(dir / "ours.asm") << src.ours.str();
        std::ofstream(dir / "theirs.asm") << src.theirs.str();
        const std::string command =
            "cd '" + dir.string() + "' && 64tass --quiet --no-warn -o theirs.prg theirs.asm";
        ASSERT_EQ(std::system(command.c_str()), 0) << src.theirs.str();
        std::ifstream in(dir / "theirs.prg", std::ios::binary);
        const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());

        const fs::path prg = dir / "ours.prg";
        testing::internal::CaptureStdout();
        const int rc =
            Ombrel::AssembleToConsole(Wide((dir / "ours.asm").string()), Wide(prg.string()));
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0) << printed;
        std::ifstream mine(prg, std::ios::binary);
        const std::vector<uint8_t> got((std::istreambuf_iterator<char>(mine)),
                                       std::istreambuf_iterator<char>());
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

} // namespace
