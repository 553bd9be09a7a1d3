#include "machine/state/stream.h"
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

void CVic::SaveState(ISStream* stream) const {
    TBlockWriter block(*stream, kSectionVersion);
    stream->WriteU32(static_cast<uint32_t>(irq_.compare));
    stream->WriteU32(irq_.mask);
    stream->WriteU32(irq_.latch);
    stream->WriteU8(collisions_.spriteBackground);
    stream->WriteU8(collisions_.spriteSprite);
    stream->WriteU8(collisions_.pendingBackground);
    stream->WriteU8(collisions_.pendingSprite);
    stream->WriteU32(static_cast<uint32_t>(beam_.line));
    stream->WriteU32(beam_.cycle);
    stream->WriteU32(LineStateWord());
    stream->WriteU8(line_.started);
    stream->WriteU32(sprites_.word);
}

bool CVic::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    uint32_t compare = 0, mask = 0, latch = 0, line = 0, cycle = 0, lineWord = 0, spriteWord = 0;
    uint8_t background = 0, sprite = 0, pendingBackground = 0, pendingSprite = 0, started = 0;
    stream->ReadU32(&compare);
    stream->ReadU32(&mask);
    stream->ReadU32(&latch);
    stream->ReadU8(&background);
    stream->ReadU8(&sprite);
    stream->ReadU8(&pendingBackground);
    stream->ReadU8(&pendingSprite);
    stream->ReadU32(&line);
    stream->ReadU32(&cycle);
    stream->ReadU32(&lineWord);
    if (stream->GetVersion() >= 2) stream->ReadU8(&started);
    if (block.Version() >= 2) stream->ReadU32(&spriteWord);

    const uint32_t rc = lineWord & 0xFF;
    const uint32_t row = lineWord >> 8 & 0xFF;
    const uint32_t flags = lineWord >> 16;
    // Every value is checked against what the chip can hold before anything changes:
    // an index from a stream is never used to address the row buffers or memory.
    const bool fits = !stream->Failed() && block.Version() <= kSectionVersion && compare <= 0x1FF &&
                      mask <= 0x0F && (latch & ~0x8Fu) == 0 && pendingBackground <= 1 &&
                      pendingSprite <= 1 && line < static_cast<uint32_t>(kLines) &&
                      cycle < kCyclesPerLine && rc <= 7 && row <= 25 &&
                      (flags & ~uint32_t(kLineFlagsKnown)) == 0 && started <= 1 &&
                      (spriteWord & ~0x00FF00FFu) == 0;
    if (!fits) {
        stream->MarkFailed();
        return false;
    }

    irq_.compare = static_cast<int32_t>(compare);
    irq_.mask = mask;
    irq_.latch = latch;
    collisions_.spriteBackground = background;
    collisions_.spriteSprite = sprite;
    collisions_.pendingBackground = pendingBackground;
    collisions_.pendingSprite = pendingSprite;
    beam_.line = static_cast<int32_t>(line);
    beam_.cycle = cycle;
    beam_.frames = 0;
    nextEvent_ = 0;
    line_.rc = static_cast<uint8_t>(rc);
    line_.row = static_cast<uint8_t>(row);
    line_.flags = static_cast<uint16_t>(flags);
    line_.started = started;
    sprites_ = tSprites();
    sprites_.word = spriteWord;
    for (uint32_t c = 0; c < 40; ++c)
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
