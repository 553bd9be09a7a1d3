// The printer: the font and its PETSCII mapping, the interpreter's control codes as
// batches of bytes against the head position, the text and the dots on the paper, the
// page's growth and its limit, and the files an independent PNG decoder reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/png.h"
#include "machine/state/stream.h"
#include "media/printer/printer.h"
#include "media/printer/printer_font.h"
#include "media/printer/printer_page.h"
#include "platform/path.h"
#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

namespace CPU {
namespace {

using Page = TPrinterPage;
namespace Font = PrinterFont;

// ---- font --------------------------------------------------------------------------------

TEST(PrinterFont, CapitalAAndTheBlankGlyphs) {
    EXPECT_EQ(Font::Glyph(33), (Font::TGlyph{0x7E, 0x09, 0x09, 0x09, 0x7E, 0x00}));
    for (uint32_t g = 0; g < Font::kGlyphs; ++g) {
        bool dots = false;
        for (uint8_t column : Font::Glyph(g)) {
            EXPECT_EQ(column & 0x80, 0) << "seven needles: glyph " << g;
            dots = dots || column != 0;
        }
        const bool blank = g == 0 || g == 96 || g == 160; // space, shifted space, unused
        EXPECT_EQ(dots, !blank) << "glyph " << g;
    }
}

TEST(PrinterFont, CodesToGlyphsInBothSets) {
    struct tCase {
        uint8_t code;
        int standard, business;
    };
    const tCase cases[] = {
        {0x00, Font::kNone, Font::kNone},
        {0x0D, Font::kNone, Font::kNone},
        {0x1F, Font::kNone, Font::kNone},
        {0x20, 0, 0},
        {0x22, 2, 2},
        {0x30, 16, 16},
        {0x40, 32, 32},
        {0x41, 33, 129},
        {0x5A, 58, 154},
        {0x5B, 59, 59},
        {0x5F, 63, 63},
        {0x60, 64, 128},
        {0x61, 65, 33},
        {0x7A, 90, 58},
        {0x7B, 91, 155},
        {0x7F, 95, 159},
        {0x80, Font::kNone, Font::kNone},
        {0x9F, Font::kNone, Font::kNone},
        {0xA0, 96, 96},
        {0xA9, 105, 162},
        {0xBA, 122, 161},
        {0xBF, 127, 127},
        {0xC0, 64, 128},
        {0xC1, 65, 33},
        {0xDA, 90, 58},
        {0xDB, 91, 155},
        {0xDF, 95, 159},
        {0xE0, 96, 96},
        {0xE9, 105, 162},
        {0xFA, 122, 161},
        {0xFE, 126, 126},
        {0xFF, 94, 158},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Font::GlyphOf(c.code, false), c.standard) << int(c.code);
        EXPECT_EQ(Font::GlyphOf(c.code, true), c.business) << int(c.code);
    }
}

// ---- interpreting ------------------------------------------------------------------------

// The dot columns on the paper at (x, y), seven rows each.
std::vector<uint8_t> Columns(const Page& page, uint32_t x, uint32_t y, uint32_t count) {
    std::vector<uint8_t> columns;
    for (uint32_t c = 0; c < count; ++c) {
        uint8_t v = 0;
        for (uint32_t r = 0; r < Font::kRows; ++r)
            if (page.Dot(x + c, y + r)) v = uint8_t(v | (1u << r));
        columns.push_back(v);
    }
    return columns;
}

std::vector<uint8_t> GlyphColumns(int glyph, bool wide = false, bool reverse = false) {
    std::vector<uint8_t> columns;
    for (uint8_t c : Font::Glyph(uint32_t(glyph))) {
        const uint8_t v = reverse ? uint8_t(~c & 0x7F) : c;
        columns.push_back(v);
        if (wide) columns.push_back(v);
    }
    return columns;
}

uint32_t BlackDots(const Page& page) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < page.Page().Size(); ++i)
        n += page.Page()[i];
    return n;
}

std::string Text(const Page& page) {
    return std::string(page.Text().c_str(), size_t(page.Text().GetLength()));
}

uint32_t GlyphDots(int glyph) {
    uint32_t n = 0;
    for (uint8_t c : Font::Glyph(uint32_t(glyph)))
        n += uint32_t(__builtin_popcount(c));
    return n;
}

std::u16string NoFolder() {
    return u"";
}

struct tDrawn {
    uint32_t x, y;
    std::vector<uint8_t> columns;
};

