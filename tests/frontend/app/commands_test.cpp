// The accelerator commands as the window delivers them: each id's action and result;
// the speed switch with its frame divisor, status text and the plugins told; unloading
// the devices behind the disk-changes question; the open-files command around its
// dialog; dropped files; the joystick buttons' actions.

#include <string>
#include <vector>

#include "base/string.h"
#include "frontend/input/host_joystick.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/tape.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/util/temp_folder.h"

namespace CPU::front_test {
namespace {

// A command as the window hands it on: to the active page, whose result it is.
bool Command(CBoard& board, uint32_t id) {
    return board.ActiveBoard()->Command(id);
}

class PictureCounter : public TFakePlugins {
public:
    void Picture(uint32_t w, uint32_t h, const uint32_t* pixels, bool frame) override {
        ++pictures;
        width = w, height = h, last = pixels, whole = frame;
    }
    int pictures = 0;
    uint32_t width = 0, height = 0;
    const uint32_t* last = nullptr;
    bool whole = false;
};

TEST_F(FrontTest, SpeedTogglesBetweenNormalAndHighWithTheConfiguredDivisor) {
    BootToReady();
    TFakePlugins plugins;
    board->SetPluginContainer(&plugins);
    const struct {
        int32_t framesPerSecond;
        int32_t speed;
        int32_t divisor;
        const char* status;
    } steps[] = {
        {0, 5, 6, "High Speed"},   {0, 1, 2, "Normal Speed"}, {1, 5, 6, "High Speed"},
        {1, 1, 1, "Normal Speed"}, {0, 5, 6, "High Speed"},   {0, 1, 2, "Normal Speed"},
    };
    std::vector<TFakePlugins::tEvent> events;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.status);
        board->Config().Record().SetValue(kIdFramesPerSecond, s.framesPerSecond);
        EXPECT_TRUE(Command(*board, CBoardScreen::kCommandSpeed));
        EXPECT_EQ(board->SpeedFactor(), s.speed);
        EXPECT_EQ(board->Vic().FrameDivisor(), s.divisor);
        EXPECT_STREQ(board->StatusText(), s.status);
        events.push_back({IPlugin::kEventSpeed, uint32_t(s.speed)});
    }
    EXPECT_EQ(plugins.events, events);
    board->SetPluginContainer(nullptr);

    // During netplay every player keeps the speed: nothing changes, nothing is said.
    board->SetNetClient(new TFakeNetClient());
    board->ShowStatus("before");
    EXPECT_TRUE(Command(*board, CBoardScreen::kCommandSpeed));
    EXPECT_EQ(board->SpeedFactor(), 1);
    EXPECT_STREQ(board->StatusText(), "before");
}

TEST_F(FrontTest, UnloadingDevicesAsksAboutDiskChangesFirst) {
    BootToReady();
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        bool driveAlive = false, tapeAlive = false;
        auto* drive = new board_test::TFakeDrive(ISerial::kType1541);
        drive->alive = &driveAlive;
        driveAlive = true;
        auto* tape = new board_test::TFakeTape();
        tape->alive = &tapeAlive;
        tapeAlive = true;
        board->Cias().SetSerialDevice(drive);
        board->SetTape(tape);
        board->ShowStatus("");
        board->asked.clear();
        board->agree = agree;
        EXPECT_TRUE(Command(*board, CBoardScreen::kCommandUnloadDevices));
        EXPECT_EQ(board->asked, std::vector<bool>{true}) << "the question may be cancelled";
        EXPECT_EQ(driveAlive, !agree);
        EXPECT_EQ(tapeAlive, !agree);
        EXPECT_EQ(board->Cias().SerialDevice() != nullptr, !agree);
        EXPECT_EQ(board->Cias().Tape() != nullptr, !agree);
        EXPECT_STREQ(board->StatusText(), agree ? "Devices Unloaded" : "");
        board->DetachDevices();
    }
}

