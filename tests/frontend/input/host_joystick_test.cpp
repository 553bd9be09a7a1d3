// The host joystick: game controllers through the platform's controller interface, the
// mouse in its three modes through the thread's mouse hook, the button mapping and the
// chain to the plugins.

#include "frontend/input/host_joystick.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/cia/cia_joyport.h"
#include "tests/frontend/input/input_fakes.h"

namespace CPU::input_test {
namespace {

constexpr uint8_t kUp = CiaJoyPort::kUp, kDown = CiaJoyPort::kDown, kLeft = CiaJoyPort::kLeft,
                  kRight = CiaJoyPort::kRight, kFire = CiaJoyPort::kFire;

// The port byte with those lines pulled.
constexpr uint8_t Pulled(uint8_t lines) {
    return uint8_t(0xFF & ~lines);
}

class HostJoystick : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    void Make(bool switchingDisabled = false) {
        joystick.reset();
        joystick = std::make_unique<CJoystick>(log.Callback(), switchingDisabled, nullptr,
                                               tJoystickHost{&pads, &host, &mouse});
    }
    uint8_t Read(uint32_t source) { return joystick->Read(source, &a, &b); }
    void Hook(const platform::tMessage& m) { CJoystick::MouseHookProc(&mouse, m); }

    TFakeControllers pads;
    TFakePointerHost host;
    TMouseState mouse;
    TButtonLog log;
    std::unique_ptr<CJoystick> joystick;
    uint8_t a = 0, b = 0;
};

TEST_F(HostJoystick, AxisPositionsAgainstTheFifthOfTheRangeAroundTheMiddle) {
    const struct {
        platform::tJoyRange range;
        uint32_t position;
        uint8_t xLines; // as X; the same position on Y gives up for left, down for right
    } cases[] = {
        // 0-65535: range 65536, centre 32768, dead zone 13107.
        {kFullRange, 0, kLeft},
        {kFullRange, 19661, kLeft},
        {kFullRange, 19662, 0},
        {kFullRange, 32768, 0},
        {kFullRange, 45874, 0},
        {kFullRange, 45875, kRight},
        {kFullRange, 65535, kRight},
        // 100-1099: range 1000, centre 500, dead zone 200, counted from the minimum.
        {{100, 1099}, 400, kLeft},
        {{100, 1099}, 401, 0},
        {{100, 1099}, 799, 0},
        {{100, 1099}, 800, kRight},
        // Below the minimum the unsigned distance is huge: the far side.
        {{100, 1099}, 50, kRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.range.min << "-" << c.range.max << " at " << c.position);
        pads.controllers[0].caps.x = pads.controllers[0].caps.y = c.range;
        const uint32_t middle = c.range.min + (c.range.max - c.range.min + 1) / 2;
        joystick->Reset(); // the capabilities are read again
        pads.controllers[0].position.x = c.position;
        pads.controllers[0].position.y = middle;
        EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(c.xLines));
        pads.controllers[0].position.x = middle;
        pads.controllers[0].position.y = c.position;
        const uint8_t yLines = c.xLines == kLeft ? kUp : c.xLines == kRight ? kDown : 0;
        EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(yLines));
    }
}

TEST_F(HostJoystick, AFailedControllerIsAskedAgainOnlyOnTheTwentiethRead) {
    pads.controllers[1].present = false;
    // Read 1 fails at both calls and reports nothing.
    EXPECT_EQ(Read(CJoystick::kSourceController2), 0xFF);
    EXPECT_EQ(pads.capsCalls, 1u);
    EXPECT_EQ(pads.positionCalls, 1u);
    const uint32_t calls = pads.Calls();
    for (int read = 2; read <= 19; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(Read(CJoystick::kSourceController2), 0xFF);
        EXPECT_EQ(pads.Calls(), calls);
    }
    // Meanwhile the controller is plugged in and pushed left: read 20 sees it.
    pads.controllers[1].present = true;
    pads.controllers[1].position.x = 0;
    EXPECT_EQ(Read(CJoystick::kSourceController2), Pulled(kLeft));
    EXPECT_GT(pads.Calls(), calls);
    // The other controller never waited.
    pads.controllers[0].position.x = 65535;
    EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(kRight));
}

