#include "machine/cia/cia.h"
#include "machine/state/stream.h"
#include "tests/machine/cartridge/crt_builder.h"
#include "tests/machine/vic/vic_fixture.h"

namespace CPU::test {
namespace {

// Pictures drawn from prepared memory. Most cases use a character set in RAM (bank 1,
// $DD00 = 2) so that every pattern is known; the text screen uses the character ROM.
class VicPicture : public VicTest {
protected:
    // Bank 1: matrix at $4400, characters at $7000, bitmap at $6000.
    static constexpr uint16_t kMatrix = 0x4400;
    static constexpr uint16_t kChars = 0x7000;
    static constexpr uint16_t kBitmap = 0x6000;

    void UseBank1() {
        Write(0xDD00, 0x02);
        Write(0xD018, 0x1C);
        for (uint16_t k = 0; k < 1000; ++k) {
            Ram(kMatrix + k) = 0;
            Io(0x800 + k) = 0;
        }
        for (uint16_t k = 0; k < 2048; ++k)
            Ram(kChars + k) = 0;
        for (uint16_t k = 0; k < 8000; ++k)
            Ram(kBitmap + k) = 0;
    }
    void SetGlyph(uint8_t code, uint8_t pattern) {
        for (uint16_t r = 0; r < 8; ++r)
            Ram(kChars + code * 8 + r) = pattern;
    }
    // Sprite i with all 63 data bytes set to `pattern`, its data at $4800 + 64 i.
    void SetSprite(uint32_t i, int32_t x, uint8_t y, uint8_t colour, uint8_t pattern) {
        const uint16_t block = static_cast<uint16_t>(0x20 + i); // $4800 + 64 i
        for (uint16_t k = 0; k < 63; ++k)
            Ram(static_cast<uint16_t>(0x4000 + block * 64 + k)) = pattern;
        Ram(static_cast<uint16_t>(kMatrix + 0x3F8 + i)) = static_cast<uint8_t>(block);
        Write(static_cast<uint16_t>(0xD000 + 2 * i), static_cast<uint8_t>(x));
        const uint8_t high = Read(0xD010);
        Write(0xD010, static_cast<uint8_t>(x > 255 ? high | (1 << i) : high & ~(1 << i)));
        Write(static_cast<uint16_t>(0xD001 + 2 * i), y);
        Write(static_cast<uint16_t>(0xD027 + i), colour);
        Write(0xD015, static_cast<uint8_t>(Read(0xD015) | (1 << i)));
    }
    std::vector<uint32_t> Row(int32_t x, int32_t line, int32_t n) {
        std::vector<uint32_t> out;
        for (int32_t k = 0; k < n; ++k)
            out.push_back(Pixel(x + k, line));
        return out;
    }
    std::vector<uint32_t> Colours(std::initializer_list<uint32_t> indices) {
        std::vector<uint32_t> out;
        for (uint32_t i : indices)
            out.push_back(Colour(i));
        return out;
    }
};

TEST_F(VicPicture, TextScreenFromTheCharacterRomWithASprite) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    // Bank 0, $D018 = $14: matrix $0400, characters from the ROM at $1000.
    Write(0xD018, 0x14);
    Write(0xD021, 6);
    for (uint16_t k = 0; k < 1000; ++k) {
        Ram(0x0400 + k) = 32;
        Io(0x800 + k) = 14;
    }
    const uint8_t hello[] = {8, 5, 12, 12, 15};
    for (uint16_t k = 0; k < 5; ++k) {
        Ram(0x0400 + k) = hello[k];
        Io(0x800 + k) = 1;
    }
    Ram(0x0400 + 5 * 40 + 10) = 1; // "A" at row 5, column 10, red
    Io(0x800 + 5 * 40 + 10) = 2;
    // Sprite 0, all set, yellow, behind the text over the "A".
    for (uint16_t k = 0; k < 63; ++k)
        Ram(0x3000 + k) = 0xFF;
    Ram(0x07F8) = 0xC0;
    Write(0xD000, 24 + 80);
    Write(0xD001, 51 + 40 - 1);
    Write(0xD027, 7);
    Write(0xD01B, 0x01);
    Write(0xD015, 0x01);
    RunFrame();
    RunFrame();
    for (int32_t c = 0; c < 5; ++c) {
        for (int32_t g = 0; g < 8; ++g) {
            for (int32_t b = 0; b < 8; ++b) {
                const bool set = (Glyph(hello[c], g) << b & 0x80) != 0;
                ASSERT_EQ(Pixel(24 + 8 * c + b, 51 + g), set ? Colour(1) : Colour(6))
                    << c << " " << g << " " << b;
            }
        }
    }
    // Under the sprite the glyph's set pixels stay red, its clear ones turn yellow.
    for (int32_t g = 0; g < 8; ++g) {
        for (int32_t b = 0; b < 8; ++b) {
            const bool set = (Glyph(1, g) << b & 0x80) != 0;
            ASSERT_EQ(Pixel(24 + 80 + b, 51 + 40 + g), set ? Colour(2) : Colour(7));
        }
    }
    EXPECT_EQ(Pixel(24 + 80 + 12, 51 + 40), Colour(7)); // over a blank
    EXPECT_EQ(Read(0xD01F), 0x01);
    // The border around the window.
    EXPECT_EQ(Pixel(23, 100), Colour(Io(0x20)));
    EXPECT_EQ(Pixel(344, 100), Colour(Io(0x20)));
    EXPECT_EQ(Pixel(100, 50), Colour(Io(0x20)));
    EXPECT_EQ(Pixel(100, 251), Colour(Io(0x20)));
}

TEST_F(VicPicture, Bank1ReadsRamWhereBank0ShowsTheCharacterRom) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    Write(0xD018, 0x14);
    Write(0xD021, 0);
    Ram(0x0400) = 0; // "@" in bank 0
    Io(0x800) = 1;
    Ram(0x4400) = 0; // code 0 in bank 1 reads $5000 in RAM
    for (uint16_t r = 0; r < 8; ++r)
        Ram(0x5000 + r) = 0x81;
    RunFrame();
    RunFrame();
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_EQ(Pixel(24 + b, 52), (Glyph(0, 1) << b & 0x80) ? Colour(1) : Colour(0));
    Write(0xDD00, 0x02);
    RunFrame();
    EXPECT_EQ(Row(24, 52, 8), Colours({1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(VicPicture, EveryModeCombinationDrawsItsColours) {
    struct tCase {
        const char* name;
        uint8_t d011, d016;
        std::initializer_list<uint32_t> pixels;
    };
    // Cell 0 of row 0: code $41, colour 10, pattern 11 10 01 00; backgrounds 6 7 8 9.
    const tCase cases[] = {
        {"text", 0x1B, 0x08, {10, 10, 10, 6, 6, 10, 6, 6}},
        {"multicolour text", 0x1B, 0x18, {2, 2, 8, 8, 7, 7, 6, 6}},
        {"bitmap", 0x3B, 0x08, {4, 4, 4, 1, 1, 4, 1, 1}},
        {"multicolour bitmap", 0x3B, 0x18, {10, 10, 1, 1, 4, 4, 6, 6}},
        {"extended colour", 0x5B, 0x08, {10, 10, 10, 7, 7, 10, 7, 7}},
        {"ECM + MCM", 0x5B, 0x18, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ECM + BMM", 0x7B, 0x08, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ECM + BMM + MCM", 0x7B, 0x18, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    UseBank1();
    Ram(kMatrix) = 0x41;
    Io(0x800) = 0x0A;
    SetGlyph(0x41, 0xE4);
    SetGlyph(0x01, 0xE4); // the extended colour mode's code $41 AND 63
    for (uint16_t r = 0; r < 8; ++r)
        Ram(kBitmap + r) = 0xE4;
    for (uint16_t k = 0; k < 4; ++k)
        Write(static_cast<uint16_t>(0xD021 + k), static_cast<uint8_t>(6 + k));
    // A sprite over the cell's left half: it collides with the foreground, hidden or not.
    SetSprite(0, 24, 50, 5, 0x00);
    Ram(0x4000 + 0x20 * 64) = 0xF0;
    for (const tCase& c : cases) {
        Write(0xD011, c.d011);
        Write(0xD016, c.d016);
        RunFrame();
        RunFrame();
        const std::vector<uint32_t> expected = Colours(c.pixels);
        // The sprite covers the first four pixels; its collision shows the foreground.
        EXPECT_EQ(Pixel(24, 51), Colour(5)) << c.name;
        EXPECT_EQ(Row(28, 51, 4), std::vector<uint32_t>(expected.begin() + 4, expected.end()))
            << c.name;
        EXPECT_EQ(Read(0xD01F), 0x01) << c.name;
        Read(0xD01F);
    }
}

TEST_F(VicPicture, ScrollShiftsCellsAndFillsTheGapWithBackground) {
    UseBank1();
    SetGlyph(1, 0xFF);
    for (uint16_t k = 0; k < 40; ++k) {
        Ram(kMatrix + k) = 1;
        Io(0x800 + k) = 2;
    }
    Write(0xD021, 6);
    Write(0xD016, 0x0B); // XSCROLL 3
    Write(0xD011, 0x1D); // YSCROLL 5: rows start on line 53
    RunFrame();
    RunFrame();
    EXPECT_EQ(Row(24, 53, 5), Colours({6, 6, 6, 2, 2}));
    EXPECT_EQ(Pixel(30, 51), Colour(6));
    EXPECT_EQ(Pixel(30, 52), Colour(6));
    EXPECT_EQ(Pixel(30, 60), Colour(2));
    EXPECT_EQ(Pixel(30, 61), Colour(6)); // row 1 is blank
}

TEST_F(VicPicture, NarrowWindowCoversTheEdgesWithBorder) {
    UseBank1();
    SetGlyph(0, 0xFF);
    for (uint16_t k = 0; k < 1000; ++k)
        Io(0x800 + k) = 1;
    Write(0xD020, 2);
    Write(0xD016, 0x00); // 38 columns
    Write(0xD011, 0x13); // 24 rows
    RunFrame();
    RunFrame();
    EXPECT_EQ(Row(29, 100, 4), Colours({2, 2, 1, 1}));
    EXPECT_EQ(Row(333, 100, 4), Colours({1, 1, 2, 2}));
    EXPECT_EQ(Pixel(100, 54), Colour(2));
    EXPECT_EQ(Pixel(100, 55), Colour(1));
    EXPECT_EQ(Pixel(100, 246), Colour(1));
    EXPECT_EQ(Pixel(100, 247), Colour(2));
}

TEST_F(VicPicture, SpritesPriorityMulticolourExpansionAndCollisions) {
    UseBank1();
    Write(0xD021, 6);
    // Sprite 1 and sprite 2 overlap: the lower number shows, both collide.
    SetSprite(1, 100, 100, 1, 0xFF);
    SetSprite(2, 110, 100, 2, 0xFF);
    // Sprite 3: multicolour, pairs 00 01 10 11, X expanded.
    SetSprite(3, 200, 100, 3, 0x1B);
    Write(0xD01C, 0x08);
    Write(0xD01D, 0x08);
    Write(0xD025, 4);
    Write(0xD026, 5);
    RunFrame();
    RunFrame();
    EXPECT_EQ(Pixel(105, 101), Colour(1));
    EXPECT_EQ(Pixel(115, 101), Colour(1));
    EXPECT_EQ(Pixel(130, 101), Colour(2));
    EXPECT_EQ(Row(200, 101, 16), Colours({6, 6, 6, 6, 4, 4, 4, 4, 3, 3, 3, 3, 5, 5, 5, 5}));
    EXPECT_EQ(Read(0xD01E), 0x06);
    EXPECT_EQ(Read(0xD01F), 0x00);
}

TEST_F(VicPicture, SpritesPastTheRightEdgeNeitherShowNorCollide) {
    UseBank1();
    SetSprite(0, 350, 100, 1, 0xFF);
    SetSprite(1, 350, 100, 2, 0xFF);
    // Left of the window: hidden by the border, but they collide.
    SetSprite(2, 10, 150, 3, 0xFF);
    SetSprite(3, 10, 150, 4, 0xFF);
    RunFrame();
    RunFrame();
    EXPECT_EQ(Pixel(350, 101), Colour(Io(0x20)));
    EXPECT_EQ(Pixel(12, 151), Colour(Io(0x20)));
    EXPECT_EQ(Pixel(30, 151), Colour(3));
    EXPECT_EQ(Read(0xD01E), 0x0C);
}

TEST_F(VicPicture, OpenedBottomBorderShowsBackgroundAndSprites) {
    UseBank1();
    Write(0xD021, 7);
    SetSprite(0, 100, 255, 2, 0xFF);
    RunTo(249, 0);
    Write(0xD011, 0x13); // the bottom compare (now 247) has passed: the border stays open
    RunTo(260, 0);
    Write(0xD011, 0x1B);
    RunTo(300, 0);
    EXPECT_EQ(Pixel(200, 270), Colour(7));
    EXPECT_EQ(Pixel(110, 260), Colour(2));
    EXPECT_EQ(Pixel(10, 270), Colour(Io(0x20)));
}

TEST_F(VicPicture, RowIndex25WrapsTheVideoCounterInsideTheBank) {
    // Bank 3 with the matrix at $FC00: row 25 starts 1000 bytes on, at $FFE8; the
    // video counter wraps to the matrix start after 24 cells instead of leaving memory.
    Write(0xDD00, 0x00);
    Write(0xD018, 0xF0);
    Write(0xD021, 0);
    for (uint16_t r = 0; r < 8; ++r) {
        Ram(0xC000 + r) = 0x00;
        Ram(0xC008 + r) = 0xFF;
    }
    for (uint32_t k = 0; k < 24; ++k)
        Ram(static_cast<uint16_t>(0xFFE8 + k)) = 0;
    for (uint16_t k = 0; k < 16; ++k)
        Ram(0xFC00 + k) = 1;
    for (uint16_t k = 0; k < 1024; ++k)
        Io(0x800 + k) = 2;
    // A state on bad line 51, row index 25, display state.
    CSMem state;
    state.SetVersion(5);
    state.WriteU16(2);
    for (int k = 0; k < 3; ++k)
        state.WriteU32(0);
    for (int k = 0; k < 4; ++k)
        state.WriteU8(uint8_t(0));
    state.WriteU32(51);
    state.WriteU32(0);
    state.WriteU32(25u << 8 | uint32_t(CVic::kLineDen | CVic::kLineDisplay | CVic::kLineOpen)
                                  << 16);
    state.WriteU8(uint8_t(0));
    state.WriteU32(0);
    CSMem reader(state.ReadAll());
    reader.SetVersion(5);
    ASSERT_TRUE(vic.LoadState(&reader));
    RunTo(52, 0);
    EXPECT_EQ(Pixel(24 + 8 * 23, 51), Colour(0));
    EXPECT_EQ(Pixel(24 + 8 * 24, 51), Colour(2));
    EXPECT_EQ(Pixel(24 + 8 * 39 + 7, 51), Colour(2));
}

} // namespace
} // namespace CPU::test

namespace CPU::test {
namespace {

TEST_F(VicPicture, Bank2AlsoSeesTheCharacterRom) {
    if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
    Write(0xDD00, 0x01); // bank 2: $8000
    Write(0xD018, 0x14);
    Write(0xD021, 0);
    Ram(0x8400) = 1; // "A"
    Io(0x800) = 1;
    RunFrame();
    RunFrame();
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_EQ(Pixel(24 + b, 53), (Glyph(1, 2) << b & 0x80) ? Colour(1) : Colour(0));
}

TEST_F(VicPicture, SecondPaletteColoursThePicture) {
    UseBank1();
    Write(0xD020, 2);
    Write(0xD021, 5);
    vic.SetPalette(1);
    RunFrame();
    RunFrame();
    EXPECT_EQ(Pixel(10, 100), CVic::kPalettes[1][2]);
    EXPECT_EQ(Pixel(100, 100), CVic::kPalettes[1][5]);
    EXPECT_EQ(vic.GetBorderColor(), CVic::kPalettes[1][2]);
    vic.SetPalette(0);
    RunFrame();
    EXPECT_EQ(Pixel(100, 100), Colour(5));
}

TEST_F(VicPicture, SpriteAtFindsTheLastFramesAppearances) {
    UseBank1();
    SetSprite(2, 100, 80, 1, 0xFF);
    SetSprite(5, 200, 150, 1, 0xFF);
    Write(0xD01D, 0x04); // sprite 2 is 48 pixels wide
    RunFrame();
    RunFrame();
    int32_t x = 140, y = 90;
    EXPECT_EQ(vic.SpriteAt(-1, &x, &y), 2);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    x = 148, y = 90;
    EXPECT_EQ(vic.SpriteAt(-1, &x, &y), -1);
    x = 0, y = 0;
    EXPECT_EQ(vic.SpriteAt(5, &x, &y), 5);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    // More than 8 appearances (sprite 5 shown again lower down): keys are data blocks.
    for (int frame = 0; frame < 2; ++frame) {
        RunTo(180, 0);
        Write(0xD00B, 220);
        RunTo(0, 0);
        Write(0xD00B, 150);
    }
    for (uint32_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        SetSprite(i, 30 + 20 * static_cast<int32_t>(i), 60, 1, 0xFF);
    RunFrame();
    RunTo(180, 0);
    Write(0xD00B, 220);
    RunTo(0, 0);
    Write(0xD00B, 150);
    ASSERT_EQ(vic.SpriteRecordCount(), 9u);
    x = 210, y = 230;
    EXPECT_EQ(vic.SpriteAt(-1, &x, &y), 0x25); // sprite 5's block
    EXPECT_EQ(y, 220);
}

} // namespace
} // namespace CPU::test

namespace CPU::test {
namespace {

TEST_F(VicPicture, BankFollowsCia2PortAAsTheProgramSetsIt) {
    CCia cia(&memory);
    cia.Reset(true);
    UseBank1();
    Write(0xDD00, 0x03); // bank 0 again, now through the CIA
    SetGlyph(0, 0xFF);
    Io(0x800) = 1;
    Write(0xD021, 0);
    for (uint16_t a = 0x0400; a < 0x0800; ++a)
        Ram(a) = 0x20;
    for (uint16_t r = 0; r < 8; ++r)
        Ram(0x3100 + r) = 0x00; // bank 0: the blank's glyph at $3000 + $20 x 8
    RunFrame();
    RunFrame();
    EXPECT_EQ(Pixel(24, 51), Colour(0));
    // DDR bits 0-1 as outputs, PA0-1 = 10: bank 1 ($4000), the RAM character set.
    Write(0xDD02, 0x03);
    Write(0xDD00, 0x02);
    RunFrame();
    EXPECT_EQ(Pixel(24, 51), Colour(1));
    EXPECT_EQ(Pixel(31, 51), Colour(1));
    Write(0xDD00, 0x03);
    RunFrame();
    EXPECT_EQ(Pixel(24, 51), Colour(0));
}

} // namespace
} // namespace CPU::test

namespace CPU::test {
namespace {

TEST_F(VicPicture, UltimaxFetchesFoldOntoTheCartridgeRomh) {
    // An Ultimax cartridge (EXROM high, GAME low) with 8 KB at $E000: the chip sees
    // $3000-$3FFF of bank 0 as ROMH's top 4 KB.
    crt_test::CrtBuilder crt(0, 1, 0);
    crt.Chip(0, 0xE000, 0x2000, 0);
    std::vector<uint8_t>& bytes = crt.Bytes();
    const size_t romh = 0x40 + 16; // data of the first packet, $E000 on
    for (size_t k = 0; k < 40; ++k)
        bytes[romh + 0x1C00 + k] = 1; // matrix at $3C00 -> $FC00: row 0 all code 1
    for (size_t r = 0; r < 8; ++r)
        bytes[romh + 0x1008 + r] = 0xF0; // characters at $3000 -> $F000: code 1
    ASSERT_TRUE(memory.LoadCrt(crt.Data(), crt.Size()));
    ASSERT_TRUE(memory.IsUltimax());
    Write(0xDD00, 0x00); // ignored: Ultimax fetches use bank 0
    Write(0xD018, 0xFC);
    Write(0xD021, 0);
    for (uint16_t k = 0; k < 40; ++k)
        Io(0x800 + k) = 1;
    RunFrame();
    RunFrame();
    EXPECT_EQ(Row(24, 51, 8), Colours({1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Row(24 + 8 * 39, 58, 8), Colours({1, 1, 1, 1, 0, 0, 0, 0}));

    // With the cartridge gone and no register written, the same $DD00 and $D018 pick
    // bank 3 again: matrix $FC00 and characters $F000 in RAM.
    for (uint16_t k = 0; k < 40; ++k)
        Ram(static_cast<uint16_t>(0xFC00 + k)) = 2;
    for (uint16_t r = 0; r < 8; ++r)
        Ram(static_cast<uint16_t>(0xF010 + r)) = 0x3C;
    memory.RemoveCartridge();
    ASSERT_FALSE(memory.IsUltimax());
    RunFrame();
    EXPECT_EQ(Row(24, 51, 8), Colours({0, 0, 1, 1, 1, 1, 0, 0}));
}

} // namespace
} // namespace CPU::test
