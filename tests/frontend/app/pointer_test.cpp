// The borderless window's caption strip and pointer through the front end's board: what
// a press at every boundary between two buttons does with each set of optional pages,
// whether the press reaches the active page; the pointer that hides and comes back, the
// sizing grip's shape and press; minimising, maximising, the reset button.

#include <string>
#include <tuple>
#include <vector>

#include "frontend/loop/quit_queue.h"
#include "frontend/window/toolbar_pictures.h"
#include "media/disk/disk64_dos.h"
#include "tests/frontend/app/front_rig.h"

namespace CPU::front_test {
namespace {

constexpr uint32_t kLeft = 0x01; // the left button's key flag

enum class Did {
    Nothing,
    Quit,
    Maximise,
    Minimise,
    Reset,
    Configuration,
    Help,
    DiskBox,
    Network,
    Plugins,
    Caption, // not taken: the press goes on to the page
};

struct tPageSet {
    const char* what;
    bool disks, net, plugins;
};
constexpr tPageSet kPageSets[] = {{"no optional page", false, false, false},
                                  {"the disk box", true, false, false},
                                  {"disk box and network", true, true, false},
                                  {"all three", true, true, true}};

class Caption : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
        board->pages = {{IBoard::kKindDiskBox, &diskBox},
                        {IBoard::kKindNetwork, &network},
                        {IBoard::kKindPlugins, &pluginList}};
        int32_t code = 0;
        while (Ombrel::ProcessQuitQueue().Take(&code)) {
        }
    }
    void Attach(const tPageSet& set) {
        board->disks = set.disks;
        board->SetNetClient(set.net ? new TFakeNetClient() : nullptr);
        board->SetPluginContainer(set.plugins ? &plugins : nullptr);
    }
    // What the last press did; puts the board back as it was.
    Did Observe(int resets) {
        int32_t code = -1;
        Did did = Did::Nothing;
        IBoard* active = board->ActiveBoard();
        if (Ombrel::ProcessQuitQueue().Take(&code)) {
            EXPECT_EQ(code, 0);
            did = Did::Quit;
        } else if (!window.shows.empty()) {
            did = window.shows.back() == 3 ? Did::Maximise : Did::Minimise;
            if (did == Did::Minimise) {
                EXPECT_EQ(active, &board->DummyPage());
                EXPECT_TRUE(board->Minimised());
            }
        } else if (loop.resets != resets) {
            did = Did::Reset;
        } else if (active == &board->Config()) {
            did = board->Config().InHelp() ? Did::Help : Did::Configuration;
        } else if (active == &diskBox) {
            did = Did::DiskBox;
        } else if (active == &network) {
            did = Did::Network;
        } else if (active == &pluginList) {
            did = Did::Plugins;
        }
        window.shows.clear();
        window.maximised = window.minimised = false;
        board->SetMinimised(false);
        board->SetActiveBoard(board.get());
        board->Vic().EnableOverlay(false);
        return did;
    }

    TFakePage diskBox{IBoard::kKindDiskBox}, network{IBoard::kKindNetwork},
        pluginList{IBoard::kKindPlugins};
    TFakePlugins plugins;
};