TEST_F(FrontTest, OpenFilesDrawsPausesTheSoundAsksAndLoadsThenWakesTheSound) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    // A program at $C000 that the loader places without starting it.
    const std::string prg = folder.Write("marker.prg", std::string("\x00\xC0\xA9\x2A\x60", 5));
    BootToReady();
    // A voice that sounds, so that waking the SID starts its thread; paused, it stops.
    for (const auto& [reg, value] : std::vector<std::pair<uint16_t, uint8_t>>{
             {0xD418, 0x0F}, {0xD405, 0x00}, {0xD406, 0xF0}, {0xD401, 0x20}, {0xD404, 0x11}})
        board->Memory().WriteByte(reg, value);
    board->SetSoundPaused(true);
    ASSERT_FALSE(board->Sid().IsRunning());

    board->chosen = {platform::FromUtf8(prg.c_str())};
    const int presents = window.presents;
    EXPECT_TRUE(Command(*board, CBoardScreen::kCommandOpenFiles));
    EXPECT_EQ(window.presents, presents + 1) << "the frame is drawn before the dialog";
    EXPECT_EQ(board->dialogs, 1);
    EXPECT_TRUE(board->heldDuringDialog);
    EXPECT_FALSE(board->runningDuringDialog);
    EXPECT_EQ(board->dialogMax, 16u);
    EXPECT_EQ(board->dialogFilter.patterns,
              "*.d64;*.g64;*.crt;*.tap;*.t64;*.x64;*.s64;*.zip;*.prg;*.p00;*.sid;*.wav;*.asm");
    EXPECT_EQ(board->asked, std::vector<bool>{true});
    EXPECT_FALSE(board->Sid().IsHeld());
    EXPECT_TRUE(board->Sid().IsRunning()) << "the SID is woken";
    EXPECT_EQ(board->Memory().Peek(0xC000), 0xA9);
    EXPECT_EQ(board->Memory().Peek(0xC001), 0x2A);
    EXPECT_STREQ(board->StatusText(), "File Loaded Successfully");
    EXPECT_TRUE(board->Typer().IsIdle()) << "loaded, not started";

    // Nothing chosen, or the question cancelled: nothing loads and the result is false.
    board->Memory().WriteByte(0xC000, 0);
    board->chosen.clear();
    EXPECT_FALSE(Command(*board, CBoardScreen::kCommandOpenFiles));
    board->chosen = {platform::FromUtf8(prg.c_str())};
    board->agree = false;
    EXPECT_FALSE(Command(*board, CBoardScreen::kCommandOpenFiles));
    EXPECT_EQ(board->Memory().Peek(0xC000), 0);
    EXPECT_FALSE(board->Sid().IsHeld());
    board->SetSoundPaused(true);
}

TEST_F(FrontTest, EveryOtherCommandTakesItsRoad) {
    BootToReady();
    // F12 opens the chat line of a netplay game; without one it does nothing.
    EXPECT_FALSE(Command(*board, CBoardScreen::kCommandChat));
    auto* client = new TFakeNetClient();
    board->SetNetClient(client);
    EXPECT_TRUE(board->Command(CBoardScreen::kCommandChat));
    EXPECT_EQ(client->chats, 1);
    board->SetNetClient(nullptr);

    // Alt+F1 opens the configuration page on its help screen, with the page's steps.
    window.cursor.clear();
    EXPECT_TRUE(Command(*board, CBoardScreen::kCommandHelp));
    EXPECT_EQ(board->ActiveBoard(), &board->Config());
    EXPECT_TRUE(board->Config().InHelp());
    EXPECT_EQ(window.cursor, "arrow");
    EXPECT_TRUE(board->Sid().IsHeld());
    board->CloseMenu();

    // Alt+F5 steps the joystick switch: off, on, toggled, off.
    board->Config().Record().SetValue(kIdMainSwitch, 0);
    for (const char* status : {"Joystick ON", "Joystick Toggled", "Joystick OFF"}) {
        EXPECT_TRUE(Command(*board, CBoardScreen::kCommandToggleJoystick));
        EXPECT_STREQ(board->StatusText(), status);
    }

    // The machine's own: tape play makes a tape, Alt+Esc resets hard.
    EXPECT_TRUE(Command(*board, CBoard::kCommandTapePlay));
    EXPECT_NE(board->Cias().Tape(), nullptr);
    const int resets = loop.resets;
    board->Memory().WriteByte(0xC000, 0x55);
    EXPECT_TRUE(Command(*board, CBoard::kCommandHardReset));
    EXPECT_EQ(loop.resets, resets + 1);
    EXPECT_NE(board->Memory().Peek(0xC000), 0x55);

    // Commands whose pages and services come later take the machine's road: handled,
    // and nothing of the machine changes. (Quick load and save have tests of their own.)
    for (uint32_t id : {CBoardScreen::kCommandPages}) {
        SCOPED_TRACE(id);
        board->ShowStatus("");
        EXPECT_TRUE(Command(*board, id));
        EXPECT_STREQ(board->StatusText(), "");
        EXPECT_TRUE(board->ActiveBoard()->IsSame(board.get()));
        EXPECT_EQ(board->dialogs, 0);
    }
}

