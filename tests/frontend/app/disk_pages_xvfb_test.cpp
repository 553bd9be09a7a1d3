// The disk browser and the disk box through the built program in a window: disks made by
// cc1541 are mounted from the command line, F5 lists one over the screen and Enter loads
// and runs a program, whose write to the debug cartridge's register ends the run with that
// code; the toolbar's disk-box button opens the box, whose "S" saves an entry through the
// desktop's save dialog (a fake zenity) and whose Enter swaps disks in drive 8.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/xvfb_session.h"
#include "tests/util/fake_dialogs.h"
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
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A left click on the toolbar at a column counted from the window's right edge.
    void ClickToolbar(int fromRight) {
        const config_test::tRun geometry =
            config_test::RunCaptured({"xdotool", "getwindowgeometry", "--shell", session_.Window()},
                                     {"DISPLAY=" + session_.Display()});
        const size_t at = geometry.output.find("WIDTH=");
        ASSERT_NE(at, std::string::npos) << geometry.output;
        const int width = std::stoi(geometry.output.substr(at + 6));
        session_.Xdo({"mousemove", "--window", session_.Window(), std::to_string(width - fromRight),
                      "10", "click", "1"});
        std::this_thread::sleep_for(300ms);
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

// The toolbar's first optional button, the disk box's while it holds disks.
constexpr int kDiskBoxButton = 155;

TEST_F(XvfbDiskPages, TheBoxSavesAnEntryAndPutsTheSecondDiskIntoDrive8) {
    // Two disks in a ZIP, the second stored first: mounting puts both into the box and
    // disk 1 into drive 8.
    folder_.Write("one", ExitProgram(7));
    folder_.Write("two", ExitProgram(9));
    for (const char* n : {"1", "2"}) {
        const std::string disk = folder_.File(std::string("disk") + n + ".d64");
        ASSERT_EQ(config_test::RunCaptured({"cc1541", "-q", "-f", n[0] == '1' ? "one" : "two", "-w",
                                            folder_.File(n[0] == '1' ? "one" : "two"), disk})
                      .exitCode,
                  0);
    }
    ASSERT_EQ(
        config_test::RunCaptured(
            {"sh", "-c", "cd '" + folder_.File("") + "' && zip -q two.zip disk2.d64 disk1.d64"})
            .exitCode,
        0)
        << "zip is not installed";
    TFakeDialogs dialogs(true);
    ASSERT_TRUE(dialogs.Ok());
    dialogs.Install("zenity");
    const std::string saved = folder_.File("saved.d64");
    dialogs.Answer(saved + "\n", 0);
    const pid_t ombrel = session_.StartInWindow(
        OMBREL_PROGRAM, {"-na", "-debugcart", "--mount", folder_.File("two.zip")},
        {"XDG_CONFIG_HOME=" + folder_.File("home")});
    ASSERT_FALSE(session_.Window().empty()) << "no window named Ombrel Emulator";

    // The button opens the box on its first entry, disk 1; "S" saves it as it is.
    ClickToolbar(kDiskBoxButton);
    session_.Press({"s"});
    for (int i = 0; i < 60 && Read(saved).empty(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(dialogs.Ran()) << "S showed no save dialog";
    EXPECT_EQ(Read(saved), Read(folder_.File("disk1.d64")));
    // The button again, Down to disk 2 and Enter: it goes into drive 8, whose program F5
    // and Enter run.
    ClickToolbar(kDiskBoxButton);
    session_.Press({"Down", "Return"});
    std::this_thread::sleep_for(1s);
    session_.Press({"F5", "Return"});
    EXPECT_EQ(WaitFor(ombrel, 60s), 9);
}

} // namespace
