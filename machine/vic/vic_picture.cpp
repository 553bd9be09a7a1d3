#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// Geometry, fetch addresses and the drawing of one raster line: background, the eight
// combinations of ECM, BMM and MCM, sprites, then the border over everything.
//
// Fetches wrap as the chip's address lines do: the video counter is 10 bits wide, so a
// row index of 25 (forced extra bad lines) reads the matrix from its start again, and a
// bitmap byte address is VC x 8 + RC within its 8 KB half. Every fetch therefore stays
// inside its 1, 2 or 8 KB area of the bank.

namespace CPU {
namespace {

// What a fetch sees where the memory has no block: an open bus that reads 0.
const uint8_t gNoData[8192] = {};

// Per pattern byte, most significant bit first: a mask that is all ones for each set bit
// (hires foreground), and the foreground flags of the pixels in hires and in multicolour
// (a pair's high bit). A cell is then eight branch-free selects; with SSE2 the hires
// masks and flags come from compares instead.
struct tCellTables {
    uint32_t hires[256][8];
    uint16_t hiresFlags[256][8];
    uint16_t multiFlags[256][8];
};

constexpr tCellTables MakeCellTables() {
    tCellTables t{};
    for (uint32_t p = 0; p < 256; ++p) {
        for (uint32_t b = 0; b < 8; ++b) {
            const bool set = (p << b & 0x80) != 0;
            t.hires[p][b] = set ? 0xFFFFFFFFu : 0u;
            t.hiresFlags[p][b] = set ? 1 : 0;
            t.multiFlags[p][b] = static_cast<uint16_t>(p >> (7 - (b & 6)) & 1);
        }
    }
    return t;
}

constexpr tCellTables kCells = MakeCellTables();

// Eight hires pixels; a set bit is foreground.
inline void Hires(uint32_t* px, uint16_t* fg, uint8_t pattern, uint32_t one, uint32_t zero,
                  bool flags) {
    const uint32_t diff = one ^ zero;
#if defined(__SSE2__)
    // Each lane keeps its own bit of the pattern and compares it with that bit: all ones
    // for a set bit.
    const __m128i p = _mm_set1_epi32(pattern);
    const __m128i high = _mm_set_epi32(0x10, 0x20, 0x40, 0x80);
    const __m128i low = _mm_set_epi32(0x01, 0x02, 0x04, 0x08);
    const __m128i z = _mm_set1_epi32(static_cast<int32_t>(zero));
    const __m128i d = _mm_set1_epi32(static_cast<int32_t>(diff));
    const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(p, high), high);
    const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(p, low), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_xor_si128(z, _mm_and_si128(d, m0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 4), _mm_xor_si128(z, _mm_and_si128(d, m1)));
    if (flags) {
        const __m128i one16 = _mm_set1_epi16(1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fg),
                         _mm_and_si128(_mm_packs_epi32(m0, m1), one16));
    }
#else
    const uint32_t* mask = kCells.hires[pattern];
    for (int32_t b = 0; b < 8; ++b)
        px[b] = zero ^ (diff & mask[b]);
    if (flags) std::memcpy(fg, kCells.hiresFlags[pattern], sizeof kCells.hiresFlags[0]);
#endif
}

// Four double-wide pixels from bit pairs; the pair's high bit is foreground.
inline void Multi(uint32_t* px, uint16_t* fg, uint8_t pattern, const uint32_t* colours,
                  bool flags) {
    for (int32_t b = 0; b < 4; ++b)
        px[2 * b] = px[2 * b + 1] = colours[pattern >> (6 - 2 * b) & 3];
    if (flags) std::memcpy(fg, kCells.multiFlags[pattern], sizeof kCells.multiFlags[0]);
}

} // namespace

const uint8_t* CVic::FetchPointer(uint16_t address, uint8_t bank, uint32_t need) const {
    if (memory_ == nullptr) return nullptr;
    tAddress a;
    a.address = address;
    a.bank = bank;
    uint32_t count = 0;
    const uint8_t* p = memory_->GetReadPointer(&a, &count);
    return (p != nullptr && count >= need) ? p : nullptr;
}

