#pragma once

// The 6502/6510 instruction set as data: one CPU::TInstruction record per opcode (all 256
// of the NMOS chip, documented and undocumented) plus the trap record, each carrying the
// handler that carries the instruction out. The processor decodes through the index by
// opcode; the assembler and the monitor's disassembler look records up by mnemonic and
// addressing mode. The undocumented mnemonics are Ombrel's names ("ASO", "LSE", "DCM",
// "INS", "OAL", "SAX", "XAS", ...), part of the assembler's vocabulary.

#include <cstdint>

namespace CPU {

class CProcessor;
struct TInstruction;
struct tContext;

// Addressing modes; the numbers are shared with the monitor and the assembler.
struct TAddressing {
    enum : uint32_t {
        Imp = 0,     // implied
        Abs = 1,     // absolute
        Abx = 2,     // absolute,X
        Aby = 3,     // absolute,Y
        Acc = 4,     // accumulator
        Imm = 5,     // immediate
        Ind = 6,     // (absolute), JMP only
        AbxInd = 7,  // (absolute,X): no 6502 record uses it
        AbsIndY = 8, // (absolute),Y: no record uses it
        ZpInd = 9,   // (zero page): no record uses it
        Izx = 10,    // (zero page,X)
        Izy = 11,    // (zero page),Y
        Rel = 12,    // relative
        Zp = 13,     // zero page
        Zpx = 14,    // zero page,X
        Zpy = 15,    // zero page,Y
        Count = 16,
    };
};

// How an instruction uses its operand address. Indexed modes take it from the handler:
// Read does the dummy read of the uncorrected address only when the index crossed a
// page (and flags the extra cycle), Modify and Write always do it, None never does.
struct TAccess {
    enum : uint8_t { None = 0, Read = 1, Modify = 2, Write = 3 };
};

// Returns 0, or the non-zero result of a memory access, which ends the step with it.
using THandler = uint32_t (*)(CProcessor& cpu, const TInstruction& record, tContext& context);

struct TInstruction {
    uint32_t index;       // position in the record table, 0-256
    const char* mnemonic; // three upper-case letters; "CMDEX" for the trap record
    uint32_t mode;        // TAddressing
    uint32_t opcode;      // 0-255; 256 for the trap record
    uint8_t length;       // bytes including the opcode
    uint8_t cycles;       // base cycles, charged when the instruction is decoded
    uint8_t access;       // TAccess
    const char* flags;    // status flags the instruction touches (informational)
    THandler handler;
};

// A trap: host code that runs in place of the instruction at an address. The function
// finds the program counter one past the trap address; it sets the program counter itself
// and may add cycles to the context's extra cycles.
using TTrapFunction = void (*)(void* object, CProcessor& cpu, const TInstruction& record,
                               tContext& context);

struct tTrap {
    void* object = nullptr;
    TTrapFunction function = nullptr;

    // Binds a member void T::M(CProcessor&, const TInstruction&, tContext&).
    template <auto Method, typename T> static tTrap Of(T* object) {
        return {static_cast<void*>(object), &Trampoline<Method, T>};
    }
    bool operator==(const tTrap&) const = default;

private:
    template <auto Method, typename T>
    static void Trampoline(void* object, CProcessor& cpu, const TInstruction& record,
                           tContext& context) {
        (static_cast<T*>(object)->*Method)(cpu, record, context);
    }
};

// The decoding context of the instruction being executed, as its handler sees it.
struct tContext {
    const TInstruction* record = nullptr;
    uint16_t address = 0;  // where the instruction's opcode lies
    uint8_t operands[2]{}; // operand bytes, low byte first
    uint8_t count = 0;     // operand bytes used (length - 1)
    uint32_t lines[2]{};   // IRQ and NMI line words when the execution began
    uint32_t extra = 0;    // extra cycles; the handler adds into it
    tTrap trap;            // set for the trap record only

    uint16_t Word() const { return static_cast<uint16_t>(operands[0] | (operands[1] << 8)); }
};

// The record table: 257 records grouped by mnemonic, and the index by opcode (entry 256
// is the trap record). The data is constant and shared: building a table only points it
// at that data.
class TInstructionTable {
public:
    static constexpr uint32_t kCount = 257;
    static constexpr uint32_t kTrapIndex = 256;

    // A stand-alone table, built (for the assembler and the monitor).
    TInstructionTable() { Build(); }

    void Build();

    uint32_t Count() const { return count_; }
    // Record by its position in the table (0-256), or null outside.
    const TInstruction* Record(uint32_t index) const {
        return index < count_ ? &records_[index] : nullptr;
    }
    // Record of an opcode; 256 gives the trap record, anything above null.
    const TInstruction* ByOpcode(uint32_t opcode) const {
        return opcode < count_ ? index_[opcode] : nullptr;
    }
    const TInstruction* const* Index() const { return index_; }

    // The first record in table order whose mnemonic equals the text without regard to
    // the case of letters and whose mode equals mode (-1: any mode); null when none does.
    const TInstruction* Find(const char* mnemonic, int mode) const;

private:
    const TInstruction* records_ = nullptr;
    const TInstruction* const* index_ = nullptr;
    uint32_t count_ = 0;
};

} // namespace CPU