TEST_F(Caption, EveryButtonBoundaryDoesItsButtonsActionForEachSetOfPages) {
    const int32_t w = window.clientWidth;
    // Both sides of every boundary; the optional places by how many pages there are.
    const struct {
        int32_t fromRight;
        Did did[4]; // by page set
    } columns[] = {
        {1, {Did::Quit, Did::Quit, Did::Quit, Did::Quit}},
        {23, {Did::Quit, Did::Quit, Did::Quit, Did::Quit}},
        {24, {Did::Maximise, Did::Maximise, Did::Maximise, Did::Maximise}},
        {45, {Did::Maximise, Did::Maximise, Did::Maximise, Did::Maximise}},
        {46, {Did::Minimise, Did::Minimise, Did::Minimise, Did::Minimise}},
        {67, {Did::Minimise, Did::Minimise, Did::Minimise, Did::Minimise}},
        {68, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Nothing}},
        {73, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Nothing}},
        {74, {Did::Reset, Did::Reset, Did::Reset, Did::Reset}},
        {94, {Did::Reset, Did::Reset, Did::Reset, Did::Reset}},
        {95, {Did::Configuration, Did::Configuration, Did::Configuration, Did::Configuration}},
        {116, {Did::Configuration, Did::Configuration, Did::Configuration, Did::Configuration}},
        {117, {Did::Help, Did::Help, Did::Help, Did::Help}},
        {138, {Did::Help, Did::Help, Did::Help, Did::Help}},
        {139, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Nothing}},
        {144, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Nothing}},
        {145, {Did::Nothing, Did::DiskBox, Did::DiskBox, Did::DiskBox}},
        {165, {Did::Nothing, Did::DiskBox, Did::DiskBox, Did::DiskBox}},
        {166, {Did::Nothing, Did::Nothing, Did::Network, Did::Network}},
        {187, {Did::Nothing, Did::Nothing, Did::Network, Did::Network}},
        {188, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Plugins}},
        {209, {Did::Nothing, Did::Nothing, Did::Nothing, Did::Plugins}},
        {210, {Did::Caption, Did::Caption, Did::Caption, Did::Caption}},
        {390, {Did::Caption, Did::Caption, Did::Caption, Did::Caption}},
    };
    for (size_t set = 0; set < std::size(kPageSets); ++set) {
        Attach(kPageSets[set]);
        for (const auto& c : columns) {
            for (const int32_t y : {0, 22}) {
                SCOPED_TRACE(testing::Message()
                             << kPageSets[set].what << ", w-" << c.fromRight << ", y " << y);
                board->SetToolbarShown(true);
                const int resets = loop.resets;
                const bool taken = board->HostMouseDown(w - c.fromRight, y, 0, kLeft);
                EXPECT_EQ(taken, c.did[set] != Did::Caption);
                const Did did = Observe(resets);
                EXPECT_EQ(did, c.did[set] == Did::Caption ? Did::Nothing : c.did[set]);
            }
            // Row 23 is the machine's screen, and a hidden pointer shows no toolbar.
            const int resets = loop.resets;
            EXPECT_FALSE(board->HostMouseDown(w - c.fromRight, 23, 0, kLeft));
            board->SetToolbarShown(false);
            EXPECT_FALSE(board->HostMouseDown(w - c.fromRight, 5, 0, kLeft));
            EXPECT_EQ(Observe(resets), Did::Nothing);
            board->SetToolbarShown(true);
            // Only the left button presses a button.
            EXPECT_FALSE(board->HostMouseDown(w - c.fromRight, 5, 2, 0));
            EXPECT_EQ(Observe(resets), Did::Nothing);
        }
    }
    Attach(kPageSets[0]);
}

TEST_F(Caption, AButtonWhosePageShowsClosesItAndAPressTheStripTakesNeverReachesThePage) {
    Attach(kPageSets[3]);
    const int32_t w = window.clientWidth;
    board->SetToolbarShown(true);
    EXPECT_TRUE(board->HostMouseDown(w - 150, 5, 0, kLeft));
    ASSERT_EQ(board->ActiveBoard(), &diskBox);
    EXPECT_TRUE(board->Sid().IsHeld()) << "opened with the page steps";
    EXPECT_EQ(window.cursor, "arrow");
    EXPECT_TRUE(board->HostMouseDown(w - 150, 5, 0, kLeft));
    EXPECT_EQ(diskBox.keys, std::vector<uint32_t>{27}) << "Escape to the page";

    // Through the window: the page gets the press only where the strip does not take it.
    struct tRecorder : TFakePage {
        using TFakePage::TFakePage;
        void OnMouseDown(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) override {
            ++presses;
        }
        int presses = 0;
    } page(IBoard::kKindSnapshots);
    board->ShowPage(&page);
    for (const auto& [x, y, reaches] :
         std::vector<std::tuple<int32_t, int32_t, bool>>{{w - 70, 5, false},      // a gap
                                                         {w - 300, 5, true},      // the caption
                                                         {w - 70, 23, true},      // the screen
                                                         {w - 10, 290, false}}) { // the grip
        const int before = page.presses;
        tMouseEvent e{x, y, 0, kLeft};
        window.MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&e));
        window.MouseUpEvents.Fire(reinterpret_cast<intptr_t>(&e));
        EXPECT_EQ(page.presses, before + (reaches ? 1 : 0)) << x << "," << y;
    }
    board->SetActiveBoard(board.get());
    Attach(kPageSets[0]);
}

