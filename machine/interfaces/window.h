#pragma once

// CPU::IWindow: the window the machine draws into. The machine hands it the video chip
// once, presents every finished frame, maps mouse positions with the picture rectangle and
// subscribes one handler to each of the ten input event lists.
//
// Event arguments: key down, key up: the Windows virtual-key code; character: the
// character code; mouse events: a const tMouseEvent*; command: the command id; size: a
// const tSizeEvent*; dropped files: a const tFileList* (board.h).

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class CVic;

struct tMouseEvent {
    int32_t x = 0; // client pixels, signed (a captured mouse may leave the window)
    int32_t y = 0;
    uint32_t button = 0; // 0 left, 1 middle, 2 right; unused for moves
    uint32_t keys = 0;   // modifier and button flags
};

struct tSizeEvent {
    int32_t width = 0;
    int32_t height = 0;
};

class IWindow {
public:
    IWindow() = default;
    IWindow(const IWindow&) = delete;
    IWindow& operator=(const IWindow&) = delete;
    virtual ~IWindow() = default;

    // Creates the window; true when it exists (a window without output makes none and
    // still answers true).
    virtual bool Open(void* instance) {
        (void)instance;
        return false;
    }
    virtual void SetKeepAspect(bool keep) { (void)keep; }
    // The screen whose frames Present shows; set once.
    virtual void SetScreen(CVic* screen) { (void)screen; }
    virtual void SetVisibleAreaOnly(bool visibleOnly) { (void)visibleOnly; }
    // Copies the finished frame for the next paint; toolbarImage 0 = none, 1-8.
    virtual void Present(uint32_t toolbarImage) { (void)toolbarImage; }
    // Whether the machine runs its end-of-frame work.
    virtual bool WantsFrames() { return false; }
    // The picture rectangle inside the client area, in client pixels.
    virtual int32_t PictureWidth() { return 0; }
    virtual int32_t PictureHeight() { return 0; }
    virtual int32_t ClientWidth() { return 0; }
    virtual int32_t ClientHeight() { return 0; }
    virtual int32_t PictureLeft() { return 0; }
    virtual int32_t PictureTop() { return 0; }
    // The command comes back through CommandEvents at the next message pump.
    virtual void PostCommand(uint32_t id) { (void)id; }
    // A system cursor by name; null hides the pointer.
    virtual void SetCursor(const char* name) { (void)name; }
    virtual bool IsCursorVisible() { return true; }
    virtual bool IsMaximised() { return false; }
    virtual bool IsMinimised() { return false; }
    virtual void Show(int32_t showCommand) { (void)showCommand; }
    virtual void Invalidate() {}
    // The native window (an SDL_Window* as an opaque pointer), or null.
    virtual void* Handle() { return nullptr; }

    TCallbackList KeyDownEvents;
    TCallbackList KeyUpEvents;
    TCallbackList CharEvents;
    TCallbackList MouseMoveEvents;
    TCallbackList MouseDownEvents;
    TCallbackList MouseUpEvents;
    TCallbackList DoubleClickEvents;
    TCallbackList CommandEvents;
    TCallbackList SizeEvents;
    TCallbackList DropFilesEvents;
};

} // namespace CPU
