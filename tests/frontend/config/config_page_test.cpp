// The configuration page on a front-end board whose host services are fakes: keys and the
// mouse, the help screen with an injected clock, the device line, and the action table.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontend/app/board_screen.h"
#include "frontend/entry/entry_values.h"
#include "machine/cia/cia_tod.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "media/disk/disk64.h"
#include "media/disk/disk64_dos.h"
#include "net/server.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/config/menu_fakes.h"
#include "tests/util/temp_folder.h"

namespace {

using config_test::TTextRecorder;
using CPU::CConfig;

constexpr uint32_t kEsc = 27, kEnter = 13, kLeft = 37, kUp = 38, kDown = 40, kF9 = 120;
constexpr uint32_t kShift = 16, kCtrl = 17;

// The board with its host services recorded: commands, status texts, dialogs (answered
// from a script), plugins, netplay and the device mask.
class TFakeBoard : public CPU::CBoardSave {
public:
    TFakeBoard() : CBoardSave(nullptr, nullptr, false) {}
    bool Command(uint32_t id) override {
        commands.push_back(id);
        return CBoardSave::Command(id);
    }
    void ShowStatus(const char* text) override {
        statuses.push_back(text);
        statusWhilePage.push_back(ActiveBoard() == &Config());
        CBoardSave::ShowStatus(text);
    }
    uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                             const CPU::tFileFilter& filter, const char* title) override {
        dialogs.push_back(
            {filter.description, filter.patterns, title ? title : "", false, u"", max});
        paths = chosen;
        return uint32_t(paths.size());
    }
    bool AskSaveDiskChanges(bool mayCancel) override {
        asked.push_back(mayCancel);
        return agree;
    }
    bool FileDialog(std::u16string& name, const CPU::tFileFilter& filter, const char* title,
                    bool save) override {
        dialogs.push_back({filter.description, filter.patterns, title, save, name});
        if (answers.empty()) return false;
        const std::u16string answer = answers.front();
        answers.pop_front();
        if (answer.empty()) return false;
        name = answer;
        return true;
    }
    bool LoadPlugin(const char16_t* path, bool attach) override {
        plugins.push_back(path ? std::u16string(path) : u"(none)");
        (void)attach;
        return path ? pluginLoads : true;
    }
    void ConnectNet(const char* host, uint32_t port, const char* name) override {
        (void)port, (void)name;
        connects.push_back(host ? host : "(page)");
    }
    void DisconnectNet() override {
        ++disconnects;
        CBoardSave::DisconnectNet();
    }
    void BuildGameExe() override { ++gameExes; }
    void OpenDiskModPage(int32_t drive, int32_t entry) override {
        diskEditor.push_back(drive * 100 + entry);
    }
    bool GetSetting(const char* key, int32_t* value, char* text) override {
        if (std::string(key) == "devices" && devices >= 0) {
            *value = devices;
            return true;
        }
        return CBoardSave::GetSetting(key, value, text);
    }

    struct tDialog {
        std::string filter, patterns, title;
        bool save;
        std::u16string proposed;
        uint32_t max = 0; // the room of a dialog for several files
    };
    std::vector<uint32_t> commands;
    std::vector<std::string> statuses;
    std::vector<bool> statusWhilePage; // whether the page was active at each status
    std::vector<tDialog> dialogs;
    std::vector<std::u16string> chosen; // the multi-select dialog's answer
    std::vector<bool> asked;            // the disk-changes questions
    bool agree = true;
    std::deque<std::u16string> answers; // "" cancels
    std::vector<std::u16string> plugins;
    bool pluginLoads = true;
    std::vector<std::string> connects;
    int disconnects = 0;
    int gameExes = 0;
    std::vector<int32_t> diskEditor;
    int32_t devices = -1;
};

class TClock : public CPU::ITimeOfDaySource {
public:
    uint32_t TimeOfDayMs() override { return now; }
    uint32_t now = 0;
};

class ConfigPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config().SetScreen(&screen_);
        Config().SetTimeOfDaySource(&clock_);
    }
    CConfig& Config() { return board_.Config(); }
    void OpenMenu() { board_.KeyDown(kF9); }
    bool PageActive() { return board_.ActiveBoard() == &Config(); }
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t k : keys)
            board_.ActiveBoard()->KeyDown(k);
    }
    // Runs an entry of the root through the page: Down to it, Enter, then the keys.
    void Open(int rootIndex) {
        for (int i = 0; i < rootIndex; ++i)
            Keys({kDown});
        Keys({kEnter});
    }

    TFakeBoard board_;
    TTextRecorder screen_;
    TClock clock_;
};

TEST_F(ConfigPageTest, F9OpensTheMenuAndEscOrF9ApplyAndLeave) {
    for (uint32_t leave : {kEsc, kF9}) {
        SCOPED_TRACE(leave);
        OpenMenu();
        ASSERT_TRUE(PageActive());
        EXPECT_TRUE(board_.Vic().HasOverlay());
        EXPECT_NE(screen_.Find("Configuration"), nullptr);
        Config().Record().SetValue(CPU::kIdPalette, 1);
        Keys({leave});
        EXPECT_FALSE(PageActive());
        EXPECT_FALSE(board_.Vic().HasOverlay());
        EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[1]) << "applied";
        Config().Record().SetValue(CPU::kIdPalette, 0);
        Config().ApplyAll();
    }
}

TEST_F(ConfigPageTest, HelpLeavesWithAnyKeyButShiftAndCtrlWithoutApplying) {
    board_.Command(CPU::CBoardScreen::kCommandHelp);
    ASSERT_TRUE(PageActive());
    EXPECT_TRUE(Config().InHelp());
    Config().Record().SetValue(CPU::kIdPalette, 1);
    Keys({kShift, kCtrl});
    EXPECT_TRUE(PageActive());
    Keys({kEsc});
    EXPECT_FALSE(PageActive());
    EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[0]) << "nothing applied";
    // The help screen's lines.
    const auto* title = screen_.At(16, -2);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "Help");
    EXPECT_EQ(title->foreground, 7);
    ASSERT_NE(screen_.At(4, 19), nullptr);
    EXPECT_EQ(screen_.At(4, 19)->text, "Alt+F5    - Toggle Joystick Ports");
    ASSERT_NE(screen_.At(1, 26), nullptr);
    EXPECT_EQ(screen_.At(1, 26)->text.rfind("CurDevices:", 0), 0u);
    ASSERT_NE(screen_.At(1, 28), nullptr);
    EXPECT_EQ(screen_.At(1, 28)->text.rfind("Ombrel ", 0), 0u);
    EXPECT_EQ(screen_.At(1, 28)->foreground, 12);
    ASSERT_NE(screen_.At(10, 29), nullptr);
}

TEST_F(ConfigPageTest, HelpClicksCountFrom300MsAfterTheDrawingAlsoAcrossMidnight) {
    const struct {
        uint32_t shown, click;
        bool leaves;
    } cases[] = {
        {1000, 1299, false},   {1000, 1300, true},      {86399800, 99, false},
        {86399800, 100, true}, {5000, 90000000, false}, // not a time of day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click);
        clock_.now = c.shown;
        board_.Command(CPU::CBoardScreen::kCommandHelp);
        clock_.now = c.click;
        board_.ActiveBoard()->OnMouseDown(0, 0, 5, 5, 0, 0);
        EXPECT_EQ(!PageActive(), c.leaves);
        if (PageActive()) Keys({kEsc});
    }
}

TEST_F(ConfigPageTest, TheHelpEntryAppliesAndShowsTheHelpScreen) {
    OpenMenu();
    Config().Record().SetValue(CPU::kIdPalette, 1);
    Keys({kEnter}); // "Help" is selected at the first opening
    EXPECT_TRUE(Config().InHelp());
    EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[1]);
    EXPECT_NE(screen_.At(16, -2), nullptr);
}