struct tCase {
    const char* what;
    std::vector<std::vector<uint8_t>> batches;
    uint32_t mode; // the mode word at the start
    uint32_t x, y;
    std::string text;
    std::vector<tDrawn> drawn; // columns expected on the paper
    uint32_t dots;             // black dots in all
    uint32_t modeAfter;
    size_t pending = 0; // bytes left for the next batch
};

TEST(PrinterInterpret, ByteBatchesTable) {
    constexpr uint32_t G = Page::kModeGraphics, D = Page::kModeDouble, B = Page::kModeBusiness;
    const uint32_t a = GlyphDots(33), b = GlyphDots(34), small = GlyphDots(129);
    const std::vector<uint8_t> bar(5, 0x7F);
    const tCase cases[] = {
        {"AB",
         {{'A', 'B'}},
         0,
         12,
         0,
         "AB",
         {{0, 0, GlyphColumns(33)}, {6, 0, GlyphColumns(34)}},
         a + b,
         0},
        {"business set", {{0x41}}, B, 6, 0, "A", {{0, 0, GlyphColumns(129)}}, small, B},
        {"17 turns the business set on",
         {{17, 0x41, 145, 0x41}},
         0,
         12,
         0,
         "AA",
         {{0, 0, GlyphColumns(129)}, {6, 0, GlyphColumns(33)}},
         small + a,
         0},
        {"double width", {{14, 'A'}}, 0, 12, 0, "A ", {{0, 0, GlyphColumns(33, true)}}, 2 * a, D},
        {"back to single width", {{14, 15, 'A'}}, 0, 6, 0, "A", {{0, 0, GlyphColumns(33)}}, a, 0},
        {"POS 10", {{16, '1', '0', 'A'}}, 0, 66, 0, "A", {{60, 0, GlyphColumns(33)}}, a, 0},
        {"POS split across batches",
         {{'B', 16}, {'1', '0', 'A'}},
         0,
         66,
         0,
         "BA",
         {{0, 0, GlyphColumns(34)}, {60, 0, GlyphColumns(33)}},
         a + b,
         0},
        {"POS 80 is out of range", {{'A', 16, '8', '0'}}, 0, 6, 0, "A", {}, a, 0},
        {"POS waits for its digits", {{16, '1'}}, 0, 0, 0, "", {}, 0, 0, 2},
        {"bar graphic", {{8, 26, 5, 255}}, 0, 5, 0, "", {{0, 0, bar}}, 35, G},
        {"bar split after the count", {{8, 26, 5}, {255}}, 0, 5, 0, "", {{0, 0, bar}}, 35, G},
        {"graphics columns",
         {{8, 0x81, 0xC0, 145}},
         0,
         3,
         0,
         "",
         {{0, 0, {0x01, 0x40, 0x11}}},
         4,
         G},
        {"graphics line feed",
         {{8, 0xFF, 10, 0xFF}},
         0,
         2,
         7,
         "",
         {{0, 0, {0x7F}}, {1, 7, {0x7F}}},
         14,
         G},
        {"graphics carriage return",
         {{8, 0xFF, 13, 0xFF}},
         0,
         1,
         7,
         "\r",
         {{0, 0, {0x7F}}, {0, 7, {0x7F}}},
         14,
         G},
        {"14 leaves graphics",
         {{8, 14, 'A'}},
         0,
         12,
         0,
         "A ",
         {{0, 0, GlyphColumns(33, true)}},
         2 * a,
         D},
        {"26 outside graphics prints nothing", {{26, 'A'}}, 0, 6, 0, "A", {}, a, 0},
        {"codes without a glyph", {{1, 2, 5, 0x80, 0x9F, 'A'}}, 0, 6, 0, "A", {}, a, 0},
        {"the quote prints", {{34}}, 0, 6, 0, "\"", {{0, 0, GlyphColumns(2)}}, GlyphDots(2), 0},
        {"reverse",
         {{18, 'A', 146, 'A'}},
         0,
         12,
         0,
         "AA",
         {{0, 0, GlyphColumns(33, false, true)}, {6, 0, GlyphColumns(33)}},
         42,
         0},
        {"a line feed ends reverse",
         {{18, 10, 'A'}},
         0,
         6,
         10,
         "A",
         {{0, 10, GlyphColumns(33)}},
         a,
         0},
        {"carriage return",
         {{'A', 13, 'B'}},
         0,
         6,
         10,
         "A\rB",
         {{0, 0, GlyphColumns(33)}, {0, 10, GlyphColumns(34)}},
         a + b,
         0},
        {"dot address", {{27, 16, 1, 44, 'A'}}, 0, 306, 0, "A", {{300, 0, GlyphColumns(33)}}, a, 0},
        {"dot address uses bit 0 of its high byte",
         {{27, 16, 2, 255, 'A'}},
         0,
         261,
         0,
         "A",
         {{255, 0, GlyphColumns(33)}},
         a,
         0},
        {"dot address past the edge", {{'A', 27, 16, 1, 0xF0}}, 0, 6, 0, "A", {}, a, 0},
        {"escape without 16 takes only itself", {{27, 'A'}}, 0, 6, 0, "A", {}, a, 0},
        {"dot address split",
         {{27}, {16, 0}, {100, 'A'}},
         0,
         106,
         0,
         "A",
         {{100, 0, GlyphColumns(33)}},
         a,
         0},
    };
    for (const tCase& c : cases) {
        Page page(&NoFolder);
        uint32_t mode = c.mode;
        for (const std::vector<uint8_t>& batch : c.batches)
            page.Feed(batch.data(), uint32_t(batch.size()), &mode);
        EXPECT_EQ(page.X(), c.x) << c.what;
        EXPECT_EQ(page.Y(), c.y) << c.what;
        EXPECT_EQ(Text(page), c.text) << c.what;
        EXPECT_EQ(mode, c.modeAfter) << c.what;
        EXPECT_EQ(page.Pending().Size(), c.pending) << c.what;
        for (const tDrawn& d : c.drawn)
            EXPECT_EQ(Columns(page, d.x, d.y, uint32_t(d.columns.size())), d.columns)
                << c.what << " at " << d.x << "," << d.y;
        EXPECT_EQ(BlackDots(page), c.dots) << c.what;
    }
}

