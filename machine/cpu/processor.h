#pragma once

// CPU::CProcessor: the NMOS 6502/6510 core of the Commodore 64 and of the 1541 drive.
//
// The board steps it one instruction at a time; every step reports its cost in cycles and
// the board clocks the chips with exactly those. Timing is modelled at the level the chips
// need: an instruction's base cycles are charged when it is decoded, its extra cycles
// (page crossing, taken branch) when it executes. IRQ and NMI are served at instruction
// boundaries after a hold-off the requesting chip chooses, bus stalls requested by the
// video chip become stall steps, and a table of traps runs host code in place of ROM
// routines.
//
//   instruction.h          records, decoding context, the record table
//   interrupt.h            interrupt sources, hold-off, IInterrupt (what chips see)
//   processor.h            this interface
//   processor_step.h       the step's common path (inline)
//   processor.cpp          interrupt lines and entry, bus stalls, stall steps
//   processor_host.cpp     traps, registers by name, the ROM-idle test
//   processor_state.cpp    the snapshot section
//   operations.h           addressing modes and instruction handlers (internal)
//   instruction_table.cpp  the opcode grid and the records built from it

#include <cstdint>

#include "machine/callback.h"
#include "machine/cpu/cycle_timers.h"
#include "machine/cpu/instruction.h"
#include "machine/cpu/interrupt.h"
#include "machine/memory/imemory.h"

namespace CPU {

class IPlugin;
class ISStream;

// What one step did (CProcessor::Step). Any other value is the non-zero result of a memory
// access during the instruction, passed through unchanged; the board treats every value
// above Interrupt as the end of the slice.
enum class TStepResult : uint32_t {
    NothingDecoded = 0, // a stall step, or decoding left to the next step
    Decoded = 1,        // an instruction began: its base cycles are charged
    Interrupt = 2,      // an IRQ or NMI sequence was entered
    Halted = 11,        // the processor is halted; nothing happened
};

struct tRegisters {
    uint16_t pc = 0;
    uint8_t sp = 0xFF; // the stack is page $01
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t p = 0; // status: N V 1 B D I Z C
};

class CProcessor : public IInterrupt {
public:
    // Status register bits.
    static constexpr uint8_t kFlagC = 0x01;
    static constexpr uint8_t kFlagZ = 0x02;
    static constexpr uint8_t kFlagI = 0x04;
    static constexpr uint8_t kFlagD = 0x08;
    static constexpr uint8_t kFlagB = 0x10;
    static constexpr uint8_t kFlag5 = 0x20; // reads as 1; set on every write of P
    static constexpr uint8_t kFlagV = 0x40;
    static constexpr uint8_t kFlagN = 0x80;

    // Lines.
    static constexpr uint32_t kLineIrq = 0;
    static constexpr uint32_t kLineNmi = 1;
    static constexpr uint32_t kLineSoftware = 2; // BRK, or host code that simulates one

    // Line word bits besides the sources (TInterruptSource). A line is active when it is
    // enabled and has a source.
    static constexpr uint32_t kLineEnable = 0x001;  // IRQ: I clear; NMI: always
    static constexpr uint32_t kLinePending = 0x002; // an edge seen and not yet served
    static constexpr uint32_t kLineLatched = 0x004; // pending survives its sources going
    static constexpr uint32_t kLineSources = kAllSourceBits;

    // State bits (tState::bits), one byte as the snapshot stores them.
    static constexpr uint8_t kStateSo = 0x01;      // level of the S.O. input, 1 = high
    static constexpr uint8_t kStateIrqHeld = 0x02; // IRQ held off for the current step
    static constexpr uint8_t kStateNmiHeld = 0x04; // NMI held off for the current step
    static constexpr uint8_t kStateHalted = 0x08;
    static constexpr uint8_t kStateRelease = 0x30; // hold-off release count (0 or 1)
    static constexpr uint8_t kStateReleaseOne = 0x10;
    static constexpr uint8_t kStateStallPending = 0x40;
    static constexpr uint8_t kStateStallRequested = 0x80; // in the current step