TEST_F(ConfigPageTest, MouseSelectsStepsBackAndLeaves) {
    OpenMenu();
    const int32_t top = Config().Root()->TopRow();
    board_.ActiveBoard()->OnMouseMove(0, 0, 10, top + 4 + 2 * 5, 0); // "Sound"
    EXPECT_EQ(Config().Root()->Selected(), 5);
    const auto* sound = screen_.Find("Sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->background, 2);
    board_.ActiveBoard()->OnMouseDown(0, 0, 10, top + 4 + 2 * 5, 0, 0); // open it
    EXPECT_EQ(Config().Root()->State(), 5);
    board_.ActiveBoard()->OnMouseDown(0, 0, 10, -20, 0, 0); // beside the lines: nothing
    EXPECT_EQ(Config().Root()->State(), 5);
    Config().Record().SetValue(CPU::kIdPalette, 1);
    board_.ActiveBoard()->OnMouseDown(0, 0, -1, -1, 2, 0); // right button: back
    EXPECT_EQ(Config().Root()->State(), CPU::CConfigEntry::kActive);
    EXPECT_TRUE(PageActive());
    board_.ActiveBoard()->OnMouseDown(0, 0, -1, -1, 2, 0); // at the root: apply and leave
    EXPECT_FALSE(PageActive());
    EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[1]);
}

TEST_F(ConfigPageTest, PortListsFollowThePluginContainer) {
    CPU::IPlugin plugins;
    for (bool withPlugins : {false, true, false}) {
        board_.SetPluginContainer(withPlugins ? &plugins : nullptr);
        OpenMenu();
        EXPECT_EQ(CPU::FindEntry(Config().Root(), CPU::kIdPort1)->Values().size(),
                  withPlugins ? 9u : 7u);
        EXPECT_EQ(CPU::FindEntry(Config().Root(), CPU::kIdPort2)->Values().size(),
                  withPlugins ? 9u : 7u);
        Keys({kEsc});
    }
    board_.SetPluginContainer(nullptr);
}

TEST_F(ConfigPageTest, DeviceLineByMask) {
    const struct {
        int32_t mask;
        const char* line;
    } cases[] = {
        {0, "CurDevices: none"},
        {1 << 1, "CurDevices: Tape"},
        {1 << 16, "CurDevices: Cartr"},
        {(1 << 4) | (1 << 5), "CurDevices: Prt4-5"},
        {(1 << 4) | (1 << 6), "CurDevices: Prt4-6"},
        {(1 << 8) | (1 << 9), "CurDevices: Floppy8-9"},
        {(1 << 8) | (1 << 9) | (1 << 10), "CurDevices: Floppy8-10"},
        {(1 << 4) | (1 << 5) | (1 << 8) | (1 << 9), "CurDevices: Prt4-5 Floppy8-9"},
        {(1 << 11), "CurDevices: Floppy11"},
        {int32_t(0x10FF2u), "CurDevices: Tape Cartr Prt4-7 Floppy8-11"},
    };
    for (const auto& c : cases) {
        board_.devices = c.mask;
        EXPECT_EQ(Config().FormatDevices(), c.line);
    }
    board_.devices = -1;
    EXPECT_EQ(std::string("CurDevices: Tape Cartr Prt4-7 Floppy8-11").size(), 40u);
    // The board's own answer: a printer on 4 and nothing else.
    ASSERT_TRUE(board_.Cias().AttachSerialDevice(5, 4));
    EXPECT_EQ(Config().FormatDevices(), "CurDevices: Prt4");
}

// A tape that records the calls of the menu's buttons and saves a few bytes.
class TFakeTape : public CPU::ITape {
public:
    uint32_t Seek(int32_t units, bool relative) override {
        seeks.push_back(relative ? units : -100000);
        return 0;
    }
    bool Save(CPU::ISStream* stream) override {
        stream->WriteU32(0x12345678);
        return saves;
    }
    std::vector<int32_t> seeks;
    bool saves = true;
};

TEST_F(ConfigPageTest, TapeButtonsSendTheirCommandsAndClose) {
    const struct {
        int32_t id;
        uint32_t command;
    } cases[] = {{35, 32781}, {36, 32793}, {37, 32794}, {38, 32795}, {42, 32796}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        OpenMenu();
        board_.commands.clear();
        Config().OnValueChanged(c.id, 0, nullptr);
        EXPECT_EQ(board_.commands, std::vector<uint32_t>{c.command});
        EXPECT_FALSE(PageActive());
        EXPECT_TRUE(Config().IsClosing());
    }
}

