// The main window without a real display: layout, presenting frames into the buffer,
// the software output's composition, the input event lists and the toolbar pictures.
// Windows are made on SDL's dummy video driver, which has no OpenGL, so opening the
// main window there also exercises the fall-back to the software output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/string.h"
#include "frontend/window/gl_main.h"
#include "frontend/window/scale_filter.h"
#include "frontend/window/toolbar_pictures.h"
#include "frontend/window/video_setup.h"
#include "frontend/window/window_pump.h"
#include "machine/interfaces/board.h"
#include "platform/resources.h"
#include "tests/frontend/window/dummy_video.h"
#include "window_test_util.h"

namespace {

using window_test::QuadrantColour;
using window_test::tScreen;

TEST(PictureLayoutTest, RectangleFollowsClientPictureAndAspect) {
    struct tCase {
        int32_t cw, ch, pw, ph;
        bool keep;
        tPictureRect r;
    };
    const tCase cases[] = {
        // Too wide: tw = 368 x 1.094f = 402.59, w = 405.
        {740, 272, 368, 270, true, {167, 0, 571, 271}},
        // Too tall: h = 248.
        {370, 600, 368, 270, true, {0, 176, 369, 423}},
        // A client a hair wider than the aspect: too wide, margins of 0 and 1.
        {403, 270, 368, 270, true, {0, 0, 401, 269}},
        {740, 272, 368, 270, false, {0, 0, 739, 271}},
        {1920, 1080, 320, 200, false, {0, 0, 1919, 1079}},
        // Any zero size: the whole client area (an empty one for a zero client).
        {740, 272, 0, 270, true, {0, 0, 739, 271}},
        {740, 272, 368, 0, true, {0, 0, 739, 271}},
        {0, 0, 368, 270, true, {0, 0, -1, -1}},
        {0, 300, 368, 270, true, {0, 0, -1, 299}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.cw << "x" << c.ch << " " << c.pw << "x" << c.ph << " keep " << c.keep);
        const tPictureRect r = LayoutPicture(c.cw, c.ch, c.pw, c.ph, c.keep);
        EXPECT_EQ(r.left, c.r.left);
        EXPECT_EQ(r.top, c.r.top);
        EXPECT_EQ(r.right, c.r.right);
        EXPECT_EQ(r.bottom, c.r.bottom);
    }
}

TEST(ScaleFilterTest, BlocksBlendTowardsTheBrightnessOfTheirNeighbours) {
    // Brightness and blending of single pixels.
    EXPECT_EQ(ScaleFilterBrightness(0x00FF0000).y, 130); // 255 x 0.51 + 0.5
    EXPECT_EQ(ScaleFilterBrightness(0x000000FF).y, 48);  // 255 x 0.19 + 0.5
    EXPECT_EQ(ScaleFilterBrightness(0x00102030).y, 0x20);
    EXPECT_EQ(ScaleFilterBlend(ScaleFilterBrightness(0x00FF0000), 65), 0x007F0000u);
    EXPECT_EQ(ScaleFilterBlend(ScaleFilterBrightness(0), 31), 0x001F1F1Fu);
    EXPECT_EQ(ScaleFilterBlend(ScaleFilterBrightness(0x00808080), 255), 0x00FFFFFFu);

    // 4 x 3 source: a black pixel at (1, 1) with a white one to its right, the rest
    // white; pixel (2, 1) is white with the black one to its left.
    const uint32_t W = 0x00FFFFFF;
    const int32_t w = 4, h = 3;
    const uint32_t source[w * h] = {W, W, W, W, W, 0, W, W, W, W, W, W};
    std::vector<uint32_t> out(9 * w * h, 0xDEADBEEF);
    ScaleFilter3x(source, out.data(), w, h);
    auto at = [&](int32_t x, int32_t y) { return out[y * 3 * w + x]; };
    // The black block: centre black, the edge towards white (right) grey 31, and its
    // top edge (white above) grey 31 too; corners mix two neighbours.
    EXPECT_EQ(at(4, 4), 0u);
    EXPECT_EQ(at(5, 4), 0x001F1F1Fu);
    EXPECT_EQ(at(4, 3), 0x001F1F1Fu);
    EXPECT_EQ(at(3, 4), 0x001F1F1Fu);
    // The white block's outer pixel towards black: 223 / 255 of white.
    EXPECT_EQ(at(6, 4), 0x00DFDFDFu);
    EXPECT_EQ(at(7, 4), W);
    EXPECT_EQ(at(8, 4), W); // right edge: white neighbour
    // Blocks of the outermost rows and columns are not written.
    EXPECT_EQ(at(0, 0), 0xDEADBEEFu);
    EXPECT_EQ(at(11, 4), 0xDEADBEEFu);
    EXPECT_EQ(at(4, 8), 0xDEADBEEFu);

    // A uniform area stays uniform; a 2 x 2 frame gives nothing.
    const uint32_t grey[9] = {0x00406080, 0x00406080, 0x00406080, 0x00406080, 0x00406080,
                              0x00406080, 0x00406080, 0x00406080, 0x00406080};
    std::vector<uint32_t> uniform(81, 1);
    ScaleFilter3x(grey, uniform.data(), 3, 3);
    for (int32_t y = 3; y < 6; ++y)
        for (int32_t x = 3; x < 6; ++x)
            EXPECT_EQ(uniform[y * 9 + x], 0x00406080u);
    std::vector<uint32_t> tiny(36, 5);
    ScaleFilter3x(grey, tiny.data(), 2, 2);
    for (uint32_t v : tiny)
        EXPECT_EQ(v, 5u);
}

TEST(ToolbarPicturesTest, EightImagesOfTheirWidthsShareTheBaseButtons) {
    RegisterToolbarPictures();
    const int32_t widths[8] = {140, 168, 168, 188, 168, 188, 188, 212};
    const uint32_t ids[8] = {158, 160, 161, 162, 165, 166, 167, 168};
    std::vector<tToolbarImage> images(8);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        platform::tResource r;
        ASSERT_TRUE(platform::FindResource("RCDATA", ids[i], &r));
        ASSERT_TRUE(DecodeOverlayBitmap(r.data, r.size, &images[i]));
        EXPECT_EQ(images[i].width, widths[i]);
        EXPECT_EQ(images[i].height, 23);
        EXPECT_EQ(images[i].width % 4, 0);
    }
    // The six base buttons fill the right 138 columns of every image alike; the images
    // with the same width differ in the buttons left of them.
    for (uint32_t i = 1; i < 8; ++i)
        for (int32_t row = 0; row < 23; ++row)
            for (int32_t x = 0; x < 138; ++x)
                ASSERT_EQ(images[i].pixels[row * images[i].width + images[i].width - 1 - x],
                          images[0].pixels[row * 140 + 139 - x]);
    EXPECT_NE(images[1].pixels, images[2].pixels);
    EXPECT_NE(images[1].pixels, images[4].pixels);
    EXPECT_NE(images[3].pixels, images[5].pixels);

