#include "machine/vic/overlay_painter.h"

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

void TOverlayPainter::Plot(int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || x >= screen_.width || y < 0 || y >= screen_.height) return;
    screen_.pixels[(screen_.height - 1 - y) * screen_.width + x] = colour;
}

void TOverlayPainter::Fill(int32_t colour) {
    if (screen_.pixels == nullptr) return;
    const uint32_t c = Colour(colour);
    for (int32_t i = 0; i < screen_.width * screen_.height; ++i)
        screen_.pixels[i] = c;
}

void TOverlayPainter::Text(const char* text, int32_t column, int32_t row, int32_t foreground,
                           int32_t background, bool upperCase) {
    const int32_t height = screen_.height;
    if (text == nullptr || screen_.pixels == nullptr || height == 0) return;
    uint8_t codes[kMaxText];
    uint32_t n = 0;
    uint32_t beforeAt = kMaxText + 1; // characters before the first at sign
    for (; n < kMaxText && text[n] != 0; ++n) {
        const uint8_t c = static_cast<uint8_t>(text[n]);
        if (c == '@' && beforeAt > kMaxText) beforeAt = n;
        codes[n] = ScreenCode(c);
    }
    if (beforeAt > kMaxText) beforeAt = n;
    const uint8_t* glyphs = upperCase ? screen_.upperGlyphs : screen_.lowerGlyphs;
    if (glyphs == nullptr) return;
    int32_t x0 = screen_.textLeft;
    const int32_t y0 = screen_.textTop;
    // A long line starts at the screen's left edge: 46 characters fit across.
    if (beforeAt >= 42) x0 = 0;
    const uint32_t fg = Colour(foreground);
    const uint32_t bg = Colour(background);
    const int64_t y = int64_t(y0) + 8 * int64_t(row);
    if (y <= -8 || y >= height) return;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t x = int64_t(x0) + 8 * (int64_t(column) + i);
        if (x <= -8) continue;
        if (x >= screen_.width) break;
        const uint8_t* glyph = glyphs + codes[i] * 8u;
        for (int32_t g = 0; g < 8; ++g) {
            const uint8_t bits = glyph[g];
            for (int32_t b = 0; b < 8; ++b) {
                Plot(static_cast<int32_t>(x) + b, static_cast<int32_t>(y) + g,
                     (bits << b & 0x80) ? fg : bg);
            }
        }
    }
}

void TOverlayPainter::LevelBars(const uint8_t* levels, int32_t column, int32_t row) {
    const int32_t height = screen_.height;
    if (levels == nullptr || screen_.pixels == nullptr || height == 0) return;
    const int64_t left = int64_t(screen_.barsLeft) + 8 * int64_t(column);
    const int64_t base = int64_t(screen_.barsTop) + 8 * int64_t(row) + 42; // level row 0
    if (left < -80 || left > screen_.width || base < 0 || base - 41 >= height) return;
    for (int32_t i = 0; i < 20; ++i) {
        const int32_t lit = levels[i] / 6;
        for (int32_t r = 0; r < 42; ++r) {
            const int32_t v = 6 * r;
            int32_t colour = 0;
            if (lit >= r) {
                colour = v >= 220 ? 2 : v >= 140 ? 7 : v >= 90 ? 13 : v >= 50 ? 3 : v >= 20 ? 4 : 6;
            }
            for (int32_t k = 0; k < 3; ++k) {
                Plot(static_cast<int32_t>(left) + 4 * i + k, static_cast<int32_t>(base) - r,
                     Colour(colour));
            }
        }
    }
}

void TOverlayPainter::Bitmap(int32_t x, const uint8_t* pixels, int32_t width, int32_t height,
                             int32_t y, int32_t factor, int32_t frameColour) {
    const int32_t sw = screen_.width, sh = screen_.height;
    if (pixels == nullptr || screen_.pixels == nullptr || sh == 0 || factor <= 0 || width <= 0 ||
        height <= 0 || x >= sw || y >= sh) {
        return;
    }
    const int64_t stride = int64_t(width) + 1;
    int32_t w = width / factor;
    int32_t h = height / factor;
    if (x + w > sw) w = sw - x;
    if (y + h > sh) h = sh - y;
    const int32_t step = factor / 2;
    for (int32_t v = 0; v < h; ++v) {
        for (int32_t u = 0; u < w; ++u) {
            const uint8_t* block = pixels + int64_t(v) * factor * stride + int64_t(u) * factor;
            uint32_t c = Colour(block[0]);
            for (int32_t j = 1; step > 0 && j < factor * factor; j += step) {
                const uint32_t s = Colour(block[(j / factor) * stride + j % factor]);
                c = Halve(c) + Halve(s);
            }
            Plot(x + u, y + v, c);
        }
    }
    if (frameColour != -1 && w > 0 && h > 0) {
        const uint32_t c = Colour(frameColour);
        for (int32_t u = 0; u < w; ++u) {
            Plot(x + u, y, c);
            Plot(x + u, y + h - 1, c);
        }
        for (int32_t v = 0; v < h; ++v) {
            Plot(x, y + v, c);
            Plot(x + w - 1, y + v, c);
        }
    }
}

} // namespace CPU
