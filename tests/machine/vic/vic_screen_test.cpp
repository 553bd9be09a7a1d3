#include <zlib.h>

#include <cstring>
#include <string>

#include "base/timer.h"
#include "machine/vic/status_line.h"
#include "tests/machine/vic/vic_fixture.h"

namespace CPU::test {
namespace {

using VicScreen = VicTest;

// An independent PNG reader for the test: chunks, zlib inflate, the five scanline
// filters and the palette, straight from the PNG standard (RFC 2083).
struct tDecoded {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb; // top-down
};

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool DecodePng(const uint8_t* data, size_t size, tDecoded& out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
    std::vector<uint8_t> idat, palette;
    uint32_t depth = 0, type = 0;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = Be32(data + at);
        if (at + 12 + length > size) return false;
        const std::string name(reinterpret_cast<const char*>(data + at + 4), 4);
        const uint8_t* body = data + at + 8;
        if (crc32(crc32(0, nullptr, 0), data + at + 4, length + 4) != Be32(body + length))
            return false;
        if (name == "IHDR") {
            out.width = Be32(body);
            out.height = Be32(body + 4);
            depth = body[8];
            type = body[9];
        } else if (name == "PLTE") {
            palette.assign(body, body + length);
        } else if (name == "IDAT") {
            idat.insert(idat.end(), body, body + length);
        } else if (name == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (depth != 8 || type != 3 || palette.empty()) return false;
    out.rgb.clear();
    const size_t stride = out.width + 1;
    std::vector<uint8_t> raw(stride * out.height);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size())
        return false;
    std::vector<uint8_t> prior(out.width, 0), line(out.width);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* row = raw.data() + y * stride;
        for (uint32_t x = 0; x < out.width; ++x) {
            const int a = x > 0 ? line[x - 1] : 0, b = prior[x], c = x > 0 ? prior[x - 1] : 0;
            int predictor = 0;
            switch (row[0]) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: return false;
            }
            line[x] = static_cast<uint8_t>(row[1 + x] + predictor);
        }
        for (uint32_t x = 0; x < out.width; ++x) {
            const size_t i = size_t(line[x]) * 3;
            if (i + 2 >= palette.size()) return false;
            out.rgb.push_back(uint32_t(palette[i]) << 16 | uint32_t(palette[i + 1]) << 8 |
                              palette[i + 2]);
        }
        prior = line;
    }
    return true;
}

TEST_F(VicScreen, ScreenImageDecodesToTheFramePixels) {
    Write(0xD020, 2);
    Write(0xD021, 6);
    for (uint16_t k = 0; k < 1000; ++k)
        Io(0x800 + k) = static_cast<uint8_t>(k);
    RunFrame();
    RunFrame();
    const TBuffer png = vic.EncodeScreenImage(0, 0);
    tDecoded image;
    ASSERT_TRUE(DecodePng(png.ConstData(), png.Size(), image));
    ASSERT_EQ(image.width, 368u);
    ASSERT_EQ(image.height, 270u);
    for (int32_t y = 0; y < 270; y += 7)
        for (int32_t x = 0; x < 368; x += 5)
            ASSERT_EQ(image.rgb[y * 368 + x], Pixel(x, 16 + y)) << x << "," << y;
    // The overlay is the image while it is on.
    vic.EnableOverlay(true);
    vic.FillScreen(5);
    const TBuffer overlay = vic.EncodeScreenImage(0, 0);
    ASSERT_TRUE(DecodePng(overlay.ConstData(), overlay.Size(), image));
    EXPECT_EQ(image.height, 284u);
    EXPECT_EQ(image.rgb[100], Colour(5));
    // In the 384 x 272 screenshot the overlay keeps its middle lines: 6 are cut off at the
    // top and 6 at the bottom, and 8 columns of border go on either side.
    for (int32_t line = 0; line < 284; ++line)
        vic.GetScreenBuffer()[(283 - line) * 368] = Colour(line % 16);
    const TBuffer shot = vic.EncodeScreenImage(384, 272);
    ASSERT_TRUE(DecodePng(shot.ConstData(), shot.Size(), image));
    ASSERT_EQ(image.width, 384u);
    ASSERT_EQ(image.height, 272u);
    for (int32_t y = 0; y < 272; ++y) {
        ASSERT_EQ(image.rgb[y * 384], Colour((y + 6) % 16)) << y;
        ASSERT_EQ(image.rgb[y * 384 + 8], Colour((y + 6) % 16)) << y;
        ASSERT_EQ(image.rgb[y * 384 + 100], Colour(5)) << y;
    }
}