TEST_F(HostJoystick, ZAndRAreThePaddlesOnlyWhenTheControllerHasBoth) {
    const struct {
        uint32_t caps;
        uint32_t z, r;
        uint8_t a, b;
    } cases[] = {
        {platform::kJoyHasZ | platform::kJoyHasR, 0, 65535, 0, 255},
        {platform::kJoyHasZ | platform::kJoyHasR, 32768, 16384, 128, 64},
        {platform::kJoyHasZ, 0, 65535, 0xFF, 0xFF},
        {platform::kJoyHasR, 0, 65535, 0xFF, 0xFF},
        {0, 0, 65535, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << c.caps << " z " << c.z);
        pads.controllers[0].caps.caps = c.caps;
        pads.controllers[0].position.z = c.z;
        pads.controllers[0].position.r = c.r;
        joystick->Reset();
        EXPECT_EQ(Read(CJoystick::kSourceController1), 0xFF);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

TEST_F(HostJoystick, TheSecondStickIsControllerOnesUAndVWithoutPaddles) {
    pads.controllers[0].caps.caps = platform::kJoyHasZ | platform::kJoyHasR;
    pads.controllers[0].position.u = 0;     // left
    pads.controllers[0].position.v = 65535; // down
    pads.controllers[0].position.x = 65535; // the first stick right: not this source's
    pads.controllers[1].present = false;
    EXPECT_EQ(Read(CJoystick::kSourceSecondStick), Pulled(kLeft | kDown));
    EXPECT_EQ(a, 0xFF);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(kRight));
}

TEST_F(HostJoystick, ButtonsPressTheLinesOrRunTheBoardsActionOnceWhenTheyGoDown) {
    // Buttons 0 and 1 are fire from the start.
    pads.controllers[0].position.buttons = 0x01;
    EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(kFire));
    pads.controllers[0].position.buttons = 0x02;
    EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(kFire));

    const struct {
        uint32_t action;
        uint8_t lines;
        bool boardAction;
    } cases[] = {
        {CJoystick::kActionOff, 0, false},
        {CJoystick::kActionFire, kFire, false},
        {CJoystick::kActionPaddleX, kLeft, false},
        {CJoystick::kActionPaddleY, kRight, false},
        {2, 0, true}, // quick save
        {6, 0, true}, // Return
        {9, 0, true}, // power cycle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        joystick->SetConfig(5, c.action);
        log.presses.clear();
        pads.controllers[0].position.buttons = 0;
        Read(CJoystick::kSourceController1);
        pads.controllers[0].position.buttons = 1u << 5;
        for (int read = 0; read < 3; ++read)
            EXPECT_EQ(Read(CJoystick::kSourceController1), Pulled(c.lines));
        // Held over three reads, a board action ran once, on the read it went down.
        EXPECT_EQ(log.presses, c.boardAction ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
        pads.controllers[0].position.buttons = 0;
        Read(CJoystick::kSourceController1);
        pads.controllers[0].position.buttons = 1u << 5;
        Read(CJoystick::kSourceController1);
        EXPECT_EQ(log.presses.size(), c.boardAction ? 2u : 0u);
    }
}

TEST_F(HostJoystick, TwoControllersReadInTurnDoNotRepeatEachOthersPresses) {
    joystick->SetConfig(2, 2);
    pads.controllers[0].position.buttons = 1u << 2;
    pads.controllers[1].position.buttons = 0;
    for (int poll = 0; poll < 5; ++poll) {
        Read(CJoystick::kSourceController1);
        Read(CJoystick::kSourceController2);
    }
    EXPECT_EQ(log.presses, std::vector<uint32_t>{2});
}

TEST_F(HostJoystick, OtherSourcesGoToTheNextJoystickUnchanged) {
    TRecordingJoystick next;
    EXPECT_EQ(Read(9), 0xFF); // no next joystick yet
    joystick->SetNext(&next);
    for (uint32_t source : {9u, 10u, 11u, 12u, 13u, 0u, 99u}) {
        EXPECT_EQ(Read(source), next.answer);
        EXPECT_EQ(a, next.paddleA);
        EXPECT_EQ(b, next.paddleB);
    }
    EXPECT_EQ(next.sources, (std::vector<uint32_t>{9, 10, 11, 12, 13, 0, 99}));
    // The controllers' and the mouse's sources stay with the host joystick.
    Read(CJoystick::kSourceController1);
    Read(CJoystick::kSourceMouse);
    EXPECT_EQ(next.sources.size(), 7u);
    joystick->SetNext(nullptr);
}