// The front end's own board: the disk box's button and toolbar picture as the box fills.
TEST_F(FrontTest, TheDiskBoxButtonAppearsWithADiskAndOpensAndClosesTheBox) {
    CBoardSave real(&window, &loop, false, &clock);
    real.Config().Record().SetValue(kIdFastStartup, 1);
    real.PowerOn(true, nullptr);
    for (int i = 0; i < 50; ++i)
        real.Run(20);
    const int32_t w = window.clientWidth;
    real.SetToolbarShown(true);
    real.FrameDone();
    EXPECT_EQ(window.toolbars.back(), 1u);
    EXPECT_TRUE(real.HostMouseDown(w - 150, 5, 0, kLeft)) << "the empty place is taken";
    EXPECT_TRUE(real.ActiveBoard()->IsSame(&real));

    Disk64Dos disk;
    disk.NewFormatted("GAMES");
    real.DiskBox().AddDiskImage(disk, u"/x/games.d64");
    real.FrameDone();
    EXPECT_EQ(window.toolbars.back(), 2u);
    EXPECT_TRUE(real.HostMouseDown(w - 150, 5, 0, kLeft));
    EXPECT_EQ(real.ActiveBoard(), &real.DiskBox());
    EXPECT_TRUE(real.Vic().HasOverlay());
    EXPECT_TRUE(real.Sid().IsHeld());
    EXPECT_TRUE(real.HostMouseDown(w - 150, 5, 0, kLeft));
    EXPECT_TRUE(real.ActiveBoard()->IsSame(&real)) << "Escape closed the box";
    // Unloading the devices empties the box: the button goes again.
    real.DetachDevices();
    real.SetToolbarShown(true);
    real.FrameDone();
    EXPECT_EQ(window.toolbars.back(), 1u);
}

TEST_F(Caption, MinimisingShowsTheDummyPageUntilTheWindowIsRestored) {
    const int32_t w = window.clientWidth;
    TFakePage list(IBoard::kKindGameList);
    board->pages.push_back({IBoard::kKindGameList, &list});
    for (IBoard* before : {static_cast<IBoard*>(board.get()), static_cast<IBoard*>(&list)}) {
        SCOPED_TRACE(before->Kind());
        board->SetActiveBoard(before);
        board->SetToolbarShown(true);
        EXPECT_TRUE(board->HostMouseDown(w - 50, 5, 0, kLeft));
        EXPECT_EQ(window.shows.back(), 2);
        EXPECT_EQ(board->ActiveBoard(), &board->DummyPage());
        // The window's own 0 x 0 size of the minimising changes nothing.
        tSizeEvent zero{0, 0};
        window.SizeEvents.Fire(reinterpret_cast<intptr_t>(&zero));
        EXPECT_EQ(board->ActiveBoard(), &board->DummyPage());
        tSizeEvent restored{400, 300};
        window.SizeEvents.Fire(reinterpret_cast<intptr_t>(&restored));
        EXPECT_EQ(board->ActiveBoard(), before) << "the page before comes back";
        EXPECT_FALSE(board->Minimised());
        window.shows.clear();
    }
    board->SetActiveBoard(board.get());
    // Maximise, then restore; the reset button powers the machine on.
    board->HostMouseDown(w - 30, 5, 0, kLeft);
    board->HostMouseDown(w - 30, 5, 0, kLeft);
    EXPECT_EQ(window.shows, (std::vector<int32_t>{3, 1}));
    board->Memory().WriteByte(0xC000, 0x55);
    const int resets = loop.resets;
    board->HostMouseDown(w - 80, 5, 0, kLeft);
    EXPECT_GT(loop.resets, resets);
    EXPECT_NE(board->Memory().Peek(0xC000), 0x55);
}

// A window system without a window manager never minimises and sends no size event: the
// first key or press on the window, which shows all along, brings the page back, so the
// emulator is never left frozen on the dummy page.
TEST_F(Caption, AWindowThatWasNeverMinimisedComesBackAtTheFirstKeyOrPress) {
    const int32_t w = window.clientWidth;
    TFakePage list(IBoard::kKindGameList);
    board->pages.push_back({IBoard::kKindGameList, &list});
    const struct {
        const char* what;
        bool key; // a key, else a press on the screen
        IBoard* before;
    } cases[] = {
        {"a key, from the machine", true, board.get()},
        {"a press, from the machine", false, board.get()},
        {"a key, from the game list", true, &list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board->SetActiveBoard(c.before);
        board->SetToolbarShown(true);
        ASSERT_TRUE(board->HostMouseDown(w - 50, 5, 0, kLeft));
        ASSERT_EQ(board->ActiveBoard(), &board->DummyPage());
        // A press the strip takes (the minimise button again) stays the strip's.
        tMouseEvent strip{w - 50, 5, 0, kLeft};
        window.MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&strip));
        EXPECT_EQ(board->ActiveBoard(), &board->DummyPage());
        if (c.key) {
            window.KeyDownEvents.Fire(intptr_t(0x41));
        } else {
            tMouseEvent screen{w / 2, 150, 0, kLeft};
            window.MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&screen));
        }
        EXPECT_EQ(board->ActiveBoard(), c.before);
        EXPECT_FALSE(board->Minimised());
        window.shows.clear();
    }
    // The dummy page shown for another reason (the game list powering on a snapshot)
    // stays whatever reaches it.
    board->SetActiveBoard(board.get());
    board->OpenDummyPage();
    window.KeyDownEvents.Fire(intptr_t(0x41));
    tMouseEvent screen{w / 2, 150, 0, kLeft};
    window.MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&screen));
    EXPECT_EQ(board->ActiveBoard(), &board->DummyPage());
    board->SetActiveBoard(board.get());
}

