// SDL events pushed on SDL's dummy video driver come out as the window messages Windows
// would have sent: virtual keys by position, the system-key rules, characters, mouse
// buttons and flags, drops, sizes and the quit message with its code.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/keys.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

using K = MessageKind;

class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        std::string error;
        ASSERT_TRUE(StartVideo(&error)) << error;
        window = SDL_CreateWindow("events", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        id = SDL_GetWindowID(window);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::vector<tMessage> Drain(bool accelerators) {
        TEventTranslator translator;
        std::vector<tMessage> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            translator.Translate(e, accelerators, out);
        return out;
    }

    SDL_Window* window = nullptr;
    uint32_t id = 0;
};

struct tExpect {
    MessageKind kind;
    uint32_t code = 0;
    int32_t exitCode = 0;
};

void PushKey(uint32_t window, SDL_Scancode sc, bool down, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void PushText(uint32_t window, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

void PushWindow(uint32_t window, uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = what;
    SDL_PushEvent(&e);
}

TEST_F(WindowEventsTest, EventsBecomeTheMessagesWindowsWouldSend) {
    struct tCase {
        const char* name;
        std::function<void(uint32_t)> push;
        bool accelerators;
        std::vector<tExpect> expected;
    };
    const std::vector<tCase> cases = {
        {"letter by position",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_A, true);
             PushKey(w, SDL_SCANCODE_A, false);
         },
         true,
         {{K::KeyDown, 'A'}, {K::KeyUp, 'A'}}},
        {"auto-repeat is another key down",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_Q, true);
             PushKey(w, SDL_SCANCODE_Q, true, 0, 1);
         },
         true,
         {{K::KeyDown, 'Q'}, {K::KeyDown, 'Q'}}},
        {"both shifts are 16, both controls 17",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
             PushKey(w, SDL_SCANCODE_RSHIFT, true, KMOD_SHIFT);
             PushKey(w, SDL_SCANCODE_RCTRL, true, KMOD_RCTRL);
         },
         true,
         {{K::KeyDown, 16}, {K::KeyDown, 16}, {K::KeyDown, 17}}},
        {"punctuation and keypad by US position",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_SEMICOLON, true);
             PushKey(w, SDL_SCANCODE_GRAVE, true);
             PushKey(w, SDL_SCANCODE_KP_1, true, KMOD_NUM);
             PushKey(w, SDL_SCANCODE_KP_1, true);
             PushKey(w, SDL_SCANCODE_DELETE, true);
         },
         true,
         {{K::KeyDown, 0xBA},
          {K::KeyDown, 0xC0},
          {K::KeyDown, 0x61},
          {K::KeyDown, 0x23},
          {K::KeyDown, 46}}},
        {"control keys give their characters too",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_RETURN, true);
             PushKey(w, SDL_SCANCODE_BACKSPACE, true);
             PushKey(w, SDL_SCANCODE_TAB, true);
             PushKey(w, SDL_SCANCODE_ESCAPE, true);
             PushKey(w, SDL_SCANCODE_KP_ENTER, true);
             PushKey(w, SDL_SCANCODE_RETURN, false);
         },
         true,
         {{K::KeyDown, 13},
          {K::Char, 13},
          {K::KeyDown, 8},
          {K::Char, 8},
          {K::KeyDown, 9},
          {K::Char, 9},
          {K::KeyDown, 27},
          {K::Char, 27},
          {K::KeyDown, 13},
          {K::Char, 13},
          {K::KeyUp, 13}}},
        {"Alt alone, Alt+letter and Alt+Space reach no handler",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_LALT, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_X, true, KMOD_LALT);
             PushText(w, "x");
             PushKey(w, SDL_SCANCODE_SPACE, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_X, false, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_LALT, false);
         },
         true,
         {}},
        {"Alt+F keys and Alt+Esc are accelerator commands",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_F1, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_F4, true, KMOD_RALT);
             PushKey(w, SDL_SCANCODE_F7, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_ESCAPE, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_F11, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_F11, false, KMOD_LALT);
         },
         true,
         {{K::Command, 32775},
          {K::Command, 32779},
          {K::Command, 32782},
          {K::Command, 32784},
          {K::Command, 32792}}},
        {"F10 is a command only; F11 and F12 give their key up",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_F10, true);
             PushKey(w, SDL_SCANCODE_F10, false);
             PushKey(w, SDL_SCANCODE_F11, true);
             PushKey(w, SDL_SCANCODE_F11, false);
             PushKey(w, SDL_SCANCODE_F12, true);
         },
         true,
         {{K::Command, 32786}, {K::Command, 32788}, {K::KeyUp, 0x7A}, {K::Command, 32790}}},
        {"an accelerator key with Shift matches no entry",
         [](uint32_t w) { PushKey(w, SDL_SCANCODE_F12, true, KMOD_LSHIFT); },
         true,
         {{K::KeyDown, 0x7B}}},
        {"without accelerators system keys vanish and F12 is a key",
         [](uint32_t w) {
             PushKey(w, SDL_SCANCODE_F1, true, KMOD_LALT);
             PushKey(w, SDL_SCANCODE_F10, true);
             PushKey(w, SDL_SCANCODE_F12, true);
         },
         false,
         {{K::KeyDown, 0x7B}}},
        {"text input comes as UTF-16 units",
         [](uint32_t w) { PushText(w, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"); },
         true,
         {{K::Char, 'a'},
          {K::Char, 0xE9},
          {K::Char, 0x20AC},
          {K::Char, 0xD83D},
          {K::Char, 0xDE00}}},
        {"window manager requests",
         [](uint32_t w) {
             PushWindow(w, SDL_WINDOWEVENT_EXPOSED);
             PushWindow(w, SDL_WINDOWEVENT_CLOSE);
             PushWindow(w, SDL_WINDOWEVENT_MINIMIZED);
         },
         true,
         {{K::Paint}, {K::Close}, {K::Size, kSizeMinimised}}},
        {"quit messages carry their exit code",
         [](uint32_t) {
             PostQuitEvent(7);
             SDL_Event q{};
             q.type = SDL_QUIT;
             SDL_PushEvent(&q);
         },
         true,
         {{K::Quit, 0, 7}, {K::Quit, 0, 0}}},
        {"a posted command keeps its low 16 bits",
         [](uint32_t w) { PostCommandEvent(w, 0x18016); },
         true,
         {{K::Command, 0x8016}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.push(id);
        const std::vector<tMessage> got = Drain(c.accelerators);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, c.expected[i].kind);
            EXPECT_EQ(got[i].code, c.expected[i].code);
            EXPECT_EQ(got[i].exitCode, c.expected[i].exitCode);
            if (got[i].kind != K::Quit) {
                EXPECT_EQ(got[i].windowId, id);
            }
        }
    }
}