    // Cut or foreign files are refused.
    platform::tResource r;
    ASSERT_TRUE(platform::FindResource("RCDATA", 158, &r));
    tToolbarImage image;
    EXPECT_FALSE(DecodeOverlayBitmap(r.data, r.size - 1, &image));
    EXPECT_FALSE(DecodeOverlayBitmap(r.data, 40, &image));
    std::vector<uint8_t> wide(r.data, r.data + r.size);
    wide[28] = 24; // 24 bits per pixel
    EXPECT_FALSE(DecodeOverlayBitmap(wide.data(), wide.size(), &image));
    EXPECT_TRUE(image.pixels.empty());
}

// Records what the window's event lists deliver.
struct tRecorder {
    std::vector<std::string> log;
    intptr_t Key(intptr_t vk) {
        log.push_back("key " + std::to_string(vk));
        return 0;
    }
    intptr_t Char(intptr_t ch) {
        log.push_back("char " + std::to_string(ch));
        return 0;
    }
    intptr_t Command(intptr_t id) {
        log.push_back("command " + std::to_string(id));
        return 0;
    }
    intptr_t Mouse(intptr_t p) {
        const auto* e = reinterpret_cast<const CPU::tMouseEvent*>(p);
        log.push_back("mouse " + std::to_string(e->x) + "," + std::to_string(e->y) + " " +
                      std::to_string(e->button));
        return 0;
    }
    intptr_t Size(intptr_t p) {
        const auto* e = reinterpret_cast<const CPU::tSizeEvent*>(p);
        log.push_back("size " + std::to_string(e->width) + "x" + std::to_string(e->height));
        return 0;
    }
    intptr_t Drop(intptr_t p) {
        const auto* list = reinterpret_cast<const CPU::tFileList*>(p);
        std::string s = "drop";
        for (uint32_t i = 0; i < list->count; ++i) {
            s.push_back(' ');
            s.append(std::to_string(list->paths[i].GetLength()));
        }
        log.push_back(s);
        return 0;
    }
};