TEST_F(VicScreen, NoScreenGivesAnEmptyImage) {
    EXPECT_TRUE(vic.EncodeScreenImage(0, 0).IsEmpty());
    EXPECT_EQ(vic.GetScreenBuffer(), nullptr);
}

TEST_F(VicScreen, FillScreenMakesTheFrameWhenThereIsNone) {
    vic.FillScreen(3);
    ASSERT_NE(vic.GetScreenBuffer(), nullptr);
    EXPECT_EQ(vic.GetWidth(), 368);
    EXPECT_EQ(vic.GetHeight(), 270);
    EXPECT_EQ(ScreenPixel(0, 0), Colour(3));
    EXPECT_EQ(ScreenPixel(367, 269), Colour(3));
}

TEST_F(VicScreen, OverlaySwitchesSizeAndVisibleRectangle) {
    RunCycles(63 * 60, 5);
    int32_t x, y, w, h;
    vic.GetVisibleRect(&x, &y, &w, &h);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({24, 35, 320, 200}));
    EXPECT_TRUE(vic.IsCropped());
    vic.EnableOverlay(true);
    EXPECT_EQ(vic.GetHeight(), 284);
    vic.GetVisibleRect(&x, &y, &w, &h);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 368, 284}));
    EXPECT_FALSE(vic.IsCropped());
    vic.EnableOverlay(false);
    EXPECT_EQ(vic.GetHeight(), 270);
}

TEST_F(VicScreen, WindowPointsMapToPixelsAndCells) {
    RunCycles(63 * 60, 5);
    vic.EnableOverlay(true);
    int32_t rx, ry, rw, rh;
    vic.GetVisibleRect(&rx, &ry, &rw, &rh); // clears the crop flag
    // A window twice the size: (24 + 8 * 3, 43 + 8 * 2) on screen is cell (3, 2).
    int32_t x = 10 + 2 * (24 + 8 * 3), y = 20 + 2 * (43 + 8 * 2), column, row;
    vic.WindowToScreen(10, 20, 736, 568, &x, &y, &column, &row);
    EXPECT_EQ(x, 48);
    EXPECT_EQ(y, 59);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 2);
    vic.ScreenToWindow(10, 20, 736, 568, &x, &y);
    EXPECT_EQ(x, 10 + 96);
    EXPECT_EQ(y, 20 + 118);
    // Outside the text area, and an empty window.
    x = 10, y = 20;
    vic.WindowToScreen(10, 20, 736, 568, &x, &y, &column, &row);
    EXPECT_EQ(column, -1);
    EXPECT_EQ(row, -1);
    x = 5, y = 5;
    vic.WindowToScreen(0, 0, 0, 100, &x, &y, &column, &row);
    EXPECT_EQ(std::vector<int32_t>({x, y, column, row}), std::vector<int32_t>({0, 0, -1, -1}));
}

TEST_F(VicScreen, CroppedFrameMapsTheWindowOntoTheTextArea) {
    RunCycles(63 * 60, 5);
    int32_t rx, ry, rw, rh;
    vic.GetVisibleRect(&rx, &ry, &rw, &rh);
    int32_t x = 320, y = 200, column, row;
    vic.WindowToScreen(0, 0, 640, 400, &x, &y, &column, &row);
    EXPECT_EQ(x, 24 + 160);
    EXPECT_EQ(y, 35 + 100);
    EXPECT_EQ(column, 20);
    EXPECT_EQ(row, 12);
}

TEST_F(VicScreen, TextPlacementColoursAndAtSign) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    vic.EnableOverlay(true);
    vic.FillScreen(6);
    vic.DrawText("Ab@9", 2, 3, 7, 0, false);
    EXPECT_EQ(ReadOverlayText(2, 3, 4, Colour(7)), "Ab@9");
    // The cell's clear pixels take the background colour.
    EXPECT_EQ(ScreenPixel(24 + 8 * 2, 43 + 8 * 3 + 7), Colour(0));
    EXPECT_EQ(ScreenPixel(24 + 8 * 6, 43 + 8 * 3), Colour(6));
    // Upper-case set: small letters show as capitals.
    vic.DrawText("crt", 10, 5, 1, 0, true);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadCell(24 + 8 * (10 + i), 43 + 40, Colour(1), true), "CRT"[i]);
}

