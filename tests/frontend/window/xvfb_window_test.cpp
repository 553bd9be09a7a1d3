// Both video outputs on a real X server: Xvfb with Mesa's software OpenGL. A known frame
// is presented and drawn, the window's pixels are read back from the server, and the
// picture, its border-coloured margins and the toolbar image must be where the layout
// puts them. The tests start their own Xvfb and skip when it is not installed.

#include <gtest/gtest.h>

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/window/gl_main.h"
#include "frontend/window/window_pump.h"
#include "platform/resources.h"
#include "tests/frontend/xvfb_server.h"
#include "tests/util/environment.h"
#include "tests/util/fake_dialogs.h"
#include "tests/util/shell.h"
#include "tests/util/temp_folder.h"
#include "window_test_util.h"

namespace {

using window_test::QuadrantColour;
using window_test::tScreen;

std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/Xvfb").c_str(), X_OK) == 0) return dir + "/Xvfb";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// One Xvfb for the whole suite.
class XvfbWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string xvfb = FindXvfb();
        if (xvfb.empty()) {
            skipReason_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        display_ = xvfb_test::StartXvfbServer(xvfb, "2048x1536x24", {"-noreset"}, &pid_);
        if (!display_.empty()) {
            // The client library's own wait: the server answers before the tests begin.
            if (Display* d = XOpenDisplay(display_.c_str())) {
                XCloseDisplay(d);
                setenv("DISPLAY", display_.c_str(), 1);
                return;
            }
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
        skipReason_ = "Xvfb did not start";
    }
    static void TearDownTestSuite() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        std::string error;
        ASSERT_TRUE(platform::StartVideo(&error)) << error;
    }
    void TearDown() override {
        if (platform::IsVideoStarted()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Pumps until the window reports the client size (no window manager: the request
    // is granted as made).
    void Resize(TGlMain& main, int32_t w, int32_t h) {
        // Wholly on the screen: the server reads back only what the screen shows.
        SDL_SetWindowPosition(static_cast<SDL_Window*>(main.Handle()), 0, 0);
        SDL_SetWindowSize(static_cast<SDL_Window*>(main.Handle()), w, h);
        TWindowPump pump(nullptr);
        int32_t code = 0;
        for (int i = 0; i < 200 && (main.ClientWidth() != w || main.ClientHeight() != h); ++i) {
            pump.PumpAll(&main, true, &code);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(main.ClientWidth(), w);
        ASSERT_EQ(main.ClientHeight(), h);
    }

    // The window's pixels as the X server holds them, top row first.
    std::vector<uint32_t> ReadBack(TGlMain& main) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        std::vector<uint32_t> out;
        if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(main.Handle()), &info) ||
            info.subsystem != SDL_SYSWM_X11) {
            ADD_FAILURE() << "not an X11 window";
            return out;
        }
        Display* d = info.info.x11.display;
        XSync(d, False);
        const int w = main.ClientWidth(), h = main.ClientHeight();
        XWindowAttributes attributes{};
        XGetWindowAttributes(d, info.info.x11.window, &attributes);
        if (attributes.map_state != IsViewable || attributes.width != w || attributes.height != h) {
            ADD_FAILURE() << "window not shown as " << w << "x" << h << ": state "
                          << attributes.map_state << ", " << attributes.width << "x"
                          << attributes.height;
            return out;
        }
        XImage* image = XGetImage(d, info.info.x11.window, 0, 0, w, h, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return out;
        }
        out.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[y * w + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return out;
    }

    // The window's OpenGL drawable has that many samples (0: single-sampled).
    void CheckDrawable(TGlMain& main, int32_t samples) {
        if (!main.IsOpenGl()) return;
        EXPECT_EQ(main.MultisampleFormat(), samples);
        int buffers = -1, count = -1;
        SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
        SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &count);
        EXPECT_EQ(buffers, samples > 0 ? 1 : 0);
        EXPECT_EQ(count, samples);
    }

    // Presents the quadrant frame with toolbar image k and checks the window's pixels.
    // samples: multisampling asked for before the window opens, and the samples the
    // drawable is expected to get.
    void CheckOutput(bool openGl, int32_t samples = 0, int32_t expectSamples = 0) {
        tScreen screen;
        screen.UseOverlay(true);
        screen.Paint();
        TGlMain main;
        main.SetOpenGlAllowed(openGl);
        main.SetMultisample(samples);
        ASSERT_TRUE(main.Open(nullptr));
        ASSERT_EQ(main.IsOpenGl(), openGl) << "Mesa's software OpenGL (libgl1-mesa-dri)";
        CheckDrawable(main, expectSamples);
        main.SetScreen(&screen.vic);
        main.SetKeepAspect(true);
        Resize(main, 740, 272);
        const uint32_t toolbar = 6;
        main.Present(toolbar);
        main.Draw();
        const std::vector<uint32_t> pixels = ReadBack(main);
        ASSERT_EQ(pixels.size(), 740u * 272u);
        const tPictureRect r = LayoutPicture(740, 272, 368, 284, true);
        EXPECT_EQ(main.PictureLeft(), r.left);
        const uint32_t border = main.BorderColour();
        for (int32_t y : {40, 136, 271}) {
            EXPECT_EQ(pixels[y * 740 + 0], border);
            EXPECT_EQ(pixels[y * 740 + r.left - 2], border);
            EXPECT_EQ(pixels[y * 740 + r.right + 2], border);
        }
        const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
        for (int32_t qx = 0; qx < 2; ++qx)
            for (int32_t qy = 0; qy < 2; ++qy) {
                const int32_t cx = r.left + w / 4 + qx * w / 2;
                const int32_t cy = r.top + h / 4 + qy * h / 2 + 10;
                SCOPED_TRACE(testing::Message() << cx << "," << cy);
                EXPECT_EQ(pixels[cy * 740 + cx], QuadrantColour(qx * 200, qy * 200, 368, 284));
            }
        // The picture's edges sit where the layout says.
        EXPECT_EQ(pixels[200 * 740 + r.left], QuadrantColour(0, 283, 368, 284));
        EXPECT_EQ(pixels[200 * 740 + r.left - 1], border);
        EXPECT_EQ(pixels[200 * 740 + r.right], QuadrantColour(367, 283, 368, 284));
        EXPECT_EQ(pixels[200 * 740 + r.right + 1], border);
        // Toolbar image k, pixel for pixel, in the top-right corner.
        const tToolbarImage& bar = main.ToolbarImage(toolbar);
        int32_t wrong = 0;
        for (int32_t row = 0; row < bar.height; ++row)
            for (int32_t x = 0; x < bar.width; ++x)
                wrong += pixels[row * 740 + 740 - bar.width + x] !=
                         bar.pixels[(bar.height - 1 - row) * bar.width + x];
        EXPECT_EQ(wrong, 0);
        // Both outputs draw the same geometry: the software composition of the same
        // state differs from the window at most along the quadrant lines.
        std::vector<uint32_t> composed(740 * 272);
        main.Compose(composed.data(), 740);
        int32_t differ = 0;
        for (size_t i = 0; i < composed.size(); ++i)
            differ += composed[i] != pixels[i];
        EXPECT_LE(differ, 2 * (w + h));
        // The same frame again is not drawn, and the window still shows it.
        const uint32_t draws = main.DrawCount();
        main.Present(toolbar);
        TGlWindow::PaintInvalid();
        EXPECT_EQ(main.DrawCount(), draws);
        EXPECT_EQ(ReadBack(main), pixels);
    }

    static inline std::string skipReason_;
    static inline std::string display_;
    static inline pid_t pid_ = 0;
};

TEST_F(XvfbWindowTest, OpenGlOutputShowsPictureMarginsAndToolbar) {
    CheckOutput(true);
}

TEST_F(XvfbWindowTest, SoftwareOutputShowsPictureMarginsAndToolbar) {
    CheckOutput(false);
}

// Mesa's software OpenGL on Xvfb offers drawables of 4 samples and no more.
TEST_F(XvfbWindowTest, MultisampleDrawableWhenOfferedAtTheCountOrItsHalfElseNone) {
    {
        SCOPED_TRACE("4 samples");
        CheckOutput(true, 4, 4);
    }
    {
        SCOPED_TRACE("8 samples: refused, then given at half the count");
        CheckOutput(true, 8, 4);
    }
    {
        SCOPED_TRACE("32 samples: refused at 32 and 16");
        CheckOutput(true, 32, 0);
    }
}

// Where the X server has the window: "x,y wxh".
std::string ServerGeometry(TGlMain& main) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(main.Handle()), &info)) return "none";
    XSync(info.info.x11.display, False);
    XWindowAttributes a{};
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a);
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}

