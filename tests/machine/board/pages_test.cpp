// The active page: window input goes to it, plugins see every input event, menu pages
// switch the control ports to menu mode, leaving a menu returns to where it came from;
// the tape and reset commands.

#include "machine/cia/serial_bridge.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

class TFakePage : public IBoard {
public:
    explicit TFakePage(uint32_t kind) : kind_(kind) {}
    bool Run(uint32_t) override { return true; }
    uint32_t Kind() override { return kind_; }
    void KeyDown(uint32_t key) override { Note('D', key); }
    void KeyUp(uint32_t key) override { Note('U', key); }
    void Char(uint32_t c) override { Note('C', c); }
    void OnMouseDown(int32_t, int32_t, int32_t, int32_t, uint32_t button, uint32_t) override {
        Note('M', button);
    }
    void OnMouseUp(int32_t, int32_t, int32_t, int32_t, uint32_t button, uint32_t) override {
        Note('R', button);
    }
    bool Command(uint32_t id) override {
        Note('X', id);
        return true;
    }
    void Activated(bool active) override { log += active ? "A+ " : "A- "; }
    bool OnSwitchRequest(IBoard* next) override {
        adopted = keepActive ? next : nullptr;
        return keepActive;
    }
    void Note(char what, uint32_t value) {
        log += what;
        log += std::to_string(value);
        log += ' ';
    }
    std::string log;
    bool keepActive = false;
    IBoard* adopted = nullptr;

private:
    uint32_t kind_;
};

// A board whose host mouse handler takes presses (the front end's toolbar strip).
class TToolbarBoard : public CBoard {
public:
    using CBoard::CBoard;
    bool HostMouseDown(int32_t, int32_t, uint32_t, uint32_t) override { return consume; }
    IBoard* GetSubBoard(uint32_t kind) override {
        return kind == kKindGameList && gameList ? gameList : this;
    }
    bool consume = false;
    IBoard* gameList = nullptr;
};

class BoardPages : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        board.reset();
        toolbar = new TToolbarBoard(&window, &loop, false);
        board.reset(toolbar);
        board->Reset(true, nullptr);
    }
    void MouseDown(uint32_t button) {
        tMouseEvent e{100, 100, button, 0};
        window.MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&e));
    }
    void MouseUp(uint32_t button) {
        tMouseEvent e{100, 100, button, 0};
        window.MouseUpEvents.Fire(reinterpret_cast<intptr_t>(&e));
    }
    TToolbarBoard* toolbar = nullptr;
};

TEST_F(BoardPages, WindowInputGoesToTheActivePageAndPluginsSeeIt) {
    TFakePage page(IBoard::kKindConfiguration);
    TFakePlugins plugins;
    board->SetPluginContainer(&plugins);
    board->SetActiveBoard(&page);
    EXPECT_EQ(board->ActiveBoard(), &page);
    EXPECT_EQ(plugins.events.back(), (TFakePlugins::tEvent{IPlugin::kEventPageActive, 0}));
    window.KeyDownEvents.Fire(65);
    window.KeyUpEvents.Fire(65);
    window.CharEvents.Fire('a');
    window.CommandEvents.Fire(32790);
    MouseDown(0);
    MouseUp(0);
    EXPECT_EQ(page.log, "A+ D65 U65 C97 X32790 M0 R0 ");
    const std::vector<TFakePlugins::tEvent> tail(plugins.events.end() - 4, plugins.events.end());
    EXPECT_EQ(tail[0], (TFakePlugins::tEvent{IPlugin::kEventKeyDown, 65}));
    EXPECT_EQ(tail[1], (TFakePlugins::tEvent{IPlugin::kEventKeyUp, 65}));
    EXPECT_EQ(tail[2], (TFakePlugins::tEvent{IPlugin::kEventChar, 'a'}));
    EXPECT_EQ(tail[3].code, IPlugin::kEventMouse);
    // The machine's keyboard saw none of it.
    EXPECT_FALSE(board->Cias().Matrix().IsDown(1, 2));
    board->CloseMenu();
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_EQ(plugins.events.back(), (TFakePlugins::tEvent{IPlugin::kEventMachineActive, 0}));
    board->SetPluginContainer(nullptr);
}

