#pragma once

// Message boxes over SDL's own (drawn with the window system, no toolkit needed), else
// asked by zenity or kdialog. Return picks the first button and Escape the last, as on a
// system box. A box needs a window to belong to: without one, without a display or when
// nothing can show it, it gives its unseen answer at once, so that a run without video
// never waits for an answer nobody sees.

#include <SDL2/SDL.h>

#include <string>

#include "platform/dialogs.h"

namespace platform {

struct tMessageBox {
    SDL_Window* parent = nullptr;
    std::string caption; // UTF-8
    std::string text;
    bool warning = false;
    MessageButtons buttons = MessageButtons::Ok;
    // The answer when nobody can see the box.
    MessageAnswer unseenAnswer = MessageAnswer::Ok;
};

MessageAnswer ShowMessageBox(const tMessageBox& box);

} // namespace platform
