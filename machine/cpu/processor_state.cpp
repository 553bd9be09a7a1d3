#include "machine/cpu/processor.h"
#include "machine/state/stream.h"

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
// The bits a line word can hold: enable, pending, latched and the six sources.
constexpr uint32_t kLineBits = 0x1FF;

// Before section version 3 a line word was a plain on/off value.
uint32_t ConvertOldLineWord(uint32_t word) {
    return (word & ~0x0Cu) != 0 ? 1 : 0;
}

} // namespace

void CProcessor::SaveState(ISStream* stream) const {
    TBlockWriter block(*stream, kSectionVersion);
    stream->WriteU16(regs_.pc);
    stream->WriteU8(regs_.sp);
    stream->WriteU8(regs_.a);
    stream->WriteU8(regs_.x);
    stream->WriteU8(regs_.y);
    stream->WriteU8(regs_.p);
    stream->WriteU32(reserved_ | (ahead_ == nullptr ? kNothingAhead : 0));
    stream->WriteU8(state_);
    stream->WriteU32(lines_[kLineIrq]);
    stream->WriteU32(lines_[kLineNmi]);
    stream->WriteU32(stepCycles_);
    stream->WriteU16(static_cast<uint16_t>(stall_));
}

bool CProcessor::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    tRegisters regs;
    uint32_t reserved = 0, lines[2] = {0, 0}, stepCycles = 0;
    uint8_t state = 0;
    uint16_t stall = 0;
    stream->ReadU16(&regs.pc);
    stream->ReadU8(&regs.sp);
    stream->ReadU8(&regs.a);
    stream->ReadU8(&regs.x);
    stream->ReadU8(&regs.y);
    stream->ReadU8(&regs.p);
    stream->ReadU32(&reserved);
    stream->ReadU8(&state);
    stream->ReadU32(&lines[kLineIrq]);
    stream->ReadU32(&lines[kLineNmi]);
    if (stream->GetVersion() >= 2) stream->ReadU32(&stepCycles);
    if (block.Version() >= 2) stream->ReadU16(&stall);
    if (stream->Failed()) return false;

    for (uint32_t& word : lines) {
        if (block.Version() < 3) word = ConvertOldLineWord(word);
        word &= kLineBits;
    }
    // The NMI line cannot be masked: an old section's "off" must not disable it for good.
    lines[kLineNmi] |= kLineEnable;

    regs_ = regs;
    regs_.p |= kFlag5;
    reserved_ = reserved & ~kNothingAhead;
    state_ = state;
    lines_[kLineIrq] = lines[kLineIrq];
    lines_[kLineNmi] = lines[kLineNmi];
    stepCycles_ = stepCycles;
    stall_ = static_cast<int16_t>(stall);

    sliceCycles_ = 0;
    idle_ = 0;
    oneShot_.remaining = 0;
    ctx_ = tContext{};
    pageCross_ = 0;
    // Its base cycles were charged before the state was saved.
    ahead_ = (reserved & kNothingAhead) != 0 ? nullptr : Decode(true);
    return true;
}

} // namespace CPU
