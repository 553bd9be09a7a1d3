#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

// What the menus, the status line and the monitor draw into the current screen: fills,
// text in the character ROM's glyphs on an 8 x 8 grid, level bars and scaled pictures.
// Everything is clipped to the screen; callers' texts (disk names, chat lines) are cut
// at kMaxText characters.

namespace CPU {
namespace {

// ASCII to screen codes for text drawn with the character ROM: "@" is code 0, small
// letters are codes 1-26 (capitals in the upper-case set), "[" 27, the pound sign of
// the Commodore code page (164) 28, "|" 30, "_" 31; capitals, digits, blanks and
// punctuation keep their codes. (Mode 0 of the media layer's Petscii conversion.)
uint8_t ScreenCode(uint8_t c) {
    if (c == '@') return 0;
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
    switch (c) {
    case '[': return 27;
    case 164: return 28;
    case '|': return 30;
    case '_': return 31;
    default: return c;
    }
}

uint32_t Halve(uint32_t c) {
    return c >> 1 & 0x7F7F7F;
}

} // namespace

void CVic::FillScreen(int32_t colour) {
    if (CurrentScreen() == nullptr || ScreenHeight() == 0) UpdateGeometry(false);
    uint32_t* screen = CurrentScreen();
    const int32_t height = ScreenHeight();
    if (screen == nullptr) return;
    const uint32_t c = palette_[colour & 15];
    for (int32_t i = 0; i < kWidth * height; ++i)
        screen[i] = c;
}

void CVic::DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                    int32_t background, bool upperCase) {
    uint32_t* screen = CurrentScreen();
    const int32_t height = ScreenHeight();
    if (text == nullptr || screen == nullptr || height == 0) return;
    uint8_t codes[kMaxText];
    uint32_t n = 0;
    uint32_t beforeAt = kMaxText + 1; // characters before the first at sign
    for (; n < kMaxText && text[n] != 0; ++n) {
        const uint8_t c = static_cast<uint8_t>(text[n]);
        if (c == '@' && beforeAt > kMaxText) beforeAt = n;
        codes[n] = ScreenCode(c);
    }
    if (beforeAt > kMaxText) beforeAt = n;
    // Upper case and graphics at $D000, lower and upper case at $D800.
    const uint8_t* glyphs = FetchPointer(upperCase ? 0xD000 : 0xD800, 26, 2048);
    if (glyphs == nullptr) return;
    int32_t x0, y0;
    TextOrigin(&x0, &y0);
    // A long line starts at the screen's left edge: 46 characters fit across.
    if (beforeAt >= 42) x0 = 0;
    const uint32_t fg = palette_[foreground & 15];
    const uint32_t bg = palette_[background & 15];
    const int64_t y = int64_t(y0) + 8 * int64_t(row);
    if (y <= -8 || y >= height) return;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t x = int64_t(x0) + 8 * (int64_t(column) + i);
        if (x <= -8) continue;
        if (x >= kWidth) break;
        const uint8_t* glyph = glyphs + codes[i] * 8u;
        for (int32_t g = 0; g < 8; ++g) {
            const uint8_t bits = glyph[g];
            for (int32_t b = 0; b < 8; ++b) {
                Plot(screen, height, static_cast<int32_t>(x) + b, static_cast<int32_t>(y) + g,
                     (bits << b & 0x80) ? fg : bg);
            }
        }
    }
}

void CVic::DrawLevelBars(const uint8_t* levels, int32_t column, int32_t row) {
    uint32_t* screen = CurrentScreen();
    const int32_t height = ScreenHeight();
    if (levels == nullptr || screen == nullptr || height == 0) return;
    int32_t x0 = 24, y0 = 43;
    if (!overlay_) x0 = geometry_.left, y0 = geometry_.top - 16;
    const int64_t left = int64_t(x0) + 8 * int64_t(column);
    const int64_t base = int64_t(y0) + 8 * int64_t(row) + 42; // level row 0
    if (left < -80 || left > kWidth || base < 0 || base - 41 >= height) return;
    for (int32_t i = 0; i < 20; ++i) {
        const int32_t lit = levels[i] / 6;
        for (int32_t r = 0; r < 42; ++r) {
            const int32_t v = 6 * r;
            int32_t colour = 0;
            if (lit >= r) {
                colour = v >= 220 ? 2 : v >= 140 ? 7 : v >= 90 ? 13 : v >= 50 ? 3 : v >= 20 ? 4 : 6;
            }
            for (int32_t k = 0; k < 3; ++k) {
                Plot(screen, height, static_cast<int32_t>(left) + 4 * i + k,
                     static_cast<int32_t>(base) - r, palette_[colour]);
            }
        }
    }
}

void CVic::DrawBitmap(int32_t x, const uint8_t* pixels, int32_t width, int32_t height, int32_t y,
                      int32_t factor, int32_t frameColour) {
    uint32_t* screen = CurrentScreen();
    const int32_t sh = ScreenHeight();
    if (pixels == nullptr || screen == nullptr || sh == 0 || factor <= 0 || width <= 0 ||
        height <= 0 || x >= kWidth || y >= sh) {
        return;
    }
    const int64_t stride = int64_t(width) + 1;
    int32_t w = width / factor;
    int32_t h = height / factor;
    if (x + w > kWidth) w = kWidth - x;
    if (y + h > sh) h = sh - y;
    const int32_t step = factor / 2;
    for (int32_t v = 0; v < h; ++v) {
        for (int32_t u = 0; u < w; ++u) {
            const uint8_t* block = pixels + int64_t(v) * factor * stride + int64_t(u) * factor;
            uint32_t c = palette_[block[0] & 15];
            for (int32_t j = 1; step > 0 && j < factor * factor; j += step) {
                const uint32_t s = palette_[block[(j / factor) * stride + j % factor] & 15];
                c = Halve(c) + Halve(s);
            }
            Plot(screen, sh, x + u, y + v, c);
        }
    }
    if (frameColour != -1 && w > 0 && h > 0) {
        const uint32_t c = palette_[frameColour & 15];
        for (int32_t u = 0; u < w; ++u) {
            Plot(screen, sh, x + u, y, c);
            Plot(screen, sh, x + u, y + h - 1, c);
        }
        for (int32_t v = 0; v < h; ++v) {
            Plot(screen, sh, x, y + v, c);
            Plot(screen, sh, x + w - 1, y + v, c);
        }
    }
}

} // namespace CPU
