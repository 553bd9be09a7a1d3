#include <algorithm>

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

// Sprites: DMA switched on at cycles 54-55 when a sprite's Y matches the raster line,
// the pointer and three data bytes fetched per line (sprites 0-2 at the end of a line,
// 3-7 at its start, each costing the processor 2 cycles), the line counters with the Y
// expansion toggle, drawing with priority and the two collision registers, and the list
// of sprite appearances the front end asks about.

namespace CPU {

void CVic::StartSpriteDma(const uint8_t* io) {
    const uint8_t enabled = io[kVicSpriteEnable];
    if (enabled == 0) return;
    const uint8_t low = static_cast<uint8_t>(beam_.line);
    for (uint32_t i = 0; i < 8; ++i) {
        if ((enabled >> i & 1) && io[kVicSprite0Y + 2 * i] == low) {
            sprites_.word |= 1u << i;
            sprites_.counter[i] = 0;
        }
    }
}

void CVic::FetchSprites(uint32_t first, int32_t count, int32_t reference, uint32_t e,
                        const uint8_t* io) {
    if (!(line_.flags & kLineDen) || (sprites_.word & 0xFF) == 0) return;
    // Sprite first + j is due once the beam reached reference + 2j + 1; the division
    // truncates toward zero, so cycles before the reference give no candidate.
    int32_t due = (static_cast<int32_t>(e) - reference + 1) / 2;
    if (due > count) due = count;
    int32_t fetched = 0;
    for (int32_t j = 0; j < due; ++j) {
        const uint32_t i = first + static_cast<uint32_t>(j);
        const uint32_t bit = 1u << i;
        if (!(sprites_.word & bit) || (sprites_.word & (bit << 16))) continue;
        // The pointer sits behind the 1000 bytes of the video matrix (never folded).
        const uint16_t pointerAddress = static_cast<uint16_t>(geometry_.matrixBase + 0x3F8 + i);
        const uint8_t* p = FetchPointer(pointerAddress, 24, 1);
        const uint8_t block = p != nullptr ? *p : 0;
        uint8_t mode = 24;
        tAddress a;
        a.address =
            static_cast<uint16_t>(geometry_.bank + block * 64 + (sprites_.counter[i] & 0x7F) * 3);
        a.bank = mode;
        if (geometry_.ultimax) {
            VicUltimaxFold(&a);
            mode = a.bank;
        }
        const uint8_t* d = FetchPointer(a.address, mode, 3);
        for (uint32_t k = 0; k < 3; ++k)
            sprites_.data[i][k] = d != nullptr ? d[k] : 0;
        sprites_.word |= bit << 16;
        if (sprites_.counter[i] == 0) AddSpriteRecord(i, block, io);
        ++fetched;
    }
    if (fetched > 0) Steal(2 * fetched, 0, 0);
}

void CVic::AdvanceSpriteCounters(const uint8_t* io) {
    const uint8_t expandY = io[kVicSpriteExpandY];
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t bit = 1u << i;
        if (!(sprites_.word & bit)) continue;
        uint8_t& c = sprites_.counter[i];
        if ((expandY & bit) && !(c & 0x80)) {
            c |= 0x80; // the same sprite line once more
            continue;
        }
        c = static_cast<uint8_t>((c & 0x7F) + 1);
        if (c >= 21) sprites_.word &= ~bit;
    }
}

void CVic::AddSpriteRecord(uint32_t sprite, uint8_t block, const uint8_t* io) {
    if (records_.count >= kMaxSpriteRecords) return;
    const uint32_t bit = 1u << sprite;
    const uint32_t x = io[kVicSprite0X + 2 * sprite] | ((io[kVicSpriteXHigh] & bit) ? 0x100 : 0);
    const uint32_t y = io[kVicSprite0Y + 2 * sprite];
    SpriteRecord r = block;
    r |= sprite << 10;
    if (io[kVicSpriteExpandX] & bit) r |= 1u << 13;
    if (io[kVicSpriteExpandY] & bit) r |= 1u << 14;
    r |= x << 15;
    r |= y << 24;
    records_.entries[records_.count++] = r;
}