TEST_F(FrontTest, ToolbarPictureFollowsThePointerDisksNetplayAndPlugins) {
    BootToReady();
    PictureCounter plugins;
    const struct {
        bool shown, disks, net, plugins;
        uint32_t index;
    } cases[] = {
        {false, true, true, true, 0},  {true, false, false, false, 1},
        {true, true, false, false, 2}, {true, false, true, false, 3},
        {true, true, true, false, 4},  {true, false, false, true, 5},
        {true, true, false, true, 6},  {true, false, true, true, 7},
        {true, true, true, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        board->SetToolbarShown(c.shown);
        board->disks = c.disks;
        auto* client = c.net ? new TFakeNetClient() : nullptr;
        board->SetNetClient(client);
        board->SetPluginContainer(c.plugins ? &plugins : nullptr);
        const int pictures = plugins.pictures;
        board->FrameDone();
        EXPECT_EQ(window.toolbars.back(), c.index);
        if (client) {
            EXPECT_EQ(client->chatDraws, 1);
        }
        // The plugins get every finished picture, the frame or the overlay.
        EXPECT_EQ(plugins.pictures, pictures + (c.plugins ? 1 : 0));
        board->SetNetClient(nullptr);
    }
    board->SetPluginContainer(&plugins);
    board->FrameDone();
    EXPECT_EQ(plugins.width, 368u);
    EXPECT_EQ(plugins.height, 270u);
    EXPECT_EQ(plugins.last, board->Vic().GetScreenBuffer());
    board->ShowPage(&board->DummyPage());
    board->FrameDone();
    EXPECT_EQ(plugins.height, 284u) << "the overlay while it is on";
    EXPECT_EQ(plugins.last, board->Vic().GetScreenBuffer());
    EXPECT_TRUE(plugins.whole);
    board->SetPluginContainer(nullptr);
}

// A drive that also records the ROM block it was given.
class TSettingsDrive : public board_test::TFakeDrive {
public:
    using TFakeDrive::TFakeDrive;
    bool SetRomFile(const tDriveSettings* settings) override {
        ++romFiles;
        idleMode = settings ? int32_t(settings->idleMode) : -1;
        return true;
    }
    int romFiles = 0;
    int32_t idleMode = -1;
};

ISerial* MakeSettingsDrive(uint32_t kind, uint32_t) {
    return kind == ISerial::kTypeFloppy ? new TSettingsDrive(ISerial::kTypeFloppy) : nullptr;
}

TEST_F(FrontTest, ADriveAttachedAnewTakesTheConfiguredFloppySettings) {
    const TSerialDeviceHook front = SerialDeviceHook();
    SetSerialDeviceHook(&MakeSettingsDrive);
    board->Config().Record().SetValue(kIdWriteProtection, 1);
    board->Config().Record().SetValue(kIdFastLoading, 2);
    board->Config().Record().SetValue(kIdIdleMode, 1);
    for (const int32_t number : {-1, 9}) {
        SCOPED_TRACE(number);
        board->MountOnDrive(ISerial::kTypeFloppy, number);
        auto* drive = dynamic_cast<TSettingsDrive*>(board->GetDevice(number == -1 ? 8 : number));
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->writeProtection, 1);
        EXPECT_EQ(drive->fastLoading, 2);
        EXPECT_EQ(drive->idleMode, 1);
        const int romFiles = drive->romFiles;
        // The same kind again: the drive stays as it is.
        drive->writeProtection = 7;
        board->MountOnDrive(ISerial::kTypeFloppy, number);
        EXPECT_EQ(board->GetDevice(number == -1 ? 8 : number), drive);
        EXPECT_EQ(drive->writeProtection, 7);
        EXPECT_EQ(drive->romFiles, romFiles);
    }
    board->DetachDevices();
    SetSerialDeviceHook(front);
}

