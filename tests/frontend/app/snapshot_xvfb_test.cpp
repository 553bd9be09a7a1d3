// Quick save and quick load as a user meets them: the emulator in a window on an Xvfb
// server of the test's own, keys typed with xdotool, the quick snapshot written into a
// home folder of the test's own. The debug cartridge's exit register tells what the
// machine holds at the end. Skipped when Xvfb or xdotool is missing.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/xvfb_session.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace std::chrono_literals;

class XvfbSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = session_.Open();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(folder_.Ok());
    }
    // The documents folder is the home folder: no desktop names one here.
    pid_t StartOmbrel(const std::vector<std::string>& arguments) {
        return session_.StartInWindow(
            OMBREL_PROGRAM, arguments,
            {"HOME=" + folder_.Path(), "XDG_CONFIG_HOME=" + folder_.File("config")});
    }
    std::vector<uint8_t> QuickSnapshot() {
        std::ifstream in(folder_.File("snapshot.s64"), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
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
    session_.Type("poke 49152,9");
    session_.Press({"Return", "alt+F2"});
    std::this_thread::sleep_for(1s);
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
    EXPECT_EQ(xvfb_test::WaitFor(ombrel, 10s), 7 | 32);
}

} // namespace
