#include "base/png.h"
#include "tests/util/shell.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// The 16 colours of the machine's palette as 0x00RRGGBB (the widely published "Pepto"
// measurements of a PAL VIC-II).
constexpr uint32_t kPalette[16] = {
    0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43, 0x352879, 0xB8C76F,
    0x6F4F25, 0x433900, 0x9A6759, 0x444444, 0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595,
};

constexpr int kFrameWidth = 368;
constexpr int kFrameHeight = 270;

// A palette index for each pixel of a test frame: stripes, and a first column that
// differs from row to row so that the border colour is visible per row.
int FrameIndex(int memoryRow, int x) {
    return x == 0 ? (memoryRow * 5 + 3) % 16 : (memoryRow / 3 + x / 5) % 16;
}

std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(kFrameWidth * kFrameHeight);
    for (int r = 0; r < kFrameHeight; ++r)
        for (int x = 0; x < kFrameWidth; ++x)
            pixels[r * kFrameWidth + x] = kPalette[FrameIndex(r, x)];
    return pixels;
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

struct tChunk {
    std::string type;
    std::vector<uint8_t> data;
    uint32_t crc;
};

// Splits a PNG into its chunks; fails the test on any structural fault.
std::vector<tChunk> Chunks(const TBuffer& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<tChunk> chunks;
    EXPECT_GE(png.Size(), 8u);
    if (png.Size() < 8) return chunks;
    EXPECT_EQ(std::memcmp(png.ConstData(), signature, 8), 0);
    size_t pos = 8;
    while (pos + 12 <= png.Size()) {
        const uint8_t* p = png.PtrAt(pos);
        const uint32_t length = Be32(p);
        if (pos + 12 + length > png.Size()) {
            ADD_FAILURE() << "chunk past the end";
            break;
        }
        chunks.push_back({std::string(reinterpret_cast<const char*>(p + 4), 4),
                          std::vector<uint8_t>(p + 8, p + 8 + length), Be32(p + 8 + length)});
        pos += 12 + length;
    }
    EXPECT_EQ(pos, png.Size()) << "trailing bytes";
    return chunks;
}

// The scanlines of the image, inflated with zlib directly.
std::vector<uint8_t> Scanlines(const tChunk& idat, size_t expected) {
    std::vector<uint8_t> raw(expected + 1);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, idat.data.data(), idat.data.size()), Z_OK);
    raw.resize(size);
    return raw;
}

TBuffer Encode(int width, int height, const void* pixels, int bits, const uint32_t* palette,
               int count, int tw = 0, int th = 0) {
    TBuffer out;
    EXPECT_TRUE(SavePng(out, width, height, pixels, bits, palette, count, tw, th));
    return out;
}

// --- the encoder ---

TEST(PngSave, ChunksComeInOrderWithTheirCrcs) {
    const auto frame = Frame();
    const TBuffer png = Encode(kFrameWidth, -kFrameHeight, frame.data(), 32, kPalette, 16);
    const auto chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 4u);
    const char* order[] = {"IHDR", "PLTE", "IDAT", "IEND"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chunks[i].type, order[i]);
        // CRC-32 over type and data, computed here with zlib on its own.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunks[i].type.data()), 4);
        // (zlib treats a null buffer as a request for the initial value: skip empty data.)
        if (!chunks[i].data.empty())
            crc = crc32(crc, chunks[i].data.data(), static_cast<uInt>(chunks[i].data.size()));
        EXPECT_EQ(chunks[i].crc, crc) << chunks[i].type;
    }
    const auto& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(Be32(&ihdr[0]), 368u);
    EXPECT_EQ(Be32(&ihdr[4]), 270u);
    EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()),
              (std::vector<uint8_t>{8, 3, 0, 0, 0}));
    ASSERT_EQ(chunks[1].data.size(), 48u);
    EXPECT_EQ(chunks[1].data[3 * 2 + 0], 0x68);
    EXPECT_EQ(chunks[1].data[3 * 2 + 1], 0x37);
    EXPECT_EQ(chunks[1].data[3 * 2 + 2], 0x2B);
    EXPECT_TRUE(chunks[3].data.empty());
    EXPECT_EQ(png.Size(), 3u * 16 + 69 + chunks[2].data.size());
}

TEST(PngSave, ChunkCrcMatchesThePublishedIendValue) {
    // Every PNG ends with the same 12 bytes: an empty IEND whose CRC is AE 42 60 82.
    uint8_t chunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    PngSetChunkCrc(chunk);
    EXPECT_EQ(Be32(chunk + 8), 0xAE426082u);
}

