// The front end's host services: the debugger's hot keys, the PNG screenshot in the
// documents folder (read back by an independent decoder), the question about disk
// changes, and the factory hook that makes the printer.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/plugins/plugin_container.h"
#include "machine/cia/serial_bridge.h"
#include "media/printer/printer.h"
#include "platform/path.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/util/environment.h"
#include "tests/util/shell.h"
#include "tests/util/temp_folder.h"

namespace CPU::front_test {
namespace {

constexpr uint32_t kVkEscape = 0x1B, kVkPageUp = 0x21, kVkPageDown = 0x22, kVkEnd = 0x23,
                   kVkHome = 0x24, kVkShift = 0x10, kVkLControl = 0xA2, kVkRControl = 0xA3;

TEST_F(FrontTest, ShiftEscapePowerCyclesWhileEscapeAloneIsTheRunStopKey) {
    BootToReady();
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        board->keysDown = shift ? std::vector<uint32_t>{kVkShift} : std::vector<uint32_t>{};
        board->Memory().WriteByte(0xC000, 0x55);
        const int resets = loop.resets;
        board->KeyDown(kVkEscape);
        EXPECT_EQ(loop.resets > resets, shift);
        EXPECT_EQ(board->Memory().Peek(0xC000) == 0x55, !shift);
        // Plain Escape holds RUN/STOP in the matrix; a power cycle lets every key go.
        EXPECT_EQ(AnyMatrixKeyDown(), !shift);
        board->KeyUp(kVkEscape);
        RunMs(1000);
    }
}

TEST_F(FrontTest, TheDebuggersKeysStepBreakAndMoveTheMonitor) {
    BootToReady();
    // PgUp steps one instruction; with Left Ctrl it breaks at the next interrupt.
    board->KeyDown(kVkPageUp);
    EXPECT_EQ(board->Countdown(), 1);
    board->Run(20);
    EXPECT_EQ(board->Countdown(), 0) << "one step, then stopped";
    board->keysDown = {kVkRControl};
    board->SetCountdown(CBoard::kCountdownFree);
    board->KeyDown(kVkPageUp);
    EXPECT_EQ(board->Countdown(), 1) << "the right Ctrl is no Left Ctrl";
    board->keysDown = {kVkLControl};
    board->SetCountdown(CBoard::kCountdownFree);
    board->KeyDown(kVkPageUp);
    EXPECT_EQ(board->Breakpoint(), CBoardSave::kBreakOnInterrupt);
    EXPECT_EQ(board->Countdown(), CBoard::kCountdownFree);
    board->Run(20);
    EXPECT_EQ(board->Countdown(), 0) << "the KERNAL's timer interrupt stopped it";
    board->keysDown.clear();

    // PgDn: stepping or paused -> running with the panels; running -> debugger off.
    const struct {
        int32_t countdown, monitor;
        int32_t countdownAfter, monitorAfter;
    } pageDown[] = {
        {0, 0x100, -1, 0x100}, {5, -1, -1, -1}, {-1, 0x100, -2, -1}, {-2, 0x100, -2, -1}};
    for (const auto& c : pageDown) {
        SCOPED_TRACE(testing::Message() << "PgDn from " << c.countdown);
        board->SetCountdown(c.countdown);
        board->SetMonitorAddress(c.monitor);
        board->KeyDown(kVkPageDown);
        EXPECT_EQ(board->Countdown(), c.countdownAfter);
        EXPECT_EQ(board->MonitorAddress(), c.monitorAfter);
    }

    // Home and End move the monitor while the panels show, within $0000-$FFF8.
    const struct {
        uint32_t key;
        bool leftCtrl;
        int32_t countdown, from, to;
    } monitor[] = {
        {kVkHome, false, -1, -1, 0x0000},     {kVkEnd, false, -1, -1, 0xFF80},
        {kVkHome, false, 0, 0x1000, 0x0FF8},  {kVkEnd, false, 3, 0x1000, 0x1008},
        {kVkHome, true, -1, 0x1000, 0x0C00},  {kVkEnd, true, -1, 0x1000, 0x1400},
        {kVkEnd, true, -1, 0xFC00, 0xFFF8},   {kVkHome, false, -1, 0x0004, 0x0000},
        {kVkHome, true, -1, 0x03FF, 0x0000},  {kVkEnd, false, -1, 0xFFF8, 0xFFF8},
        {kVkHome, false, -2, 0x1000, 0x1000}, {kVkEnd, true, -2, -1, -1},
    };
    for (const auto& c : monitor) {
        SCOPED_TRACE(testing::Message() << (c.key == kVkHome ? "Home" : "End") << " from " << c.from
                                        << (c.leftCtrl ? " with Left Ctrl" : ""));
        board->keysDown = c.leftCtrl ? std::vector<uint32_t>{kVkLControl} : std::vector<uint32_t>{};
        board->SetCountdown(c.countdown);
        board->SetMonitorAddress(c.from);
        board->KeyDown(c.key);
        EXPECT_EQ(board->MonitorAddress(), c.to);
    }
}

TEST_F(FrontTest, F9OpensTheConfigurationPageWithItsMenuBuiltAfresh) {
    BootToReady();
    board->KeyDown(0x78);
    EXPECT_EQ(board->ActiveBoard(), &board->Config());
    EXPECT_FALSE(board->Config().InHelp());
    EXPECT_TRUE(board->Vic().HasOverlay());
    EXPECT_TRUE(board->Sid().IsHeld());
}

class Screenshot : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(home.Ok());
        BootToReady();
    }
    // The screenshot's path when the documents folder is the one user-dirs.dirs names.
    std::string Take(const std::string& userDirs) {
        TEnvironment homeVariable("HOME", home.Path());
        TEnvironment config("XDG_CONFIG_HOME", home.Path() + "/.config");
        if (userDirs == "-")
            ::remove(home.File(".config/user-dirs.dirs").c_str());
        else
            home.Write(".config/user-dirs.dirs", userDirs);
        EXPECT_TRUE(board->Command(CBoardScreen::kCommandScreenshot));
        return platform::ToUtf8(CBoardScreen::DocumentsFile(CBoardSave::kScreenshotName).c_str());
    }
    // The decoder's lines: "size W H", the palette, one line of indexes per row.
    std::vector<std::string> Decode(const std::string& path) {
        int status = 0;
        const std::string script = std::string(OMBREL_TEST_SOURCE_DIR) + "/../base/png_decode.py";
        std::istringstream out(
            test_util::Run("python3 '" + script + "' '" + path + "' indexes", status));
        EXPECT_EQ(status, 0) << "the decoder refused " << path;
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }
    TTempFolder home;
};