TEST_F(ConfigPageTest, SeekSetOffsetStepsByTheChosenOffset) {
    auto* tape = new TFakeTape;
    board_.SetTape(tape);
    const int32_t steps[] = {1, 5, 10, 20, 50, -50, -20, -10, -5, -1};
    for (int32_t v = 0; v < 10; ++v) {
        OpenMenu();
        Config().OnValueChanged(CPU::kIdSeekOffset, v, nullptr);
        Config().OnValueChanged(CPU::kIdSeekSet, 0, nullptr);
        EXPECT_FALSE(PageActive());
        ASSERT_EQ(tape->seeks.size(), size_t(v + 1));
        EXPECT_EQ(tape->seeks.back(), steps[v]);
    }
}

TEST_F(ConfigPageTest, OtherActions) {
    OpenMenu();
    Config().OnValueChanged(CPU::kIdGameExe, 0, nullptr);
    EXPECT_EQ(board_.gameExes, 1);
    EXPECT_TRUE(PageActive()) << "the page stays";
    Config().OnValueChanged(CPU::kIdModifyDisk, 0, nullptr);
    EXPECT_EQ(board_.diskEditor, std::vector<int32_t>{8 * 100 - 1});
    EXPECT_FALSE(PageActive());
    OpenMenu();
    Config().OnValueChanged(CPU::kIdJoinGame, 0, nullptr);
    EXPECT_EQ(board_.connects, std::vector<std::string>{"(page)"});
    EXPECT_FALSE(PageActive());
    // Button reports pack value 9; the key map editor's report replaces the key map.
    OpenMenu();
    Config().OnValueChanged(53, 4, nullptr);
    EXPECT_EQ(Config().Value(CPU::kIdButtons), 8860753);
    uint32_t map[64];
    for (uint32_t i = 0; i < 64; ++i)
        map[i] = 900 + i;
    Config().OnValueChanged(CPU::kIdKeys, 0, map);
    EXPECT_EQ(Config().Record().KeyMap()[63], 963u);
    // Tape sound: bit 0 the sound, 2 or more makes Play build a tape.
    for (int32_t v : {1, 0, 3, 2}) {
        Config().OnValueChanged(CPU::kIdTapeSound, v, nullptr);
        EXPECT_EQ(CPU::CBoard::TapeSoundOn(), (v & 1) != 0);
        EXPECT_EQ(CPU::CBoard::TapeEnabled(), v >= 2);
    }
    // Ids without an action store their value.
    Config().OnValueChanged(62, 77, nullptr);
    EXPECT_EQ(Config().Value(62), 77);
    EXPECT_TRUE(PageActive());
}

// "Load File": the page's own loader asks about changed disks and offers its dialog; the
// page closes (applying the configuration) before the chosen file goes in, which is
// mounted without a start.
TEST_F(ConfigPageTest, LoadFileClosesThePageBeforeTheChosenFileGoesIn) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string prg = folder.Write("menu.prg", std::string("\x00\xC0\xA9\x37\x60", 5));
    board_.PowerOn(true, nullptr);
    board_.Memory().WriteByte(0xC000, 0);
    const struct {
        const char* what;
        bool agree;
        std::vector<std::u16string> chosen;
        bool loaded;
    } cases[] = {
        {"nothing chosen", true, {}, false},
        {"the question cancelled", false, {platform::FromUtf8(prg.c_str())}, false},
        {"a program chosen", true, {platform::FromUtf8(prg.c_str())}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenMenu();
        board_.dialogs.clear();
        board_.asked.clear();
        board_.statuses.clear();
        board_.statusWhilePage.clear();
        board_.agree = c.agree;
        board_.chosen = c.chosen;
        Config().Record().SetValue(CPU::kIdPalette, 1);
        Keys({kUp, kDown, kEnter}); // the tree keeps its place between openings
        ASSERT_EQ(board_.dialogs.size(), 1u);
        EXPECT_EQ(board_.dialogs[0].patterns,
                  "*.d64;*.g64;*.crt;*.tap;*.t64;*.x64;*.s64;*.zip;*.prg;*.p00;*.sid;*.wav;*.asm");
        EXPECT_EQ(board_.dialogs[0].max, 16u);
        EXPECT_EQ(board_.asked, c.chosen.empty() ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_EQ(PageActive(), !c.loaded);
        EXPECT_EQ(board_.Memory().Peek(0xC000), c.loaded ? 0xA9 : 0x00);
        EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[c.loaded ? 1 : 0])
            << "closing applies the configuration";
        if (c.loaded) {
            ASSERT_FALSE(board_.statuses.empty());
            EXPECT_EQ(board_.statuses.back(), "File Loaded Successfully");
            EXPECT_FALSE(board_.statusWhilePage.back()) << "the page closed first";
            EXPECT_TRUE(board_.Typer().IsIdle()) << "mounted, not started";
        } else {
            board_.CloseMenu();
        }
        Config().Record().SetValue(CPU::kIdPalette, 0);
        Config().ApplyAll();
    }
}

