#include "machine/state/state_io.h"
#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// The chip's snapshot section, little-endian, in the order of the snapshot layout. The
// register bytes and colour RAM travel with the memory map; the frame is not saved.
//
//   u16 section version (2)        only in streams of version 5 and later
//   u32 raster compare             9 bits
//   u32 interrupt mask             bits 0-3
//   u32 interrupt latch            bits 0-3 and 7
//   u8  sprite-background collisions, u8 sprite-sprite collisions
//   u8  sprite-background pending, u8 sprite-sprite pending
//   u32 raster line                0..311
//   u32 cycle                      0..62
//   u32 line state word            RC, row index, line flags
//   u8  line-start flag            streams of version 2 and later
//   u32 sprite word                section version 2 and later

namespace CPU {
namespace {

constexpr uint16_t kSectionVersion = 2;

} // namespace

// The saved part of the chip's state, and the section's fields in stream order with the
// checks that refuse what the chip cannot hold: an index from a stream is never used to
// address the row buffers or memory.
struct CVic::tSaved {
    tIrq irq;
    tCollisions collisions;
    int32_t line = 0;
    uint32_t cycle = 0;
    tLine rasterLine;
    uint32_t spriteWord = 0;
};

template <class TIo> void CVic::Fields(TIo& io, tSaved& f) {
    io.I32(f.irq.compare);
    io.U32(f.irq.mask);
    io.U32(f.irq.latch);
    io.U8(f.collisions.spriteBackground);
    io.U8(f.collisions.spriteSprite);
    io.U8(f.collisions.pendingBackground);
    io.U8(f.collisions.pendingSprite);
    io.I32(f.line);
    io.U32(f.cycle);
    // RC in bits 0-7, the row index in 8-15, the line flags in 16-31.
    uint32_t lineWord =
        f.rasterLine.rc | uint32_t(f.rasterLine.row) << 8 | uint32_t(f.rasterLine.flags) << 16;
    io.U32(lineWord);
    if (io.StreamHas(2)) io.U8(f.rasterLine.started);
    if (io.BlockHas(2)) io.U32(f.spriteWord);

    const uint32_t rc = lineWord & 0xFF, row = lineWord >> 8 & 0xFF, flags = lineWord >> 16;
    io.Check(io.BlockVersion() <= kSectionVersion && f.irq.compare >= 0 &&
             f.irq.compare <= kRasterCompareMask && f.irq.mask <= kVicIrqSources &&
             (f.irq.latch & ~(kVicIrqAny | kVicIrqSources)) == 0 &&
             f.collisions.pendingBackground <= 1 && f.collisions.pendingSprite <= 1 &&
             f.line >= 0 && f.line < kLines && f.cycle < kCyclesPerLine && rc <= 7 &&
             row <= kVicTextRows && (flags & ~uint32_t(kLineFlagsKnown)) == 0 &&
             f.rasterLine.started <= 1 && (f.spriteWord & ~kSpriteWordKnown) == 0);
    f.rasterLine.rc = static_cast<uint8_t>(rc);
    f.rasterLine.row = static_cast<uint8_t>(row);
    f.rasterLine.flags = static_cast<uint16_t>(flags);
}

void CVic::SaveState(ISStream* stream) const {
    TStateWriter out(*stream, kSectionVersion);
    tSaved f{irq_, collisions_, beam_.line, beam_.cycle, line_, sprites_.word};
    Fields(out, f);
}

bool CVic::LoadState(ISStream* stream) {
    TStateReader in(*stream);
    tSaved f;
    Fields(in, f);
    if (!in.Ok()) {
        stream->MarkFailed();
        return false;
    }

    irq_ = f.irq;
    collisions_ = f.collisions;
    beam_.line = f.line;
    beam_.cycle = f.cycle;
    beam_.frames = 0;
    nextEvent_ = 0;
    line_ = f.rasterLine;
    sprites_ = tSprites();
    sprites_.word = f.spriteWord;
    for (uint32_t c = 0; c < kVicTextColumns; ++c)
        rowColours_[c] = rowCodes_[c] = 0;
    lightPen_ = 0;
    UpdateGeometry(false);
    uint8_t* io = Io();
    io[kVicRaster] = static_cast<uint8_t>(beam_.line);
    io[kVicControl1] =
        static_cast<uint8_t>((io[kVicControl1] & 0x7F) | ((beam_.line & 0x100) >> 1));
    return true;
}

} // namespace CPU