TEST(PngSave, FrameBorderTakesEachRowsFirstPixelAndTheFirstPixelBelow) {
    const auto frame = Frame();
    const TBuffer png =
        Encode(kFrameWidth, -kFrameHeight, frame.data(), 32, kPalette, 16, 384, 272);
    const auto chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(Be32(&chunks[0].data[0]), 384u);
    EXPECT_EQ(Be32(&chunks[0].data[4]), 272u);
    const auto raw = Scanlines(chunks[2], 385 * 272);
    ASSERT_EQ(raw.size(), 385u * 272);
    for (int y = 0; y < 272; ++y) {
        const uint8_t* line = &raw[y * 385];
        ASSERT_EQ(line[0], 0) << "filter byte, row " << y;
        // Rows are stored bottom-up: the top image row is the last row in memory.
        const int r = kFrameHeight - 1 - y;
        for (int x = 0; x < 384; ++x) {
            int expected;
            if (y >= kFrameHeight)
                expected = FrameIndex(0, 0); // first pixel in memory
            else if (x < 8 || x >= 376)
                expected = FrameIndex(r, 0);
            else
                expected = FrameIndex(r, x - 8);
            ASSERT_EQ(line[1 + x], expected) << "x " << x << " y " << y;
        }
    }
}

TEST(PngSave, TopDownRowsAndColoursOutsideThePaletteGiveIndexZero) {
    const uint32_t pixels[2 * 3] = {kPalette[5], 0x123456,    kPalette[15],
                                    kPalette[1], kPalette[2], 0xFFFFFE};
    const TBuffer png = Encode(3, 2, pixels, 32, kPalette, 16);
    const auto chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(Scanlines(chunks[2], 8), (std::vector<uint8_t>{0, 5, 0, 15, 0, 1, 2, 0}));
}

TEST(PngSave, OnlyTheFirstSixteenPaletteEntriesMapFrameColours) {
    uint32_t palette[20];
    for (int i = 0; i < 20; ++i)
        palette[i] = 0x010101u * static_cast<uint32_t>(i + 1);
    const uint32_t pixels[2] = {palette[15], palette[16]};
    const auto chunks = Chunks(Encode(2, 1, pixels, 32, palette, 20));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].data.size(), 60u) << "PLTE still lists all entries";
    EXPECT_EQ(Scanlines(chunks[2], 3), (std::vector<uint8_t>{0, 15, 0}));
}

std::vector<uint8_t> PrinterPage(int width, int height) {
    std::vector<uint8_t> page(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page[y * width + x] = ((x / 3) ^ (y / 2)) & 1;
    return page;
}

TEST(PngSave, PrinterPageKeepsItsIndexBytes) {
    const uint32_t ink[2] = {0xFFFFFF, 0x000000};
    const auto page = PrinterPage(480, 64);
    const auto chunks = Chunks(Encode(480, 64, page.data(), 8, ink, 2));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0}));
    const auto raw = Scanlines(chunks[2], 481 * 64);
    ASSERT_EQ(raw.size(), 481u * 64);
    for (int y = 0; y < 64; ++y) {
        EXPECT_EQ(raw[y * 481], 0);
        EXPECT_EQ(std::memcmp(&raw[y * 481 + 1], &page[y * 480], 480), 0) << "row " << y;
    }
}

TEST(PngSave, RefusedInputLeavesTheOutputAlone) {
    const uint32_t pixels[64] = {};
    const struct {
        const char* what;
        int width, height, bits, count, tw, th;
        bool nullPixels;
    } cases[] = {
        {"width 0", 0, 4, 32, 16, 0, 0, false},
        {"height 0", 4, 0, 32, 16, 0, 0, false},
        {"negative width", -4, 4, 32, 16, 0, 0, false},
        {"24 bits", 4, 4, 24, 16, 0, 0, false},
        {"no palette entries", 4, 4, 8, 0, 0, 0, false},
        {"257 palette entries", 4, 4, 8, 257, 0, 0, false},
        {"odd border", 4, 4, 32, 16, 7, 0, false},
        {"narrower target", 4, 4, 32, 16, 2, 0, false},
        {"shorter target", 4, 4, 32, 16, 0, 3, false},
        {"no pixels", 4, 4, 32, 16, 0, 0, true},
    };
    uint32_t palette[257] = {};
    for (const auto& c : cases) {
        TBuffer out(reinterpret_cast<const uint8_t*>("keep"), 4);
        EXPECT_FALSE(SavePng(out, c.width, c.height, c.nullPixels ? nullptr : pixels, c.bits,
                             palette, c.count, c.tw, c.th))
            << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.ConstData()), out.Size()), "keep")
            << c.what;
    }
}