TEST_F(WindowEventsTest, MouseButtonsAndFlagsFollowWindowsAndClicksAreNeverDouble) {
    auto button = [&](bool down, uint8_t b, int x, int y, uint8_t clicks = 1) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = b;
        e.button.clicks = clicks;
        e.button.x = x, e.button.y = y;
        SDL_PushEvent(&e);
    };
    PushKey(id, SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    button(true, SDL_BUTTON_LEFT, 5, 6);
    button(false, SDL_BUTTON_LEFT, 5, 6);
    button(true, SDL_BUTTON_LEFT, 5, 6, 2); // a second click: still a plain down
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = id;
    move.motion.x = -3, move.motion.y = 400; // captured: outside the client area
    move.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    SDL_PushEvent(&move);
    button(true, SDL_BUTTON_MIDDLE, 1, 2);
    button(true, SDL_BUTTON_X1, 1, 2); // Windows' XBUTTON messages are not handled
    const std::vector<tMessage> got = Drain(true);
    struct tMouse {
        MessageKind kind;
        uint32_t button;
        int32_t x, y;
        uint32_t keys;
    };
    const tMouse expected[] = {
        {K::MouseDown, 0, 5, 6, kMkLButton | kMkShift},
        {K::MouseUp, 0, 5, 6, kMkShift},
        {K::MouseDown, 0, 5, 6, kMkLButton | kMkShift},
        {K::MouseMove, 0, -3, 400, kMkLButton | kMkRButton | kMkShift},
        {K::MouseDown, 1, 1, 2, kMkLButton | kMkRButton | kMkMButton | kMkShift},
    };
    ASSERT_EQ(got.size(), 1 + std::size(expected)); // the Shift key down comes first
    EXPECT_EQ(got[0].kind, K::KeyDown);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const tMessage& m = got[i + 1];
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.code, expected[i].button);
        EXPECT_EQ(m.x, expected[i].x);
        EXPECT_EQ(m.y, expected[i].y);
        EXPECT_EQ(m.keys, expected[i].keys);
    }
}