void CVic::EnsureFrame() {
    if (recordedWidth_ == kWidth && recordedHeight_ == kFrameHeight && frame_) return;
    if (!frame_) frame_ = std::make_unique<uint32_t[]>(kWidth * kFrameHeight);
    recordedWidth_ = kWidth;
    recordedHeight_ = kFrameHeight;
    if (!overlay_) {
        visibleWidth_ = kWidth;
        visibleHeight_ = kFrameHeight;
    }
}

void CVic::UpdateGeometry(bool atLineStart) {
    const uint8_t* io = Io();
    const uint8_t d011 = io[kVicControl1];
    const uint8_t d016 = io[kVicControl2];
    const uint8_t d018 = io[kVicMemoryPointers];
    tGeometry& g = geometry_;

    // The bank comes from CIA 2 port A. The read is an inspection: a plain read of
    // $DD00 also samples the serial bus (and may raise CIA 1's FLAG interrupt), which
    // must not happen once per raster line behind the program's back.
    uint8_t dd00 = io[0xD00];
    bool ultimax = false;
    if (memory_ != nullptr && memory_->IoStore() != nullptr) {
        tAddress a;
        a.address = 0xDD00;
        const bool inspecting = (memory_->AccessFlags() & kAccessInspect) != 0;
        if (!inspecting) memory_->SetWatchMask(kAccessInspect, true);
        dd00 = memory_->ReadIo(&a);
        if (!inspecting) memory_->SetWatchMask(kAccessInspect, false);
        ultimax = memory_->IsUltimax();
    }
    // Every input the fields below are derived from; the same inputs (most lines) give
    // the same geometry, and only the visible-rectangle copies are left to do. Writes by
    // CIA 2 or the processor port are caught because port A and the mode are read
    // afresh each time: only the derivation is skipped.
    const uint32_t key = 0x80000000u | uint32_t(d011 & (kVicEcm | kVicBmm | kVicRsel | 7)) |
                         uint32_t(d016 & (kVicMcm | kVicCsel | 7)) << 8 | uint32_t(d018) << 16 |
                         uint32_t(ultimax ? 4 : dd00 & 3) << 24;
    if (g.valid && g.key == key) {
        TakeVisible(atLineStart);
        EnsureFrame();
        return;
    }
    g.key = key;
    const int32_t xscroll = d016 & 7;
    const int32_t yscroll = d011 & 7;
    const tVicColumns& columns = kVicColumns[(d016 & kVicCsel) ? 1 : 0];
    g.left = columns.left, g.right = columns.right, g.columns = columns.count;
    g.xOffset = xscroll + columns.xShift;
    g.width = g.right - g.left + 1;
    const tVicRows& rows = kVicRows[(d011 & kVicRsel) ? 1 : 0];
    g.top = rows.top, g.bottom = rows.closes - 1, g.rows = rows.count;
    g.yOffset = yscroll + rows.yShift;
    g.height = g.bottom - g.top + 1;
    g.mode =
        ((d011 & kVicEcm) ? 4u : 0u) | ((d011 & kVicBmm) ? 2u : 0u) | ((d016 & kVicMcm) ? 1u : 0u);

    g.ultimax = ultimax;
    g.bank = g.ultimax ? 0 : static_cast<uint16_t>((3 - (dd00 & 3)) * 16384);
    g.matrixBase = static_cast<uint16_t>(g.bank + (d018 >> 4) * 1024);
    g.matrix = g.matrixBase;
    g.matrixBank = kVicModeRam;
    const uint16_t charOffset = static_cast<uint16_t>((d018 >> 1 & 7) * 2048);
    g.characters = static_cast<uint16_t>(g.bank + charOffset);
    g.charactersBank = kVicModeRam;
    g.bitmap = static_cast<uint16_t>(g.bank + (d018 & 8) * 1024);
    if (g.ultimax) {
        tAddress a;
        a.address = g.matrix;
        a.bank = kVicModeRam;
        VicUltimaxFold(&a);
        g.matrix = a.address;
        g.matrixBank = a.bank;
        a.address = charOffset;
        a.bank = kVicModeRam;
        VicUltimaxFold(&a);
        g.characters = a.address;
        g.charactersBank = a.bank;
    } else if ((dd00 & 1) && charOffset >= 0x1000 && charOffset < 0x2000) {
        // Banks 0 and 2 see the character ROM at $1000-$1FFF (the PLA's CHAROM for VIC).
        g.characters = static_cast<uint16_t>(0xD000 + charOffset - 0x1000);
        g.charactersBank = kVicModeCharacterRom;
    }
    g.valid = true;
    TakeVisible(atLineStart);
    EnsureFrame();
}

