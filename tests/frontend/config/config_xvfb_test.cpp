// The configuration menu as a user drives it: the emulator in a window on an Xvfb server of
// the test's own, keys sent with xdotool, and the settings file read afterwards by Python's
// struct. Skipped when Xvfb, xdotool or python3 is missing.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/xvfb_session.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using xvfb_test::WaitFor;

class XvfbConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!config_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
        const std::string why = session_.Open();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(folder_.Ok());
    }
    // Starts the emulator in a window and waits until it shows and has booted.
    pid_t StartOmbrel(const std::vector<std::string>& arguments) {
        const pid_t pid = session_.StartInWindow(OMBREL_PROGRAM, arguments,
                                                 {"XDG_CONFIG_HOME=" + folder_.File("home")});
        window_ = session_.Window();
        return pid;
    }
    void Xdo(std::vector<std::string> args) { session_.Xdo(std::move(args)); }
    void Press(const std::vector<std::string>& keys) { session_.Press(keys); }
    std::vector<std::string> Times(int n, const std::string& key) {
        return xvfb_test::TXvfbSession::Times(n, key);
    }

    xvfb_test::TXvfbSession session_;
    std::string window_;
    TTempFolder folder_;
};

TEST_F(XvfbConfigTest, VolumeSteppedInTheMenuIsInTheSettingsFileAtExit) {
    const pid_t ombrel = StartOmbrel({"-na"});
    ASSERT_FALSE(window_.empty()) << "no window named Ombrel Emulator";
    // F9, down to "Sound", in, down to "Volume" (60 %), Enter: 80 %; Esc applies and leaves.
    Press({"F9"});
    Press(Times(5, "Down"));
    Press({"Return", "Down", "Return", "Escape"});
    kill(ombrel, SIGTERM);
    EXPECT_EQ(WaitFor(ombrel, 10s), 0);
    auto f = config_test::ReadWithPython(folder_.File("home/Ombrel/Ombrel.conf"));
    ASSERT_EQ(f["values"].size(), 19u) << "no settings file was written";
    EXPECT_EQ(f["values"][8], 4) << "Volume 80%";
}

TEST_F(XvfbConfigTest, AKeyRemappedInTheEditorTypesOnTheMachineAndStaysMapped) {
    const pid_t first = StartOmbrel({"-na", "-debugcart"});
    ASSERT_FALSE(window_.empty()) << "no window named Ombrel Emulator";
    // F9, "Keys", down from ".." to the C64's "7" (eight keys on), Enter, the PC's Insert,
    // Esc.
    Press({"F9"});
    Press(Times(3, "Down"));
    Press({"Return"});
    Press(Times(8, "Down"));
    Press({"Return", "Insert", "Escape"});
    // POKE 55295,7 with Insert for the 7: the debug cartridge's exit register.
    session_.Type("poke 55295,");
    Press({"Insert", "Return"});
    EXPECT_EQ(WaitFor(first, 10s), 7);
    auto f = config_test::ReadWithPython(folder_.File("home/Ombrel/Ombrel.conf"));
    ASSERT_EQ(f["keys"].size(), 64u) << "no settings file was written";
    EXPECT_EQ(f["keys"][24], 45) << "the C64's 7 on the PC's Insert";

    // The next run reads the map: Insert still types 7.
    const pid_t second = StartOmbrel({"-na", "-debugcart"});
    ASSERT_FALSE(window_.empty());
    session_.Type("poke 55295,");
    Press({"Insert", "Return"});
    EXPECT_EQ(WaitFor(second, 10s), 7);
}

} // namespace