TEST(PrinterInterpret, TheEightyFirstCharacterIsTextButNoDots) {
    Page page(&NoFolder);
    uint32_t mode = 0;
    const std::vector<uint8_t> line(81, 'A');
    page.Feed(line.data(), uint32_t(line.size()), &mode);
    EXPECT_EQ(page.X(), 486u) << "the head counts on";
    EXPECT_EQ(Text(page), std::string(81, 'A'));
    EXPECT_EQ(Columns(page, 474, 0, 6), GlyphColumns(33));
    EXPECT_EQ(BlackDots(page), 80 * GlyphDots(33)) << "80 characters on the paper";
    const uint8_t more[] = {'B', 13, 'C'};
    page.Feed(more, 3, &mode);
    EXPECT_EQ(page.X(), 6u) << "only a carriage return brings the head back";
    EXPECT_EQ(page.Y(), 10u);
    EXPECT_EQ(Columns(page, 0, 10, 6), GlyphColumns(35));
}

TEST(PrinterInterpret, ThePageGrowsAheadOfTheLineUpToItsLimit) {
    Page page(&NoFolder);
    uint32_t mode = 0;
    const uint8_t a = 'A', cr = 13;
    page.Feed(&a, 1, &mode);
    EXPECT_EQ(page.Height(), Page::kGrowth);
    EXPECT_EQ(page.Page().Size(), Page::kGrowth * Page::kWidth);
    page.Feed(&cr, 1, &mode);
    EXPECT_EQ(page.Height(), 30u) << "a line at 10 needs 10 rows below it";
    // A print loop: the strip never passes its limit, and the text keeps everything.
    for (int i = 0; i < 2000; ++i) {
        const uint8_t line[] = {'L', 13};
        page.Feed(line, 2, &mode);
        ASSERT_LE(page.Height(), Page::kMaxHeight);
    }
    EXPECT_LT(page.Y(), Page::kMaxHeight);
    EXPECT_EQ(page.Text().GetLength(), 2 + 2 * 2000);
}

// ---- files -------------------------------------------------------------------------------

// Where the tests' printers write: a folder set by the running test.
std::u16string gFolder;
std::u16string TestFolder() {
    return gFolder;
}

class PrinterFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        gFolder = platform::FromUtf8(dir_.Path().c_str());
    }
    void TearDown() override { gFolder.clear(); }
    std::vector<uint8_t> Png() const { return media_test::ReadBytes(dir_.File(Page::kImageName)); }
    std::string TextFile() const { return dir_.Read(Page::kTextName); }
    std::vector<std::string> Decode(const char* mode) const {
        int status = -1;
        const std::string script = std::string(OMBREL_TEST_SOURCE_DIR) + "/../base/png_decode.py";
        const std::string out = media_test::Run(
            "python3 '" + script + "' '" + dir_.File(Page::kImageName) + "' " + mode, status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out.substr(start, end - start));
        return lines;
    }

    TTempFolder dir_;
};