TEST_F(HostJoystick, TheChainGetsTheButtonActionsAndTheOtherCalls) {
    joystick->SetConfig(3, 4);
    TRecordingJoystick next;
    joystick->SetNext(&next);
    // The eight actions, replayed in order.
    std::vector<TRecordingJoystick::tPair> replay;
    for (uint32_t i = 0; i < 8; ++i)
        replay.push_back({i, i < 2 ? 1u : i == 3 ? 4u : 0u});
    EXPECT_EQ(next.configs, replay);
    joystick->SetConfig(7, 8);
    EXPECT_EQ(next.configs.back(), (TRecordingJoystick::tPair{7, 8}));
    joystick->MouseEvent(3, 4, 1);
    EXPECT_EQ(next.mouse, (std::vector<TRecordingJoystick::tMouse>{{3, 4, 1}}));
    joystick->Reset();
    EXPECT_EQ(next.resets, 1);
    EXPECT_FALSE(joystick->IsMouseCaptured());
    next.captured = true;
    EXPECT_TRUE(joystick->IsMouseCaptured());
    // A plugin's button runs the board's action as the host joystick's own would.
    joystick->Notify(6);
    EXPECT_EQ(log.presses, std::vector<uint32_t>{6});
    joystick->SetNext(nullptr);
}

TEST_F(HostJoystick, MouseMode1351GivesThePositionCountersAsPaddles) {
    EXPECT_EQ(mouse.mode, TMouseState::kMode1351);
    Read(CJoystick::kSourceMouse); // installs the hook
    EXPECT_NE(mouse.hook, 0u);
    mouse.x = 130;
    mouse.y = -3;
    EXPECT_EQ(Read(CJoystick::kSourceMouse), 0xFF);
    EXPECT_EQ(a, 4);    // (130 mod 64) x 2
    EXPECT_EQ(b, 0xFA); // (-3) x 2
    // The right button is the up line and nothing else; the left one goes through the
    // buttons (button 0: fire).
    mouse.buttons = TMouseState::kRight;
    EXPECT_EQ(Read(CJoystick::kSourceMouse), Pulled(kUp));
    mouse.buttons = TMouseState::kLeft;
    EXPECT_EQ(Read(CJoystick::kSourceMouse), Pulled(kFire));
}