TEST_F(VicScreen, LongTextStartsAtTheLeftEdgeAndIsCut) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    vic.EnableOverlay(true);
    vic.FillScreen(0);
    const std::string t42(42, 'X');
    vic.DrawText(t42.c_str(), 1, 0, 1, 0, false);
    EXPECT_EQ(ReadCell(8, 43, Colour(1)), 'X'); // x0 = 0, column 1
    EXPECT_EQ(ReadCell(0, 43, Colour(1)), ' ');
    const std::string t41(41, 'Y');
    vic.DrawText(t41.c_str(), 1, 1, 1, 0, false);
    EXPECT_EQ(ReadCell(24 + 8, 51, Colour(1)), 'Y');
    // A text of 2000 characters is cut, nothing is written past the screen.
    const std::string huge(2000, 'Z');
    vic.DrawText(huge.c_str(), -3, 29, 1, 0, false);
    EXPECT_EQ(ReadCell(0, 43 + 8 * 29, Colour(1)), 'Z');
}

TEST_F(VicScreen, TextRowsAtTheOverlayEdgesAreClipped) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    vic.EnableOverlay(true);
    vic.FillScreen(0);
    vic.DrawText("\xA0", 0, -5, 1, 0, true); // a reverse blank: every pixel set
    EXPECT_EQ(ScreenPixel(24, 3), Colour(1));
    EXPECT_EQ(ScreenPixel(24, 2), Colour(0));
    vic.DrawText("\xA0", 1, 30, 1, 0, true);
    EXPECT_EQ(ScreenPixel(32, 283), Colour(1));
    vic.FillScreen(0);
    vic.DrawText("\xA0", 1, 31, 1, 0, true);
    for (int32_t y = 0; y < 284; ++y)
        ASSERT_EQ(ScreenPixel(32, y), Colour(0));
}

TEST_F(VicScreen, LevelBarsLightRowsByLevel) {
    vic.EnableOverlay(true);
    vic.FillScreen(9);
    uint8_t levels[20] = {};
    levels[0] = 255;
    levels[1] = 5;
    levels[2] = 60; // rows 0-10
    vic.DrawLevelBars(levels, 0, 0);
    const int32_t bottom = 43 + 42;
    for (int32_t r = 0; r < 42; ++r) {
        const int32_t v = 6 * r;
        const uint32_t lit = v >= 220   ? 2
                             : v >= 140 ? 7
                             : v >= 90  ? 13
                             : v >= 50  ? 3
                             : v >= 20  ? 4
                                        : 6;
        EXPECT_EQ(ScreenPixel(24, bottom - r), Colour(lit)) << r;
        EXPECT_EQ(ScreenPixel(26, bottom - r), Colour(lit)) << r;
        EXPECT_EQ(ScreenPixel(27, bottom - r), Colour(9)) << r; // the gap
        EXPECT_EQ(ScreenPixel(28, bottom - r), r == 0 ? Colour(6) : Colour(0)) << r;
        EXPECT_EQ(ScreenPixel(32, bottom - r), r <= 10 ? Colour(lit) : Colour(0)) << r;
    }
    EXPECT_EQ(ScreenPixel(24, 43), Colour(9));
}