TEST_F(ConfigPageTest, RomAndPluginChoicesFillOrEmptyTheirSlots) {
    OpenMenu();
    board_.answers = {u"/roms/my-kernal.rom", u"", u"/plugins/x.so", u""};
    Config().OnValueChanged(CPU::kIdRomKernal, 1, nullptr);
    EXPECT_EQ(Config().GetPathSetting(0), u"/roms/my-kernal.rom");
    EXPECT_EQ(Config().Value(CPU::kIdRomKernal), 1);
    ASSERT_EQ(board_.dialogs.size(), 1u);
    EXPECT_EQ(board_.dialogs[0].filter, "ROM Files (*.rom; *.*)");
    EXPECT_EQ(board_.dialogs[0].patterns, "*.rom;*.*");
    EXPECT_FALSE(board_.dialogs[0].save);
    // Cancelled: "Intern" and an empty slot.
    Config().Record().SetText(1, u"/old/basic.rom");
    Config().OnValueChanged(CPU::kIdRomBasic, 1, nullptr);
    EXPECT_EQ(Config().GetPathSetting(1), u"");
    EXPECT_EQ(Config().Value(CPU::kIdRomBasic), 0);
    // "Intern" chosen empties the slot without a dialog.
    Config().OnValueChanged(CPU::kIdRomKernal, 0, nullptr);
    EXPECT_EQ(Config().GetPathSetting(0), u"");
    EXPECT_EQ(board_.dialogs.size(), 2u);
    // The plugin: loaded from the chosen path; a failed load drops it.
    Config().OnValueChanged(CPU::kIdPlugin, 1, nullptr);
    EXPECT_EQ(board_.dialogs.back().filter, "Extension File (*.so)");
    EXPECT_EQ(board_.dialogs.back().patterns, "*.so");
    EXPECT_EQ(board_.plugins, std::vector<std::u16string>{u"/plugins/x.so"});
    EXPECT_EQ(Config().GetPathSetting(4), u"/plugins/x.so");
    board_.pluginLoads = false;
    board_.answers = {u"/plugins/broken.so"};
    Config().OnValueChanged(CPU::kIdPlugin, 1, nullptr);
    EXPECT_EQ(Config().GetPathSetting(4), u"");
    EXPECT_EQ(Config().Value(CPU::kIdPlugin), 0);
    // A cancelled plugin dialog unloads all plugins.
    board_.pluginLoads = true;
    Config().OnValueChanged(CPU::kIdPlugin, 1, nullptr);
    EXPECT_EQ(board_.plugins.back(), u"(none)");
    EXPECT_EQ(Config().Value(CPU::kIdPlugin), 0);
}

