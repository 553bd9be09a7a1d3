#pragma once

// The printer's character set: 163 glyphs of 6 x 7 dots in the style of the MPS-801's
// print head, and which glyph a PETSCII code prints in the standard set (capitals and
// graphics) and in the business set (small letters and capitals).
//
// A glyph is 6 dot columns, each a byte with bit 0 the top dot and bits 0-6 used, as the
// head's seven needles fire. Letters leave their sixth column empty as the space between
// characters; graphics use all six so that lines join.

#include <array>
#include <cstdint>

namespace CPU {

namespace PrinterFont {

constexpr uint32_t kGlyphs = 163;
constexpr uint32_t kColumns = 6;
constexpr uint32_t kRows = 7;
constexpr int kNone = -1;

using TGlyph = std::array<uint8_t, kColumns>;

// The glyph's dot columns; index below kGlyphs.
const TGlyph& Glyph(uint32_t index);
// The glyph a code prints, or kNone (control codes print nothing).
int GlyphOf(uint8_t code, bool business);

} // namespace PrinterFont

} // namespace CPU
