#pragma once

// Message boxes over SDL's own (drawn with the window system, no toolkit needed). A box
// needs a window to belong to: without one, or without a display, it answers its
// default at once, so that a run without video never waits for an answer nobody sees.

#include <SDL2/SDL.h>

#include <string>

namespace platform {

enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct tMessageBox {
    SDL_Window* parent = nullptr;
    std::string caption; // UTF-8
    std::string text;
    bool warning = false;
    MessageButtons buttons = MessageButtons::Ok;
    // What Return picks, and the answer without a display.
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
};

MessageAnswer ShowMessageBox(const tMessageBox& box);

} // namespace platform
