// Snapshots as a user meets them: the emulator in a window on an Xvfb server of the test's
// own, keys typed with xdotool, the quick snapshot written into a home folder of the
// test's own and then given on the command line, and a folder of snapshots offered in the
// chooser. The debug cartridge's exit register tells what the machine holds at the end.
// Skipped when Xvfb or xdotool is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/png.h"
#include "frontend/app/board_screen.h"
#include "frontend/loop/debug_cartridge.h"
#include "machine/state/stream.h"
#include "platform/resources.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/xvfb_session.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// A PNG of the emulator as palette indexes, top row first.
struct tPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> index;
    uint8_t At(int x, int y) const { return index[size_t(y) * size_t(width) + size_t(x)]; }
};

bool Decode(const std::vector<uint8_t>& png, tPicture* out) {
    TBuffer rows;
    if (!LoadPng(TBuffer(png.data(), uint32_t(png.size())), out->width, out->height, rows))
        return false;
    out->index.clear();
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            out->index.push_back(rows.ConstData()[size_t(y) * size_t(out->width + 1) + 1 + x]);
    return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class XvfbSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = session_.Open();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(folder_.Ok());
    }
    // The documents folder is the home folder: no desktop names one here.
    pid_t StartOmbrel(const std::vector<std::string>& arguments) {
        return session_.StartInWindow(OMBREL_PROGRAM, arguments, Environment());
    }
    std::vector<uint8_t> QuickSnapshot() {
        std::ifstream in(folder_.File("snapshot.s64"), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    std::vector<std::string> Environment() {
        return {"HOME=" + folder_.Path(), "XDG_CONFIG_HOME=" + folder_.File("config")};
    }

    // How much of the window shows the screen's background colour (the colour at its
    // centre, where no text stands), and the window's size in frame pixels.
    struct tWindowCount {
        size_t pixels = 0;
        size_t area = 0;
        // Some 18 characters of two text rows light about 400 of a 384 x 272 frame's
        // pixels; half of that, scaled to the window, stays clear of the cursor's blink.
        size_t TwoRowsOfText() const { return 200 * std::max<size_t>(1, area / (384 * 272)); }
    };
    tWindowCount BackgroundPixels() {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = session_.WindowPixels(&w, &h);
        tWindowCount count;
        if (px.empty() || w <= 0 || h <= 0) return count;
        const uint32_t background = px[size_t(h / 2) * size_t(w) + size_t(w / 2)];
        for (uint32_t p : px)
            count.pixels += p == background;
        count.area = size_t(w) * size_t(h);
        return count;
    }

    xvfb_test::TXvfbSession session_;
    TTempFolder folder_;
};

TEST_F(XvfbSnapshotTest, AltF3SavesTheMachineAndAltF2BringsItBack) {
    const pid_t ombrel = StartOmbrel({"-na", "-debugcart"});
    ASSERT_FALSE(session_.Window().empty()) << "no window named Ombrel Emulator";
    // READY. stands on row 5: the first line goes on row 6, its READY. on row 8 after a
    // blank row. (Keys sit where the C64 has them: Shift+8 and Shift+9 are its brackets.)
    session_.Type("poke 49152,7");
    session_.Press({"Return", "alt+F3"});
    std::vector<uint8_t> saved;
    for (int i = 0; i < 40 && saved.size() < 11; ++i) {
        std::this_thread::sleep_for(100ms);
        saved = QuickSnapshot();
    }
    ASSERT_GT(saved.size(), 11u) << "no snapshot.s64 in the home folder";
    const std::vector<uint8_t> head = {0x5B, 0x43, 0x53, 0x5D, 0x06, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 9), head);

    // A second line on row 9 leaves READY. on row 11; the quick load takes both away again.
    // What is typed next must reach the loaded machine, not the one before: under load the
    // emulator may lag the keys, so the test waits until the two rows are gone from the
    // window (more of it shows the background) before typing on.
    session_.Type("poke 49152,9");
    session_.Press({"Return"});
    std::this_thread::sleep_for(500ms);
    const tWindowCount before = BackgroundPixels();
    session_.Press({"alt+F2"});
    for (int i = 0; i < 100; ++i) {
        const tWindowCount now = BackgroundPixels();
        if (now.pixels > before.pixels + before.TwoRowsOfText()) break;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(500ms);
    // The exit code: $C000 (7 as saved, 9 if not) OR the screen code on row 11 (a blank,
    // 32, as saved; the R of READY., 18, if not).
    session_.Type("poke 55295,peek");
    session_.Press({"shift+8"});
    session_.Type("49152");
    session_.Press({"shift+9"});
    session_.Type(" or peek");
    session_.Press({"shift+8"});
    session_.Type("1464");
    session_.Press({"shift+9", "Return"});
    EXPECT_EQ(xvfb_test::WaitFor(ombrel, 30s), 7 | 32);

    // The saved file on the command line of a run without a window shows that screen: the
    // exit screenshot (384 x 272, the frame 8 columns in) against the picture in the
    // snapshot's head, over the text rows above the status line, but for the cursor's cell.
    const std::string png = folder_.File("exit.png");
    const config_test::tRun run =
        config_test::RunCaptured({OMBREL_PROGRAM, "--no-output", "-warp", "-limitcycles", "200000",
                                  "-exitscreenshot", png, folder_.File("snapshot.s64")},
                                 Environment());
    EXPECT_EQ(run.exitCode, 1) << "the cycle limit ends the run";
    tPicture shot, stored;
    ASSERT_TRUE(Decode(ReadFile(png), &shot)) << "no exit screenshot";
    const size_t length = size_t(saved[9] | saved[10] << 8);
    ASSERT_TRUE(Decode(std::vector<uint8_t>(saved.begin() + 11, saved.begin() + 11 + long(length)),
                       &stored));
    ASSERT_EQ(shot.width, stored.width + 16);
    const uint8_t background = stored.At(stored.width / 2, 150);
    int text = 0, differing = 0;
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < stored.width; ++x) {
            differing += shot.At(x + 8, y) != stored.At(x, y);
            // The first line typed, on row 6 (the display window starts at line 35).
            text +=
                y >= 35 + 48 && y < 35 + 56 && stored.At(x, y) != background && x > 40 && x < 300;
        }
    EXPECT_GT(text, 100) << "the stored picture shows the typed line";
    EXPECT_LE(differing, 64) << "the run shows the saved screen";
}

