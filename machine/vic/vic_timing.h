#pragma once

// The PAL 6569's raster timing as named facts: the cycles of a line at which the chip
// acts, the lines of the display window, the sprite fetch slots and the beam position of
// a cycle. Cycle numbers are those of a line of 63 (C. Bauer, "The MOS 6567/6569 video
// controller (VIC-II) and its application in the Commodore 64", 1996, section 3.6.3). A
// Clock call that covers cycles s..e acts in a window a..b when e >= a and s <= b, and at
// a single cycle k when e >= k and s <= k.

#include <cstdint>

namespace CPU {

constexpr int32_t kVicLines = 312;
constexpr uint32_t kVicCyclesPerLine = 63;

// ---- cycles of a line ----
// A bad line's character fetches (c-accesses) take the bus for cycles 11-53.
constexpr uint32_t kVicFetchFirst = 11;
constexpr uint32_t kVicFetchLast = 53;
constexpr uint32_t kVicFetchCycles = kVicFetchLast - kVicFetchFirst + 1; // 43
// A bad line sets the row counter RC to 0.
constexpr uint32_t kVicRcReset = 13;
// A line that becomes a bad line up to this cycle keeps the display state at RC 7.
constexpr uint32_t kVicBadLateLast = 57;
// RC is tested for 7: the row ends, and the display goes idle unless it is a bad line.
constexpr uint32_t kVicRcCheck = 57;
// The work of the line start: fetched flags, geometry, row fetch, drawing the line.
constexpr uint32_t kVicLineStart = 36;
// Sprite DMA switches on for a sprite whose Y matches the line.
constexpr uint32_t kVicSpriteDmaFirst = 54;
constexpr uint32_t kVicSpriteDmaLast = 55;
// The last cycle of a line, at which the vertical border is compared on the lines
// where it flips (besides the pass over the left edge).
constexpr uint32_t kVicBorderCompare = 62;

// The two groups of sprite fetch slots: two cycles a sprite, sprite `first` from cycle
// reference + 1. Sprites 3-7 at cycles 1, 3, ... 9 of the line; sprites 0-2 at 59, 61
// and 63 of the line before (reference 58). A call that starts by lastStart still
// reaches a slot of the early group.
struct tVicSpriteSlots {
    uint32_t first; // sprite number
    uint32_t count;
    int32_t reference;
};
constexpr tVicSpriteSlots kVicSpritesAtLineStart{3, 5, 0};
constexpr tVicSpriteSlots kVicSpritesAtLineEnd{0, 3, 58};
constexpr uint32_t kVicSpritesAtLineStartLastCall = 12;
constexpr uint32_t kVicSpritesAtLineEndFirstCall = 55;
// The cycle from which a sprite's fetch is due.
constexpr uint32_t VicSpriteSlot(const tVicSpriteSlots& slots, uint32_t sprite) {
    return static_cast<uint32_t>(slots.reference) + 2 * (sprite - slots.first) + 1;
}

// The beam's frame pixel (sprite X coordinate) at a cycle of the line: cycle 12 is at
// pixel 0, eight pixels a cycle.
constexpr uint32_t kVicBeamCycleOffset = 51;
constexpr int32_t VicBeamX(uint32_t cycle) {
    return static_cast<int32_t>((cycle + kVicBeamCycleOffset) % kVicCyclesPerLine) * 8;
}

// ---- lines ----
// Bad lines can happen on the display window's lines 48-247; DEN is looked at on line 48.
constexpr int32_t kVicFirstBadLine = 48;
constexpr int32_t kVicLastBadLine = 247;

// ---- the display window ----
// In frame pixels (sprite X) and raster lines, by CSEL ($D016 bit 3) and RSEL ($D011
// bit 3). The border's flip-flops open on `left`/`top` and close after `right` and on
// `closes` (so the last display line is closes - 1). Scroll offsets: the first cell's
// pixel is left + XSCROLL + xShift, its line top + YSCROLL + yShift.
struct tVicColumns {
    int32_t left, right, count, xShift;
};
struct tVicRows {
    int32_t top, closes, count, yShift;
};
constexpr tVicColumns kVicColumns[2] = {
    {31, 334, 38, -7}, // CSEL 0: 38 columns
    {24, 343, 40, 0},  // CSEL 1: 40 columns
};
constexpr tVicRows kVicRows[2] = {
    {55, 247, 24, -7}, // RSEL 0: 24 rows
    {51, 251, 25, -3}, // RSEL 1: 25 rows
};
// The last line on which the vertical border is compared.
constexpr int32_t kVicLastBorderLine = kVicRows[1].closes;

// The text grid of the video matrix: 40 x 25 cells of a 10-bit video counter.
constexpr uint32_t kVicTextColumns = 40;
constexpr uint32_t kVicTextRows = 25;
constexpr uint32_t kVicVideoCounterMask = 0x3FF;

// ---- sprites ----
constexpr uint32_t kVicSpriteLines = 21;
constexpr uint32_t kVicSpriteWidth = 24;
constexpr uint32_t kVicSpriteBlockBytes = 64;
constexpr uint16_t kVicSpritePointers = 0x3F8; // behind the 1000 bytes of the matrix

} // namespace CPU