void CVic::TakeVisible(bool atLineStart) {
    if (!atLineStart) return;
    // The copies that report the visible rectangle follow a change only on the line it
    // names, so a split screen does not make the rectangle jump.
    auto take = [this](int32_t& copy, int32_t value) {
        if (copy == 0 || beam_.line == value) copy = value;
    };
    take(visible_.first, kFirstVisibleLine);
    take(visible_.last, kLastVisibleLine);
    take(visible_.top, geometry_.top);
    take(visible_.bottom, geometry_.bottom);
}

void CVic::FetchRow(const uint8_t* io) {
    const uint8_t* m = FetchPointer(geometry_.matrix, geometry_.matrixBank, 1024);
    if (m == nullptr) m = gNoData;
    const uint32_t base = line_.row * kVicTextColumns;
    for (uint32_t c = 0; c < kVicTextColumns; ++c) {
        const uint32_t vc = (base + c) & kVicVideoCounterMask;
        rowCodes_[c] = m[vc];
        rowColours_[c] = io[0x800 + vc] & 0x0F;
    }
}

void CVic::Fill(uint32_t* pixels, int32_t from, int32_t to, uint32_t colour) {
    if (from < 0) from = 0;
    if (to >= kWidth) to = kWidth - 1;
    if (to >= from) std::fill_n(pixels + from, to - from + 1, colour);
}

void CVic::DrawLine(int32_t line) {
    if (line < kFirstVisibleLine || line > kLastVisibleLine) return;
    EnsureFrame();
    const uint8_t* io = Io();
    const tGeometry& g = geometry_;
    uint32_t* pixels = frame_.get() + (kLastVisibleLine - line) * kWidth;
    // The foreground flags only serve sprite priority and collisions on this line.
    const bool sprites = io[kVicSpriteEnable] != 0 && (sprites_.word & kSpriteDmaBits) != 0 &&
                         (line_.flags & kLineDen) && (line_.flags & kLineOpen);
    // How many flags, from pixel 0, are left from an earlier line.
    int32_t stale = kWidth;
    const uint32_t border = palette_[io[kVicBorderColour] & 15];
    const uint32_t background = palette_[io[kVicBackground0] & 15];
    const bool den = (line_.flags & kLineDen) != 0;
    const bool open = den && (line_.flags & kLineOpen);
    const bool display = den && line >= g.top && line <= g.bottom;
    if (display) {
        backgroundIndex_ = io[kVicBackground0] & 15;
        const int32_t rel = line - g.top;
        if (rel < g.yOffset || (g.rows == 25 && rel >= g.height + g.yOffset) ||
            !(line_.flags & kLineDisplay)) {
            Fill(pixels, g.left, g.left + g.width, background);
        } else {
            // The cells mark every pixel from their first one past the window's right
            // edge, the last pixel a sprite is drawn on.
            DrawCells(pixels, g.left + g.xOffset, io, sprites);
            stale = g.left + g.xOffset;
        }
        if (g.xOffset > 0) Fill(pixels, g.left, g.left + g.xOffset - 1, background);
    } else if (open) {
        // The border was opened: the lines outside the window show the background of
        // the last display line.
        Fill(pixels, g.left, g.left + g.width, palette_[backgroundIndex_]);
    }
    if (sprites) {
        std::memset(lineFlags_, 0, sizeof lineFlags_[0] * static_cast<uint32_t>(stale));
        DrawSprites(pixels, io);
    }
    if (!display && !open) Fill(pixels, g.left, g.left + g.width, border);
    Fill(pixels, 0, g.left - 1, border);
    Fill(pixels, g.right + 1, kWidth - 1, border);
}

