#include "machine/cpu/processor.h"
#include "machine/state/state_io.h"

// The processor's section of a snapshot: little-endian, in this order.
//
//   u16 section version (3)   only in streams of version 5 and later
//   u16 program counter, u8 stack pointer, u8 A, u8 X, u8 Y, u8 P
//   u32 reserved (bit 0: nothing was decoded ahead), u8 state bits,
//   u32 IRQ line word, u32 NMI line word
//   u32 step cycles not yet taken   streams of version 2 and later
//   u16 stall                       sections of version 2 and later

namespace CPU {
namespace {

constexpr uint16_t kSectionVersion = 3;
// Set in the reserved word when the section was saved between an instruction that left
// decoding to the next step (2 or more extra cycles, an interrupt entry) and that step.
// Loading then leaves the decoding to the next step too, so that it charges the base
// cycles as the saved machine would have. Sections that never set it (all older ones)
// load as before: decoded ahead, nothing charged.
constexpr uint32_t kNothingAhead = 1;
// More than any step leaves to be taken: an interrupt entry, the next instruction's base
// cycles and a trap's extra cycles stay far below it. A stored count beyond it would
// clock the chips by billions of cycles at once.
constexpr uint32_t kMaxStepCycles = 255;
// The bits a line word can hold: enable, pending, latched and the six sources.
constexpr uint32_t kLineBits =
    CProcessor::kLineEnable | CProcessor::kLinePending | CProcessor::kLineLatched | kAllSourceBits;

// Before section version 3 a line word was a plain on/off value.
uint32_t ConvertOldLineWord(uint32_t word) {
    return (word & ~0x0Cu) != 0 ? 1 : 0;
}

struct tSection {
    CProcessor::tState state;
    uint32_t stepCycles = 0; // not yet taken by the caller
};

// The section's fields, in stream order.
template <class TIo> void Fields(TIo& io, tSection& f) {
    tRegisters& r = f.state.regs;
    io.U16(r.pc);
    io.U8(r.sp);
    io.U8(r.a);
    io.U8(r.x);
    io.U8(r.y);
    io.U8(r.p);
    io.U32(f.state.reserved);
    io.U8(f.state.bits);
    io.U32(f.state.lines[CProcessor::kLineIrq]);
    io.U32(f.state.lines[CProcessor::kLineNmi]);
    if (io.StreamHas(2)) io.U32(f.stepCycles);
    if (io.BlockHas(2)) io.I16(f.state.stall);
    io.Check(f.stepCycles <= kMaxStepCycles);
}

} // namespace

void CProcessor::SaveState(ISStream* stream) const {
    TStateWriter io(*stream, kSectionVersion);
    tSection f{state_, stepCycles_};
    if (ahead_ == nullptr) f.state.reserved |= kNothingAhead;
    Fields(io, f);
}

bool CProcessor::LoadState(ISStream* stream) {
    TStateReader io(*stream);
    tSection f;
    Fields(io, f);
    if (!io.Ok()) {
        stream->MarkFailed();
        return false;
    }

    for (uint32_t& word : f.state.lines) {
        if (!io.BlockHas(3)) word = ConvertOldLineWord(word);
        word &= kLineBits;
    }
    // The NMI line cannot be masked: an old section's "off" must not disable it for good.
    f.state.lines[kLineNmi] |= kLineEnable;
    f.state.regs.p |= kFlag5;
    const bool nothingAhead = (f.state.reserved & kNothingAhead) != 0;
    f.state.reserved &= ~kNothingAhead;

    state_ = f.state;
    stepCycles_ = f.stepCycles;
    sliceCycles_ = 0;
    idle_ = 0;
    ctx_ = tContext{};
    pageCross_ = 0;
    // Its base cycles were charged before the state was saved.
    ahead_ = nothingAhead ? nullptr : Decode(true);
    return true;
}

} // namespace CPU