TEST_F(FrontTest, EachPageKindAnswersItsPage) {
    auto* client = new TFakeNetClient();
    for (const bool playing : {false, true}) {
        if (playing) board->SetNetClient(client);
        for (uint32_t kind = 0; kind <= 13; ++kind) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", netplay " << playing);
            IBoard* page = board->GetSubBoard(kind);
            if (kind == IBoard::kKindNetClient) {
                EXPECT_EQ(page, playing ? client : nullptr);
                continue;
            }
            ASSERT_NE(page, nullptr);
            const bool own = kind == IBoard::kKindConfiguration || kind == IBoard::kKindDummy ||
                             kind == IBoard::kKindDiskBox || kind == IBoard::kKindDiskBrowser ||
                             kind == IBoard::kKindSnapshots || kind == IBoard::kKindTune ||
                             kind == IBoard::kKindNetwork || kind == IBoard::kKindDiskEditor ||
                             kind == IBoard::kKindPlugins || kind == IBoard::kKindGameList;
            EXPECT_EQ(page->Kind(), own ? kind : IBoard::kKindMachine);
        }
    }
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindConfiguration), &board->Config());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindDiskBox), &board->DiskBox());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindDiskBrowser), &board->DiskBrowser());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindSnapshots), &board->SnapshotBrowser());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindTune), &board->TuneMenu());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindNetwork), &board->NetworkPage());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindDiskEditor), &board->DiskEditor());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindGameList), &board->GameList());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindPlugins), &board->PluginPage());
    // The dummy page runs nothing and draws nothing.
    board->PowerOn(true, nullptr);
    board->Run(20);
    const uint16_t pc = board->Processor().Registers().pc;
    board->OpenDummyPage();
    EXPECT_EQ(board->ActiveBoard(), &board->DummyPage());
    EXPECT_TRUE(board->Sid().IsHeld());
    EXPECT_TRUE(board->Vic().HasOverlay());
    EXPECT_EQ(window.cursor, "arrow");
    const int presents = window.presents;
    board->ActiveBoard()->Run(20);
    EXPECT_TRUE(board->ActiveBoard()->FrameTick());
    EXPECT_EQ(board->Processor().Registers().pc, pc);
    EXPECT_EQ(window.presents, presents);
}

TEST_F(FrontTest, DroppedPathsOfAnyFormLoadNothingAndBreakNothing) {
    BootToReady();
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    board->Memory().WriteByte(0xC000, 0x5A);
    std::vector<TString> paths;
    for (const std::string& p :
         {std::string(""), std::string("/"), std::string("a"), folder.Path(),
          folder.Path() + "/gone.prg", std::string("/tmp/bad\xFF\xFE.prg"),
          std::string(20000, 'x') + ".prg", std::string("/tmp/\xF0\x9F\x98\x80 smile.d64")})
        paths.emplace_back(platform::FromUtf8(p.c_str()).c_str());
    for (size_t n = 1; n <= paths.size(); ++n) {
        tFileList list{paths.data() + paths.size() - n, uint32_t(n)};
        window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
        tFileList one{paths.data() + n - 1, 1};
        window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&one));
    }
    EXPECT_EQ(board->Memory().Peek(0xC000), 0x5A);
    EXPECT_TRUE(board->ActiveBoard()->IsSame(board.get()));
    RunMs(100);
}

TEST_F(FrontTest, DroppedFilesPassTheFirst64AndThePageDrawsFirst) {
    BootToReady();
    board->recordOpened = true;
    for (const uint32_t count : {0u, 1u, 64u, 65u, 70u}) {
        SCOPED_TRACE(count);
        std::vector<TString> paths;
        for (uint32_t i = 0; i < count; ++i)
            paths.emplace_back(
                platform::FromUtf8(("/x/" + std::to_string(i) + ".d64").c_str()).c_str());
        board->opened.clear();
        board->SetToolbarShown(false);
        window.cursor.clear();
        const int presents = window.presents;
        tFileList list{paths.data(), count};
        window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
        EXPECT_EQ(window.cursor, "arrow");
        EXPECT_TRUE(board->ToolbarShown());
        EXPECT_EQ(window.presents, presents + 1);
        const uint32_t passed = std::min(count, 64u);
        ASSERT_EQ(board->opened.size(), passed);
        for (uint32_t i = 0; i < passed; ++i)
            EXPECT_EQ(board->opened[i], std::u16string(paths[i].c_str()));
    }
    // A page that takes files takes the drop itself.
    TFakePage page(IBoard::kKindDiskBox);
    board->ShowPage(&page);
    std::vector<TString> paths(3, TString(u"/x/a.d64"));
    tFileList list{paths.data(), 3};
    board->opened.clear();
    window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
    EXPECT_EQ(page.dropped, 3u);
    EXPECT_TRUE(board->opened.empty());
}

