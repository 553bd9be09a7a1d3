// A message box that nobody can see gives its unseen answer at once: without a window to
// belong to, and without a display even when there is one (SDL's dummy driver).

#include "platform/sdl/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sdl/window.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

TEST(MessageBox, WithoutAnyoneToSeeItTheUnseenAnswerComesAtOnce) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    std::string error;
    ASSERT_TRUE(platform::StartVideo(&error)) << error;
    SDL_Window* window = SDL_CreateWindow("box", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    std::optional<std::string> display;
    if (const char* d = std::getenv("DISPLAY")) display = d;
    unsetenv("DISPLAY");
    const struct {
        MessageButtons buttons;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::YesNo, MessageAnswer::No},
        {MessageButtons::YesNo, MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNoCancel, MessageAnswer::No},
    };
    for (const auto& c : cases) {
        for (SDL_Window* parent : {static_cast<SDL_Window*>(nullptr), window}) {
            platform::tMessageBox box;
            box.parent = parent;
            box.caption = "Disk Changes";
            box.text = "A question";
            box.warning = true;
            box.buttons = c.buttons;
            box.unseenAnswer = c.answer;
            EXPECT_EQ(platform::ShowMessageBox(box), c.answer);
        }
    }
    if (display) setenv("DISPLAY", display->c_str(), 1);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
