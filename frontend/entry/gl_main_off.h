#pragma once

// TGlMainOff: the main window when video is off ("-nv", "--no-output"). It opens
// nothing and presents nothing, so the machine runs exactly as with a window but never
// needs a display: frames are still finished (WantsFrames), sizes stay 0 and there is
// no native handle.

#include "machine/interfaces/window.h"

namespace Ombrel {

class TGlMainOff : public CPU::IWindow {
public:
    TGlMainOff() = default;

    bool Open(void* instance) override {
        (void)instance;
        return true;
    }
    void SetScreen(CPU::CVic* screen) override { screen_ = screen; }
    void Present(uint32_t toolbarImage) override { (void)toolbarImage; }
    bool WantsFrames() override { return true; }
    void* Handle() override { return nullptr; }

    CPU::CVic* Screen() const { return screen_; }

private:
    CPU::CVic* screen_ = nullptr;
};

} // namespace Ombrel
