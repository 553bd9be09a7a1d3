#include <array>

#include "base/ascii.h"
#include "machine/cpu/operations.h"

// The instruction table: the NMOS 6502 opcode matrix (documented opcodes as in the MOS
// programming manual, undocumented ones under Ombrel's mnemonics), and the 257 records
// built from it at compile time. The disassembler (disassembler.h) writes each record's
// operand in the text of its addressing mode.

namespace CPU {
namespace {

// Mnemonics in record order: the records are grouped by mnemonic in this order.
// clang-format off
enum Mn : uint8_t {
    ADC, ANC, AND, ALR, ARR, ASL, ASO, AXA, AXS, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC,
    BVS, CLC, CLD, CLI, CLV, CMP, CPX, CPY, DCM, DEC, DEX, DEY, EOR, INC, INS, INX, INY, JAM,
    LDA, LAS, LAX, LDX, LDY, LSE, LSR, NOP, OAL, ORA, PHA, PHP, PLA, PLP, RLA, ROL, ROR, RRA,
    JMP, JSR, RTS, RTI, SAX, SAY, SBC, SEC, SED, SEI, STA, STX, STY, TAS, TAX, TAY, TSX, TXA,
    TXS, TYA, XAA, XAS, CMDEX, kMnemonicCount
};
// clang-format on
static_assert(kMnemonicCount == 77);

constexpr const char* kNames[kMnemonicCount] = {
    "ADC", "ANC", "AND", "ALR", "ARR", "ASL", "ASO", "AXA", "AXS", "BCC", "BCS", "BEQ",  "BIT",
    "BMI", "BNE", "BPL", "BRK", "BVC", "BVS", "CLC", "CLD", "CLI", "CLV", "CMP", "CPX",  "CPY",
    "DCM", "DEC", "DEX", "DEY", "EOR", "INC", "INS", "INX", "INY", "JAM", "LDA", "LAS",  "LAX",
    "LDX", "LDY", "LSE", "LSR", "NOP", "OAL", "ORA", "PHA", "PHP", "PLA", "PLP", "RLA",  "ROL",
    "ROR", "RRA", "JMP", "JSR", "RTS", "RTI", "SAX", "SAY", "SBC", "SEC", "SED", "SEI",  "STA",
    "STX", "STY", "TAS", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA", "XAA", "XAS", "CMDEX"};

struct tCell {
    Mn mnemonic;
    uint32_t mode;
    uint8_t cycles;
    THandler handler;
};

#define G(mn, mode, cycles)                                                                        \
    tCell {                                                                                        \
        mn, TAddressing::mode, cycles, &TOperations::mn<TAddressing::mode>                         \
    }

// Row = high nibble, column = low nibble: mnemonic, addressing mode, base cycles.
// clang-format off
constexpr tCell kGrid[256] = {
    //       x0 / x8           x1 / x9           x2 / xA           x3 / xB           x4 / xC           x5 / xD           x6 / xE           x7 / xF
    /* 0x */ G(BRK, Imm, 7),   G(ORA, Izx, 6),   G(JAM, Imp, 1),   G(ASO, Izx, 8),   G(NOP, Zp, 3),    G(ORA, Zp, 3),    G(ASL, Zp, 5),    G(ASO, Zp, 5),
    /*    */ G(PHP, Imp, 3),   G(ORA, Imm, 2),   G(ASL, Acc, 2),   G(ANC, Imm, 2),   G(NOP, Abs, 4),   G(ORA, Abs, 4),   G(ASL, Abs, 6),   G(ASO, Abs, 6),
    /* 1x */ G(BPL, Rel, 2),   G(ORA, Izy, 5),   G(JAM, Imp, 1),   G(ASO, Izy, 8),   G(NOP, Zpx, 4),   G(ORA, Zpx, 4),   G(ASL, Zpx, 6),   G(ASO, Zpx, 6),
    /*    */ G(CLC, Imp, 2),   G(ORA, Aby, 4),   G(NOP, Imp, 2),   G(ASO, Aby, 7),   G(NOP, Abx, 4),   G(ORA, Abx, 4),   G(ASL, Abx, 7),   G(ASO, Abx, 7),
    /* 2x */ G(JSR, Abs, 6),   G(AND, Izx, 6),   G(JAM, Imp, 1),   G(RLA, Izx, 8),   G(BIT, Zp, 3),    G(AND, Zp, 3),    G(ROL, Zp, 5),    G(RLA, Zp, 5),
    /*    */ G(PLP, Imp, 4),   G(AND, Imm, 2),   G(ROL, Acc, 2),   G(ANC, Imm, 2),   G(BIT, Abs, 4),   G(AND, Abs, 4),   G(ROL, Abs, 6),   G(RLA, Abs, 6),
    /* 3x */ G(BMI, Rel, 2),   G(AND, Izy, 5),   G(JAM, Imp, 1),   G(RLA, Izy, 8),   G(NOP, Zpx, 4),   G(AND, Zpx, 4),   G(ROL, Zpx, 6),   G(RLA, Zpx, 6),
    /*    */ G(SEC, Imp, 2),   G(AND, Aby, 4),   G(NOP, Imp, 2),   G(RLA, Aby, 7),   G(NOP, Abx, 4),   G(AND, Abx, 4),   G(ROL, Abx, 7),   G(RLA, Abx, 7),
    /* 4x */ G(RTI, Imp, 6),   G(EOR, Izx, 6),   G(JAM, Imp, 1),   G(LSE, Izx, 8),   G(NOP, Zp, 3),    G(EOR, Zp, 3),    G(LSR, Zp, 5),    G(LSE, Zp, 5),
    /*    */ G(PHA, Imp, 3),   G(EOR, Imm, 2),   G(LSR, Acc, 2),   G(ALR, Imm, 2),   G(JMP, Abs, 3),   G(EOR, Abs, 4),   G(LSR, Abs, 6),   G(LSE, Abs, 6),
    /* 5x */ G(BVC, Rel, 2),   G(EOR, Izy, 5),   G(JAM, Imp, 1),   G(LSE, Izy, 8),   G(NOP, Zpx, 4),   G(EOR, Zpx, 4),   G(LSR, Zpx, 6),   G(LSE, Zpx, 6),
    /*    */ G(CLI, Imp, 2),   G(EOR, Aby, 4),   G(NOP, Imp, 2),   G(LSE, Aby, 7),   G(NOP, Abx, 4),   G(EOR, Abx, 4),   G(LSR, Abx, 7),   G(LSE, Abx, 7),
    /* 6x */ G(RTS, Imp, 6),   G(ADC, Izx, 6),   G(JAM, Imp, 1),   G(RRA, Izx, 8),   G(NOP, Zp, 3),    G(ADC, Zp, 3),    G(ROR, Zp, 5),    G(RRA, Zp, 5),
    /*    */ G(PLA, Imp, 4),   G(ADC, Imm, 2),   G(ROR, Acc, 2),   G(ARR, Imm, 2),   G(JMP, Ind, 5),   G(ADC, Abs, 4),   G(ROR, Abs, 6),   G(RRA, Abs, 6),
    /* 7x */ G(BVS, Rel, 2),   G(ADC, Izy, 5),   G(JAM, Imp, 1),   G(RRA, Izy, 8),   G(NOP, Zpx, 4),   G(ADC, Zpx, 4),   G(ROR, Zpx, 6),   G(RRA, Zpx, 6),
    /*    */ G(SEI, Imp, 2),   G(ADC, Aby, 4),   G(NOP, Imp, 2),   G(RRA, Aby, 7),   G(NOP, Abx, 4),   G(ADC, Abx, 4),   G(ROR, Abx, 7),   G(RRA, Abx, 7),
    /* 8x */ G(NOP, Imm, 2),   G(STA, Izx, 6),   G(NOP, Imm, 2),   G(AXS, Izx, 6),   G(STY, Zp, 3),    G(STA, Zp, 3),    G(STX, Zp, 3),    G(AXS, Zp, 3),
    /*    */ G(DEY, Imp, 2),   G(NOP, Imm, 2),   G(TXA, Imp, 2),   G(XAA, Imm, 2),   G(STY, Abs, 4),   G(STA, Abs, 4),   G(STX, Abs, 4),   G(AXS, Abs, 4),
    /* 9x */ G(BCC, Rel, 2),   G(STA, Izy, 6),   G(JAM, Imp, 1),   G(AXA, Izy, 6),   G(STY, Zpx, 4),   G(STA, Zpx, 4),   G(STX, Zpy, 4),   G(AXS, Zpy, 4),
    /*    */ G(TYA, Imp, 2),   G(STA, Aby, 5),   G(TXS, Imp, 2),   G(TAS, Aby, 5),   G(SAY, Abx, 5),   G(STA, Abx, 5),   G(XAS, Aby, 5),   G(AXA, Aby, 5),
    /* Ax */ G(LDY, Imm, 2),   G(LDA, Izx, 6),   G(LDX, Imm, 2),   G(LAX, Izx, 6),   G(LDY, Zp, 3),    G(LDA, Zp, 3),    G(LDX, Zp, 3),    G(LAX, Zp, 3),
    /*    */ G(TAY, Imp, 2),   G(LDA, Imm, 2),   G(TAX, Imp, 2),   G(OAL, Imm, 2),   G(LDY, Abs, 4),   G(LDA, Abs, 4),   G(LDX, Abs, 4),   G(LAX, Abs, 4),
    /* Bx */ G(BCS, Rel, 2),   G(LDA, Izy, 5),   G(JAM, Imp, 1),   G(LAX, Izy, 5),   G(LDY, Zpx, 4),   G(LDA, Zpx, 4),   G(LDX, Zpy, 4),   G(LAX, Zpy, 4),
    /*    */ G(CLV, Imp, 2),   G(LDA, Aby, 4),   G(TSX, Imp, 2),   G(LAS, Aby, 4),   G(LDY, Abx, 4),   G(LDA, Abx, 4),   G(LDX, Aby, 4),   G(LAX, Aby, 4),
    /* Cx */ G(CPY, Imm, 2),   G(CMP, Izx, 6),   G(NOP, Imm, 2),   G(DCM, Izx, 8),   G(CPY, Zp, 3),    G(CMP, Zp, 3),    G(DEC, Zp, 5),    G(DCM, Zp, 5),
    /*    */ G(INY, Imp, 2),   G(CMP, Imm, 2),   G(DEX, Imp, 2),   G(SAX, Imm, 2),   G(CPY, Abs, 4),   G(CMP, Abs, 4),   G(DEC, Abs, 6),   G(DCM, Abs, 6),
    /* Dx */ G(BNE, Rel, 2),   G(CMP, Izy, 5),   G(JAM, Imp, 1),   G(DCM, Izy, 8),   G(NOP, Zpx, 4),   G(CMP, Zpx, 4),   G(DEC, Zpx, 6),   G(DCM, Zpx, 6),
    /*    */ G(CLD, Imp, 2),   G(CMP, Aby, 4),   G(NOP, Imp, 2),   G(DCM, Aby, 7),   G(NOP, Abx, 4),   G(CMP, Abx, 4),   G(DEC, Abx, 7),   G(DCM, Abx, 7),
    /* Ex */ G(CPX, Imm, 2),   G(SBC, Izx, 6),   G(NOP, Imm, 2),   G(INS, Izx, 8),   G(CPX, Zp, 3),    G(SBC, Zp, 3),    G(INC, Zp, 5),    G(INS, Zp, 5),
    /*    */ G(INX, Imp, 2),   G(SBC, Imm, 2),   G(NOP, Imp, 2),   G(SBC, Imm, 2),   G(CPX, Abs, 4),   G(SBC, Abs, 4),   G(INC, Abs, 6),   G(INS, Abs, 6),
    /* Fx */ G(BEQ, Rel, 2),   G(SBC, Izy, 5),   G(JAM, Imp, 1),   G(INS, Izy, 8),   G(NOP, Zpx, 4),   G(SBC, Zpx, 4),   G(INC, Zpx, 6),   G(INS, Zpx, 6),
    /*    */ G(SED, Imp, 2),   G(SBC, Aby, 4),   G(NOP, Imp, 2),   G(INS, Aby, 7),   G(NOP, Abx, 4),   G(SBC, Abx, 4),   G(INC, Abx, 7),   G(INS, Abx, 7),
};
// clang-format on
#undef G

constexpr tCell kTrapCell{CMDEX, TAddressing::Imp, 0, &TOperations::CMDEX<TAddressing::Imp>};

constexpr uint8_t LengthOf(uint32_t mode) {
    switch (mode) {
    case TAddressing::Imp:
    case TAddressing::Acc: return 1;
    case TAddressing::Abs:
    case TAddressing::Abx:
    case TAddressing::Aby:
    case TAddressing::Ind:
    case TAddressing::AbxInd:
    case TAddressing::AbsIndY: return 3;
    default: return 2;
    }
}

constexpr bool IsStore(Mn m) {
    return m == STA || m == STX || m == STY || m == AXS || m == AXA || m == TAS || m == SAY ||
           m == XAS;
}

constexpr bool IsReadModifyWrite(Mn m) {
    return m == ASL || m == LSR || m == ROL || m == ROR || m == INC || m == DEC || m == ASO ||
           m == RLA || m == LSE || m == RRA || m == DCM || m == INS;
}

constexpr uint8_t AccessOf(Mn m, uint32_t mode) {
    if (mode == TAddressing::Imp || mode == TAddressing::Acc || mode == TAddressing::Rel)
        return TAccess::None;
    if (m == JMP || m == JSR || m == BRK || m == CMDEX) return TAccess::None;
    if (IsStore(m)) return TAccess::Write;
    if (IsReadModifyWrite(m)) return TAccess::Modify;
    return TAccess::Read;
}

// clang-format off
constexpr const char* FlagsOf(Mn m) {
    switch (m) {
    case ADC: case SBC: return "CNVZ";
    case ASL: case ASO: return "CNZ";
    case ANC: case ALR: case ARR: case CMP: case CPX: case CPY: case DCM: case INS: case LSE:
    case LSR: case RLA: case ROL: case ROR: case RRA: case SAX: return "NZC";
    case BIT: return "NVZ";
    case PLP: case RTI: return "NZVCDEIB";
    case BCC: case BCS: case CLC: case SEC: return "C";
    case BEQ: case BNE: return "Z";
    case BMI: case BPL: return "N";
    case BVC: case BVS: case CLV: return "V";
    case CLD: case SED: return "D";
    case CLI: case SEI: return "I";
    case AXA: case AXS: case BRK: case JAM: case NOP: case PHA: case PHP: case JMP: case JSR:
    case RTS: case STA: case STX: case STY: case TXS: case CMDEX: return "";
    default: return "NZ";
    }
}
// clang-format on

// Where a mnemonic has several opcodes with the same mode, the one the assembler emits
// comes first in its group: ANC $2B before $0B, NOP $EA before the other implied NOPs.
// Every other group runs in opcode order.
constexpr bool IsPreferred(uint32_t opcode) {
    return opcode == 0x2B || opcode == 0xEA;
}

constexpr TInstruction MakeRecord(uint32_t index, uint32_t opcode, const tCell& cell) {
    return TInstruction{index,
                        kNames[cell.mnemonic],
                        cell.mode,
                        opcode,
                        LengthOf(cell.mode),
                        cell.cycles,
                        AccessOf(cell.mnemonic, cell.mode),
                        FlagsOf(cell.mnemonic),
                        cell.handler};
}

constexpr std::array<TInstruction, TInstructionTable::kCount> MakeRecords() {
    std::array<TInstruction, TInstructionTable::kCount> out{};
    uint32_t n = 0;
    for (int m = 0; m < kMnemonicCount; ++m) {
        if (m == CMDEX) {
            out[n] = MakeRecord(n, 256, kTrapCell);
            ++n;
            continue;
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t op = 0; op < 256; ++op) {
                if (kGrid[op].mnemonic != m || IsPreferred(op) != (pass == 0)) continue;
                out[n] = MakeRecord(n, op, kGrid[op]);
                ++n;
            }
        }
    }
    return out;
}

constexpr std::array<TInstruction, TInstructionTable::kCount> kRecords = MakeRecords();

constexpr std::array<const TInstruction*, TInstructionTable::kCount> MakeIndex() {
    std::array<const TInstruction*, TInstructionTable::kCount> index{};
    for (const TInstruction& record : kRecords)
        index[record.opcode] = &record;
    return index;
}

constexpr std::array<const TInstruction*, TInstructionTable::kCount> kIndex = MakeIndex();

constexpr bool EveryOpcodeOnce() {
    for (uint32_t i = 0; i < TInstructionTable::kCount; ++i) {
        if (kRecords[i].index != i || kIndex[i] == nullptr || kIndex[i]->opcode != i) return false;
    }
    return kRecords[TInstructionTable::kTrapIndex].opcode == 256;
}
static_assert(EveryOpcodeOnce(), "the grid must yield each opcode exactly once");

} // namespace

void TInstructionTable::Build() {
    records_ = kRecords.data();
    index_ = kIndex.data();
    count_ = kCount;
}

const TInstruction* TInstructionTable::Find(const char* mnemonic, int mode) const {
    if (mnemonic == nullptr) return nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
        const TInstruction& record = records_[i];
        if ((mode == -1 || record.mode == static_cast<uint32_t>(mode)) &&
            AsciiEqualsNoCase(record.mnemonic, mnemonic))
            return &record;
    }
    return nullptr;
}

} // namespace CPU