using DummyWindowTest = window_test::DummyVideoTest;

TEST_F(DummyWindowTest, WithoutOpenGlTheWindowIsMadeAgainWithoutTheGlFlag) {
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    EXPECT_TRUE(main.IsReady());
    EXPECT_FALSE(main.IsOpenGl());
    ASSERT_NE(main.Handle(), nullptr);
    const uint32_t flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(main.Handle()));
    EXPECT_EQ(flags & SDL_WINDOW_OPENGL, 0u);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_TRUE(main.IsMaximised()); // shown maximised from the start
    EXPECT_EQ(main.ClassName(), u"TGlWindow-2038431744");
    EXPECT_GT(main.ClientWidth(), 0);
    EXPECT_EQ(main.PictureWidth(), main.ClientWidth());
}

TEST_F(DummyWindowTest, PresentCopiesTheScreenAndMakesABufferOnlyWhenTheSizeChanges) {
    tScreen screen;
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    main.SetScreen(&screen.vic);

    // No frame yet: nothing is made, but the window still wants painting.
    main.Present(1);
    EXPECT_EQ(main.PixelBuffer(), nullptr);
    EXPECT_TRUE(main.IsInvalid());
    main.Draw(); // nothing to draw, and no harm

    screen.UseOverlay(true);
    screen.Paint();
    main.Present(1);
    ASSERT_NE(main.PixelBuffer(), nullptr);
    EXPECT_EQ(main.BufferWidth(), 368);
    EXPECT_EQ(main.BufferHeight(), 284);
    EXPECT_EQ(main.BufferAllocations(), 1u);
    EXPECT_EQ(std::memcmp(main.PixelBuffer(), screen.vic.GetScreenBuffer(), 368 * 284 * 4), 0);
    EXPECT_EQ(main.BorderColour(), screen.vic.GetBorderColor());

    main.Present(2);
    main.Present(3);
    EXPECT_EQ(main.BufferAllocations(), 1u);
    EXPECT_EQ(main.ToolbarIndex(), 3u);

    // The menu closes: the machine's frame of 368 x 270 makes a new buffer at once.
    screen.UseOverlay(false);
    screen.Paint();
    main.Present(0);
    EXPECT_EQ(main.BufferAllocations(), 2u);
    EXPECT_EQ(main.BufferHeight(), 270);
    EXPECT_EQ(std::memcmp(main.PixelBuffer(), screen.vic.GetScreenBuffer(), 368 * 270 * 4), 0);

    // Only the visible area: the picture is the chip's visible rectangle, found at its
    // lowest row in the bottom-up buffer.
    main.SetKeepAspect(true);
    main.SetVisibleAreaOnly(true);
    main.Present(0);
    int32_t x = 0, y = 0, w = 0, h = 0;
    screen.vic.GetVisibleRect(&x, &y, &w, &h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(main.PictureSourceWidth(), w);
    EXPECT_EQ(main.PictureSourceHeight(), h);
    EXPECT_EQ(main.PixelOffset(), static_cast<size_t>((270 - y - h) * 368 + x));
    const tPictureRect expect = LayoutPicture(main.ClientWidth(), main.ClientHeight(), w, h, true);
    EXPECT_EQ(main.PictureLeft(), expect.left);
    EXPECT_EQ(main.PictureWidth(), expect.right - expect.left + 1);
    EXPECT_EQ(main.BufferAllocations(), 2u);

    // Turning it off shows the whole buffer again without waiting for a frame.
    main.SetVisibleAreaOnly(false);
    EXPECT_EQ(main.PictureSourceWidth(), 368);
    EXPECT_EQ(main.PictureSourceHeight(), 270);
    EXPECT_EQ(main.PixelOffset(), 0u);
}

TEST_F(DummyWindowTest, AStillPictureIsNotDrawnAgainUnlessTheSystemAsks) {
    tScreen screen;
    screen.UseOverlay(true);
    screen.Paint();
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    main.SetScreen(&screen.vic);
    platform::tMessage size;
    size.kind = platform::MessageKind::Size;
    size.windowId = main.WindowId();
    size.width = 740, size.height = 272;
    main.WindowProc(size);
    uint32_t toolbar = 1;
    auto frame = [&] {
        main.Present(toolbar);
        EXPECT_EQ(TGlWindow::PaintInvalid(), 1);
        return main.DrawCount();
    };
    const uint32_t first = frame();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(frame(), first); // the same frame again: the window shows it already
    EXPECT_FALSE(main.IsInvalid());

    // Whatever changes what the window shows draws it once.
    struct tChange {
        const char* what;
        std::function<void()> apply;
    };
    const tChange changes[] = {
        {"one pixel", [&] { screen.vic.GetScreenBuffer()[368 * 100 + 50] ^= 0x00FFFFFF; }},
        {"toolbar image", [&] { toolbar = 2; }},
        {"keep aspect", [&] { main.SetKeepAspect(true); }},
        {"client size",
         [&] {
             size.width = 600;
             main.WindowProc(size);
         }},
        {"a smaller screen", [&] { screen.UseOverlay(false); }},
        // (the menu screen is all visible; the machine's frame is not)
        {"visible area only", [&] { main.SetVisibleAreaOnly(true); }},
    };
    uint32_t draws = first;
    for (const tChange& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        EXPECT_EQ(frame(), draws + 1);
        EXPECT_EQ(frame(), draws + 1);
        draws = main.DrawCount();
    }
    // The system's paint (the window's pixels were lost) always draws.
    platform::tMessage expose;
    expose.kind = platform::MessageKind::Paint;
    expose.windowId = main.WindowId();
    main.WindowProc(expose);
    EXPECT_EQ(main.DrawCount(), draws + 1);
}

TEST_F(DummyWindowTest, SoftwareOutputDrawsPictureMarginsAndToolbarLikeOpenGl) {
    tScreen screen;
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    main.SetScreen(&screen.vic);
    main.SetKeepAspect(true);
    screen.UseOverlay(true);
    screen.Paint();
    main.Present(1);
    // The size a window manager would report.
    platform::tMessage size;
    size.kind = platform::MessageKind::Size;
    size.windowId = main.WindowId();
    size.width = 740, size.height = 272;
    main.WindowProc(size);
    ASSERT_EQ(main.ClientWidth(), 740);
    const tPictureRect r = LayoutPicture(740, 272, 368, 284, true);
    ASSERT_EQ(main.PictureLeft(), r.left);

    std::vector<uint32_t> out(740 * 272, 1);
    main.Compose(out.data(), 740);
    const uint32_t border = main.BorderColour();
    const tToolbarImage& bar = main.ToolbarImage(1);
    // Margins left and right of the picture are the border colour.
    for (int32_t y : {30, 135, 271}) {
        EXPECT_EQ(out[y * 740 + 0], border);
        EXPECT_EQ(out[y * 740 + r.left - 1], border);
        EXPECT_EQ(out[y * 740 + r.right + 1], border);
    }
    // Inside, each quadrant shows its colour (points away from the dividing lines).
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    for (int32_t qx = 0; qx < 2; ++qx)
        for (int32_t qy = 0; qy < 2; ++qy) {
            const int32_t cx = r.left + w / 4 + qx * w / 2;
            const int32_t cy = r.top + h / 4 + qy * h / 2 + 10; // below the toolbar strip
            SCOPED_TRACE(testing::Message() << cx << "," << cy);
            EXPECT_EQ(out[cy * 740 + cx], QuadrantColour(qx * 200, qy * 200, 368, 284));
        }
    // The top-right corner holds toolbar image 1 exactly (bottom row first in the image).
    for (int32_t row = 0; row < bar.height; ++row)
        for (int32_t x = 0; x < bar.width; ++x)
            ASSERT_EQ(out[row * 740 + 740 - bar.width + x],
                      bar.pixels[(bar.height - 1 - row) * bar.width + x]);

    // A client narrower than the image: the image is not drawn, as in OpenGL.
    main.SetKeepAspect(false);
    size.width = 100, size.height = 272;
    main.WindowProc(size);
    std::vector<uint32_t> narrow(100 * 272, 1);
    main.Compose(narrow.data(), 100);
    EXPECT_EQ(narrow[0 * 100 + 99], QuadrantColour(367, 0, 368, 284));
    // And through the window's own surface it draws without fault.
    main.Draw();
}

TEST_F(DummyWindowTest, InputReachesTheEventListsThroughThePump) {
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    tRecorder rec;
    main.KeyDownEvents.Add(TCallback::Of<&tRecorder::Key>(&rec));
    main.CharEvents.Add(TCallback::Of<&tRecorder::Char>(&rec));
    main.CommandEvents.Add(TCallback::Of<&tRecorder::Command>(&rec));
    main.MouseDownEvents.Add(TCallback::Of<&tRecorder::Mouse>(&rec));
    main.SizeEvents.Add(TCallback::Of<&tRecorder::Size>(&rec));
    main.DropFilesEvents.Add(TCallback::Of<&tRecorder::Drop>(&rec));
    Ombrel::TQuitQueue queue;
    TWindowPump pump(&queue);
    int32_t code = -1;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // A posted command comes back at the next pump, not at once.
    main.PostCommand(32790);
    EXPECT_TRUE(rec.log.empty());
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = main.WindowId();
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&e);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = main.WindowId();
    b.button.button = SDL_BUTTON_RIGHT;
    b.button.x = 12, b.button.y = -4;
    SDL_PushEvent(&b);
    SDL_Event d{};
    d.type = SDL_DROPBEGIN;
    d.drop.windowID = main.WindowId();
    SDL_PushEvent(&d);
    for (const char* f : {"/a/b.d64", "/c.prg"}) {
        d.type = SDL_DROPFILE;
        d.drop.file = SDL_strdup(f);
        SDL_PushEvent(&d);
    }
    d.type = SDL_DROPCOMPLETE;
    d.drop.file = nullptr;
    SDL_PushEvent(&d);
    EXPECT_FALSE(pump.PumpAll(&main, true, &code));
    const std::vector<std::string> expected = {"command 32790", "key 13", "char 13",
                                               "mouse 12,-4 2", "drop 8 6"};
    EXPECT_EQ(rec.log, expected);

    // Closing the window asks the loop to quit with 0; the window stays.
    rec.log.clear();
    SDL_Event c{};
    c.type = SDL_WINDOWEVENT;
    c.window.windowID = main.WindowId();
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&c);
    // The quit message it posts comes with the next pump (SDL keeps events pushed while
    // polling for the next round); painting alone leaves it waiting.
    EXPECT_FALSE(pump.PumpAll(&main, true, &code));
    EXPECT_TRUE(pump.PumpPaint(&main));
    EXPECT_TRUE(pump.PumpPaint(&main));
    EXPECT_TRUE(pump.PumpAll(&main, true, &code));
    EXPECT_EQ(code, 0);
    EXPECT_NE(main.Handle(), nullptr);
    // A quit request of the process queue (a signal, the exit register) ends it too.
    queue.Post(9);
    EXPECT_TRUE(pump.PumpAll(&main, true, &code));
    EXPECT_EQ(code, 9);

    // Minimising reports 0 x 0 and the minimised state.
    c.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&c);
    pump.PumpAll(&main, true, &code);
    EXPECT_TRUE(main.IsMinimised());
    EXPECT_EQ(main.ClientWidth(), 0);
    ASSERT_FALSE(rec.log.empty());
    EXPECT_EQ(rec.log.back(), "size 0x0");
}

