// The disk browser through the built program in a window: a disk made by cc1541 is
// mounted from the command line, F5 lists it over the screen and Enter loads and runs a
// program, whose write to the debug cartridge's register ends the run with that code.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/xvfb_session.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using xvfb_test::WaitFor;

// "10 POKE 55295,<code>": the byte goes to the debug cartridge's exit register ($D7FF).
std::string ExitProgram(int code) {
    const std::string text = "55295," + std::to_string(code);
    std::string line = {0x0A, 0x00, char(0x97)};
    line += text;
    line += '\0';
    const unsigned next = 0x0801 + 2 + unsigned(line.size());
    std::string program = {0x01, 0x08, char(next & 0xFF), char(next >> 8)};
    program += line;
    program += std::string(2, '\0');
    return program;
}

class XvfbDiskPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::HasBuiltinRom(platform::kRomKernal) ||
            !platform::HasBuiltinRom(platform::kRomDos1541))
            GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
        if (config_test::RunCaptured({"cc1541", "-h"}).exitCode < 0)
            GTEST_SKIP() << "cc1541 is not installed";
        const std::string why = session_.Open();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(folder_.Ok());
        folder_.Write("first", ExitProgram(7));
        folder_.Write("second", ExitProgram(9));
        const config_test::tRun made = config_test::RunCaptured(
            {"cc1541", "-q", "-f", "first", "-w", folder_.File("first"), "-f", "second", "-w",
             folder_.File("second"), folder_.File("disk.d64")});
        ASSERT_EQ(made.exitCode, 0);
    }
    // The emulator in a window with the disk mounted (not started), booted to READY.
    pid_t StartWithDisk() {
        return session_.StartInWindow(OMBREL_PROGRAM,
                                      {"-na", "-debugcart", "--mount", folder_.File("disk.d64")},
                                      {"XDG_CONFIG_HOME=" + folder_.File("home")});
    }

    xvfb_test::TXvfbSession session_;
    TTempFolder folder_;
};

TEST_F(XvfbDiskPages, F5AndEnterRunTheMountedDisksFirstProgram) {
    const pid_t ombrel = StartWithDisk();
    ASSERT_FALSE(session_.Window().empty()) << "no window named Ombrel Emulator";
    session_.Press({"F5", "Return"});
    EXPECT_EQ(WaitFor(ombrel, 60s), 7);
}

TEST_F(XvfbDiskPages, AFileLineOfTheBrowserRunsThatFile) {
    const pid_t ombrel = StartWithDisk();
    ASSERT_FALSE(session_.Window().empty()) << "no window named Ombrel Emulator";
    session_.Press({"F5", "Down", "Down", "Down", "Return"});
    EXPECT_EQ(WaitFor(ombrel, 60s), 9);
}

} // namespace
