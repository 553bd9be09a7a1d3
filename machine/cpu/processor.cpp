#include "machine/cpu/processor.h"

#include <algorithm>

#include "machine/cpu/operations.h"
#include "machine/interfaces/plugin.h"

namespace CPU {
namespace {

bool IsActive(uint32_t word) {
    return (word & CProcessor::kLineEnable) != 0 && (word & CProcessor::kLineSources) != 0;
}

} // namespace

const tDirectPages CProcessor::kNoDirectPages{};

CProcessor::CProcessor(IMemory* memory, const TInstruction* const* opcodes) : memory_(memory) {
    for (uint32_t opcode = 0; opcode < TInstructionTable::kCount; ++opcode) {
        records_[opcode] = *opcodes[opcode];
        baseCycles_[opcode] = records_[opcode].cycles;
    }
}

void CProcessor::FetchDirectPages() {
    const tDirectPages* pages = memory_ != nullptr ? memory_->DirectPages() : nullptr;
    direct_ = pages != nullptr ? pages : &kNoDirectPages;
}

CProcessor5610::CProcessor5610(IMemory* memory) : CProcessor(memory, BuiltIndex()) {}

const TInstruction* const* CProcessor5610::BuiltIndex() {
    return TInstructionTable().Index();
}

void CProcessor::ResetRegisters() {
    FetchDirectPages();
    // Both lines enabled without a source, S.O. high, no hold-off, halt or stall; P has
    // only bit 5 (the ROM's reset routine sets I).
    state_ = tState{};
    state_.regs.p = kFlag5;
    stepCycles_ = 0;
    sliceCycles_ = 0;
    pageCross_ = 0;
    ahead_ = nullptr;
    aheadTrap_ = {};
}

void CProcessor::Reset() {
    FetchDirectPages();
    uint8_t lo = 0, hi = 0;
    ReadByte(kResetVector, lo);
    ReadByte(kResetVector + 1, hi);
    state_.regs.pc = static_cast<uint16_t>(lo | (hi << 8));
    pageCross_ = 0;
    Redecode();
}

void CProcessor::SetPc(uint16_t pc) {
    state_.regs.pc = pc;
    Redecode();
}

void CProcessor::SetStatus(uint8_t p) {
    state_.regs.p = static_cast<uint8_t>(p | kFlag5);
    UpdateIrqEnable();
}

// The instruction decoded ahead had its base cycles charged as the next one to run; after
// a jump from outside the one at the new address runs in its place, at no new cost.
void CProcessor::Redecode() {
    if (ahead_ != nullptr) ahead_ = Decode(true);
}

// A step while the halted or the stall-pending bit is set.
TStepResult CProcessor::StallStep() {
    if ((state_.bits & kStateHalted) != 0) return TStepResult::Halted;
    // One piece of 2 to 6 cycles; more stall needs another request.
    int32_t n = std::clamp<int32_t>(state_.stall, 2, 6);
    Charge(static_cast<uint32_t>(n));
    state_.stall = static_cast<int16_t>(state_.stall - n);
    state_.bits &= static_cast<uint8_t>(~kStateStallPending);
    return TStepResult::NothingDecoded;
}

const TInstruction* CProcessor::Decode(bool checkTraps) {
    uint16_t pc = state_.regs.pc;
    if (checkTraps && MayTrap(pc)) [[unlikely]] {
        int index = FindTrap(pc);
        if (index >= 0) {
            const tTrapEntry& entry = traps_[index];
            bool fires = !entry.checkKernal;
            if (!fires) {
                tAddress at;
                at.address = pc;
                fires = memory_->IsKernalAt(&at, true);
            }
            if (fires) {
                aheadTrap_ = entry.trap;
                return &records_[TInstructionTable::kTrapIndex];
            }
        }
    }
    uint8_t opcode = 0;
    ReadByte(pc, opcode);
    return &records_[opcode];
}

void CProcessor::ChangeLine(uint32_t line, uint32_t bits, bool on, int32_t delay) {
    if (line >= 2) {
        if (line == kLineSoftware && on) Enter(kLineSoftware);
        return;
    }
    uint32_t& word = state_.lines[line];
    bool wasActive = IsActive(word);
    if (on) {
        word |= bits;
    } else {
        word &= ~bits;
        // IRQ is level-sensitive: a request whose sources all went away before it was
        // served is gone. NMI is edge-triggered on the 6502: an edge once seen is taken
        // even when the line goes high again before the next instruction boundary.
        if (line == kLineIrq && (word & kLineSources) == 0 && (word & kLineLatched) == 0)
            word &= ~kLinePending;
    }

    if (on && !wasActive && IsActive(word)) {
        // An edge: the request is pending; the delay decides when it may be served.
        word |= kLinePending;
        const uint8_t held = line == kLineIrq ? kStateIrqHeld : kStateNmiHeld;
        switch (HoldOffFor(delay)) {
        case THoldOff::EndOfStep: word |= kLineLatched; break;
        case THoldOff::UnlessExtraCycle:
            state_.bits =
                static_cast<uint8_t>((state_.bits & ~kStateRelease) | kStateReleaseOne | held);
            break;
        case THoldOff::OneInstruction: state_.bits |= held; break;
        }
        return;
    }
    if (!wasActive && (word & kLineSources) != 0)
        Notify(line, 1);
    else if (wasActive && (word & kLineSources) == 0)
        Notify(line, 0);
}

CProcessor::TEntry CProcessor::Enter(uint32_t line) {
    if (line < 2) {
        uint32_t& word = state_.lines[line];
        uint8_t held = line == kLineIrq ? kStateIrqHeld : kStateNmiHeld;
        if ((state_.bits & held) != 0) {
            if ((word & kLinePending) != 0) word |= kLineLatched;
            return TEntry::NotTaken;
        }
        if ((word & kLinePending) == 0) return TEntry::NotTaken;
        word &= ~(kLinePending | kLineLatched);
        if (line == kLineIrq && (state_.regs.p & kFlagI) != 0) {
            // Dropped: it comes back as a new edge when I clears while a source is present.
            Notify(kLineIrq, 0);
            return TEntry::Masked;
        }
    }

    ahead_ = nullptr;
    if (line != kLineSoftware) Charge(kEntryCycles);
    PushPc(0);
    if (line == kLineSoftware)
        state_.regs.p |= kFlagB;
    else
        state_.regs.p &= static_cast<uint8_t>(~kFlagB);
    Push(static_cast<uint8_t>(state_.regs.p | kFlag5));
    state_.regs.p |= kFlagI | kFlag5;
    state_.lines[kLineIrq] &= ~kLineEnable;

    const uint16_t vector = line == kLineNmi ? kNmiVector : kIrqVector;
    uint8_t lo = 0, hi = 0;
    ReadByte(vector, lo);
    ReadByte(static_cast<uint16_t>(vector + 1), hi);
    state_.regs.pc = static_cast<uint16_t>(lo | (hi << 8));
    pageCross_ = 0;
    Notify(line, 1);
    // The handler's first instruction always runs before any further interrupt.
    state_.bits = static_cast<uint8_t>((state_.bits & ~kStateRelease) | kStateHeld);
    return TEntry::Taken;
}

void CProcessor::Notify(uint32_t line, uint32_t state) {
    if (listener_ != nullptr) listener_->InterruptChanged(this, line, state);
}

void CProcessor::SetSoLine(bool level) {
    if ((state_.bits & kStateSo) != 0 && !level) state_.regs.p |= kFlagV;
    state_.bits =
        static_cast<uint8_t>(level ? (state_.bits | kStateSo) : (state_.bits & ~kStateSo));
}

void CProcessor::SetFlag(uint32_t bit, bool on, bool notify) {
    if (bit >= 8) return;
    uint8_t mask = static_cast<uint8_t>(1u << bit);
    state_.regs.p =
        static_cast<uint8_t>((on ? (state_.regs.p | mask) : (state_.regs.p & ~mask)) | kFlag5);
    if (notify && mask == kFlagI) UpdateIrqEnable();
}

uint32_t CProcessor::PushPc(int32_t offset) {
    uint16_t value = static_cast<uint16_t>(state_.regs.pc + offset);
    if (uint32_t r = Push(static_cast<uint8_t>(value >> 8))) return r;
    return Push(static_cast<uint8_t>(value));
}

uint32_t CProcessor::PullPc(int32_t offset) {
    uint8_t lo = 0, hi = 0;
    if (uint32_t r = Pull(lo)) return r;
    if (uint32_t r = Pull(hi)) return r;
    state_.regs.pc = static_cast<uint16_t>((lo | (hi << 8)) + offset);
    return 0;
}

void CProcessor::StealCycles(int32_t count, int32_t first, int32_t second) {
    int32_t stall = state_.stall;
    if ((state_.bits & (kStateStallPending | kStateStallRequested)) != 0) {
        stall += count - first;
        if (second < 0) stall -= second;
    } else {
        // The write cycles the instruction decoded ahead can still perform: the bus is
        // not taken from a processor that writes.
        int32_t writes = 0;
        if (ahead_ == nullptr || ahead_->opcode == 0x00)
            writes = 3;
        else if (ahead_->access == TAccess::Modify)
            writes = 2;
        else if (ahead_->access == TAccess::Write)
            writes = 1;
        stall += count;
        if (first <= writes) stall -= first;
        if (second > 0 && second <= writes) stall -= second;
    }
    state_.stall = static_cast<int16_t>(std::clamp<int32_t>(stall, INT16_MIN, INT16_MAX));
    state_.bits |= kStateStallRequested;
    if (second >= 0 || state_.stall > 0) state_.bits |= kStateStallPending;
}

uint32_t CProcessor::ReadOperand(uint32_t mode, const uint8_t* operands, uint8_t* value,
                                 uint8_t access) {
    if (value == nullptr) return 0;
    static const uint8_t kNone[2] = {0, 0};
    if (operands == nullptr) operands = kNone;
    using A = TAddressing;
    using O = TOperations;
    uint8_t& v = *value;
    switch (mode) {
    case A::Imp: return 0;
    case A::Abs: return O::LoadAny<A::Abs>(*this, operands, v, access);
    case A::Abx: return O::LoadAny<A::Abx>(*this, operands, v, access);
    case A::Aby: return O::LoadAny<A::Aby>(*this, operands, v, access);
    case A::Acc: return O::LoadAny<A::Acc>(*this, operands, v, access);
    case A::Imm: return O::LoadAny<A::Imm>(*this, operands, v, access);
    case A::Ind: return O::LoadAny<A::Ind>(*this, operands, v, access);
    case A::AbxInd: return O::LoadAny<A::AbxInd>(*this, operands, v, access);
    case A::AbsIndY: return O::LoadAny<A::AbsIndY>(*this, operands, v, access);
    case A::ZpInd: return O::LoadAny<A::ZpInd>(*this, operands, v, access);
    case A::Izx: return O::LoadAny<A::Izx>(*this, operands, v, access);
    case A::Izy: return O::LoadAny<A::Izy>(*this, operands, v, access);
    case A::Rel: return O::LoadAny<A::Rel>(*this, operands, v, access);
    case A::Zp: return O::LoadAny<A::Zp>(*this, operands, v, access);
    case A::Zpx: return O::LoadAny<A::Zpx>(*this, operands, v, access);
    case A::Zpy: return O::LoadAny<A::Zpy>(*this, operands, v, access);
    default: return 0;
    }
}

uint32_t CProcessor::WriteOperand(uint32_t mode, const uint8_t* operands, uint8_t value,
                                  uint8_t access) {
    static const uint8_t kNone[2] = {0, 0};
    if (operands == nullptr) operands = kNone;
    using A = TAddressing;
    using O = TOperations;
    switch (mode) {
    case A::Abs: return O::StoreAny<A::Abs>(*this, operands, value, access);
    case A::Abx: return O::StoreAny<A::Abx>(*this, operands, value, access);
    case A::Aby: return O::StoreAny<A::Aby>(*this, operands, value, access);
    case A::Acc: return O::StoreAny<A::Acc>(*this, operands, value, access);
    case A::Ind: return O::StoreAny<A::Ind>(*this, operands, value, access);
    case A::AbxInd: return O::StoreAny<A::AbxInd>(*this, operands, value, access);
    case A::AbsIndY: return O::StoreAny<A::AbsIndY>(*this, operands, value, access);
    case A::ZpInd: return O::StoreAny<A::ZpInd>(*this, operands, value, access);
    case A::Izx: return O::StoreAny<A::Izx>(*this, operands, value, access);
    case A::Izy: return O::StoreAny<A::Izy>(*this, operands, value, access);
    case A::Rel: return O::StoreAny<A::Rel>(*this, operands, value, access);
    case A::Zp: return O::StoreAny<A::Zp>(*this, operands, value, access);
    case A::Zpx: return O::StoreAny<A::Zpx>(*this, operands, value, access);
    case A::Zpy: return O::StoreAny<A::Zpy>(*this, operands, value, access);
    default: return 0; // implied and immediate have nothing to write to
    }
}

} // namespace CPU