    // What the processor holds between steps that a snapshot keeps, reset in one place
    // (ResetRegisters): registers, the two line words, the state bits (S.O. level,
    // hold-offs and their release, halted, stall requests) and the stall still to charge.
    struct tState {
        tRegisters regs;
        uint32_t lines[2] = {kLineEnable, kLineEnable}; // IRQ, NMI: kLine* and sources
        uint8_t bits = kStateSo;                        // kState*
        int16_t stall = 0;                              // stall cycles still to charge
        uint32_t reserved = 0; // saved and restored; bit 0 is used by the section itself
    };

    // ROM-idle counter: reset to kIdleBasic by an instruction that ends in the BASIC ROM,
    // grows to kIdleKernal while the processor runs at $E000 and above.
    static constexpr uint32_t kIdleKernal = 800000;
    static constexpr uint32_t kIdleBasic = 200000;

    static constexpr uint32_t kMaxTraps = 16;

    struct tTrapEntry {
        uint16_t address = 0;
        tTrap trap;
        bool checkKernal = false; // fire only while the built-in KERNAL is at the address
        uint32_t skip = 0;        // lookups left that pass over the entry
    };

    virtual ~CProcessor() = default;
    CProcessor(const CProcessor&) = delete;
    CProcessor& operator=(const CProcessor&) = delete;

    // IInterrupt.
    void SetIrq(TInterruptSource source, bool on, int32_t delay) override {
        ChangeLine(kLineIrq, SourceBits(source), on, delay);
    }
    void SetNmi(TInterruptSource source, bool on, int32_t delay) override {
        ChangeLine(kLineNmi, SourceBits(source), on, delay);
    }
    void StealCycles(int32_t count, int32_t first, int32_t second) override;
    void Reset() override;
    void Halt() override { state_.bits |= kStateHalted; }

    // Registers and state as after a reset pulse (the ROM's reset routine sets I). Traps,
    // the ROM-idle counter, the listener and the cycle timers stay: a timer's client
    // keeps state of its own (a key held down, a text half typed) that only its event
    // brings to an end. Call Reset() afterwards.
    void ResetRegisters();

    // One instruction, interrupt entry or stall step (processor_step.h).
    TStepResult Step();

    // Line kLineIrq or kLineNmi; kLineSoftware (with on) enters the BRK sequence at once.
    void SetLine(uint32_t line, TInterruptSource source, bool on, int32_t delay) {
        ChangeLine(line, SourceBits(source), on, delay);
    }
    // The S.O. input: a fall from 1 to 0 sets V.
    void SetSoLine(bool level);
    // Sets or clears P bit number `bit`; with notify, a change of I updates the IRQ line.
    void SetFlag(uint32_t bit, bool on, bool notify);
    // Pushes program counter + offset, high byte first (-1 for a JSR, 0 for interrupts).
    uint32_t PushPc(int32_t offset);
    // Pulls low then high byte; program counter = the word + offset (1 for RTS, 0 RTI).
    uint32_t PullPc(int32_t offset);
    // The record at the program counter, or the trap record when a trap fires there.
    const TInstruction* Decode(bool checkTraps);

    // True when the machine has run kIdleKernal cycles in the KERNAL without entering
    // BASIC: it waits at the ready prompt.
    bool IsIdleInRom();

    void ClearTraps();
    // Ignored when kMaxTraps entries exist.
    void AddTrap(uint16_t address, const tTrap& trap, bool checkKernal);
    void RemoveTrap(uint16_t address);
    // The entry of exactly that trap at the address (another owner's there stays).
    void RemoveTrap(uint16_t address, const tTrap& trap);
    // Index of the entry that fires at the address, or -1 (a positive skip count is
    // spent instead). An entry at $0000 catches every address without its own entry.
    int FindTrap(uint16_t address);
    uint32_t TrapCount() const { return trapCount_; }
    tTrapEntry* TrapAt(uint32_t index) { return index < trapCount_ ? &traps_[index] : nullptr; }

    // Registers by name ("cpu_akku", "cpu_x", ...; case of letters ignored). False for a
    // key that is not known (or read-only, for Set) and for a null output.
    bool SetRegister(const char* key, int32_t value);
    bool GetRegister(const char* key, int32_t* value) const;

    // The snapshot section. LoadState leaves the processor untouched and returns false
    // when the stream fails.
    bool LoadState(ISStream* stream);
    void SaveState(ISStream* stream) const;

