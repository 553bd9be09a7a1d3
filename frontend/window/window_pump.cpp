#include "frontend/window/window_pump.h"

#include "frontend/window/gl_window.h"
#include "platform/sdl/mouse_hook.h"

bool TWindowPump::PumpAll(CPU::IWindow* window, bool accelerators, int32_t* exitCode) {
    (void)window; // every message names its own window
    if (platform::IsVideoStarted()) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            messages_.clear();
            translator_.Translate(event, accelerators, messages_);
            for (const platform::tMessage& m : messages_) {
                if (m.kind == platform::MessageKind::Quit) {
                    if (exitCode) *exitCode = m.exitCode;
                    return true;
                }
                // The thread's mouse hooks see a mouse message before its window does.
                platform::RunMouseHooks(m);
                TGlWindow::Dispatch(m);
            }
        }
        TGlWindow::PaintInvalid();
    }
    return queue_ != nullptr && queue_->Take(exitCode);
}

bool TWindowPump::PumpPaint(CPU::IWindow* window) {
    (void)window;
    if (platform::IsVideoStarted()) {
        SDL_PumpEvents();
        TGlWindow::PaintInvalid();
        if (platform::IsQuitEventPending()) return true;
    }
    return queue_ != nullptr && queue_->Pending();
}