class TCapturingJoystick : public IJoystick {
public:
    bool IsMouseCaptured() override { return captured; }
    bool captured = true;
};

TEST_F(FrontTest, ThePointerHidesShowsAndTakesTheGripShape) {
    using P = CBoardSave::TPointer;
    enum Kind { kMove, kPress, kRelease, kHide, kMaximise, kCapture, kSize };
    const struct {
        const char* what;
        Kind kind;
        int32_t x, y;
        uint32_t keys;
        bool taken;         // a press: the board took it
        P pointer;          // the state afterwards
        const char* cursor; // the last shape asked for
        bool shown;
        int redraws;
    } steps[] = {
        {"a start in the middle", kMove, 200, 150, 0, false, P::Free, "arrow", true, 0},
        {"the pointer hides", kHide, 0, 0, 0, false, P::Free, "", false, 0},
        {"a tremble of 3 in both", kMove, 203, 147, 0, false, P::Free, "", false, 0},
        {"and back", kMove, 200, 150, 0, false, P::Free, "", false, 0},
        {"a move of 4", kMove, 204, 150, 0, false, P::Free, "arrow", true, 1},
        {"shown: no second redraw", kMove, 300, 150, 0, false, P::Free, "arrow", true, 0},
        {"hidden again", kHide, 0, 0, 0, false, P::Free, "", false, 0},
        {"one pixel with the button held", kMove, 301, 150, kLeft, false, P::Free, "arrow", true,
         1},
        {"into the grip's corner", kMove, 370, 270, 0, false, P::OverGrip, "sizenwse", true, 0},
        {"out of it", kMove, 367, 270, 0, false, P::Free, "arrow", true, 0},
        {"a press on the grip, outside the shape", kPress, 340, 240, 0, true, P::Resizing,
         "sizenwse", true, 0},
        {"a move with the button up ends it", kMove, 341, 240, 0, false, P::Free, "arrow", true, 0},
        {"a press at the very corner", kPress, 399, 299, 0, true, P::Resizing, "sizenwse", true, 0},
        {"the release", kRelease, 399, 299, 0, false, P::Free, "arrow", true, 0},
        {"a press left of the grip", kPress, 335, 299, 0, false, P::Free, "arrow", true, 0},
        {"far outside on a captured pointer", kMove, INT32_MIN, INT32_MIN, kLeft, false, P::Free,
         "arrow", true, 0},
        {"and the other way", kMove, INT32_MAX, INT32_MAX, 0, false, P::Free, "arrow", true, 0},
        {"maximised", kMaximise, 0, 0, 0, false, P::Free, "arrow", true, 0},
        {"no grip when maximised", kMove, 390, 290, 0, false, P::Free, "arrow", true, 0},
        {"no press on it either", kPress, 390, 290, 0, false, P::Free, "arrow", true, 0},
        {"a window of size 0", kSize, 0, 0, 0, false, P::Free, "arrow", true, 0},
        {"has no grip", kMove, 0, 0, 0, false, P::Free, "arrow", true, 0},
        {"a joystick holds the mouse", kCapture, 0, 0, 0, false, P::Free, "", false, 0},
        {"a big move only moves it", kMove, 100, 100, 0, false, P::Free, "", false, 0},
        {"and presses are not taken", kPress, 399, 299, 0, false, P::Free, "", false, 0},
    };
    BootToReady();
    board->SetToolbarShown(true);
    window.cursor = "arrow";
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int presents = window.presents;
        switch (s.kind) {
        case kMove: board->HostMouseMove(s.x, s.y, s.keys); break;
        case kPress: EXPECT_EQ(board->HostMouseDown(s.x, s.y, 0, kLeft), s.taken); break;
        case kRelease: EXPECT_FALSE(board->HostMouseUp(s.x, s.y, 0, 0)); break;
        case kHide:
            board->SetToolbarShown(false);
            window.cursor.clear();
            break;
        case kMaximise: window.maximised = true; break;
        case kSize:
            window.maximised = false;
            window.clientWidth = window.clientHeight = 0;
            break;
        case kCapture:
            window.clientWidth = 400, window.clientHeight = 300;
            board->SetHostJoystick(new TCapturingJoystick());
            board->SetToolbarShown(false);
            window.cursor.clear();
            break;
        }
        EXPECT_EQ(board->Pointer(), s.pointer);
        EXPECT_EQ(window.cursor, s.cursor);
        EXPECT_EQ(board->ToolbarShown(), s.shown);
        EXPECT_EQ(window.presents - presents, s.redraws);
    }
}

} // namespace
} // namespace CPU::front_test