TEST_F(DummyWindowTest, ShowStatesAndTheCursorFlag) {
    TGlWindow window;
    TGlWindowParams params = TGlWindow::InitParams(1);
    params.width = 200, params.height = 100;
    ASSERT_TRUE(window.Create(u"plain", params));
    EXPECT_EQ(window.ShowState(), kShowNormal);
    // Minimising leaves the state until the window reports it.
    window.Show(kShowMinimised);
    EXPECT_EQ(window.ShowState(), kShowNormal);
    platform::tMessage size;
    size.kind = platform::MessageKind::Size;
    size.code = platform::kSizeMinimised;
    window.WindowProc(size);
    EXPECT_TRUE(window.IsMinimised());
    // A size kind that is none of the three leaves the state.
    size.code = 3;
    window.WindowProc(size);
    EXPECT_TRUE(window.IsMinimised());
    window.Show(kShowMaximised);
    EXPECT_TRUE(window.IsMaximised());
    // Recreating keeps title and state.
    ASSERT_TRUE(window.Recreate(-1, -1));
    EXPECT_TRUE(window.IsMaximised());
    EXPECT_EQ(window.Title(), u"plain");
    window.Destroy();
    EXPECT_EQ(window.ShowState(), kShowNone);
    EXPECT_TRUE(window.ClassName().empty());

    TGlWindow::SetCursor(nullptr);
    EXPECT_FALSE(TGlWindow::IsCursorVisible());
    TGlWindow::SetCursor(nullptr);
    EXPECT_FALSE(TGlWindow::IsCursorVisible());
    TGlWindow::SetCursor("arrow");
    EXPECT_TRUE(TGlWindow::IsCursorVisible());
}

