#include "platform/sdl/mouse_hook.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct tHook {
    uintptr_t handle;
    TMouseHookProc procedure;
    void* context;
};

// The hooks of the message-loop thread, the only thread that pumps messages.
std::vector<tHook>& Hooks() {
    static std::vector<tHook> hooks;
    return hooks;
}

uintptr_t gNextHandle = 1;

SDL_Window* WindowOf(uint32_t windowId) {
    return IsVideoStarted() ? SDL_GetWindowFromID(windowId) : nullptr;
}

class TSdlPointerHost : public IPointerHost {
public:
    bool ClientSize(uint32_t windowId, int32_t* width, int32_t* height) override {
        int w = 0, h = 0;
        SDL_Window* window = WindowOf(windowId);
        // Window coordinates, the space mouse positions come in (not the drawable's).
        if (window) SDL_GetWindowSize(window, &w, &h);
        *width = w;
        *height = h;
        return window != nullptr;
    }
    bool IsMaximised(uint32_t windowId) override {
        SDL_Window* window = WindowOf(windowId);
        return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    }
    void MovePointer(uint32_t windowId, int32_t x, int32_t y) override {
        if (SDL_Window* window = WindowOf(windowId)) SDL_WarpMouseInWindow(window, x, y);
    }
    void ShowPointer(bool show) override { ShowSystemCursor(show); }
};

} // namespace

uintptr_t InstallMouseHook(TMouseHookProc procedure, void* context) {
    const uintptr_t handle = gNextHandle++;
    Hooks().push_back({handle, procedure, context});
    return handle;
}

bool RemoveMouseHook(uintptr_t handle) {
    std::vector<tHook>& hooks = Hooks();
    const auto it = std::find_if(hooks.begin(), hooks.end(),
                                 [handle](const tHook& h) { return h.handle == handle; });
    if (it == hooks.end()) return false;
    hooks.erase(it);
    return true;
}

bool IsMouseMessage(const tMessage& message) {
    return message.kind == MessageKind::MouseMove || message.kind == MessageKind::MouseDown ||
           message.kind == MessageKind::MouseUp;
}

void RunMouseHooks(const tMessage& message) {
    if (!IsMouseMessage(message)) return;
    // A hook may install or remove hooks while it runs: the calls go to the list as it
    // was, less the hooks removed meanwhile (their context may be gone).
    const std::vector<tHook> hooks = Hooks();
    for (const tHook& h : hooks) {
        const std::vector<tHook>& now = Hooks();
        const bool installed = std::any_of(now.begin(), now.end(),
                                           [&h](const tHook& n) { return n.handle == h.handle; });
        if (installed && h.procedure) h.procedure(h.context, message);
    }
}

IPointerHost& SdlPointerHost() {
    static TSdlPointerHost host;
    return host;
}

} // namespace platform