TEST_F(HostJoystick, MouseModeMoveFollowsTheMouseInSteps) {
    mouse.mode = TMouseState::kModeMove;
    Read(CJoystick::kSourceMouse); // the last position catches up with (0, 0)
    const struct {
        const char* what;
        int32_t dx, dy;
        std::vector<uint8_t> reads;
    } cases[] = {
        {"a jump of 100 right", 100, 0, {Pulled(kRight), 0xFF}},
        {"20 right: 7, 7, 1, 1, 1, 1, 2",
         20,
         0,
         {Pulled(kRight), Pulled(kRight), Pulled(kRight), Pulled(kRight), Pulled(kRight),
          Pulled(kRight), Pulled(kRight), 0xFF}},
        {"5 up and left: 1, 1, 1, 2",
         -5,
         -5,
         {Pulled(kUp | kLeft), Pulled(kUp | kLeft), Pulled(kUp | kLeft), Pulled(kUp | kLeft),
          0xFF}},
        {"2 down: at once", 0, 2, {Pulled(kDown), 0xFF}},
        {"76 left: at once", -76, 0, {Pulled(kLeft), 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mouse.x += c.dx;
        mouse.y += c.dy;
        std::vector<uint8_t> reads;
        for (size_t i = 0; i < c.reads.size(); ++i)
            reads.push_back(Read(CJoystick::kSourceMouse));
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(HostJoystick, TheHookScalesThePositionByMode) {
    Read(CJoystick::kSourceMouse);
    host.width = 736;
    host.height = 568;
    const struct {
        uint32_t mode;
        int32_t px, py, x, y;
    } cases[] = {
        // 1351: screen pixels, y counted from the bottom.
        {TMouseState::kMode1351, 368, 284, 184, 142},
        {TMouseState::kMode1351, 0, 0, 0, 284},
        // Move: four times finer, from the wrapped position.
        {TMouseState::kModeMove, 368, 284, 736, 568},
        {TMouseState::kModeMove, 5, 560, (736 - 15) * 1472 / 736, 15 * 1136 / 568},
        // Pointer: window coordinates.
        {TMouseState::kModePointer, 5, 560, 5, 560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.px << "," << c.py);
        mouse.mode = c.mode;
        Hook(MouseMove(c.px, c.py));
        EXPECT_EQ(mouse.x, c.x);
        EXPECT_EQ(mouse.y, c.y);
    }
    // A window without a client area leaves the position as the pointer gave it.
    host.width = host.height = 0;
    mouse.mode = TMouseState::kMode1351;
    Hook(MouseMove(7, 9));
    EXPECT_EQ(mouse.x, 7);
    EXPECT_EQ(mouse.y, 9);
}

TEST_F(HostJoystick, TheHookKeepsTheButtonsAndTheMiddleButtonCapturesOrSwitches) {
    Read(CJoystick::kSourceMouse);
    Hook(MouseButton(kLeftButton, true));
    Hook(MouseButton(kRightButton, true));
    EXPECT_EQ(mouse.buttons, TMouseState::kLeft | TMouseState::kRight);
    Hook(MouseButton(kLeftButton, false));
    EXPECT_EQ(mouse.buttons, TMouseState::kRight);
    // With a button held the middle button switches the mode.
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_EQ(mouse.mode, TMouseState::kModeMove);
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_EQ(mouse.mode, TMouseState::kModePointer);
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_EQ(mouse.mode, TMouseState::kMode1351);
    EXPECT_FALSE(joystick->IsMouseCaptured());
    Hook(MouseButton(kRightButton, false));
    // Alone it captures the mouse and lets it go again.
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_TRUE(joystick->IsMouseCaptured());
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_FALSE(joystick->IsMouseCaptured());
    EXPECT_EQ(host.shows, (std::vector<bool>{false, true}));
    // A mode change ends a capture.
    Hook(MouseButton(kMiddleButton, true));
    Hook(MouseButton(kLeftButton, true));
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_FALSE(joystick->IsMouseCaptured());
    EXPECT_EQ(host.shows.back(), true);
    EXPECT_EQ(mouse.mode, TMouseState::kModeMove);
}

TEST_F(HostJoystick, WithSwitchingDisabledTheMiddleButtonDoesNothing) {
    Make(true);
    Read(CJoystick::kSourceMouse);
    Hook(MouseButton(kLeftButton, true));
    Hook(MouseButton(kMiddleButton, true));
    Hook(MouseButton(kLeftButton, false));
    Hook(MouseButton(kMiddleButton, true));
    EXPECT_EQ(mouse.mode, TMouseState::kMode1351);
    EXPECT_FALSE(joystick->IsMouseCaptured());
    EXPECT_TRUE(host.shows.empty());
}

TEST_F(HostJoystick, ACapturedPointerWrapsRoundTheEdgesWhileTheWindowIsMaximised) {
    Read(CJoystick::kSourceMouse);
    Hook(MouseButton(kMiddleButton, true));
    ASSERT_TRUE(joystick->IsMouseCaptured());
    const struct {
        int32_t x, y;
        std::vector<TFakePointerHost::tPoint> moves;
    } cases[] = {
        {300, 300, {}},          {9, 300, {{736 - 15, 300}}},
        {728, 300, {{15, 300}}}, {300, 5, {{300, 568 - 15}}},
        {727, 559, {{15, 15}}},  {10, 558, {}}, // at the limits themselves nothing wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        host.moves.clear();
        Hook(MouseMove(c.x, c.y));
        EXPECT_EQ(host.moves, c.moves);
    }
    // A move while the window is not maximised ends the capture; nothing wraps then.
    host.maximised = false;
    host.moves.clear();
    Hook(MouseMove(2, 2));
    EXPECT_FALSE(joystick->IsMouseCaptured());
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.shows.back(), true);
}

TEST_F(HostJoystick, TheHookRunsFromThePumpUntilTheJoystickGoes) {
    Read(CJoystick::kSourceMouse);
    platform::RunMouseHooks(MouseButton(kRightButton, true));
    EXPECT_EQ(mouse.buttons, TMouseState::kRight);
    Hook(MouseButton(kMiddleButton, false));
    platform::RunMouseHooks(MouseButton(kRightButton, false));
    platform::RunMouseHooks(MouseButton(kMiddleButton, true));
    ASSERT_TRUE(joystick->IsMouseCaptured());
    joystick.reset();
    // Gone: the pointer is shown again and the state is cleared; the pump's messages no
    // longer reach the state.
    EXPECT_EQ(host.shows.back(), true);
    EXPECT_EQ(mouse.hook, 0u);
    EXPECT_TRUE(mouse.cursorShown);
    platform::RunMouseHooks(MouseButton(kRightButton, true));
    EXPECT_EQ(mouse.buttons, 0u);
}

TEST_F(HostJoystick, TheMouseModeOutlivesTheJoystick) {
    Read(CJoystick::kSourceMouse);
    Hook(MouseButton(kLeftButton, true));
    Hook(MouseButton(kMiddleButton, true));
    ASSERT_EQ(mouse.mode, TMouseState::kModeMove);
    Make();
    EXPECT_EQ(mouse.mode, TMouseState::kModeMove);
    EXPECT_EQ(mouse.buttons, 0u);
}

} // namespace
} // namespace CPU::input_test