TEST_F(Screenshot, ThePictureGoesToTheDocumentsFolderAndASecondOneReplacesIt) {
    if (!test_util::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    home.Write("Docs/keep", "");
    home.Write("Elsewhere/keep", "");
    const struct {
        const char* what;
        std::string userDirs;
        std::string folder;
    } cases[] = {
        {"as xdg-user-dirs writes it", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home.File("Docs")},
        {"a quoted absolute path",
         "# a comment\nXDG_DOCUMENTS_DIR=\"" + home.File("Elsewhere") + "\"\n",
         home.File("Elsewhere")},
        {"no file", "-", home.Path()},
        {"a folder that does not exist", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", home.Path()},
        {"odd lines and a relative path",
         "XDG_DOCUMENTS_DIR=Docs\n\x01\xFF junk\n"
         "XDG_DOCUMENTS_DIR=\"Docs\"\nXDG_DOCUMENTS_DIR=\"$HOME\n",
         home.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board->ShowStatus("");
        const std::string path = Take(c.userDirs);
        EXPECT_EQ(path, c.folder + "/Ombrel_screen_snapshot.png");
        EXPECT_STREQ(board->StatusText(), "Screenshot Saved");
        const std::vector<std::string> rows = Decode(path);
        ASSERT_GT(rows.size(), 2u);
        EXPECT_EQ(rows[0], "size " + std::to_string(board->Vic().GetWidth()) + " 270");
        EXPECT_EQ(rows.size(), 2u + 270u);
    }

    // A changed screen: the second picture replaces the first, and nothing else is left.
    const std::string path = Take("-");
    const std::vector<std::string> first = Decode(path);
    for (uint16_t i = 0; i < 40 * 10; ++i)
        board->Memory().WriteByte(uint16_t(0x0400 + 40 * 5 + i), 0xA0); // reversed blanks
    RunMs(100);
    Take("-");
    const std::vector<std::string> second = Decode(path);
    EXPECT_NE(first, second);
    int changed = 0;
    for (size_t row = 2; row < first.size() && row < second.size(); ++row)
        changed += first[row] != second[row];
    EXPECT_GE(changed, 80) << "ten text rows";
    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".config", "Docs", "Elsewhere",
                                               "Ombrel_screen_snapshot.png"}));
}