TEST(MainWindowOffTest, BehavesToTheMachineAsAWindowThatIsNotOpenYet) {
    tScreen screen;
    screen.UseOverlay(true);
    screen.Paint();
    TGlMainOff off;
    TGlMain closed; // never opened
    CPU::IWindow* windows[2] = {&off, &closed};
    for (CPU::IWindow* w : windows) {
        w->SetScreen(&screen.vic);
        w->SetKeepAspect(true);
        w->SetVisibleAreaOnly(true);
        w->Present(1);
        w->Invalidate();
        w->Show(kShowMaximised);
        EXPECT_TRUE(w->WantsFrames());
        EXPECT_EQ(w->ClientWidth(), 0);
        EXPECT_EQ(w->ClientHeight(), 0);
        EXPECT_EQ(w->PictureWidth(), 0);
        EXPECT_EQ(w->PictureHeight(), 0);
        EXPECT_EQ(w->Handle(), nullptr);
        EXPECT_FALSE(w->IsMinimised());
    }
    EXPECT_EQ(off.PixelBuffer(), nullptr);
    EXPECT_EQ(closed.PixelBuffer(), nullptr);
    EXPECT_TRUE(off.Open(nullptr)); // opens nothing
    EXPECT_EQ(off.Handle(), nullptr);
}

} // namespace