int32_t CVic::SpriteAt(int32_t key, int32_t* x, int32_t* y) const {
    if (x == nullptr || y == nullptr) return -1;
    const bool bySprite = lastRecords_.count <= 8;
    for (uint32_t k = 0; k < lastRecords_.count; ++k) {
        const SpriteRecord r = lastRecords_.entries[k];
        const int32_t rx = static_cast<int32_t>(r >> 15 & 0x1FF);
        const int32_t ry = static_cast<int32_t>(r >> 24);
        const int32_t recordKey =
            bySprite ? static_cast<int32_t>(r >> 10 & 7) : static_cast<int32_t>(r & 0x3FF);
        if (key < 0) {
            const int32_t w = 24 * (1 + static_cast<int32_t>(r >> 13 & 1));
            const int32_t h = 21 * (1 + static_cast<int32_t>(r >> 14 & 1));
            if (*x < rx || *x >= rx + w || *y < ry || *y >= ry + h) continue;
        } else if (recordKey != key) {
            continue;
        }
        *x = rx;
        *y = ry;
        return recordKey;
    }
    return -1;
}

void CVic::DrawSprites(uint32_t* pixels, const uint8_t* io) {
    if (!(line_.flags & kLineDen) || !(line_.flags & kLineOpen)) return;
    // Pixels right of the display window neither show nor collide; pixels left of it
    // collide and are covered by the border afterwards.
    const int32_t limit = geometry_.left + 8 * geometry_.columns;
    const uint8_t expandX = io[kVicSpriteExpandX];
    const uint8_t multi = io[kVicSpriteMulticolour];
    const uint8_t behind = io[kVicSpritePriority];
    uint32_t spriteMask = 0, backgroundMask = 0;
    for (int32_t i = 7; i >= 0; --i) {
        const uint32_t bit = 1u << i;
        if (!(sprites_.word & bit)) continue;
        const int32_t x0 = io[kVicSprite0X + 2 * i] | ((io[kVicSpriteXHigh] & bit) ? 0x100 : 0);
        if (x0 >= limit) continue;
        const int32_t f = (expandX & bit) ? 2 : 1;
        const uint32_t colours[4] = {0, palette_[io[kVicSpriteMulti0] & 15],
                                     palette_[io[kVicSprite0Colour + i] & 15],
                                     palette_[io[kVicSpriteMulti1] & 15]};
        const uint32_t bits = uint32_t(sprites_.data[i][0]) << 16 |
                              uint32_t(sprites_.data[i][1]) << 8 | sprites_.data[i][2];
        if (bits == 0) continue;
        const bool isBehind = (behind & bit) != 0;
        const uint16_t own = static_cast<uint16_t>(2u << i);
        // One pass over the 24 bits: hires pixels are value 2, multicolour pairs give
        // values 0..3 twice as wide.
        const bool mc = (multi & bit) != 0;
        const int32_t step = mc ? 2 : 1;
        for (int32_t p = 0; p < 24; p += step) {
            const uint32_t v = mc ? (bits >> (22 - p) & 3) : ((bits >> (23 - p) & 1) << 1);
            if (v == 0) continue;
            const int32_t from = x0 + p * f;
            const int32_t to = std::min(from + step * f, limit);
            for (int32_t x = from; x < to; ++x) {
                const uint16_t old = lineFlags_[x];
                lineFlags_[x] = old | own;
                if (old & 0x1FE) spriteMask |= static_cast<uint32_t>(old >> 1) | bit;
                if (old & 1) {
                    backgroundMask |= bit;
                    if (isBehind) continue;
                }
                pixels[x] = colours[v];
            }
        }
    }
    if (collisions_.spriteSprite == 0 && spriteMask != 0) collisions_.pendingSprite = 1;
    if (collisions_.spriteBackground == 0 && backgroundMask != 0) collisions_.pendingBackground = 1;
    collisions_.spriteSprite |= static_cast<uint8_t>(spriteMask);
    collisions_.spriteBackground |= static_cast<uint8_t>(backgroundMask);
}

} // namespace CPU