TEST_F(FrontTest, JoystickButtonsDoTheirConfiguredActions) {
    BootToReady();
    auto* joystick = new TFakeJoystick(TCallback::Of<&CBoardScreen::OnJoystickButton>(board.get()));
    board->SetHostJoystick(joystick);
    const struct {
        int32_t action;
        std::vector<uint32_t> posted;
        uint32_t held;
        bool powerCycle;
    } cases[] = {
        {CBoardScreen::kButtonOff, {}, 0, false},
        {CBoardScreen::kButtonFire, {}, 0, false},
        {CBoardScreen::kButtonQuickSave, {CBoardScreen::kCommandQuickSave}, 0, false},
        {CBoardScreen::kButtonQuickLoad, {CBoardScreen::kCommandQuickLoad}, 0, false},
        {CBoardScreen::kButtonSpeed, {CBoardScreen::kCommandSpeed}, 0, false},
        {CBoardScreen::kButtonSpace, {}, 32, false},
        {CBoardScreen::kButtonReturn, {}, 13, false},
        {CBoardScreen::kButtonPaddleX, {}, 0, false},
        {CBoardScreen::kButtonPaddleY, {}, 0, false},
        {CBoardScreen::kButtonPowerCycle, {CBoardScreen::kCommandPowerCycle}, 0, true},
    };
    for (const auto& c : cases) {
        for (uint32_t button : {0u, 7u}) {
            SCOPED_TRACE(testing::Message() << "action " << c.action << ", button " << button);
            for (int32_t b = kIdButton1; b <= kIdButton8; ++b)
                board->Config().Record().SetValue(b, CBoardScreen::kButtonOff);
            board->Config().Record().SetValue(kIdButton1 + int32_t(button), c.action);
            window.posted.clear();
            const int resets = loop.resets;
            joystick->PressButton(button);
            EXPECT_EQ(window.posted, c.posted);
            EXPECT_EQ(board->HeldKey(), c.held);
            EXPECT_EQ(AnyMatrixKeyDown(), c.held != 0);
            // Nothing is reset while the joystick is still reading its buttons: the power
            // cycle comes with the posted command.
            EXPECT_EQ(loop.resets, resets);
            if (c.powerCycle) {
                ASSERT_EQ(window.posted.size(), 1u);
                EXPECT_TRUE(board->Command(window.posted[0]));
                EXPECT_GT(loop.resets, resets);
                RunMs(1000);
                // The power-on made the board's own host joystick in place of the fake.
                EXPECT_NE(dynamic_cast<CJoystick*>(board->HostJoystick()), nullptr);
                joystick =
                    new TFakeJoystick(TCallback::Of<&CBoardScreen::OnJoystickButton>(board.get()));
                board->SetHostJoystick(joystick);
            }
            board->ReleaseHeldKey(0);
            EXPECT_FALSE(AnyMatrixKeyDown());
        }
    }
    // A button out of range does nothing.
    window.posted.clear();
    joystick->PressButton(8);
    EXPECT_TRUE(window.posted.empty());
}

TEST_F(FrontTest, AButtonKeyIsHeld20000Cycles) {
    BootToReady();
    board->Config().Record().SetValue(kIdButton1 + 2, CBoardScreen::kButtonSpace);
    board->OnJoystickButton(2);
    ASSERT_TRUE(AnyMatrixKeyDown());
    CProcessor& cpu = board->Processor();
    uint64_t cycles = 0;
    while (AnyMatrixKeyDown() && cycles < 100000) {
        cpu.Step();
        cycles += cpu.TakeStepCycles();
    }
    // 20000 cycles, up to the instruction that crosses the mark.
    EXPECT_GE(cycles, 20000u);
    EXPECT_LT(cycles, 20000u + 10);
    EXPECT_EQ(board->HeldKey(), 0u);

    // A second key action while the first key is held lets the first go: no key sticks.
    board->Config().Record().SetValue(kIdButton1 + 3, CBoardScreen::kButtonReturn);
    board->OnJoystickButton(2);
    board->OnJoystickButton(3);
    EXPECT_EQ(board->HeldKey(), 13u);
    RunMs(100);
    EXPECT_FALSE(AnyMatrixKeyDown());
}

} // namespace
} // namespace CPU::front_test