TEST(PngPalette, InsertKeepsTheMapSortedAndTheFirstIndexOfAColour) {
    tPngPaletteMap map;
    const uint32_t colours[] = {0x808080, 0x000010, 0xFFFFFF, 0x000001, 0x808080, 0x400000};
    for (int i = 0; i < 6; ++i)
        PngPaletteInsert(map, colours[i], static_cast<uint8_t>(i + 1));
    ASSERT_EQ(map.count, 5);
    for (int i = 1; i < map.count; ++i)
        EXPECT_LT(map.entries[i - 1].colour, map.entries[i].colour);
    const struct {
        uint32_t colour;
        uint8_t index;
    } lookups[] = {{0x808080, 1}, {0x000010, 2}, {0xFFFFFF, 3}, {0x000001, 4},
                   {0x400000, 6}, {0x000000, 0}, {0x808081, 0}, {0xFFFFFFFF, 0}};
    for (const auto& l : lookups)
        EXPECT_EQ(PngPaletteFind(map, l.colour), l.index) << l.colour;
}

// --- the reader ---

TEST(PngLoad, ReadsBackWhatTheEncoderWrote) {
    const auto frame = Frame();
    for (const auto& [tw, th] : {std::pair{0, 0}, std::pair{384, 272}}) {
        const TBuffer png =
            Encode(kFrameWidth, -kFrameHeight, frame.data(), 32, kPalette, 16, tw, th);
        int width = 0, height = 0;
        TBuffer data;
        ASSERT_TRUE(LoadPng(png, width, height, data));
        const int w = tw ? tw : kFrameWidth, h = th ? th : kFrameHeight;
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        ASSERT_EQ(data.Size(), static_cast<uint32_t>(h * (w + 1)));
        const auto expected = Scanlines(Chunks(png)[2], data.Size());
        EXPECT_EQ(std::memcmp(data.ConstData(), expected.data(), data.Size()), 0);
    }
}

TBuffer SmallPng() {
    const auto page = PrinterPage(16, 4);
    const uint32_t ink[2] = {0xFFFFFF, 0x000000};
    return Encode(16, 4, page.data(), 8, ink, 2);
}

TEST(PngLoad, EveryCutOfAGoodFileIsRefused) {
    const TBuffer png = SmallPng();
    for (uint32_t n = 0; n < png.Size(); ++n) {
        // Only the reader's own needs count: the IEND chunk and the IDAT CRC are not read.
        const bool needed = n < png.Size() - 16;
        int width = -7, height = -7;
        TBuffer data(reinterpret_cast<const uint8_t*>("keep"), 4);
        const bool loaded = LoadPng(png.Mid(0, n), width, height, data);
        EXPECT_EQ(loaded, !needed) << "cut at " << n << " of " << png.Size();
        if (!needed) continue;
        EXPECT_EQ(width, -7);
        EXPECT_EQ(data.Size(), 4u);
    }
}