namespace {

// The caption strip's columns, counted from the window's right edge: both sides of every
// boundary between two of its parts.
struct tStripColumn {
    int32_t fromRight;
    TCaptionPart part;
};
constexpr tStripColumn kStripColumns[] = {
    {1, TCaptionPart::Close},          {23, TCaptionPart::Close},
    {24, TCaptionPart::Maximise},      {45, TCaptionPart::Maximise},
    {46, TCaptionPart::Minimise},      {67, TCaptionPart::Minimise},
    {68, TCaptionPart::Gap},           {73, TCaptionPart::Gap},
    {74, TCaptionPart::Reset},         {94, TCaptionPart::Reset},
    {95, TCaptionPart::Configuration}, {116, TCaptionPart::Configuration},
    {117, TCaptionPart::Help},         {138, TCaptionPart::Help},
    {139, TCaptionPart::Gap},          {144, TCaptionPart::Gap},
    {145, TCaptionPart::Optional1},    {165, TCaptionPart::Optional1},
    {166, TCaptionPart::Optional2},    {187, TCaptionPart::Optional2},
    {188, TCaptionPart::Optional3},    {209, TCaptionPart::Optional3},
    {210, TCaptionPart::Caption},      {400, TCaptionPart::Caption},
};

TEST(CaptionStripTest, EveryColumnBelongsToItsButton) {
    for (const int32_t width : {400, 210, 1920}) {
        for (const tStripColumn& c : kStripColumns) {
            if (c.fromRight > width) continue;
            SCOPED_TRACE(testing::Message() << "w " << width << ", w-" << c.fromRight);
            EXPECT_EQ(CaptionPartAt(width - c.fromRight, width), c.part);
        }
        // A captured pointer far outside either side.
        EXPECT_EQ(CaptionPartAt(INT32_MIN, width), TCaptionPart::Caption);
        EXPECT_EQ(CaptionPartAt(INT32_MAX, width), TCaptionPart::Close);
    }
    EXPECT_EQ(CaptionPartAt(0, 0), TCaptionPart::Close);
    const uint32_t optional[9] = {0, 0, 1, 1, 2, 1, 2, 2, 3};
    for (uint32_t index = 0; index <= 8; ++index)
        EXPECT_EQ(OptionalButtons(index), optional[index]) << index;
    EXPECT_EQ(OptionalButtons(9), 0u);
}

TEST(ToolbarPicturesTest, ButtonsAreDrawnWhereTheStripHasThem) {
    RegisterToolbarPictures();
    for (uint32_t index = 1; index <= 8; ++index) {
        SCOPED_TRACE(index);
        tToolbarImage image;
        platform::tResource r;
        ASSERT_TRUE(platform::FindResource("RCDATA", ToolbarImageInfo(index)->resourceId, &r));
        ASSERT_TRUE(DecodeOverlayBitmap(r.data, r.size, &image));
        const uint32_t background = image.pixels[0];
        // The middle column of every span (the table holds each span's two edges).
        for (size_t i = 0; i + 1 < std::size(kStripColumns); i += 2) {
            const tStripColumn& c = kStripColumns[i];
            const int32_t middle = (c.fromRight + kStripColumns[i + 1].fromRight) / 2;
            if (middle > image.width) continue;
            const int32_t x = image.width - middle;
            int32_t lit = 0;
            for (int32_t y = 3; y < image.height - 3; ++y)
                lit += image.pixels[(image.height - 1 - y) * image.width + x] != background;
            bool button = c.part != TCaptionPart::Gap && c.part != TCaptionPart::Caption;
            if (c.part >= TCaptionPart::Optional1 && c.part <= TCaptionPart::Optional3)
                button =
                    uint32_t(c.part) - uint32_t(TCaptionPart::Optional1) < OptionalButtons(index);
            EXPECT_EQ(lit > 0, button) << "w-" << middle;
        }
    }
}

TEST_F(DummyWindowTest, HitTestMovesByTheStripAndSizesByTheGripUnlessMaximised) {
    tScreen screen;
    screen.UseOverlay(true);
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    main.SetScreen(&screen.vic);
    main.Show(kShowNormal);
    platform::tMessage size;
    size.kind = platform::MessageKind::Size;
    size.windowId = main.WindowId();
    size.width = 400, size.height = 300;
    main.WindowProc(size);
    using platform::HitRegion;
    // Toolbar 1: nothing attached; 2: the disk box; 4: disk box and netplay; 8: all three.
    for (const uint32_t toolbar : {0u, 1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << "toolbar " << toolbar);
        main.Present(toolbar);
        const uint32_t optional = OptionalButtons(toolbar);
        for (const tStripColumn& c : kStripColumns) {
            HitRegion expected = HitRegion::Normal;
            if (toolbar != 0) {
                if (c.part == TCaptionPart::Caption) expected = HitRegion::Draggable;
                if (c.part == TCaptionPart::Optional1 && optional < 1)
                    expected = HitRegion::Draggable;
                if (c.part == TCaptionPart::Optional2 && optional < 2)
                    expected = HitRegion::Draggable;
            }
            for (const int32_t y : {0, 22}) {
                SCOPED_TRACE(testing::Message() << "w-" << c.fromRight << ", y " << y);
                EXPECT_EQ(main.HitTest(400 - c.fromRight, y), expected);
            }
            EXPECT_EQ(main.HitTest(400 - c.fromRight, 23), HitRegion::Normal);
        }
        // The grip: the bottom-right 64 x 64 pixels, while the pointer shows.
        const HitRegion grip = toolbar ? HitRegion::ResizeBottomRight : HitRegion::Normal;
        EXPECT_EQ(main.HitTest(399, 299), grip);
        EXPECT_EQ(main.HitTest(336, 236), grip);
        EXPECT_EQ(main.HitTest(335, 236), HitRegion::Normal);
        EXPECT_EQ(main.HitTest(336, 235), HitRegion::Normal);
        EXPECT_EQ(main.HitTest(200, 150), HitRegion::Normal);
    }
    main.Present(1);
    main.Show(kShowMaximised);
    for (const tStripColumn& c : kStripColumns)
        EXPECT_EQ(main.HitTest(400 - c.fromRight, 5), HitRegion::Normal);
    EXPECT_EQ(main.HitTest(399, 299), HitRegion::Normal);
}

} // namespace

