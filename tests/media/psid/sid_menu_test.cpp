// The page "SID SONGS" over a playing machine: its list and its drawing (the overlay's
// cells read back against the character ROM's glyphs), keys and mouse, the commands it
// passes on, dropped files, and the level bars of one and of two chips.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/string.h"
#include "tests/media/psid/tune_rig.h"

namespace {

using CPU::CSIDMenu;
using CPU::PsidFile;
using psid_test::kCountingTune;
using psid_test::tTuneSpec;

// Init sets voice 1 sounding (triangle at frequency $1CD6, 433 Hz; attack 2 ms, sustain
// 15) at full volume; with two chips voice 1 of the second chip as well ($3000, 721 Hz).
const char* const kSoundingTune = R"(
* = $1000
        jmp init
        jmp play
init    ldx #0
-       lda voice,x
        sta $d400,x
        lda voice2,x
        sta $d420,x
        inx
        cpx #7
        bne -
        lda #$0f
        sta $d418
        sta $d438
play    rts
voice   !byte $d6, $1c, $00, $08, $11, $00, $f0
voice2  !byte $00, $30, $00, $08, $11, $00, $f0
)";
// The bar of each voice: (f x 985249 / 2^24 - 10) x 20 / 1490.
constexpr int kBarFirst = 5;
constexpr int kBarSecond = 9;