TEST_F(VicScreen, BitmapIsReducedByTheFactorAndFramed) {
    vic.EnableOverlay(true);
    vic.FillScreen(0);
    // 320 x 4 source with a leading byte per row: colour 1 left half, 2 right half.
    const int32_t w = 320, h = 4;
    std::vector<uint8_t> src(static_cast<size_t>((w + 1) * h), 0);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            src[static_cast<size_t>(r * (w + 1) + 1 + c)] =
                static_cast<uint8_t>(c < 160 ? 0xF1 : 2);
    vic.DrawBitmap(10, src.data() + 1, w, h, 20, 2, -1);
    // A 2 x 2 block: the first sample, then three more mixed in at half weight each.
    auto reduced = [](uint32_t c) {
        uint32_t out = c;
        for (int k = 0; k < 3; ++k)
            out = (out >> 1 & 0x7F7F7F) + (c >> 1 & 0x7F7F7F);
        return out;
    };
    EXPECT_EQ(ScreenPixel(10, 20), reduced(Colour(1)));
    EXPECT_EQ(ScreenPixel(89, 21), reduced(Colour(1)));
    EXPECT_EQ(ScreenPixel(90, 21), reduced(Colour(2)));
    EXPECT_EQ(ScreenPixel(169, 21), reduced(Colour(2)));
    EXPECT_EQ(ScreenPixel(170, 21), Colour(0)); // 160 pixels wide
    EXPECT_EQ(ScreenPixel(10, 22), Colour(0));  // 2 rows high
    // With a frame colour the outermost pixels are drawn in it; factor 1 copies.
    vic.DrawBitmap(10, src.data() + 1, w, h, 100, 1, 5);
    EXPECT_EQ(ScreenPixel(10, 101), Colour(5));
    EXPECT_EQ(ScreenPixel(329, 102), Colour(5));
    EXPECT_EQ(ScreenPixel(11, 101), Colour(1));
    EXPECT_EQ(ScreenPixel(200, 102), Colour(2));
    EXPECT_EQ(ScreenPixel(200, 103), Colour(5));
    // Factor 2 on a single source row gives no output row at all.
    vic.DrawBitmap(0, src.data() + 1, 2, 1, 200, 2, -1);
    EXPECT_EQ(ScreenPixel(0, 200), Colour(0));
    // Off the screen and a zero factor draw nothing and do not fail.
    vic.DrawBitmap(368, src.data() + 1, w, h, 0, 1, 5);
    vic.DrawBitmap(300, src.data() + 1, w, h, 280, 1, 5);
    vic.DrawBitmap(0, src.data() + 1, w, h, 0, 0, 5);
    EXPECT_EQ(ScreenPixel(300, 283), Colour(5));
}

class FakeClock : public IClock {
public:
    int64_t Counter() const override { return ms; }
    double TicksPerMs() const override { return 1.0; }
    int64_t ms = 1000;
};

TEST_F(VicScreen, StatusLineLivesThreeSecondsAndIsCut) {
    FakeClock clock;
    TStatusLine status(&clock);
    status.Show(std::string(200, 'a').c_str());
    EXPECT_EQ(std::strlen(status.Text()), TStatusLine::kMaxLength);
    status.Show(nullptr);
    EXPECT_EQ(std::strlen(status.Text()), TStatusLine::kMaxLength);
    status.Show("File Loaded Successfully");
    vic.FillScreen(0);
    clock.ms += 2999;
    status.Draw(vic);
    EXPECT_STREQ(status.Text(), "File Loaded Successfully");
    clock.ms += 1;
    status.Draw(vic); // drawn a last time, then emptied
    EXPECT_TRUE(status.IsEmpty());
}

} // namespace
} // namespace CPU::test

namespace CPU::test {
namespace {

TEST_F(VicScreen, OnTheFrameTextAndBarsSitOnTheDisplayWindow) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    RunCycles(63 * 60, 5);
    vic.FillScreen(0);
    vic.DrawText("\xA0", 0, 0, 1, 0, true); // every pixel of the cell set
    // The frame's first line is raster line 16: the window's top (51) is y 35.
    EXPECT_EQ(ScreenPixel(24, 35), Colour(1));
    EXPECT_EQ(ScreenPixel(23, 35), Colour(0));
    EXPECT_EQ(ScreenPixel(24, 34), Colour(0));
    EXPECT_EQ(ScreenPixel(31, 42), Colour(1));
    uint8_t levels[20] = {};
    levels[0] = 255;
    vic.FillScreen(0);
    vic.DrawLevelBars(levels, 1, 2);
    // Level row 0 at the geometry's top less 16, plus 8 x row + 42.
    EXPECT_EQ(ScreenPixel(32, 35 + 16 + 42), Colour(6));
    EXPECT_EQ(ScreenPixel(32, 35 + 16 + 1), Colour(2));
    EXPECT_EQ(ScreenPixel(32, 35 + 16), Colour(0));
}

} // namespace
} // namespace CPU::test