TEST_F(BoardPages, ConsumedPressNeverReachesThePageButTheReleaseDoes) {
    TFakePage page(IBoard::kKindConfiguration);
    board->SetActiveBoard(&page);
    toolbar->consume = true;
    MouseDown(0);
    MouseUp(0);
    EXPECT_EQ(page.log, "A+ R0 ");
    board->CloseMenu();
}

TEST_F(BoardPages, ClosingAMenuOpenedFromTheGameListReturnsToIt) {
    TFakePage games(IBoard::kKindGameList);
    TFakePage config(IBoard::kKindConfiguration);
    toolbar->gameList = &games;
    board->SetActiveBoard(&games);
    board->SetActiveBoard(&config);
    EXPECT_EQ(board->PreviousMenuKind(), IBoard::kKindGameList);
    board->CloseMenu();
    EXPECT_EQ(board->ActiveBoard(), &games);
    EXPECT_EQ(board->PreviousMenuKind(), 0u);
    board->CloseMenu();
    EXPECT_EQ(board->ActiveBoard(), board.get());
}

TEST_F(BoardPages, PageThatAdoptsTheNextOneStaysActive) {
    TFakePage client(IBoard::kKindNetClient);
    TFakePage config(IBoard::kKindConfiguration);
    board->SetActiveBoard(&client);
    client.keepActive = true;
    board->SetActiveBoard(&config);
    EXPECT_EQ(board->ActiveBoard(), &client);
    EXPECT_EQ(client.adopted, &config);
    board->Reset(false, nullptr);
    EXPECT_EQ(board->ActiveBoard(), &client); // it still adopts the machine
    client.keepActive = false;
    board->CloseMenu();
    EXPECT_EQ(board->ActiveBoard(), board.get());
}

TEST_F(BoardPages, MenuPageTakesTheControlPortKeysThroughTheCiaPair) {
    TFakePage page(IBoard::kKindDiskBox);
    EXPECT_FALSE(board->ForwardKeyToMenu(38, true));
    board->SetActiveBoard(&page);
    EXPECT_TRUE(board->ForwardKeyToMenu(38, true));
    EXPECT_TRUE(board->ForwardKeyToMenu(38, false));
    EXPECT_EQ(page.log, "A+ D38 U38 ");
    EXPECT_TRUE(board->SetSetting("restore_main_board", 0));
    EXPECT_EQ(page.log, "A+ D38 U38 D27 U27 ");
    int32_t main = -1;
    ASSERT_TRUE(board->GetSetting("is_main_board", &main, nullptr));
    EXPECT_EQ(main, 0);
    board->CloseMenu();
}

TEST_F(BoardPages, MenuPageClearsTheFastBoot) {
    TFakePage page(IBoard::kKindConfiguration);
    board->SetFastBoot(true);
    board->SetActiveBoard(&page);
    EXPECT_FALSE(board->FastBoot());
    board->CloseMenu();
}

TTapeMaker gPreviousMaker = nullptr;
TFakeTape* gMadeTape = nullptr;
ITape* MakeFakeTape() {
    return gMadeTape = new TFakeTape;
}

TEST_F(BoardPages, TapeCommandsDriveTheTapeAndPlayMakesOne) {
    SetTapeDeviceMaker(&MakeFakeTape);
    ASSERT_TRUE(board->SetSetting("tape_sound", 2)); // tape drive enabled
    for (uint32_t id : {CBoard::kCommandTapeStop, CBoard::kCommandTapeRewind})
        EXPECT_TRUE(board->Command(id)); // nothing to do without a tape
    EXPECT_TRUE(board->Command(CBoard::kCommandTapePlay));
    ASSERT_NE(gMadeTape, nullptr);
    EXPECT_EQ(board->Cias().Tape(), gMadeTape);
    for (uint32_t id :
         {CBoard::kCommandTapeStop, CBoard::kCommandTapeSetMark, CBoard::kCommandTapeToMark,
          CBoard::kCommandTapeRewind, CBoard::kCommandTapeRecord})
        EXPECT_TRUE(board->Command(id));
    EXPECT_EQ(gMadeTape->calls, "PSMKWR");
    SetTapeDeviceMaker(gPreviousMaker);
}

