// The window class's display-mode list, full screen and its plain message loop, on SDL's
// dummy video driver (one display with one mode, 1024 x 768 at 32 bits).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/window/gl_window.h"
#include "tests/frontend/window/dummy_video.h"

namespace {

TGlDisplayMode Mode(int32_t w, int32_t h, int32_t bits, int32_t refresh = 60) {
    TGlDisplayMode m;
    m.width = w, m.height = h, m.bits = bits;
    m.mode.width = w, m.mode.height = h, m.mode.bits = bits, m.mode.refreshRate = refresh;
    return m;
}

std::string Names(const std::vector<TGlDisplayMode>& list) {
    std::string s;
    for (const TGlDisplayMode& m : list)
        s += std::to_string(m.width) + "x" + std::to_string(m.height) + "x" +
             std::to_string(m.bits) + " ";
    return s;
}

TEST(DisplayModeListTest, RunsFromMostBitsWidestTallestAndHoldsEachModeOnce) {
    // As a display reports them: sizes at several refresh rates, depths mixed.
    const TGlDisplayMode reported[] = {
        Mode(800, 600, 16), Mode(1024, 768, 32, 75), Mode(1024, 768, 32, 60),
        Mode(640, 480, 32), Mode(1920, 1080, 32),    Mode(1024, 768, 16),
        Mode(800, 600, 32), Mode(1920, 1200, 32),    Mode(800, 600, 32, 56),
        Mode(801, 599, 32), Mode(640, 480, 8),       Mode(1920, 1080, 32, 30),
        Mode(320, 200, 0),
    };
    std::vector<TGlDisplayMode> list;
    int32_t added = 0;
    for (const TGlDisplayMode& m : reported)
        added += TGlWindow::AddMode(list, m);
    EXPECT_EQ(added, 10);
    // 801 x 599 is a mode of its own, next to 800 x 600.
    EXPECT_EQ(Names(list), "1920x1200x32 1920x1080x32 1024x768x32 801x599x32 800x600x32 "
                           "640x480x32 1024x768x16 800x600x16 640x480x8 320x200x0 ");
    // The first report of a mode is the one kept.
    EXPECT_EQ(list[2].mode.refreshRate, 75);
    EXPECT_EQ(list[1].mode.refreshRate, 60);

    struct tFind {
        int32_t w, h, bits, index;
    };
    const tFind finds[] = {
        {1920, 1200, 32, 0}, {800, 600, 32, 4},   {640, 480, 8, 8},
        {320, 200, 0, 9},    {1280, 1024, 32, 2}, // nearest of the same depth: 1024 x 768
        {4000, 3000, 32, 0},                      // larger than all: the largest
        {1000, 700, 16, 6},                       // 1024 x 768 at 16 bits
        {640, 480, 24, 5}, // no 24-bit mode: of the nearest depths, the mode of that size
    };
    for (const tFind& f : finds) {
        SCOPED_TRACE(testing::Message() << f.w << "x" << f.h << "x" << f.bits);
        EXPECT_EQ(TGlWindow::FindMode(list, f.w, f.h, f.bits), f.index);
    }
    EXPECT_EQ(TGlWindow::FindMode({}, 640, 480, 32), -1);
}

using DummyModesTest = window_test::DummyVideoTest;

TEST_F(DummyModesTest, FullScreenTakesADisplayModeAndRestoringBringsTheWindowBack) {
    TGlWindow window;
    TGlWindowParams params = TGlWindow::InitParams(1);
    params.x = 40, params.y = 30, params.width = 300, params.height = 200;
    ASSERT_TRUE(window.Create(u"modes", params));
    const std::vector<TGlDisplayMode> modes = window.EnumModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 1024);
    EXPECT_EQ(modes[0].height, 768);
    EXPECT_EQ(modes[0].bits, 32); // 8-bit RGB in 4 bytes, as Windows counts it

    SDL_Window* native = window.Window();
    auto place = [&] {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(native, &x, &y);
        SDL_GetWindowSize(native, &w, &h);
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h);
    };
    const std::string before = place();
    EXPECT_EQ(before, "40,30 300x200");
    // Modes the display does not have: refused, the window stays as it was.
    EXPECT_FALSE(window.SetFullScreen(800, 600, 32));
    EXPECT_FALSE(window.SetFullScreen(1024, 768, 16));
    TGlDisplayMode foreign = modes[0];
    foreign.mode.width = 640, foreign.mode.height = 480;
    EXPECT_FALSE(window.SetDisplayMode(foreign));
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(place(), before);

    ASSERT_TRUE(window.SetFullScreen(1024, 768, 32)) << window.LastError();
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(place(), "0,0 1024x768");
    // Asking again keeps the window's own place for the way back.
    ASSERT_TRUE(window.SetDisplayMode(modes[0]));
    window.RestoreDisplay();
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(place(), before);
    window.RestoreDisplay(); // not full screen: nothing happens
    EXPECT_EQ(place(), before);

    // A window recreated while full screen comes back as the window it was.
    ASSERT_TRUE(window.SetFullScreen(1024, 768, 32));
    ASSERT_TRUE(window.Recreate(-1, kShowNormal));
    native = window.Window();
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(place(), before);

    window.Destroy();
    EXPECT_FALSE(window.SetFullScreen(1024, 768, 32));
}

// Logs what reaches the window's handlers.
class TLoopWindow : public TGlWindow {
public:
    std::vector<std::string> log;

protected:
    void OnKeyDown(uint32_t vk) override { log.push_back("key " + std::to_string(vk)); }
    void OnPaint() override { log.push_back("paint"); }
    void OnCommand(uint32_t id) override { log.push_back("command " + std::to_string(id)); }
};

TEST_F(DummyModesTest, MessageLoopDispatchesUntilTheQuitMessageAndReturnsItsCode) {
    TLoopWindow window;
    TGlWindowParams params = TGlWindow::InitParams(1);
    params.width = 200, params.height = 100;
    ASSERT_TRUE(window.Create(u"loop", params));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    window.log.clear();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.windowID = window.WindowId();
    key.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    // F10 is a system key: with no accelerator table it reaches nothing.
    key.key.keysym.scancode = SDL_SCANCODE_F10;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    ASSERT_TRUE(platform::PostCommandEvent(window.WindowId(), 1));
    ASSERT_TRUE(platform::PostQuitEvent(7));
    // Behind the quit message: left for whoever pumps next.
    ASSERT_TRUE(platform::PostCommandEvent(window.WindowId(), 3));
    Ombrel::TQuitQueue queue;
    EXPECT_EQ(TGlWindow::RunMessageLoop(&queue), 7);
    std::vector<std::string> handled;
    for (const std::string& entry : window.log)
        if (entry != "paint") handled.push_back(entry); // the driver may expose the window
    EXPECT_EQ(handled, (std::vector<std::string>{"key 65", "command 1"}));

    // A quit request of the queue ends the loop too, once the invalid window is painted.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    window.log.clear();
    window.Invalidate();
    queue.Post(3);
    EXPECT_EQ(TGlWindow::RunMessageLoop(&queue), 3);
    EXPECT_EQ(window.log, (std::vector<std::string>{"paint"}));
    EXPECT_FALSE(window.IsInvalid());
}

} // namespace