TEST_F(ConfigPageTest, SaveTapeNamesWritesAndSaysSo) {
    TTempFolder folder;
    OpenMenu();
    Config().OnValueChanged(CPU::kIdSaveTape, 0, nullptr);
    EXPECT_EQ(board_.statuses.back(), "No Tape Available");
    EXPECT_FALSE(PageActive());

    auto* tape = new TFakeTape;
    board_.SetTape(tape);
    // A path far beyond 256 units: the name still gets its extension.
    const std::string longName = std::string(100, 'd') + "/" + std::string(180, 'n');
    folder.Write(std::string(100, 'd') + "/keep", "");
    const struct {
        std::u16string answer;
        std::string file; // "" none written
        const char* status;
        bool saves;
    } cases[] = {
        {folder.File16("one.tap"), "one.tap", "Tape Saved", true},
        {folder.File16("Two.TAP"), "Two.TAP", "Tape Saved", true},
        {folder.File16("three"), "three.tap", "Tape Saved", true},
        {folder.File16(longName), longName + ".tap", "Tape Saved", true},
        {u"", "", nullptr, true},
        {folder.File16("bad.tap"), "", "Error Saving Tape", false},
        {u"/nonexistent/folder/x.tap", "", "Error Saving Tape", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        board_.statuses.clear();
        board_.answers = {c.answer};
        tape->saves = c.saves;
        OpenMenu();
        Config().OnValueChanged(CPU::kIdSaveTape, 0, nullptr);
        EXPECT_FALSE(PageActive()) << "every road closes the page";
        EXPECT_EQ(board_.dialogs.back().proposed, u"MyTape.tap");
        EXPECT_EQ(board_.dialogs.back().filter, "Tape File (*.tap)");
        EXPECT_TRUE(board_.dialogs.back().save);
        if (c.status) {
            ASSERT_EQ(board_.statuses.size(), 1u);
            EXPECT_EQ(board_.statuses[0], c.status);
        } else {
            EXPECT_TRUE(board_.statuses.empty());
        }
        if (!c.file.empty()) {
            EXPECT_EQ(folder.Read(c.file), std::string("\x78\x56\x34\x12"));
        }
    }
    EXPECT_EQ(folder.Read("bad.tap"), "") << "a failed save writes nothing";
}

TEST_F(ConfigPageTest, SaveDiskWithoutATrue1541SaysNoDiskAvailable) {
    for (bool floppy : {false, true}) {
        if (floppy) {
            ASSERT_TRUE(board_.Cias().AttachSerialDevice(1, 8)); // a DOS-level drive
        }
        OpenMenu();
        board_.statuses.clear();
        Config().OnValueChanged(CPU::kIdSaveDisk, 0, nullptr);
        EXPECT_EQ(board_.statuses, std::vector<std::string>{"No Disk Available"});
        EXPECT_FALSE(PageActive());
    }
}

// Drive 8 as a true 1541 would answer: type 3 with its disk as medium 0.
class TFake1541 : public CPU::ISerial {
public:
    uint32_t GetType() override { return kType1541; }
    void* Medium(uint32_t index) override { return index == kMediumDisk ? &disk : nullptr; }
    CPU::Disk64 disk;
};

TEST_F(ConfigPageTest, SaveDiskKeepsOrAddsTheExtensionByTheDisksForm) {
    TTempFolder folder;
    CPU::Disk64Dos image;
    image.NewFormatted("OMBREL DISK");
    const uint8_t program[] = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99,
                               0x22, 0x48, 0x49, 0x22, 0,    0,    0};
    ASSERT_NE(image.WriteFile("HELLO", program, sizeof program, 0x82), nullptr);
    auto* drive = new TFake1541;
    board_.Cias().SetSerialDevice(drive);
    const struct {
        bool fromD64;
        const char* answer;
        const char* file;
        std::u16string proposed;
    } cases[] = {
        {true, "game.D64", "game.D64", u"MyDisk.d64"},
        {true, "game", "game.d64", u"MyDisk.d64"},
        {false, "game2", "game2.g64", u"MyDisk.g64"},
        {false, "x.G64", "x.G64", u"MyDisk.g64"},
        {true, "y.d64.txt", "y.d64.txt.d64", u"MyDisk.d64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.fromD64) {
            ASSERT_TRUE(drive->disk.SetImage(image, -1));
        } else {
            drive->disk.Eject();
            ASSERT_TRUE(drive->disk.EncodeImage(image));
            ASSERT_TRUE(drive->disk.SectorImage().IsEmpty());
        }
        OpenMenu();
        board_.statuses.clear();
        board_.answers = {folder.File16(c.answer)};
        Config().OnValueChanged(CPU::kIdSaveDisk, 0, nullptr);
        EXPECT_FALSE(PageActive());
        EXPECT_EQ(board_.dialogs.back().proposed, c.proposed);
        EXPECT_EQ(board_.dialogs.back().filter, "Floppy Disk File (*.d64;*.g64)");
        EXPECT_EQ(board_.statuses, std::vector<std::string>{"Disk Saved"});
        const std::string bytes = folder.Read(c.file);
        const bool g64 = std::string(c.file).size() > 4 &&
                         (std::string(c.file).substr(std::string(c.file).size() - 4) == ".g64" ||
                          std::string(c.file).substr(std::string(c.file).size() - 4) == ".G64");
        if (g64) {
            EXPECT_EQ(bytes.substr(0, 8), "GCR-1541");
        } else {
            EXPECT_EQ(bytes.size(), 174848u);
        }
    }
    // An independent reader lists the saved D64 with its file.
    const config_test::tRun listing = config_test::RunCaptured({"cc1541", folder.File("game.d64")});
    if (listing.exitCode < 0) GTEST_SKIP() << "cc1541 is not installed";
    EXPECT_NE(listing.output.find("hello"), std::string::npos) << listing.output;
    // A cancelled dialog saves nothing and closes the page.
    OpenMenu();
    board_.statuses.clear();
    board_.answers = {u""};
    Config().OnValueChanged(CPU::kIdSaveDisk, 0, nullptr);
    EXPECT_TRUE(board_.statuses.empty());
    EXPECT_FALSE(PageActive());
}