class SidMenuTest : public psid_test::TuneTest {
protected:
    // The character of the lower and upper case set that a text character shows.
    static uint8_t ScreenCode(char c) {
        if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 1);
        if (c == '@') return 0;
        return uint8_t(c);
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        CPU::CVic& vic = board->Vic();
        return vic.GetScreenBuffer()[(vic.GetHeight() - 1 - y) * vic.GetWidth() + x];
    }
    // Whether the text stands at the overlay's cell in those colours, pixel for pixel.
    bool TextAt(const std::string& text, int32_t column, int32_t row, int fg, int bg) {
        CPU::CVic& vic = board->Vic();
        if (!vic.HasOverlay()) return false;
        const uint32_t* palette = vic.Palette();
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t* glyph = &chargen[0x800 + ScreenCode(text[i]) * 8];
            for (int g = 0; g < 8; ++g)
                for (int bit = 0; bit < 8; ++bit) {
                    const int32_t x = 24 + 8 * (column + int32_t(i)) + bit;
                    const int32_t y = 43 + 8 * row + g;
                    const bool set = (glyph[g] & (0x80 >> bit)) != 0;
                    if (Pixel(x, y) != palette[set ? fg : bg]) return false;
                }
        }
        return true;
    }
    bool Blank(int32_t column, int32_t row, int count = 1) {
        return TextAt(std::string(size_t(count), ' '), column, row, 0, 0);
    }
    // Whether level row r of bar i at the column is lit in its colour (else colour 0).
    bool BarLit(int32_t column, int bar, int r) {
        const int v = 6 * r;
        const int colour = v >= 220   ? 2
                           : v >= 140 ? 7
                           : v >= 90  ? 13
                           : v >= 50  ? 3
                           : v >= 20  ? 4
                                      : 6;
        const int32_t x = 24 + 8 * column + 4 * bar;
        const int32_t y = 43 + 8 * CSIDMenu::kLevelRow + 42 - r;
        const uint32_t* palette = board->Vic().Palette();
        for (int dx = 0; dx < 3; ++dx)
            if (Pixel(x + dx, y) != palette[colour]) return false;
        return true;
    }
    bool BarDark(int32_t column, int bar, int r) {
        const int32_t x = 24 + 8 * column + 4 * bar;
        const int32_t y = 43 + 8 * CSIDMenu::kLevelRow + 42 - r;
        return Pixel(x, y) == board->Vic().Palette()[0];
    }
    // Runs the machine under the page until the bar of the chip is full (the render thread
    // paces itself in real time), at most 5 s of wall time.
    bool WaitForFullBar(int chip, int bar) {
        for (int i = 0; i < 250; ++i) {
            RunMs(20);
            menu->FrameTick();
            if (menu->Levels(chip)[bar] == 255) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(SidMenuTest, ListAndDrawingForZeroThreeTwentyAndAllSongs) {
    struct tCase {
        uint16_t songs, start;
        int32_t playing;   // the song started
        int32_t lastDrawn; // the last song whose row lies in the text area
    } cases[] = {{0, 0, 1, 0}, {3, 2, 2, 3}, {20, 20, 20, 20}, {65535, 7, 7, 22}};
    for (const tCase& c : cases) {
        tTuneSpec spec = CountingSpec(c.songs, c.start);
        spec.name = "Name " + std::to_string(c.songs);
        spec.author = "Author";
        spec.released = "Released";
        PsidFile tune = MakePsid(spec, kCountingTune);
        Play(tune, -1, true);
        SCOPED_TRACE(c.songs);
        const auto& entries = menu->Entries();
        ASSERT_EQ(entries.size(), size_t(c.songs) + 1);
        EXPECT_EQ(entries[0].text, "EXIT");
        EXPECT_EQ(entries[0].id, -1);
        EXPECT_EQ(entries[0].row, 0);
        for (size_t k = 1; k < entries.size(); k += 997) {
            EXPECT_EQ(entries[k].text, "Song " + std::to_string(k));
            EXPECT_EQ(entries[k].id, int32_t(k));
            EXPECT_EQ(entries[k].row, int32_t(k) + 2);
            EXPECT_EQ(entries[k].colour, 1u);
        }
        EXPECT_EQ(menu->CurrentSong(), c.playing);
        EXPECT_EQ(board->ActiveBoard(), menu.get());

        EXPECT_TRUE(TextAt("SID SONGS", 14, -2, 7, 0));
        EXPECT_TRUE(TextAt("EXIT", 2, 0, 1, 0));
        EXPECT_TRUE(Blank(0, 0));
        for (int32_t k = 1; k <= c.lastDrawn; ++k) {
            const std::string text = "Song " + std::to_string(k);
            EXPECT_TRUE(TextAt(text, 2, k + 2, 1, 0)) << text;
            if (k == c.playing)
                EXPECT_TRUE(TextAt("*", 0, k + 2, 1, 0)) << text;
            else
                EXPECT_TRUE(Blank(0, k + 2)) << text;
        }
        // Below the text area nothing is drawn, though the overlay goes on.
        EXPECT_TRUE(Blank(0, 25, 10));
        EXPECT_TRUE(TextAt(spec.name, 12, 18, 3, 0));
        EXPECT_TRUE(TextAt("Author", 12, 20, 3, 0));
        EXPECT_TRUE(TextAt("Released", 12, 22, 3, 0));
    }
}

TEST_F(SidMenuTest, KeysMoveTheSelectionPlayAndClose) {
    PsidFile tune = MakePsid(CountingSpec(3, 2), kCountingTune);
    enum : uint32_t { D = 40, U = 38, R = 13, S = 32, C = 17, E = 27 };
    struct tCase {
        const char* what;
        std::vector<uint32_t> keys;
        int32_t selected;
        const char* calls;
        int32_t song; // played through the front end, 0 = none
    } cases[] = {
        {"Down without a selection selects EXIT", {D}, 0, "", 0},
        {"Up without a selection does nothing", {U}, -1, "", 0},
        {"Up on EXIT does nothing", {D, U}, 0, "", 0},
        {"Down to the last song", {D, D, D, D}, 3, "", 0},
        {"Down on the last song does nothing", {D, D, D, D, D}, 3, "", 0},
        {"Up from a song", {D, D, D, U}, 1, "", 0},
        {"Return without a selection does nothing", {R}, -1, "", 0},
        {"Return on EXIT closes and hard-resets", {D, R}, -1, "CR", 0},
        {"Return on a song plays it", {D, D, R}, 1, "P", 1},
        {"Control on a song plays it", {D, D, D, C}, 2, "P", 2},
        {"Space on a song plays it", {D, D, D, D, S}, 3, "P", 3},
        {"Escape closes", {E}, -1, "CR", 0},
        {"another key does nothing", {'A', 0x70}, -1, "", 0},
    };
    for (const tCase& c : cases) {
        Play(tune, -1, true);
        // The selection outlives a new song; one beyond the list clears it.
        menu->Draw(int32_t(menu->Entries().size()));
        calls.clear();
        playedSong = 0;
        for (uint32_t key : c.keys)
            menu->KeyDown(key);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(playedSong, c.song) << c.what;
        if (calls.empty() || calls == "P") {
            EXPECT_EQ(menu->Selected(), c.selected) << c.what;
            EXPECT_EQ(board->ActiveBoard(), menu.get()) << c.what;
        } else {
            // Closed: the machine is active again, without the tune's cartridge.
            EXPECT_EQ(board->ActiveBoard(), board.get()) << c.what;
            EXPECT_FALSE(board->Vic().HasOverlay()) << c.what;
            EXPECT_EQ(Memory().Cartridge(), nullptr) << c.what;
        }
    }
}

TEST_F(SidMenuTest, ASongPickedPlaysFromTheStartAndTheSelectionIsDrawnRed) {
    PsidFile tune = MakePsid(CountingSpec(3, 2), kCountingTune);
    Play(tune, -1, true);
    RunMs(500);
    EXPECT_GT(PlayCount(), 20u);
    for (uint32_t key : {40, 40, 40, 40})
        menu->KeyDown(key);
    EXPECT_TRUE(TextAt("Song 3", 2, 5, 1, 2)) << "the selection on red";
    EXPECT_TRUE(TextAt("Song 2", 2, 4, 1, 0));
    menu->KeyDown(13);
    ASSERT_EQ(playedTune, &menu->Tune()) << "the page's own tune";
    EXPECT_TRUE(playedShown);
    EXPECT_EQ(menu->CurrentSong(), 3);
    RunMs(100);
    EXPECT_EQ(Memory().Peek(psid_test::kInitA), 2);
    EXPECT_LT(PlayCount(), 10u) << "the count began again";
    // The list is drawn again with the mark on the new song, the selection kept.
    EXPECT_TRUE(TextAt("*", 0, 5, 1, 0));
    EXPECT_TRUE(Blank(0, 4));
    EXPECT_EQ(menu->Selected(), 3);
    EXPECT_TRUE(TextAt("Song 3", 2, 5, 1, 2));
    // Becoming active again redraws the page as it was.
    board->Vic().FillScreen(5);
    menu->Activated(true);
    EXPECT_TRUE(TextAt("Song 3", 2, 5, 1, 2));
    EXPECT_TRUE(TextAt("SID SONGS", 14, -2, 7, 0));
}

TEST_F(SidMenuTest, MouseSelectsByRowPicksAndTheRightButtonCloses) {
    PsidFile tune = MakePsid(CountingSpec(3, 2), kCountingTune);
    struct tEvent {
        bool down;
        int32_t row;
        uint32_t button;
    };
    struct tCase {
        const char* what;
        std::vector<tEvent> events;
        int32_t selected;
        const char* calls;
    } cases[] = {
        {"moving onto a song's row selects it", {{false, 4, 0}}, 2, ""},
        {"moving onto EXIT", {{false, 0, 0}}, 0, ""},
        {"a row without an entry", {{false, 1, 0}}, -1, ""},
        {"outside the text area", {{false, 4, 0}, {false, -1, 0}}, 2, ""},
        {"below the list", {{false, 9, 0}}, -1, ""},
        {"a click on a song plays it", {{false, 5, 0}, {true, 5, 0}}, 3, "P"},
        {"a click on EXIT closes", {{false, 0, 0}, {true, 0, 1}}, -1, "CR"},
        {"a click off the entries does nothing", {{false, 4, 0}, {true, 1, 0}}, 2, ""},
        {"a click without a selection does nothing", {{true, 3, 0}}, -1, ""},
        {"the right button closes anywhere", {{true, -1, 2}}, -1, "CR"},
    };
    for (const tCase& c : cases) {
        Play(tune, -1, true);
        // The selection outlives a new song; one beyond the list clears it.
        menu->Draw(int32_t(menu->Entries().size()));
        calls.clear();
        for (const tEvent& e : c.events) {
            if (e.down)
                menu->OnMouseDown(100, 100, 3, e.row, e.button, 0);
            else
                menu->OnMouseMove(100, 100, 3, e.row, 0);
        }
        EXPECT_EQ(calls, c.calls) << c.what;
        if (calls.empty() || calls == "P") {
            EXPECT_EQ(menu->Selected(), c.selected) << c.what;
        }
    }
}

TEST_F(SidMenuTest, OnlyTheOpenFileCommandPassesAndDroppedFilesReachTheMachine) {
    PsidFile tune = MakePsid(CountingSpec(3, 2), kCountingTune);
    Play(tune, -1, true);
    EXPECT_EQ(menu->Kind(), 8u);
    EXPECT_TRUE(menu->Command(CSIDMenu::kCommandOpenFiles));
    for (uint32_t refused : {32775u, 32784u, 32788u, 32792u, 0u})
        EXPECT_FALSE(menu->Command(refused)) << refused;
    EXPECT_EQ(commands, std::vector<uint32_t>{CSIDMenu::kCommandOpenFiles});
    const TString paths[2] = {TString(u"/a/one.prg"), TString(u"/a/two.d64")};
    menu->OpenDroppedFiles(CPU::tFileList{paths, 2});
    EXPECT_EQ(dropped, 2u);
    EXPECT_FALSE(menu->LoadState(nullptr));
    EXPECT_FALSE(menu->SaveState(nullptr));
    EXPECT_FALSE(menu->OnSwitchRequest(board.get()));
    // Running the page runs the machine: the tune plays on under it.
    const uint32_t before = PlayCount();
    const int framesBefore = frames;
    EXPECT_TRUE(menu->Run(200));
    EXPECT_GE(PlayCount() - before, 9u);
    EXPECT_GT(frames, framesBefore) << "the page finished the frames itself";
}

TEST_F(SidMenuTest, LevelBarsOfOneChipAtColumn14AndOfTwoAt12And24) {
    PsidFile mono = MakePsid(CountingSpec(1, 1), kSoundingTune);
    tTuneSpec two = CountingSpec(1, 1);
    two.version = 3;
    two.secondSid = 0x42;
    PsidFile stereo = MakePsid(two, kSoundingTune);

    Play(mono, 1, true);
    ASSERT_TRUE(WaitForFullBar(0, kBarFirst)) << "the voice's bar rises to its level";
    for (int r : {0, 20, 41})
        EXPECT_TRUE(BarLit(14, kBarFirst, r)) << r;
    for (int bar : {0, kBarFirst - 1, kBarFirst + 1, kBarSecond, 19})
        EXPECT_TRUE(BarDark(14, bar, 20)) << bar;
    // Nothing at the two-chip columns but the bars of column 14 that reach there.
    EXPECT_TRUE(BarDark(24, 9, 20));

    Play(stereo, 1, true);
    ASSERT_TRUE(WaitForFullBar(0, kBarFirst));
    ASSERT_TRUE(WaitForFullBar(1, kBarSecond));
    EXPECT_TRUE(BarLit(12, kBarFirst, 41));
    EXPECT_TRUE(BarDark(12, kBarSecond, 41));
    EXPECT_TRUE(BarLit(24, kBarSecond, 41));
    EXPECT_TRUE(BarDark(24, kBarFirst, 41));
}

} // namespace
