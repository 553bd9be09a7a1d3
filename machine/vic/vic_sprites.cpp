#include <algorithm>
#include <cstring>

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

// Sprites: DMA switched on at cycles 54-55 when a sprite's Y matches the raster line,
// the pointer and three data bytes fetched per line (sprites 0-2 at the end of a line,
// 3-7 at its start, each costing the processor 2 cycles), the line counters with the Y
// expansion toggle, drawing with priority and the two collision registers, and the list
// of sprite appearances the front end asks about.

namespace CPU {
namespace {

// The pixel values of a sprite data byte, most significant bit first, by multicolour and
// X expansion: hires pixels are value 2, multicolour pairs give values 0..3 for both of
// their pixels; expanded, every pixel is doubled (the second 8 entries unused unexpanded).
using tSpritePixels = uint8_t[2][2][256][16];

constexpr auto MakeSpritePixels() {
    struct tTables {
        tSpritePixels t;
    } r{};
    for (uint32_t mc = 0; mc < 2; ++mc) {
        for (uint32_t x = 0; x < 2; ++x) {
            for (uint32_t byte = 0; byte < 256; ++byte) {
                for (uint32_t p = 0; p < (8u << x); ++p) {
                    const uint32_t bitIndex = p >> x; // the source pixel 0..7
                    const uint32_t v = mc ? (byte >> (6 - (bitIndex & ~1u)) & 3)
                                          : ((byte >> (7 - bitIndex) & 1) << 1);
                    r.t[mc][x][byte][p] = static_cast<uint8_t>(v);
                }
            }
        }
    }
    return r;
}

constexpr auto kSpritePixelTables = MakeSpritePixels();
constexpr const tSpritePixels& kSpritePixels = kSpritePixelTables.t;

} // namespace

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

void CVic::FetchSprites(const tVicSpriteSlots& slots, uint32_t e, const uint8_t* io) {
    if (!(line_.flags & kLineDen) || (sprites_.word & kSpriteDmaBits) == 0) return;
    // Sprite first + j is due once the beam reached its slot (VicSpriteSlot); the
    // division truncates toward zero, so cycles before the reference give no candidate.
    int32_t due = (static_cast<int32_t>(e) - slots.reference + 1) / 2;
    if (due > static_cast<int32_t>(slots.count)) due = static_cast<int32_t>(slots.count);
    int32_t fetched = 0;
    for (int32_t j = 0; j < due; ++j) {
        const uint32_t i = slots.first + static_cast<uint32_t>(j);
        const uint32_t bit = 1u << i;
        if (!(sprites_.word & bit) || (sprites_.word & (bit << kSpriteFetchedShift))) continue;
        // The pointer sits behind the 1000 bytes of the video matrix (never folded).
        const uint16_t pointerAddress =
            static_cast<uint16_t>(geometry_.matrixBase + kVicSpritePointers + i);
        const uint8_t* p = FetchPointer(pointerAddress, kVicModeRam, 1);
        const uint8_t block = p != nullptr ? *p : 0;
        uint8_t mode = kVicModeRam;
        tAddress a;
        a.address = static_cast<uint16_t>(geometry_.bank + block * kVicSpriteBlockBytes +
                                          (sprites_.counter[i] & 0x7F) * 3);
        a.bank = mode;
        if (geometry_.ultimax) {
            VicUltimaxFold(&a);
            mode = a.bank;
        }
        const uint8_t* d = FetchPointer(a.address, mode, 3);
        for (uint32_t k = 0; k < 3; ++k)
            sprites_.data[i][k] = d != nullptr ? d[k] : 0;
        sprites_.word |= bit << kSpriteFetchedShift;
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
        if (c >= kVicSpriteLines) sprites_.word &= ~bit;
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
        const int32_t shift = (expandX & bit) ? 1 : 0;
        const uint32_t colours[4] = {0, palette_[io[kVicSpriteMulti0] & 15],
                                     palette_[io[kVicSprite0Colour + i] & 15],
                                     palette_[io[kVicSpriteMulti1] & 15]};
        const uint32_t bits = uint32_t(sprites_.data[i][0]) << 16 |
                              uint32_t(sprites_.data[i][1]) << 8 | sprites_.data[i][2];
        if (bits == 0) continue;
        const uint32_t hidden = (behind & bit) ? 1 : 0; // foreground covers the sprite
        const uint32_t own = 2u << i;
        // The pixel values, one per frame pixel, from the three data bytes.
        uint8_t values[48];
        const uint8_t(*table)[16] = kSpritePixels[(multi & bit) ? 1 : 0][shift];
        const int32_t perByte = 8 << shift;
        for (int32_t k = 0; k < 3; ++k)
            std::memcpy(values + k * perByte, table[sprites_.data[i][k]], 16);
        // Masks instead of branches on the pixel data: a transparent pixel changes nothing.
        const int32_t end = std::min(x0 + (24 << shift), limit);
        uint32_t met = 0; // the flags of every pixel this sprite covers, before it
        for (int32_t x = x0; x < end; ++x) {
            const uint32_t v = values[x - x0];
            const uint32_t on = 0u - static_cast<uint32_t>(v != 0);
            const uint32_t old = lineFlags_[x];
            lineFlags_[x] = static_cast<uint16_t>(old | (own & on));
            met |= old & on;
            const uint32_t shows = on & ~(0u - (old & hidden));
            pixels[x] = (pixels[x] & ~shows) | (colours[v] & shows);
        }
        if (met & 0x1FE) spriteMask |= (met >> 1 & 0xFF) | bit;
        if (met & 1) backgroundMask |= bit;
    }
    if (collisions_.spriteSprite == 0 && spriteMask != 0) collisions_.pendingSprite = 1;
    if (collisions_.spriteBackground == 0 && backgroundMask != 0) collisions_.pendingBackground = 1;
    collisions_.spriteSprite |= static_cast<uint8_t>(spriteMask);
    collisions_.spriteBackground |= static_cast<uint8_t>(backgroundMask);
}

} // namespace CPU