TEST_F(ConfigPageTest, GameHostServerStartsConnectsAndStops) {
    Ombrel::TEntryValues& values = Ombrel::ProcessEntryValues();
    ASSERT_EQ(values.builtInServer, nullptr);
    // A port of this test's own (the real one may serve another test meanwhile), taken by
    // a socket first: the server cannot start on it.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Config().SetServerPort(ntohs(address.sin_port));
    {
        OpenMenu();
        Config().OnValueChanged(CPU::kIdServer, 1, nullptr);
        EXPECT_EQ(values.builtInServer, nullptr);
        EXPECT_EQ(Config().Value(CPU::kIdServer), 0);
        EXPECT_EQ(board_.statuses.back(), "Error Starting Server");
        EXPECT_TRUE(board_.connects.empty());
    }
    close(blocker);
    OpenMenu();
    Config().OnValueChanged(CPU::kIdServer, 1, nullptr);
    if (!values.builtInServer) GTEST_SKIP() << "the UDP port was taken again meanwhile";
    EXPECT_EQ(board_.connects, std::vector<std::string>{"127.0.0.1"});
    OmbrelNET::CNetServer* server = values.builtInServer;
    Config().OnValueChanged(CPU::kIdServer, 1, nullptr);
    EXPECT_EQ(values.builtInServer, server) << "no second server";
    EXPECT_EQ(board_.connects.size(), 2u);
    Keys({kEsc});
    OpenMenu();
    EXPECT_EQ(Config().Value(CPU::kIdServer), 1) << "set at each opening";
    Config().OnValueChanged(CPU::kIdServer, 0, nullptr);
    EXPECT_EQ(values.builtInServer, nullptr);
    EXPECT_EQ(board_.disconnects, 1);
    Keys({kEsc});
    OpenMenu();
    EXPECT_EQ(Config().Value(CPU::kIdServer), 0);
}

TEST_F(ConfigPageTest, ToolbarButtonsOpenTheirPageOrCloseIt) {
    board_.PressConfigurationButton();
    EXPECT_TRUE(PageActive());
    EXPECT_FALSE(Config().InHelp());
    board_.PressHelpButton(); // the menu shows: help opens in its place
    EXPECT_TRUE(Config().InHelp());
    board_.PressConfigurationButton(); // help shows: the menu opens
    EXPECT_TRUE(PageActive());
    EXPECT_FALSE(Config().InHelp());
    Config().Record().SetValue(CPU::kIdPalette, 1);
    board_.PressConfigurationButton(); // the menu shows: Escape to it
    EXPECT_FALSE(PageActive());
    EXPECT_EQ(board_.Vic().Palette(), CPU::CVic::kPalettes[1]);
    board_.PressHelpButton();
    EXPECT_TRUE(Config().InHelp());
    board_.PressHelpButton(); // help shows: Escape to it
    EXPECT_FALSE(PageActive());
}

TEST_F(ConfigPageTest, KeysFolderOpensTheEditorAndLeftComesBack) {
    OpenMenu();
    Open(3); // "Keys"
    EXPECT_NE(screen_.Find("DELETE"), nullptr) << "the editor draws the keyboard at once";
    Keys({kLeft});
    EXPECT_EQ(Config().Root()->State(), CPU::CConfigEntry::kActive);
    EXPECT_EQ(Config().Root()->Selected(), 3);
    (void)kUp;
}

} // namespace