    // Operand access for host code that emulates instructions (and for tests): implied
    // reads nothing, immediate yields the operand byte, accumulator A; every other mode
    // goes through memory with the current banking. access selects the dummy reads of
    // the indexed modes (TAccess); host code normally wants none.
    uint32_t ReadOperand(uint32_t mode, const uint8_t* operands, uint8_t* value,
                         uint8_t access = TAccess::None);
    uint32_t WriteOperand(uint32_t mode, const uint8_t* operands, uint8_t value,
                          uint8_t access = TAccess::None);

    // Registers. SetPc is a jump from outside: an instruction decoded ahead is dropped
    // and the one at the new address decoded in its place, without charging cycles.
    const tRegisters& Registers() const { return state_.regs; }
    void SetPc(uint16_t pc);
    void SetA(uint8_t a) { state_.regs.a = a; }
    void SetX(uint8_t x) { state_.regs.x = x; }
    void SetY(uint8_t y) { state_.regs.y = y; }
    void SetSp(uint8_t sp) { state_.regs.sp = sp; }
    // P = value with bit 5; the IRQ line follows the I flag.
    void SetStatus(uint8_t p);

    const tState& State() const { return state_; }
    uint32_t Line(uint32_t line) const { return line < 2 ? state_.lines[line] : 0; }
    uint8_t StateBits() const { return state_.bits; }
    int16_t Stall() const { return state_.stall; }
    bool IsHalted() const { return (state_.bits & kStateHalted) != 0; }

    // What the last steps cost: the caller takes the step cycles after every step (Step
    // does nothing while they are not taken); the slice counter runs until the board
    // starts a new slice.
    uint32_t StepCycles() const { return stepCycles_; }
    uint32_t TakeStepCycles() {
        uint32_t cycles = stepCycles_;
        stepCycles_ = 0;
        return cycles;
    }
    uint32_t SliceCycles() const { return sliceCycles_; }
    void StartSlice() { sliceCycles_ = 0; }
    // Adds cycles to both counters (host code that stands in for bus activity).
    void Charge(uint32_t cycles) {
        stepCycles_ += cycles;
        sliceCycles_ += cycles;
    }

    uint32_t IdleCounter() const { return idle_; }
    // The instruction decoded ahead (its base cycles already charged), or null.
    const TInstruction* Ahead() const { return ahead_; }
    // The context of the instruction executed last, or being executed.
    const tContext& Context() const { return ctx_; }
    uint8_t PageCross() const { return pageCross_; }

    IMemory* Memory() const { return memory_; }
    void SetListener(IPlugin* listener) { listener_ = listener; }
    IPlugin* Listener() const { return listener_; }
    // The cycle timers that the executed instructions count down (cycle_timers.h).
    TCycleTimers& Timers() { return timers_; }

protected:
    // opcodes: the record index by opcode, 257 entries (256 is the trap record).
    CProcessor(IMemory* memory, const TInstruction* const* opcodes);

private:
    friend struct TOperations;

    // One byte through memory with the current banking; the result is the memory's. Plain
    // RAM and ROM pages are read and written in place through the memory's direct pages:
    // most accesses then cost two loads instead of a virtual call.
    uint32_t ReadByte(uint16_t address, uint8_t& value) {
        if (const uint8_t* page = direct_->read[address >> 8]; page && address > 1) [[likely]] {
            value = page[address & 0xFF];
            return 0;
        }
        return ReadThrough(address, value);
    }
    uint32_t WriteByte(uint16_t address, uint8_t value) {
        if (uint8_t* page = direct_->write[address >> 8]; page && address > 1) [[likely]] {
            page[address & 0xFF] = value;
            return 0;
        }
        tAddress at;
        at.address = address;
        return static_cast<uint32_t>(memory_->Write(&at, value));
    }
    // A read whose value the processor drops (the dummy cycles of indexed modes and
    // branches): in a plain page it has no effect and is left out; I/O still sees it.
    uint32_t DummyRead(uint16_t address) {
        if (direct_->read[address >> 8] != nullptr && address > 1) [[likely]]
            return 0;
        uint8_t value = 0;
        return ReadThrough(address, value);
    }
    // The memory's own read, for I/O, hooked and banked pages and the port bytes.
    uint32_t ReadThrough(uint16_t address, uint8_t& value) {
        tAddress at;
        at.address = address;
        return static_cast<uint32_t>(memory_->Read(&at, &value));
    }
    uint32_t Push(uint8_t value) {
        uint32_t result = WriteByte(static_cast<uint16_t>(kStackPage | state_.regs.sp), value);
        --state_.regs.sp;
        return result;
    }
    uint32_t Pull(uint8_t& value) {
        ++state_.regs.sp;
        return ReadByte(static_cast<uint16_t>(kStackPage | state_.regs.sp), value);
    }

