#pragma once

// The thread mouse hook of the message-loop thread: procedures that see every mouse
// message of the program's windows before the window does (the message pump runs them),
// and the few window services a hook needs: the window's client size, whether it is
// maximised, showing the pointer and putting it somewhere in the window.
//
// Positions are client pixels of the window (SDL's window coordinates). A hook never
// takes a message away from its window.

#include <cstdint>

#include "platform/sdl/window.h"

namespace platform {

// One hook call: the message as the pump is about to dispatch it.
using TMouseHookProc = void (*)(void* context, const tMessage& message);

// Installs a hook behind those installed before; the handle removes it (never 0).
uintptr_t InstallMouseHook(TMouseHookProc procedure, void* context);
// False when no hook has that handle.
bool RemoveMouseHook(uintptr_t handle);
// Calls every hook for a mouse message (move, button down or up); other messages are
// passed by. The message pump calls it before it dispatches the message.
void RunMouseHooks(const tMessage& message);
// Whether the message is one the hooks see.
bool IsMouseMessage(const tMessage& message);

// What a hook asks of the window a message belongs to.
class IPointerHost {
public:
    virtual ~IPointerHost() = default;
    // The client size; false (0 x 0) when the window is gone.
    virtual bool ClientSize(uint32_t windowId, int32_t* width, int32_t* height) = 0;
    virtual bool IsMaximised(uint32_t windowId) = 0;
    // Moves the pointer to a client position of the window. On Wayland the system keeps
    // the pointer where the user put it (SDL cannot move it there); nothing happens.
    virtual void MovePointer(uint32_t windowId, int32_t x, int32_t y) = 0;
    virtual void ShowPointer(bool show) = 0;
};

// The windows of SDL.
IPointerHost& SdlPointerHost();

} // namespace platform
