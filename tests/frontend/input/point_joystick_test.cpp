// The point-and-click joystick on a running machine: sprites that the VIC-II shows and
// records, $D01C blinking through the I/O area, and the host joystick's pointer mode.

#include "frontend/input/point_joystick.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "frontend/input/host_joystick.h"
#include "machine/cia/cia_joyport.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/frontend/input/input_fakes.h"

namespace CPU::input_test {
namespace {

using front_test::FrontTest;

constexpr uint8_t kFirePressed = uint8_t(~CiaJoyPort::kFire);
constexpr uint8_t kLeftPulled = uint8_t(~CiaJoyPort::kLeft);
constexpr uint8_t kRightPulled = uint8_t(~CiaJoyPort::kRight);
constexpr uint8_t kUpPulled = uint8_t(~CiaJoyPort::kUp);
constexpr uint8_t kDownPulled = uint8_t(~CiaJoyPort::kDown);

class PointJoystick : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
        poi = std::make_unique<CPoiJoystick>(*board, &mouse);
    }
    void TearDown() override {
        poi.reset();
        FrontTest::TearDown();
    }
    uint8_t Poll() { return poi->Read(CPoiJoystick::kSource, &a, &b); }
    void PollTimes(int n) {
        for (int i = 0; i < n; ++i)
            Poll();
    }
    uint8_t Multicolour() {
        tAddress address{0xD01C};
        return board->Memory().ReadIo(&address);
    }
    void SetMulticolour(uint8_t v) {
        tAddress address{0xD01C};
        board->Memory().WriteIo(&address, v);
    }
    // Sprite 0 shown at a place in sprite coordinates, and two frames for the VIC-II to
    // record it.
    void ShowSprite(int32_t x, int32_t y) {
        board->Memory().WriteByte(0xD000, uint8_t(x));
        board->Memory().WriteByte(0xD010, uint8_t(x >> 8 & 1));
        board->Memory().WriteByte(0xD001, uint8_t(y));
        board->Memory().WriteByte(0xD015, 0x01);
        RunMs(40);
    }
    void HideSprites() {
        board->Memory().WriteByte(0xD015, 0x00);
        RunMs(40);
    }
    // Past the start-up reads, then a click on the sprite at (x, y) and a destination.
    void PickAt(int32_t x, int32_t y) {
        PollTimes(CPoiJoystick::kStartReads);
        poi->MouseEvent(x, y - CPoiJoystick::kTargetBelow, CPoiJoystick::kLeftPressed);
        Poll();
    }

    TMouseState mouse;
    std::unique_ptr<CPoiJoystick> poi;
    uint8_t a = 0x11, b = 0x22;
};

TEST_F(PointJoystick, TheFirst39ReadsDoNothingThenTheSpritesBlink) {
    SetMulticolour(0x55);
    for (int read = 1; read < CPoiJoystick::kStartReads; ++read) {
        ASSERT_EQ(Poll(), 0xFF) << read;
        ASSERT_EQ(Multicolour(), 0x55) << read;
    }
    std::vector<uint8_t> seen;
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(Poll(), 0xFF);
        seen.push_back(Multicolour());
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{0xAA, 0x55, 0xAA}));
    // The paddles are not the pointer's business.
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22);
}

TEST_F(PointJoystick, AClickAimsSixteenPixelsLowerAndEndsTheBlinking) {
    SetMulticolour(0x0F);
    PollTimes(CPoiJoystick::kStartReads);
    ASSERT_EQ(Multicolour(), 0xF0);
    // Neither a right click nor a release names a target.
    poi->MouseEvent(100, 84, 2);
    poi->MouseEvent(100, 84, 0);
    EXPECT_EQ(poi->TargetX(), 0);
    EXPECT_EQ(poi->TargetY(), 0);
    poi->MouseEvent(100, 84, CPoiJoystick::kLeftPressed);
    EXPECT_EQ(poi->TargetX(), 100);
    EXPECT_EQ(poi->TargetY(), 100);
    poi->MouseEvent(30, 40, 2);
    poi->MouseEvent(30, 40, 0);
    EXPECT_EQ(poi->TargetX(), 100);
    EXPECT_EQ(poi->TargetY(), 100);
    Poll();
    EXPECT_EQ(Multicolour(), 0x0F);
    EXPECT_EQ(poi->BlinkState(), -1);
}