TEST_F(WindowEventsTest, DroppedFilesArriveAsOneListPerDropWithPathsWhole) {
    auto drop = [&](Uint32 type, const char* file) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = id;
        e.drop.file = file ? SDL_strdup(file) : nullptr;
        SDL_PushEvent(&e);
    };
    const std::string longPath = "/tmp/" + std::string(300, 'x') + ".d64";
    for (int round = 0; round < 2; ++round) {
        drop(SDL_DROPBEGIN, nullptr);
        drop(SDL_DROPFILE, "/tmp/one.d64");
        drop(SDL_DROPFILE, "/tmp/\xC3\xA9t\xC3\xA9.prg");
        drop(SDL_DROPFILE, longPath.c_str());
        drop(SDL_DROPCOMPLETE, nullptr);
    }
    drop(SDL_DROPFILE, "/tmp/alone.t64"); // a system that sends no begin
    const std::vector<tMessage> got = Drain(true);
    ASSERT_EQ(got.size(), 3u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(got[round].kind, K::DropFiles);
        ASSERT_EQ(got[round].files.size(), 3u);
        EXPECT_EQ(got[round].files[0], u"/tmp/one.d64");
        EXPECT_EQ(got[round].files[1], u"/tmp/\u00E9t\u00E9.prg");
        EXPECT_EQ(got[round].files[2].size(), longPath.size());
    }
    ASSERT_EQ(got[2].files.size(), 1u);
    EXPECT_EQ(got[2].files[0], u"/tmp/alone.t64");
}

TEST(KeyStateTest, SidesOfShiftControlAndAltAreAskedSeparately) {
    std::vector<uint8_t> state(SDL_NUM_SCANCODES, 0);
    state[SDL_SCANCODE_RSHIFT] = 1;
    state[SDL_SCANCODE_LCTRL] = 1;
    state[SDL_SCANCODE_KP_4] = 1;
    EXPECT_FALSE(IsVkDownIn(kVkLShift, state.data(), state.size()));
    EXPECT_TRUE(IsVkDownIn(kVkRShift, state.data(), state.size()));
    EXPECT_TRUE(IsVkDownIn(kVkShift, state.data(), state.size()));
    EXPECT_TRUE(IsVkDownIn(kVkLControl, state.data(), state.size()));
    EXPECT_FALSE(IsVkDownIn(kVkRControl, state.data(), state.size()));
    EXPECT_FALSE(IsVkDownIn(kVkMenu, state.data(), state.size()));
    // The keypad key counts under both of its codes.
    EXPECT_TRUE(IsVkDownIn(kVkNumpad0 + 4, state.data(), state.size()));
    EXPECT_TRUE(IsVkDownIn(kVkLeft, state.data(), state.size()));
    // A short state array (an older SDL) reads as released past its end.
    EXPECT_FALSE(IsVkDownIn(kVkRShift, state.data(), 10));
}

} // namespace
} // namespace platform