TEST_F(XvfbSnapshotTest, AFolderOfSnapshotsOpensTheChooserWithItsTiles) {
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic) ||
        !platform::HasBuiltinRom(platform::kRomCharacters))
        GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    // Two snapshots of a machine with the debug cartridge, $C000 = 5 and 6, and a file that
    // is none.
    {
        CPU::CBoardScreen board(nullptr, nullptr, false);
        const auto cartridge = Ombrel::MakeDebugCartridge();
        board.PowerOn(true, cartridge.get());
        board.SetFastBoot(true);
        board.Run(20);
        board.Run(20);
        for (uint8_t marker : {5, 6}) {
            board.Memory().WriteByte(0xC000, marker);
            CPU::CSMem out;
            ASSERT_TRUE(board.SaveState(&out));
            const TBuffer bytes = out.ReadAll();
            folder_.Write(
                std::string("games/") + (marker == 5 ? "one" : "two") + ".s64",
                std::string(reinterpret_cast<const char*>(bytes.ConstData()), bytes.Size()));
        }
        folder_.Write("games/three.s64", "no snapshot");
    }
    const pid_t ombrel = StartOmbrel({"-na", folder_.File("games")});
    ASSERT_FALSE(session_.Window().empty()) << "no window named Ombrel Emulator";
    // The page is 368 x 284 drawn over the window: two tiles on top, the lower half black.
    int w = 0, h = 0;
    const std::vector<uint32_t> px = session_.WindowPixels(&w, &h);
    ASSERT_FALSE(px.empty()) << "the window could not be read";
    auto at = [&](int x, int y) {
        return px[size_t(y * h / 284) * size_t(w) + size_t(x * w / 368)];
    };
    EXPECT_NE(at(92, 70), 0u) << "first tile";
    EXPECT_NE(at(276, 70), 0u) << "second tile";
    EXPECT_EQ(at(92, 210), 0u) << "no third tile";
    EXPECT_EQ(at(276, 210), 0u) << "no fourth tile";
    // Right, then Enter: the second snapshot comes back, debug cartridge and all.
    session_.Press({"Right", "Return"});
    std::this_thread::sleep_for(1s);
    session_.Type("poke 55295,peek");
    session_.Press({"shift+8"});
    session_.Type("49152");
    session_.Press({"shift+9", "Return"});
    EXPECT_EQ(xvfb_test::WaitFor(ombrel, 10s), 6);
}

} // namespace