void CVic::DrawCells(uint32_t* pixels, int32_t x, const uint8_t* io, bool flags) {
    const tGeometry& g = geometry_;
    // BMM decides which of the two areas the line reads; only that one is looked up.
    const bool bmm = (g.mode & 2) != 0;
    const uint8_t* data =
        bmm ? FetchPointer(g.bitmap, kVicModeRam, 8192) : FetchPointer(g.characters, g.charactersBank, 2048);
    if (data == nullptr) data = gNoData;
    const uint8_t* chars = data;
    const uint8_t* bitmap = data;
    // Local copies: the pixel stores cannot change them, so the loops keep them in
    // registers and cache lines of their own.
    uint32_t palette[16];
    std::memcpy(palette, palette_, sizeof palette);
    uint8_t rowCodes[40], rowColours[40];
    std::memcpy(rowCodes, rowCodes_, sizeof rowCodes);
    std::memcpy(rowColours, rowColours_, sizeof rowColours);
    const uint32_t rc = line_.rc;
    const uint32_t vcBase = line_.row * 40u;
    const uint32_t black = palette[0];
    uint32_t bg[4];
    for (uint32_t k = 0; k < 4; ++k)
        bg[k] = palette[io[kVicBackground0 + k] & 15];
    uint32_t* px = pixels + x;
    uint16_t* fg = lineFlags_ + x;
    // The mode is decided once per line; each cell looks its colours up once.
    switch (g.mode) {
    case 0: // standard text
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8)
            Hires(px, fg, chars[rowCodes[c] * 8u + rc], palette[rowColours[c]], bg[0], flags);
        break;
    case 1: // multicolour text: colour bit 3 picks multicolour per cell
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint8_t p = chars[rowCodes[c] * 8u + rc];
            const uint8_t colour = rowColours[c];
            if (colour & 8) {
                const uint32_t cs[4] = {bg[0], bg[1], bg[2], palette[colour & 7]};
                Multi(px, fg, p, cs, flags);
            } else {
                Hires(px, fg, p, palette[colour & 7], bg[0], flags);
            }
        }
        break;
    case 2: // standard bitmap
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint32_t vc = (vcBase + c) & 0x3FF;
            const uint8_t s = rowCodes[c];
            Hires(px, fg, bitmap[vc * 8 + rc], palette[s >> 4], palette[s & 15], flags);
        }
        break;
    case 3: // multicolour bitmap
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint32_t vc = (vcBase + c) & 0x3FF;
            const uint8_t s = rowCodes[c];
            const uint32_t cs[4] = {bg[0], palette[s >> 4], palette[s & 15],
                                    palette[rowColours[c]]};
            Multi(px, fg, bitmap[vc * 8 + rc], cs, flags);
        }
        break;
    case 4: // extended colour text: code bits 6-7 pick the background register
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint8_t s = rowCodes[c];
            Hires(px, fg, chars[(s & 63) * 8u + rc], palette[rowColours[c]], bg[s >> 6], flags);
        }
        break;
    case 5: { // ECM + MCM: black, collisions on the multicolour text pattern
        const uint32_t cs[4] = {black, black, black, black};
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint8_t p = chars[(rowCodes[c] & 63) * 8u + rc];
            if (rowColours[c] & 8)
                Multi(px, fg, p, cs, flags);
            else
                Hires(px, fg, p, black, black, flags);
        }
        break;
    }
    default: { // ECM + BMM (+ MCM): black; the fetch has address bits 9 and 10 low
        const uint32_t cs[4] = {black, black, black, black};
        const bool mc = g.mode == 7;
        for (uint32_t c = 0; c < 40; ++c, px += 8, fg += 8) {
            const uint32_t vc = (vcBase + c) & 0x3FF;
            const uint8_t p = bitmap[(vc * 8 + rc) & ~0x600u];
            if (mc)
                Multi(px, fg, p, cs, flags);
            else
                Hires(px, fg, p, black, black, flags);
        }
        break;
    }
    }
}

} // namespace CPU