TEST_F(Screenshot, AFileThatCannotBeWrittenSaysSo) {
    // A folder stands where the file would go: nothing can replace it.
    ASSERT_EQ(::mkdir(home.File("Ombrel_screen_snapshot.png").c_str(), 0755), 0);
    board->ShowStatus("");
    Take("-");
    EXPECT_STREQ(board->StatusText(), "Error Saving Screenshot");
    struct stat st;
    ASSERT_EQ(::stat(home.File("Ombrel_screen_snapshot.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "left as it was";
}

class DiskChanges : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        board->realQuestion = true;
        board->recordFileDialogs = true;
        board->Config().Record().SetValue(kIdModificationAlert, 1);
    }
};

TEST_F(DiskChanges, TheAnswerDecidesAndOnlyACancelStopsWhatAsked) {
    using A = platform::MessageAnswer;
    using B = platform::MessageButtons;
    // Where the save dialog's answer leads: a file written, no name (cancelled), or a
    // folder in the file's place (nothing can be written there).
    enum TSave { kNone, kWritten, kCancelled, kUnwritable };
    const struct {
        const char* what;
        bool changed, alert, mayCancel;
        A answer;
        TSave save;
        bool asked;
        B buttons;
        bool result, dialog;
    } cases[] = {
        {"Yes saves a snapshot first", true, true, true, A::Yes, kWritten, true, B::YesNoCancel,
         true, true},
        {"Yes, but the save cancelled: what asked stops", true, true, true, A::Yes, kCancelled,
         true, B::YesNoCancel, false, true},
        {"Yes, but the file not written: what asked stops", true, true, true, A::Yes, kUnwritable,
         true, B::YesNoCancel, false, true},
        {"No goes on", true, true, true, A::No, kNone, true, B::YesNoCancel, true, false},
        {"Cancel stops it", true, true, true, A::Cancel, kNone, true, B::YesNoCancel, false, false},
        {"at exit Yes", true, true, false, A::Yes, kWritten, true, B::YesNo, true, true},
        {"at exit Yes, the save cancelled", true, true, false, A::Yes, kCancelled, true, B::YesNo,
         true, true},
        {"at exit No", true, true, false, A::No, kNone, true, B::YesNo, true, false},
        {"at exit nothing cancels", true, true, false, A::Cancel, kNone, true, B::YesNo, true,
         false},
        {"no changed disk", false, true, true, A::Cancel, kNone, false, B::YesNo, true, false},
        {"the alert off", true, false, true, A::Cancel, kNone, false, B::YesNo, true, false},
    };
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_EQ(::mkdir(folder.File("taken.s64").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board->diskChanged = c.changed;
        board->Config().Record().SetValue(kIdModificationAlert, c.alert ? 1 : 0);
        board->answer = c.answer;
        board->fileAnswer = c.save == kWritten      ? folder.File16("session.s64")
                            : c.save == kUnwritable ? folder.File16("taken.s64")
                                                    : std::u16string();
        ::remove(folder.File("session.s64").c_str());
        board->boxes.clear();
        board->fileDialogs.clear();
        board->SetToolbarShown(false);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(board->AskSaveDiskChanges(c.mayCancel), c.result);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Only an exit that goes on without the session it was asked to keep says so.
        const bool lost = c.answer == A::Yes && c.save != kWritten && !c.mayCancel;
        EXPECT_EQ(said.find("disk changes are lost") != std::string::npos, lost) << said;
        EXPECT_EQ(folder.Read("session.s64").substr(0, 4), c.save == kWritten ? "[CS]" : "");
        ASSERT_EQ(board->boxes.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(board->fileDialogs.size(), c.dialog ? 1u : 0u);
        if (!c.asked) continue;
        const platform::tMessageBox& box = board->boxes[0];
        EXPECT_EQ(box.caption, "Disk Changes");
        EXPECT_EQ(box.text, "Disk changes will be lost. Save the session first?");
        EXPECT_TRUE(box.warning);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.unseenAnswer, A::No);
        EXPECT_TRUE(board->ToolbarShown()) << "the pointer shows for the question";
        EXPECT_EQ(window.cursor, "arrow");
        if (c.dialog) {
            EXPECT_EQ(board->fileDialogs[0].title, "Save Snapshot");
            EXPECT_EQ(board->fileDialogs[0].patterns, "*.s64");
            EXPECT_TRUE(board->fileDialogs[0].save);
        }
    }
}

TEST_F(DiskChanges, YesWritesTheSnapshotUnderTheChosenName) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    BootToReady();
    board->diskChanged = true;
    board->answer = platform::MessageAnswer::Yes;
    for (const auto& [chosen, written] : std::vector<std::pair<std::string, std::string>>{
             {"game", "game.s64"}, {"keep.S64", "keep.S64"}, {"ab", "ab.s64"}}) {
        SCOPED_TRACE(chosen);
        board->fileAnswer = folder.File16(chosen);
        EXPECT_TRUE(board->AskSaveDiskChanges(true));
        const std::string bytes = folder.Read(written);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(0, 4), "[CS]");
    }
    // The dialog cancelled: nothing written, and the unloading that asked does not go on,
    // so the changed disks are still there.
    board->fileAnswer.clear();
    board->Cias().SetSerialDevice(new board_test::TFakeDrive(ISerial::kType1541));
    EXPECT_FALSE(board->AskSaveDiskChanges(true));
    board->ShowStatus("");
    EXPECT_TRUE(board->Command(CBoardScreen::kCommandUnloadDevices));
    EXPECT_NE(board->Cias().SerialDevice(), nullptr);
    EXPECT_STREQ(board->StatusText(), "");
}