TEST(PngLoad, CorruptHeadersAndLengthsAreRefused) {
    const TBuffer good = SmallPng();
    const uint32_t plteAt = 33, idatAt = plteAt + 12 + 6;
    auto patched = [&](uint32_t at, uint32_t value) {
        TBuffer b(good.ConstData(), good.Size());
        const uint8_t be[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        b.OverwriteBytes(at, be, 4);
        return b;
    };
    auto flipped = [&](uint32_t at) {
        TBuffer b(good.ConstData(), good.Size());
        b[at] ^= 0x40;
        return b;
    };
    ASSERT_EQ(std::memcmp(good.PtrAt(idatAt + 4), "IDAT", 4), 0);
    const uint32_t idatLength = Be32(good.PtrAt(idatAt));
    const struct {
        const char* what;
        TBuffer png;
    } cases[] = {
        {"empty", TBuffer()},
        {"signature only", good.Mid(0, 8)},
        {"bad signature", flipped(1)},
        {"width 0", patched(16, 0)},
        {"height 0", patched(20, 0)},
        {"negative width", patched(16, 0x80000000u)},
        {"width that does not match the data", patched(16, 17)},
        {"huge image", patched(16, 0x7FFFFFFF)},
        {"palette length wraps the offset", patched(plteAt, 0xFFFFFFF0u)},
        {"palette length past the end", patched(plteAt, good.Size())},
        {"image length past the end", patched(idatAt, idatLength + 17)},
        {"image length wraps", patched(idatAt, 0xFFFFFFFFu)},
        {"empty image data", patched(idatAt, 0)},
        {"corrupt image data", flipped(idatAt + 8 + idatLength / 2)},
        {"image data cut short", patched(idatAt, idatLength - 5)},
    };
    for (const auto& c : cases) {
        int width = -7, height = -7;
        TBuffer data(reinterpret_cast<const uint8_t*>("keep"), 4);
        EXPECT_FALSE(LoadPng(c.png, width, height, data)) << c.what;
        EXPECT_EQ(width, -7) << c.what;
        EXPECT_EQ(height, -7) << c.what;
        EXPECT_EQ(data.Size(), 4u) << c.what;
    }
    int width = 0, height = 0;
    TBuffer data;
    EXPECT_TRUE(LoadPng(good, width, height, data)) << "the unpatched file still loads";
}

// --- independent decoders ---

class PngExternal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.Ok()); }

    std::string WriteFile(const char* name, const TBuffer& png) const {
        const std::string path = folder_.File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.ConstData()), png.Size());
        return path;
    }
    static bool OnPath(const char* program) { return test_util::OnPath(program); }
    static std::string Run(const std::string& command, int& status) {
        return test_util::Run(command, status);
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Decodes with the Python script beside this test; empty when it is not available.
    std::vector<std::string> PythonDecode(const std::string& path, const char* mode) const {
        const std::string script = std::string(OMBREL_TEST_SOURCE_DIR) + "/png_decode.py";
        int status = -1;
        const std::string out = Run("python3 '" + script + "' '" + path + "' " + mode, status);
        EXPECT_EQ(status, 0) << "png_decode.py failed";
        return Lines(out);
    }
    void PngCheck(const std::string& path) const {
        int status = -1;
        const std::string out = Run("pngcheck -q '" + path + "' 2>&1", status);
        EXPECT_EQ(status, 0) << out;
    }

    TTempFolder folder_;
};

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

TEST_F(PngExternal, PngcheckAcceptsFramesAndPrinterPages) {
    if (!OnPath("pngcheck")) GTEST_SKIP() << "pngcheck is not installed (tools/setup.sh)";
    const auto frame = Frame();
    PngCheck(WriteFile("frame.png", Encode(368, -270, frame.data(), 32, kPalette, 16)));
    PngCheck(WriteFile("border.png", Encode(368, -270, frame.data(), 32, kPalette, 16, 384, 272)));
    const uint32_t ink[2] = {0xFFFFFF, 0x000000};
    const auto page = PrinterPage(480, 64);
    PngCheck(WriteFile("page.png", Encode(480, 64, page.data(), 8, ink, 2)));
}

TEST_F(PngExternal, PythonDecoderSeesTheFrameColours) {
    if (!OnPath("python3")) GTEST_SKIP() << "python3 is not installed (tools/setup.sh)";
    const auto frame = Frame();
    const std::string path =
        WriteFile("border.png", Encode(368, -270, frame.data(), 32, kPalette, 16, 384, 272));
    const auto lines = PythonDecode(path, "rgb");
    ASSERT_EQ(lines.size(), 2u + 272);
    EXPECT_EQ(lines[0], "size 384 272");
    for (int y = 0; y < 272; ++y) {
        std::vector<uint8_t> rgb;
        for (int x = 0; x < 384; ++x) {
            uint32_t colour;
            if (y >= 270)
                colour = frame[0];
            else if (x < 8 || x >= 376)
                colour = frame[(269 - y) * 368];
            else
                colour = frame[(269 - y) * 368 + x - 8];
            rgb.push_back(static_cast<uint8_t>(colour >> 16));
            rgb.push_back(static_cast<uint8_t>(colour >> 8));
            rgb.push_back(static_cast<uint8_t>(colour));
        }
        ASSERT_EQ(lines[2 + y], Hex(rgb.data(), rgb.size())) << "row " << y;
    }
}

TEST_F(PngExternal, PythonDecoderSeesThePrinterIndexes) {
    if (!OnPath("python3")) GTEST_SKIP() << "python3 is not installed (tools/setup.sh)";
    const uint32_t ink[2] = {0xFFFFFF, 0x000000};
    const auto page = PrinterPage(480, 64);
    const auto lines =
        PythonDecode(WriteFile("page.png", Encode(480, 64, page.data(), 8, ink, 2)), "indexes");
    ASSERT_EQ(lines.size(), 2u + 64);
    EXPECT_EQ(lines[0], "size 480 64");
    EXPECT_EQ(lines[1], "palette ffffff 000000");
    for (int y = 0; y < 64; ++y)
        EXPECT_EQ(lines[2 + y], Hex(&page[y * 480], 480)) << "row " << y;
}

} // namespace