TEST_F(PointJoystick, TheFigureIsSteeredToTheClickAndFiresFiftyReadsOnArrival) {
    ShowSprite(150, 100);
    // Touched 4 pixels right of its corner: that point is what gets steered.
    PickAt(154, 100);
    ASSERT_EQ(poi->Tracked(), 0);
    EXPECT_EQ(poi->TargetX(), 0); // the first click only picks
    EXPECT_EQ(Poll(), 0xFF);      // waiting for a destination
    poi->MouseEvent(100, 100 - CPoiJoystick::kTargetBelow, CPoiJoystick::kLeftPressed);
    const struct {
        int32_t x, y;
        uint8_t direction;
    } steps[] = {
        {150, 100, kLeftPulled}, // aim (154, 100): left of it is the target
        {90, 100, kRightPulled}, {96, 120, kUpPulled},
        {96, 80, kDownPulled},   {90, 80, uint8_t(kRightPulled & kDownPulled)},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "sprite at " << s.x << "," << s.y);
        ShowSprite(s.x, s.y);
        EXPECT_EQ(Poll(), s.direction);
        EXPECT_EQ(Poll(), s.direction);
    }
    // Within a pixel on both axes: fire on the arriving read and 49 more.
    ShowSprite(97, 101);
    for (int read = 0; read < CPoiJoystick::kFireReads; ++read)
        ASSERT_EQ(Poll(), kFirePressed) << read;
    EXPECT_EQ(Poll(), 0xFF);
    EXPECT_EQ(poi->TargetX(), 0);
    EXPECT_EQ(poi->Tracked(), 0); // still the figure, waiting for the next click
}

TEST_F(PointJoystick, AClickBesideEverySpriteFiresAndKeepsPicking) {
    HideSprites();
    SetMulticolour(0x00);
    PickAt(20, 30);
    // The read that found nothing fired already.
    EXPECT_EQ(poi->Direction(), kFirePressed);
    for (int read = 1; read < CPoiJoystick::kFireReads; ++read)
        ASSERT_EQ(Poll(), kFirePressed) << read;
    EXPECT_EQ(Poll(), 0xFF);
    EXPECT_EQ(poi->Tracked(), -1);
    // Picking again: the blinking resumes from the value restored by the click.
    Poll();
    EXPECT_EQ(Multicolour(), 0xFF);
}

TEST_F(PointJoystick, AFigureThatVanishesRestsThePortUntilTheJoystickGivesUp) {
    ShowSprite(150, 100);
    PickAt(150, 100);
    ASSERT_EQ(poi->Tracked(), 0);
    poi->MouseEvent(60, 60, CPoiJoystick::kLeftPressed);
    HideSprites();
    // The first steering read counts as read 1.
    for (uint32_t read = 1; read <= CPoiJoystick::kGiveUpReads; ++read)
        ASSERT_EQ(Poll(), 0xFF) << read;
    EXPECT_EQ(poi->Tracked(), 0);
    Poll();
    EXPECT_EQ(poi->Tracked(), -1);
    EXPECT_EQ(poi->BlinkState(), -CPoiJoystick::kStartReads);
    EXPECT_EQ(poi->TargetX(), 0);
}

TEST_F(PointJoystick, OtherSourcesGoToTheWrappedJoystick) {
    EXPECT_EQ(poi->Read(5, &a, &b), 0xFF);
    auto* inner = new TRecordingJoystick;
    poi->SetNext(inner); // owned from here
    EXPECT_EQ(poi->Read(9, &a, &b), inner->answer);
    poi->SetConfig(2, 3);
    poi->MouseEvent(1, 2, 0);
    poi->Reset();
    EXPECT_EQ(inner->sources, std::vector<uint32_t>{9});
    EXPECT_EQ(inner->configs, (std::vector<TRecordingJoystick::tPair>{{2, 3}}));
    EXPECT_EQ(inner->mouse, (std::vector<TRecordingJoystick::tMouse>{{1, 2, 0}}));
    EXPECT_EQ(inner->resets, 1);
}