TEST_F(DiskChanges, NobodyToSeeTheQuestionMeansNoAtOnce) {
    board->realMessageBox = true;
    board->diskChanged = true;
    window.handle = nullptr; // a run without video
    EXPECT_TRUE(board->AskSaveDiskChanges(true));
    EXPECT_TRUE(board->AskSaveDiskChanges(false));
    EXPECT_TRUE(board->fileDialogs.empty());
}

TEST_F(FrontTest, TheFactoryMakesAPrinterForKindFiveThroughTheHook) {
    ASSERT_EQ(SerialDeviceHook(), &CBoardSave::SerialDeviceHook);
    for (uint32_t kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        ISerial* device = CBoardSave::SerialDeviceHook(kind, 4);
        EXPECT_EQ(device != nullptr, kind == ISerial::kTypePrinter || kind == ISerial::kTypePlugin);
        if (kind == ISerial::kTypePlugin) {
            // The plugin kind is the process's plugin container, which no bus deletes.
            EXPECT_EQ(device, static_cast<ISerial*>(&TPluginContainer::Instance()));
            continue;
        }
        if (device) {
            EXPECT_NE(dynamic_cast<CPrinter*>(device), nullptr);
            EXPECT_EQ(device->GetType(), ISerial::kTypePrinter);
            device->Release();
        }
    }
    // On the bus: device 4 is a printer that prints, not the empty stand-in.
    ASSERT_TRUE(board->Cias().AttachSerialDevice(int32_t(ISerial::kTypePrinter), 4));
    EXPECT_NE(dynamic_cast<CPrinter*>(board->GetDevice(4)), nullptr);
    board->Cias().AttachSerialDevice(0, 4);
    // The hook goes with the last front-end board.
    board.reset();
    EXPECT_EQ(SerialDeviceHook(), nullptr);
}

} // namespace
} // namespace CPU::front_test