TEST_F(BoardPages, PlayWithoutTapeDriveOrCartridgeFails) {
    ASSERT_TRUE(board->SetSetting("tape_sound", 0)); // tape drive disabled
    EXPECT_FALSE(board->Command(CBoard::kCommandTapePlay));
    EXPECT_EQ(board->Cias().Tape(), nullptr);
    ASSERT_TRUE(board->SetSetting("tape_sound", 2));
}

TEST_F(BoardPages, MountOnDriveAttachesTheKindAndHandsItTheDiskSettings) {
    // The factory makes floppies of this test's kind.
    SetSerialDeviceMaker(ISerial::kTypeFloppy, [](uint32_t) -> ISerial* { return new TFakeDrive; });
    ASSERT_TRUE(board->SetSetting("disk_settings", (2 << 8) | 1));
    EXPECT_EQ(board->MountOnDrive(ISerial::kTypeFloppy, -1), nullptr); // no disk medium
    ISerial* drive = board->GetDevice(8);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetType(), ISerial::kTypeFloppy);
    auto* fake = static_cast<TFakeDrive*>(drive);
    EXPECT_EQ(fake->fastLoading, 2);
    EXPECT_EQ(fake->writeProtection, 1);
    // The same kind again keeps the device.
    board->MountOnDrive(ISerial::kTypeFloppy, 8);
    EXPECT_EQ(board->GetDevice(8), drive);
    EXPECT_EQ(board->GetDevice(9), nullptr);
    SetSerialDeviceMaker(ISerial::kTypeFloppy, nullptr);
}

TEST_F(BoardPages, InsertingAStreamThatFailedToOpenIsAFailureNotAnEject) {
    auto* drive = new TFakeDrive;
    board->Cias().SetSerialDevice(drive);
    CSFile missing;
    EXPECT_FALSE(missing.Open(u"/nonexistent/ombrel/disk.d64", false));
    EXPECT_FALSE(board->InsertDisk(&missing));
    EXPECT_FALSE(board->InsertFile(&missing));
    EXPECT_EQ(board->GetDevice(8), drive);
    // No stream at all ejects.
    EXPECT_TRUE(board->InsertDisk(nullptr));
    EXPECT_EQ(board->GetDevice(8), nullptr);
}

TEST_F(BoardPages, DetachingPluginHooksLeavesNothingOfTheContainerInTheMachine) {
    TFakePlugins plugins;
    board->SetPluginContainer(&plugins);
    Cpu().SetListener(&plugins);
    board->Cias().SetUserPortDevice(&plugins);
    board->DetachPluginHooks();
    EXPECT_EQ(board->PluginContainer(), nullptr);
    EXPECT_EQ(Cpu().Listener(), nullptr);
    EXPECT_EQ(board->Cias().UserPortDevice(), nullptr);
    // Input no longer reaches the container.
    const size_t events = plugins.events.size();
    window.KeyDownEvents.Fire(65);
    window.KeyUpEvents.Fire(65);
    EXPECT_EQ(plugins.events.size(), events);
}

TEST_F(BoardPages, AttachOpensTheWindowAndJoinsTheLoop) {
    EXPECT_TRUE(board->Attach(nullptr));
    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(loop.attached, board.get());
    EXPECT_TRUE(board->ToolbarShown());
    EXPECT_EQ(window.screen, &board->Vic());
}

} // namespace
} // namespace CPU::board_test