TEST_F(PointJoystick, ThePointerModeOfTheHostJoystickReadsItAndTheHookAimsIt) {
    TFakePointerHost host;
    TButtonLog log;
    CJoystick joystick(log.Callback(), false, board.get(), tJoystickHost{nullptr, &host, &mouse});
    CPoiJoystick* pointer = joystick.PointJoystick();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(mouse.pointer, pointer);
    mouse.mode = TMouseState::kModePointer;
    // The left button points and presses nothing; the right one is button 1, fire.
    mouse.buttons = TMouseState::kLeft;
    EXPECT_EQ(joystick.Read(CJoystick::kSourceMouse, &a, &b), 0xFF);
    mouse.buttons = TMouseState::kRight;
    EXPECT_EQ(joystick.Read(CJoystick::kSourceMouse, &a, &b), kFirePressed);
    mouse.buttons = 0;
    // A press below the toolbar strip aims at the screen point under the pointer.
    for (const auto& [x, y, aims] : {std::tuple{200, 150, true}, std::tuple{200, 23, false}}) {
        SCOPED_TRACE(y);
        pointer->Reset();
        CJoystick::MouseHookProc(&mouse, MouseMove(x, y));
        CJoystick::MouseHookProc(&mouse, MouseButton(kLeftButton, true, x, y));
        int32_t sx = x, sy = y, column, row;
        IWindow* w = board->Window();
        board->Vic().WindowToScreen(w->PictureLeft(), w->PictureTop(), w->PictureWidth(),
                                    w->PictureHeight(), &sx, &sy, &column, &row);
        EXPECT_EQ(pointer->TargetX(), aims ? sx : 0);
        EXPECT_EQ(pointer->TargetY(), aims ? sy + CPoiJoystick::kTargetBelow : 0);
        CJoystick::MouseHookProc(&mouse, MouseButton(kLeftButton, false, x, y));
        EXPECT_EQ(pointer->TargetX(), aims ? sx : 0); // a release leaves the target
    }
    // A mode change resets the pointer and names the new mode on the status line.
    mouse.buttons = TMouseState::kRight;
    CJoystick::MouseHookProc(&mouse, MouseButton(kMiddleButton, true));
    EXPECT_EQ(mouse.mode, TMouseState::kMode1351);
    EXPECT_STREQ(board->StatusText(), "Mouse Mode 1351");
    EXPECT_EQ(pointer->TargetX(), 0);
}

TEST_F(PointJoystick, TheBoardsJoystickHasTheConfiguredButtonsAndThePlugins) {
    // Plugins that answer every source they are asked for.
    struct TPlugins : board_test::TFakePlugins {
        uint8_t Read(uint32_t source, uint8_t*, uint8_t*) override {
            sources.push_back(source);
            return 0x5A;
        }
        void SetConfig(uint32_t index, uint32_t value) override {
            configs.push_back({index, value});
        }
        std::vector<uint32_t> sources;
        std::vector<TRecordingJoystick::tPair> configs;
    };
    board->Config().Record().SetValue(kIdButton1 + 4, CBoardScreen::kButtonSpeed);
    TPlugins plugins;
    board->SetPluginContainer(&plugins);
    board->CreateJoystick();
    auto* joystick = dynamic_cast<CJoystick*>(board->HostJoystick());
    ASSERT_NE(joystick, nullptr);
    EXPECT_EQ(joystick->Action(4), uint32_t(CBoardScreen::kButtonSpeed));
    EXPECT_EQ(joystick->Action(0), uint32_t(CBoardScreen::kButtonFire));
    // The plugins answer the sources the host joystick passes on.
    uint8_t pa, pb;
    EXPECT_EQ(joystick->Read(9, &pa, &pb), 0x5A);
    EXPECT_EQ(joystick->Read(CJoystick::kSourceController1, &pa, &pb), 0xFF);
    EXPECT_EQ(plugins.sources, std::vector<uint32_t>{9});
    // ... and know the buttons' actions.
    uint32_t held = 0;
    for (const auto& c : plugins.configs)
        if (c.index == 4) held = c.value;
    EXPECT_EQ(held, uint32_t(CBoardScreen::kButtonSpeed));
    // The front end's joystick switches mouse modes; it serves the board.
    EXPECT_FALSE(joystick->Mouse().switchingDisabled);
    EXPECT_EQ(joystick->Mouse().board, board.get());
    board->DetachPluginHooks();
}

} // namespace
} // namespace CPU::input_test
