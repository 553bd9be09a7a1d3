// The instruction table against independent references: a Debian 6502 assembler (64tass)
// for opcode and length, and the NMOS 6502 timing chart for the base cycles.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "machine/cpu/disassembler.h"
#include "machine/cpu/instruction.h"
#include "tests/util/temp_folder.h"

namespace CPU {
namespace {

namespace fs = std::filesystem;

const TInstructionTable& Table() {
    static const TInstructionTable table;
    return table;
}

// Ombrel's names for the undocumented opcodes, in 64tass's NMOS vocabulary ("--m6502").
// Their SAX is our AXS, and their SBX our SAX.
std::string AssemblerName(const std::string& ours) {
    static const std::map<std::string, std::string> names = {
        {"ASO", "slo"}, {"LSE", "sre"}, {"DCM", "dcp"}, {"INS", "isb"}, {"AXS", "sax"},
        {"SAX", "sbx"}, {"OAL", "lxa"}, {"XAA", "ane"}, {"ALR", "asr"}, {"AXA", "sha"},
        {"TAS", "shs"}, {"SAY", "shy"}, {"XAS", "shx"}, {"LAS", "lds"}};
    auto it = names.find(ours);
    std::string name = it != names.end() ? it->second : ours;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The operand as the monitor writes it, for operand bytes $34 $12 at $1000 (a branch
// then goes to $1036).
std::string OperandText(const TInstruction& record) {
    const uint8_t operands[2] = {0x34, 0x12};
    char text[24];
    FormatOperand(record, 0x1000, operands, text, sizeof text);
    return text;
}

bool HaveAssembler() {
    return std::system("64tass --version >/dev/null 2>&1") == 0;
}

// Assembles one line at $1000; the bytes, or empty when the assembler refused it.
std::vector<uint8_t> Assemble(const fs::path& dir, const std::string& line) {
    fs::path source = dir / "line.s", binary = dir / "line.bin";
    fs::remove(binary);
    std::ofstream(source) << "\t* = $1000\n\t" << line << "\n";
    std::string command = "64tass --m6502 --quiet --no-warn -b -o '" + binary.string() + "' '" +
                          source.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(binary, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(InstructionTable, AgreesWithAssemblerOnOpcodeAndLength) {
    if (!HaveAssembler()) GTEST_SKIP() << "64tass is not installed (tools/setup.sh installs it)";
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const fs::path dir = folder.Path();

    // Every (mnemonic, mode) pair once, with the set of our opcodes for it. Each is written
    // as the monitor lists it: the assembler reads the monitor's operand texts.
    std::map<std::pair<std::string, uint32_t>, std::set<uint32_t>> pairs;
    for (uint32_t i = 0; i < 256; ++i) {
        const TInstruction* r = Table().ByOpcode(i);
        pairs[{r->mnemonic, r->mode}].insert(r->opcode);
    }
    for (const auto& [pair, opcodes] : pairs) {
        const auto& [mnemonic, mode] = pair;
        std::string line =
            AssemblerName(mnemonic) + OperandText(*Table().ByOpcode(*opcodes.begin()));
        // BRK carries a signature byte here; the assembler's BRK is the bare opcode.
        if (mnemonic == "BRK") line = "brk";
        std::vector<uint8_t> bytes = Assemble(dir, line);
        ASSERT_FALSE(bytes.empty()) << "64tass refused: " << line;
        const TInstruction* first = Table().ByOpcode(*opcodes.begin());
        EXPECT_TRUE(opcodes.count(bytes[0])) << line << " assembles to opcode " << int(bytes[0]);
        if (mnemonic == "BRK")
            EXPECT_EQ(bytes.size() + 1, first->length) << line;
        else
            EXPECT_EQ(bytes.size(), first->length) << line;
        // Where only one opcode has the pair, Find must give it back.
        if (opcodes.size() == 1) {
            const TInstruction* found = Table().Find(mnemonic.c_str(), static_cast<int>(mode));
            ASSERT_NE(found, nullptr) << line;
            EXPECT_EQ(found->opcode, bytes[0]) << line;
        }
    }
}

// Base cycles of the NMOS 6502 (documented and undocumented opcodes), from the chip's
// timing chart, without page-crossing and branch extras. The lock-up opcodes have no
// count there (0 below); Ombrel gives them 1.
// clang-format off
constexpr uint8_t kNmosCycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};
// clang-format on

TEST(InstructionTable, BaseCyclesFollowTheNmosTimingChart) {
    for (uint32_t op = 0; op < 256; ++op) {
        const TInstruction* r = Table().ByOpcode(op);
        uint32_t expected = kNmosCycles[op] == 0 ? 1 : kNmosCycles[op];
        EXPECT_EQ(r->cycles, expected) << r->mnemonic << " $" << std::hex << op;
        if (kNmosCycles[op] == 0) {
            EXPECT_STREQ(r->mnemonic, "JAM");
            EXPECT_EQ(r->length, 1);
        }
    }
}

TEST(InstructionTable, IndexCoversEveryOpcodeAndTheTrapRecord) {
    ASSERT_EQ(Table().Count(), 257u);
    for (uint32_t op = 0; op < 257; ++op) {
        const TInstruction* r = Table().ByOpcode(op);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->opcode, op);
        EXPECT_EQ(Table().Record(r->index), r);
        ASSERT_NE(r->handler, nullptr);
    }
    const TInstruction* trap = Table().ByOpcode(256);
    EXPECT_STREQ(trap->mnemonic, "CMDEX");
    EXPECT_EQ(trap->index, 256u);
    EXPECT_EQ(trap->length, 1);
    EXPECT_EQ(trap->cycles, 0);
    EXPECT_EQ(trap->access, TAccess::None);
    EXPECT_EQ(Table().ByOpcode(257), nullptr);
}

// The record order as the instruction set's description gives it, word for word: the
// assembler's and the monitor's record indexes depend on it.
constexpr const char* kDocumentedOrder =
    "ADC, ANC, AND, ALR, ARR, ASL, ASO, AXA, AXS, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, "
    "BVS, CLC, CLD, CLI, CLV, CMP, CPX, CPY, DCM, DEC, DEX, DEY, EOR, INC, INS, INX, INY, JAM, "
    "LDA, LAS, LAX, LDX, LDY, LSE, LSR, NOP, OAL, ORA, PHA, PHP, PLA, PLP, RLA, ROL, ROR, RRA, "
    "JMP, JSR, RTS, RTI, SAX, SAY, SBC, SEC, SED, SEI, STA, STX, STY, TAS, TAX, TAY, TSX, TXA, "
    "TXS, TYA, XAA, XAS, CMDEX";

TEST(InstructionTable, RecordsAreGroupedByMnemonicInTheDocumentedOrder) {
    std::vector<std::string> order;
    std::stringstream words(kDocumentedOrder);
    for (std::string w; std::getline(words, w, ',');)
        order.push_back(w.substr(w.find_first_not_of(' ')));
    ASSERT_EQ(order.size(), 77u);
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < Table().Count(); ++i) {
        std::string m = Table().Record(i)->mnemonic;
        if (groups.empty() || groups.back() != m) groups.push_back(m);
    }
    EXPECT_EQ(groups, order) << "a mnemonic out of order, or in two groups";
}

TEST(InstructionTable, FindGivesTheFirstRecordOfAMnemonicAndMode) {
    struct tCase {
        const char* mnemonic;
        int mode;
        int opcode; // -1: none
    } cases[] = {
        {"NOP", TAddressing::Imp, 0xEA},
        {"ANC", TAddressing::Imm, 0x2B},
        {"SBC", TAddressing::Imm, 0xE9},
        {"NOP", TAddressing::Imm, 0x80},
        {"NOP", TAddressing::Zp, 0x04},
        {"NOP", TAddressing::Zpx, 0x14},
        {"NOP", TAddressing::Abx, 0x1C},
        {"JAM", TAddressing::Imp, 0x02},
        {"BRK", TAddressing::Imp, -1},
        {"BRK", TAddressing::Imm, 0x00},
        {"lda", TAddressing::Izy, 0xB1},
        {"Sax", TAddressing::Imm, 0xCB},
        {"AXS", TAddressing::Zpy, 0x97},
        {"LDA", TAddressing::Zpy, -1},
        {"LD", -1, -1},
        {"LDAX", -1, -1},
        {"cmdex", -1, 256},
        {"XYZ", -1, -1},
    };
    for (const tCase& c : cases) {
        const TInstruction* r = Table().Find(c.mnemonic, c.mode);
        if (c.opcode < 0) {
            EXPECT_EQ(r, nullptr) << c.mnemonic << " mode " << c.mode;
        } else {
            ASSERT_NE(r, nullptr) << c.mnemonic << " mode " << c.mode;
            EXPECT_EQ(r->opcode, static_cast<uint32_t>(c.opcode)) << c.mnemonic;
        }
    }
    // Any mode: the first record of the group.
    const TInstruction* anc = Table().Find("anc", -1);
    ASSERT_NE(anc, nullptr);
    EXPECT_EQ(anc->opcode, 0x2Bu);
    EXPECT_EQ(Table().Find(nullptr, -1), nullptr);
}

TEST(InstructionTable, AccessKindsAndFlagTexts) {
    struct tCase {
        uint32_t opcode;
        uint8_t access;
        const char* flags;
    } cases[] = {
        {0xAD, TAccess::Read, "NZ"},       {0x8D, TAccess::Write, ""},
        {0xEE, TAccess::Modify, "NZ"},     {0x0A, TAccess::None, "CNZ"},
        {0x9F, TAccess::Write, ""},        {0x9B, TAccess::Write, "NZ"},
        {0xDB, TAccess::Modify, "NZC"},    {0x20, TAccess::None, ""},
        {0x00, TAccess::None, ""},         {0xD0, TAccess::None, "Z"},
        {0x28, TAccess::None, "NZVCDEIB"}, {0x69, TAccess::Read, "CNVZ"},
        {0xEB, TAccess::Read, "CNVZ"},     {0x1C, TAccess::Read, ""},
    };
    for (const tCase& c : cases) {
        const TInstruction* r = Table().ByOpcode(c.opcode);
        EXPECT_EQ(r->access, c.access) << std::hex << c.opcode;
        EXPECT_STREQ(r->flags, c.flags) << std::hex << c.opcode;
    }
}

} // namespace
} // namespace CPU