TEST_F(XvfbWindowTest, FullScreenTakesTheDisplaysModeAndRestoringBringsTheWindowBack) {
    tScreen screen;
    screen.UseOverlay(true);
    screen.Paint();
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    ASSERT_TRUE(main.IsOpenGl());
    main.SetScreen(&screen.vic);
    main.SetKeepAspect(true);
    Resize(main, 740, 272);
    SDL_Window* window = static_cast<SDL_Window*>(main.Handle());
    SDL_SetWindowPosition(window, 100, 50);
    TWindowPump pump(nullptr);
    int32_t code = 0;
    for (int i = 0; i < 100 && ServerGeometry(main) != "100,50 740x272"; ++i) {
        pump.PumpAll(&main, true, &code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(ServerGeometry(main), "100,50 740x272");

    // The server's one mode: its screen, 24-bit colour in 32-bit pixels.
    const std::vector<TGlDisplayMode> modes = main.EnumModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 2048);
    EXPECT_EQ(modes[0].height, 1536);
    EXPECT_EQ(modes[0].bits, 32);
    EXPECT_FALSE(main.SetFullScreen(1024, 768, 32));
    EXPECT_FALSE(main.IsFullScreen());
    EXPECT_EQ(ServerGeometry(main), "100,50 740x272");

    ASSERT_TRUE(main.SetFullScreen(2048, 1536, 32)) << main.LastError();
    for (int i = 0; i < 200 && main.ClientWidth() != 2048; ++i) {
        pump.PumpAll(&main, true, &code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(main.ClientWidth(), 2048);
    ASSERT_EQ(main.ClientHeight(), 1536);
    EXPECT_EQ(ServerGeometry(main), "0,0 2048x1536");
    // The picture fills the screen's width, border above and below.
    main.Present(0);
    main.Draw();
    const std::vector<uint32_t> pixels = ReadBack(main);
    ASSERT_EQ(pixels.size(), 2048u * 1536u);
    const tPictureRect r = LayoutPicture(2048, 1536, 368, 284, true);
    ASSERT_EQ(main.PictureTop(), r.top);
    ASSERT_GT(r.top, 0);
    EXPECT_EQ(pixels[(r.top - 1) * 2048 + 1024], main.BorderColour());
    EXPECT_EQ(pixels[(r.bottom + 1) * 2048 + 1024], main.BorderColour());
    EXPECT_EQ(pixels[(r.top + 100) * 2048 + 500], QuadrantColour(0, 0, 368, 284));
    EXPECT_EQ(pixels[(r.bottom - 100) * 2048 + 1500], QuadrantColour(367, 283, 368, 284));

    main.RestoreDisplay();
    EXPECT_FALSE(main.IsFullScreen());
    for (int i = 0; i < 200 && main.ClientWidth() != 740; ++i) {
        pump.PumpAll(&main, true, &code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(main.ClientWidth(), 740);
    EXPECT_EQ(main.ClientHeight(), 272);
    EXPECT_EQ(ServerGeometry(main), "100,50 740x272");
}

TEST_F(XvfbWindowTest, MultisampleSwitchedOnAndOffRemakesTheOpenWindow) {
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    ASSERT_TRUE(main.IsOpenGl());
    CheckDrawable(main, 0);
    main.SetMultisample(4);
    ASSERT_TRUE(main.IsReady());
    EXPECT_EQ(main.SampleCount(), 4);
    CheckDrawable(main, 4);
    EXPECT_TRUE(main.IsMaximised()); // the show state survives the new window
    main.SetMultisample(32);
    EXPECT_EQ(main.SampleCount(), 0);
    CheckDrawable(main, 0);
    main.SetMultisample(0);
    EXPECT_TRUE(main.IsOpenGl());
    CheckDrawable(main, 0);
}

TEST_F(XvfbWindowTest, TypedKeysAndAcceleratorsReachTheEventLists) {
    TGlMain main;
    ASSERT_TRUE(main.Open(nullptr));
    struct tLog {
        std::vector<intptr_t> keys, chars, commands;
        intptr_t Key(intptr_t v) { return keys.push_back(v), 0; }
        intptr_t Char(intptr_t v) { return chars.push_back(v), 0; }
        intptr_t Command(intptr_t v) { return commands.push_back(v), 0; }
    } log;
    main.KeyDownEvents.Add(TCallback::Of<&tLog::Key>(&log));
    main.CharEvents.Add(TCallback::Of<&tLog::Char>(&log));
    main.CommandEvents.Add(TCallback::Of<&tLog::Command>(&log));
    SDL_Window* window = static_cast<SDL_Window*>(main.Handle());
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    // The server's own keyboard: XTest is not needed, SDL reads real X key events, so
    // send them through the X server with XSendEvent-free fake input from SDL's side.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    Display* d = info.info.x11.display;
    auto send = [&](KeySym sym, unsigned int state) {
        XKeyEvent e{};
        e.display = d;
        e.window = info.info.x11.window;
        e.root = DefaultRootWindow(d);
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(d, sym);
        e.state = state;
        e.type = KeyPress;
        XSendEvent(d, e.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
        e.type = KeyRelease;
        XSendEvent(d, e.window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        XFlush(d);
    };
    send(XK_r, 0);
    send(XK_Return, 0);
    send(XK_F12, 0);
    TWindowPump pump(nullptr);
    int32_t code = 0;
    for (int i = 0; i < 100 && log.commands.empty(); ++i) {
        pump.PumpAll(&main, true, &code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log.keys, (std::vector<intptr_t>{'R', 13}));
    EXPECT_EQ(log.commands, (std::vector<intptr_t>{32790}));
    // 'r' comes as text, Return as the character 13.
    EXPECT_EQ(log.chars, (std::vector<intptr_t>{'r', 13}));
}

} // namespace

namespace {

// Runs a program to its end; its exit code, or -1.
int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Window FindWindowNamed(Display* d, Window parent, const char* name) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::string(title) == name) found = children[i];
            XFree(title);
        }
        if (!found) found = FindWindowNamed(d, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

// Pixels of the window's lower text rows that are not the screen's background colour.
int32_t TextPixels(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return -1;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    // Text rows 6 to 10 of the 25 in the middle of the picture, and the background
    // colour from the empty bottom of the text area.
    const int32_t top = a.height * (35 + 8 * 6) / 270, bottom = a.height * (35 + 8 * 11) / 270;
    const unsigned long background = XGetPixel(image, a.width / 2, a.height * (35 + 8 * 22) / 270);
    int32_t n = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = a.width * 30 / 368; x < a.width * 338 / 368; ++x)
            n += XGetPixel(image, x, y) != background;
    XDestroyImage(image);
    return n;
}

} // namespace

TEST_F(XvfbWindowTest, OmbrelBootsInItsWindowAndTypedKeysAppearOnTheScreen) {
    if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic) ||
        !platform::HasBuiltinRom(platform::kRomCharacters))
        GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR): nothing boots";
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the emulator is another process
    std::string program = OMBREL_PROGRAM;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        char* argv[] = {program.data(), const_cast<char*>("-na"), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    Window w = 0;
    for (int i = 0; i < 200 && !w; ++i) {
        w = FindWindowNamed(d, DefaultRootWindow(d), "Ombrel Emulator");
        if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int32_t before = -1, after = -1;
    if (w) {
        // The machine boots to READY within a few seconds of emulated time.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        before = TextPixels(d, w);
        const std::string id = std::to_string(w);
        RunProgram({"xdotool", "windowfocus", "--sync", id});
        RunProgram({"xdotool", "type", "--delay", "100", "print 42"});
        RunProgram({"xdotool", "key", "--delay", "100", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        after = TextPixels(d, w);
    }
    XCloseDisplay(d);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_NE(w, 0u) << "no window named Ombrel Emulator";
    ASSERT_GE(before, 0);
    // Before: at most the cursor (64 pixels); after: PRINT 42, its answer and READY.
    // (about 16 characters of some 20 lit pixels each).
    EXPECT_LT(before, 200);
    EXPECT_GT(after, before + 150);
    // SIGTERM ends the run as closing the window does.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// The emulator as a user starts it on the suite's display: its window found by name,
// its end awaited with a time-out.
class TOmbrelRun {
public:
    explicit TOmbrelRun(std::vector<std::string> args) {
        args.insert(args.begin(), OMBREL_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TOmbrelRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The emulator's window on the display, or 0 after a few seconds without one.
    Window FindWindow(Display* d) {
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (Window w = FindWindowNamed(d, DefaultRootWindow(d), "Ombrel Emulator")) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    // Whether the program has ended (within the time given); its exit code then.
    bool Ended(int milliseconds, int* exitCode) {
        for (int waited = 0; !ended_; waited += 50) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (waited >= milliseconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (exitCode) *exitCode = code_;
        return true;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int code_ = -1;
};

// xdotool's keys to the window, with the focus on it.
void SendKeys(Window w, const std::vector<std::string>& keys) {
    const std::string id = std::to_string(w);
    RunProgram({"xdotool", "windowfocus", "--sync", id});
    std::vector<std::string> args = {"xdotool", "key", "--delay", "120"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunProgram(args);
}

} // namespace

TEST_F(XvfbWindowTest, F10PicksAProgramThatLoadsWithoutStartingAndRunEndsTheRun) {
    if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the emulator is another process
    TFakeDialogs dialogs(true);
    ASSERT_TRUE(dialogs.Ok());
    dialogs.Install("zenity");
    // 10 POKE 55295,42: the debug cartridge's exit register ends the run with 42.
    const std::string program =
        dialogs.Folder().Write("poke exit.prg", std::string("\x01\x08\x0F\x08\x0A\x00\x97"
                                                            "55295,42\x00\x00\x00",
                                                            18));
    dialogs.Answer(program + "\n", 0);
    TOmbrelRun run({"-na", "-debugcart"});
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    const Window w = run.FindWindow(d);
    int code = -1;
    if (w) {
        std::this_thread::sleep_for(std::chrono::seconds(4)); // to the READY prompt
        SendKeys(w, {"F10"});
        for (int i = 0; i < 40 && !dialogs.Ran(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(dialogs.Ran()) << "F10 showed no dialog";
        // Loaded, not started: the program has not ended the run.
        EXPECT_FALSE(run.Ended(1500, &code)) << "the program ran before RUN was typed";
        SendKeys(w, {"r", "u", "n", "Return"});
        EXPECT_TRUE(run.Ended(5000, &code)) << "RUN did not end the run";
    }
    XCloseDisplay(d);
    ASSERT_NE(w, 0u) << "no window named Ombrel Emulator";
    EXPECT_EQ(code, 42);
    const std::vector<std::string> args = dialogs.Arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "--file-selection");
    EXPECT_NE(std::find(args.begin(), args.end(), "--multiple"), args.end());
}

namespace {

TEST_F(XvfbWindowTest, AFileThatCannotBeLoadedIsNamedAndTheWindowedMachineGoesOn) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the emulator is another process
    std::string program = OMBREL_PROGRAM;
    std::string missing = "/nonexistent/folder/game.prg";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(err[1], 2);
        char* argv[] = {program.data(), const_cast<char*>("-na"), missing.data(), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    Window w = 0;
    std::string said;
    const std::string expected =
        "Ombrel: Error Loading File: " + missing + " (no such file or directory)\n";
    // Generous: a loaded machine may take long to start the emulator and its window.
    for (int i = 0; i < 600 && (!w || said.find(expected) == std::string::npos); ++i) {
        if (!w) w = FindWindowNamed(d, DefaultRootWindow(d), "Ombrel Emulator");
        char buffer[512];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) said.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    // A while after the failure the machine still runs in its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    const bool running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    if (running) waitpid(pid, &status, 0);
    close(err[0]);
    EXPECT_NE(w, 0u) << "no window named Ombrel Emulator";
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_TRUE(running) << "the emulator ended after the failed file";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

namespace {

// The pixels of a screenshot's text area that are not the text area's background, by an
// independent decoder (Python's zlib); -1 when the file is no PNG it can read.
int32_t ScreenshotTextPixels(const std::string& path) {
    int status = 0;
    const std::string script = std::string(OMBREL_TEST_SOURCE_DIR) + "/../base/png_decode.py";
    std::istringstream out(
        test_util::Run("python3 '" + script + "' '" + path + "' indexes", status));
    if (status != 0) return -1;
    std::vector<std::string> rows;
    for (std::string line; std::getline(out, line);)
        rows.push_back(line);
    // Two lines of size and palette, then one row per line of the picture (hex indexes).
    if (rows.size() < 2 + 220) return -1;
    auto index = [&](size_t row, size_t x) { return rows[2 + row].substr(2 * x, 2); };
    const std::string background = index(200, 184);
    int32_t n = 0;
    for (size_t row = 50; row < 220; ++row)
        for (size_t x = 40; x < 328 && 2 * x + 2 <= rows[2 + row].size(); ++x)
            n += index(row, x) != background;
    return n;
}

// Waits until the file's bytes differ from `before` (and exist); its bytes.
std::string AwaitChange(const std::string& path, const std::string& before) {
    for (int i = 0; i < 60; ++i) {
        std::ifstream in(path, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (!now.empty() && now != before) return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return before;
}

} // namespace

TEST_F(XvfbWindowTest, ScreenshotsFollowTheScreenAndTheCloseButtonEndsTheRun) {
    if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
    if (!test_util::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the emulator is another process
    TTempFolder home;
    ASSERT_TRUE(home.Ok());
    home.Write("Pictures/keep", "");
    home.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Pictures\"\n");
    TEnvironment homeVariable("HOME", home.Path());
    TEnvironment config("XDG_CONFIG_HOME", home.Path() + "/.config");
    const std::string shot = home.File("Pictures/Ombrel_screen_snapshot.png");
    TOmbrelRun run({"-na"});
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    const Window w = run.FindWindow(d);
    int32_t typed = -1, fresh = -1, code = -1;
    bool ended = false;
    if (w) {
        std::this_thread::sleep_for(std::chrono::seconds(4)); // to the READY prompt
        SendKeys(w, {"p", "r", "i", "n", "t", "space", "4", "2", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SendKeys(w, {"alt+F11"});
        const std::string first = AwaitChange(shot, "");
        typed = ScreenshotTextPixels(shot);
        // Shift+Esc power-cycles: a fresh BASIC screen, which the next screenshot replaces
        // the first with.
        SendKeys(w, {"shift+Escape"});
        std::this_thread::sleep_for(std::chrono::seconds(4));
        SendKeys(w, {"alt+F11"});
        AwaitChange(shot, first);
        fresh = ScreenshotTextPixels(shot);
        // The close button: the caption's rightmost 23 columns.
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        const std::string id = std::to_string(w);
        RunProgram({"xdotool", "mousemove", "--window", id, std::to_string(a.width - 10), "10",
                    "click", "1"});
        ended = run.Ended(5000, &code);
    }
    XCloseDisplay(d);
    ASSERT_NE(w, 0u) << "no window named Ombrel Emulator";
    // The typed line, its answer and a second READY: some 15 characters more.
    EXPECT_GT(typed, fresh + 150) << "typed " << typed << ", fresh " << fresh;
    EXPECT_GT(fresh, 0) << "the fresh screen's banner";
    EXPECT_TRUE(ended) << "the close button did not end the run";
    EXPECT_EQ(code, 0);
}