TEST_F(PrinterFiles, FlushWritesAPictureAnIndependentDecoderReadsAndTheText) {
    Page page(&TestFolder);
    uint32_t mode = 0;
    const uint8_t bytes[] = {'A', 'B', 13};
    page.Feed(bytes, 3, &mode);
    page.Flush();
    EXPECT_EQ(TextFile(), "AB\r");

    int width = 0, height = 0;
    TBuffer rows;
    ASSERT_TRUE(LoadPng(media_test::Buffer(Png()), width, height, rows));
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, int(page.Height()));

    if (!media_test::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::string> lines = Decode("indexes");
    ASSERT_EQ(lines.size(), 2 + page.Height());
    EXPECT_EQ(lines[0], "size 480 " + std::to_string(page.Height()));
    EXPECT_EQ(lines[1], "palette ffffff 000000");
    // Row by row the decoder sees exactly the dots of the page.
    for (uint32_t y = 0; y < page.Height(); ++y) {
        std::string want;
        for (uint32_t x = 0; x < Page::kWidth; ++x)
            want += page.Dot(x, y) ? "01" : "00";
        ASSERT_EQ(lines[2 + y], want) << "row " << y;
    }
    if (media_test::OnPath("pngcheck")) {
        int status = -1;
        const std::string out =
            media_test::Run("pngcheck -q '" + dir_.File(Page::kImageName) + "'", status);
        EXPECT_EQ(status, 0) << out;
    }
}

TEST_F(PrinterFiles, EachFlushReplacesTheFilesWithEverythingSinceTheReset) {
    Page page(&TestFolder);
    uint32_t mode = 0;
    page.Feed(reinterpret_cast<const uint8_t*>("AB"), 2, &mode);
    page.Flush();
    page.Feed(reinterpret_cast<const uint8_t*>("CD"), 2, &mode);
    page.Flush();
    EXPECT_EQ(TextFile(), "ABCD");
    page.Clear();
    page.Flush();
    EXPECT_EQ(TextFile(), "ABCD") << "an empty printer writes nothing";
}

TEST_F(PrinterFiles, AFullStripIsWrittenBeforeANewOneBegins) {
    Page page(&TestFolder);
    uint32_t mode = 0;
    for (uint32_t i = 0; i < Page::kMaxHeight / Page::kTextLineDots; ++i) {
        const uint8_t line[] = {'L', 13};
        page.Feed(line, 2, &mode);
    }
    int width = 0, height = 0;
    TBuffer rows;
    ASSERT_TRUE(LoadPng(media_test::Buffer(Png()), width, height, rows)) << "written when full";
    EXPECT_GT(uint32_t(height), Page::kMaxHeight - Page::kGrowth);
    EXPECT_LE(uint32_t(height), Page::kMaxHeight);
    EXPECT_LT(page.Height(), 100u) << "a new strip";
}

TEST_F(PrinterFiles, NoFolderWritesNothing) {
    Page page(&NoFolder);
    uint32_t mode = 0;
    page.Feed(reinterpret_cast<const uint8_t*>("AB"), 2, &mode);
    page.Flush();
    EXPECT_TRUE(Png().empty());
}

// ---- the device --------------------------------------------------------------------------

TEST_F(PrinterFiles, ChannelsKeepTheirModesAndTheLastCloseWrites) {
    CPrinter printer(4, &TestFolder);
    EXPECT_EQ(printer.GetType(), 5u);
    // A whole write through a channel: open, data, close.
    const uint8_t text[] = {0x41, 13};
    ASSERT_TRUE(printer.WriteChannelData(7, "", text, 2));
    EXPECT_EQ(Columns(printer.Page(), 0, 0, 6), GlyphColumns(129)) << "channel 7: small letters";
    EXPECT_EQ(TextFile(), "A\r") << "closing the last channel wrote the files";
    EXPECT_EQ(printer.OpenChannels(), 0u);
    const uint8_t wide[] = {14, 0x41};
    ASSERT_TRUE(printer.WriteChannelData(0, "", wide, 2));
    EXPECT_EQ(Columns(printer.Page(), 0, 10, 12), GlyphColumns(33, true));
    EXPECT_EQ(printer.ModeWord(0), 0u) << "a closed channel's mode starts again";
    EXPECT_EQ(TextFile(), "A\rA ");

    CSMem state;
    printer.SaveState(&state);
    EXPECT_EQ(media_test::Bytes(state.ReadAll()), (std::vector<uint8_t>{1}));
    printer.Reset(true);
    EXPECT_EQ(printer.Page().Height(), 0u);
    EXPECT_EQ(printer.Page().Text().GetLength(), 0);
    EXPECT_EQ(TextFile(), "A\rA ") << "the reset wrote before it cleared";
}

} // namespace
} // namespace CPU