    static constexpr uint8_t kStateHeld = kStateIrqHeld | kStateNmiHeld;
    static constexpr uint16_t kStackPage = 0x0100;
    static constexpr uint16_t kNmiVector = 0xFFFA;
    static constexpr uint16_t kResetVector = 0xFFFC;
    static constexpr uint16_t kIrqVector = 0xFFFE; // and BRK
    // Cycles of the IRQ and NMI sequences (BRK's record carries its own).
    static constexpr uint32_t kEntryCycles = 7;
    // The delay of the I flag's change of the IRQ enable bit: a request present when I
    // clears may be served at the end of that same step.
    static constexpr int32_t kEnableDelay = 15;

    // What an interrupt entry came to.
    enum class TEntry : uint32_t {
        Taken = 0,
        NotTaken = 9, // held off, or nothing pending
        Masked = 10,  // IRQ dropped because I is set
    };

    // The line operation on line word bits: a source's, or kLineEnable for the I flag.
    void ChangeLine(uint32_t line, uint32_t bits, bool on, int32_t delay);
    TStepResult StallStep();
    // The interrupt sequence of a line.
    TEntry Enter(uint32_t line);
    void Notify(uint32_t line, uint32_t state);
    void UpdateIrqEnable() {
        ChangeLine(kLineIrq, kLineEnable, (state_.regs.p & kFlagI) == 0, kEnableDelay);
    }
    // A jump from outside: the instruction decoded ahead belongs to the old address.
    void Redecode();

    // The memory's direct pages, fetched once the memory is built (the board constructs
    // the processor before its memory map): the first reset does it.
    void FetchDirectPages();
    static const tDirectPages kNoDirectPages;

    IMemory* memory_;
    const tDirectPages* direct_ = &kNoDirectPages;

    tState state_;
    // The two counters lie apart on purpose: side by side the compiler adds to both with
    // one 8-byte load and store, which the caller's 4-byte store of TakeStepCycles then
    // stalls on every step.
    uint32_t stepCycles_ = 0;

    // The instruction decoded ahead and, for the trap record, its trap.
    const TInstruction* ahead_ = nullptr;
    tTrap aheadTrap_;
    tContext ctx_;

    uint32_t sliceCycles_ = 0;
    uint8_t pageCross_ = 0; // set by a read's address computation that crossed a page
    uint32_t idle_ = 0;     // ROM-idle counter
    TCycleTimers timers_;

    tTrapEntry traps_[kMaxTraps];
    uint32_t trapCount_ = 0;
    // One bit per address that holds a trap, so the decode tests a trap in one load; an
    // entry at $0000 catches every address and sets every bit.
    uint8_t trapMap_[0x10000 / 8] = {};
    bool MayTrap(uint16_t address) const {
        return ((trapMap_[address >> 3] >> (address & 7)) & 1) != 0;
    }
    void RebuildTrapMap();

    IPlugin* listener_ = nullptr;

    // The records by opcode (256: the trap record), copied from the table given to the
    // constructor. Held in the processor, the decode finds a record by arithmetic on the
    // opcode: behind an index of pointers it took two more dependent loads on the way
    // from the program counter to the cycles it charges.
    TInstruction records_[TInstructionTable::kCount];
    // Their base cycles, one byte each: the last load of the decode.
    uint8_t baseCycles_[TInstructionTable::kCount];
};

// The 6510 of the machine and the 6502 of the 1541: the core with the instruction table.
class CProcessor5610 : public CProcessor {
public:
    explicit CProcessor5610(IMemory* memory);

    const TInstructionTable& Table() const { return table_; }

private:
    // The base is built before table_: it takes the index from the shared constant data
    // that every table points at.
    static const TInstruction* const* BuiltIndex();

    TInstructionTable table_;
};

} // namespace CPU

#include "machine/cpu/processor_step.h"