namespace {

TEST(VideoSetupTest, WithoutADisplayVideoFailsWithAdviceAndNoVideoNeedsNone) {
    tVideoSetup off = MakeVideoSetup(false);
    ASSERT_NE(off.window, nullptr);
    ASSERT_NE(off.pump, nullptr);
    EXPECT_TRUE(off.error.empty());
    EXPECT_TRUE(off.window->Open(nullptr));
    EXPECT_EQ(off.window->Handle(), nullptr);

    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    tVideoSetup on = MakeVideoSetup(true);
    // Left to itself SDL would settle for a driver that shows nothing: still no display.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    tVideoSetup fallback = MakeVideoSetup(true);
    if (!savedWayland.empty()) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    EXPECT_EQ(fallback.window, nullptr);
    EXPECT_FALSE(platform::IsVideoStarted());
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    EXPECT_EQ(on.window, nullptr);
    EXPECT_NE(on.error.find("no display"), std::string::npos) << on.error;
    EXPECT_NE(on.error.find("--no-output"), std::string::npos) << on.error;
}

} // namespace

namespace {

TEST_F(DummyWindowTest, TheThreeTimesSwitchPresentsTheFilteredFrameAtThreeTimesTheSize) {
    tScreen screen;
    screen.UseOverlay(true);
    screen.Paint();
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    main.SetScreen(&screen.vic);
    main.Present(0);
    EXPECT_EQ(main.BufferWidth(), 368);
    main.SetScaleFilter(true);
    main.Present(0);
    ASSERT_EQ(main.BufferWidth(), 3 * 368);
    ASSERT_EQ(main.BufferHeight(), 3 * 284);
    EXPECT_EQ(main.BufferAllocations(), 2u);
    std::vector<uint32_t> expected(9 * 368 * 284, 0);
    ScaleFilter3x(screen.vic.GetScreenBuffer(), expected.data(), 368, 284);
    // Every written block matches the filter (the outermost blocks are left at 0 either way).
    EXPECT_EQ(std::memcmp(main.PixelBuffer(), expected.data(), expected.size() * 4), 0);
    // The visible area grows with it.
    main.SetVisibleAreaOnly(true);
    main.Present(0);
    EXPECT_EQ(main.PictureSourceWidth(), 3 * 368);
    EXPECT_EQ(main.PictureSourceHeight(), 3 * 284);
}

} // namespace
