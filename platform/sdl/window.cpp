#include "platform/sdl/window.h"

#include <array>

#include "platform/sdl/keys.h"
#include "platform/path.h"

namespace platform {
namespace {

// Our two user events, registered with SDL once: a posted command and the quit message.
struct tUserEvents {
    uint32_t command;
    uint32_t quit;
};

const tUserEvents& UserEvents() {
    static const tUserEvents events = [] {
        const uint32_t base = SDL_RegisterEvents(2);
        if (base == static_cast<uint32_t>(-1)) return tUserEvents{0, 0};
        return tUserEvents{base, base + 1};
    }();
    return events;
}

constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsThickFrame = 0x00040000;

// A window gets a usable size when its creator leaves it to the system.
constexpr int32_t kFallbackWidth = 640;
constexpr int32_t kFallbackHeight = 480;

uint32_t ButtonIndex(uint8_t button, bool* known) {
    *known = true;
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_MIDDLE: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    default: *known = false; return 0;
    }
}

SDL_HitTestResult ToSdl(HitRegion region) {
    switch (region) {
    case HitRegion::Draggable: return SDL_HITTEST_DRAGGABLE;
    case HitRegion::ResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitRegion::ResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case HitRegion::ResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitRegion::ResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case HitRegion::ResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitRegion::ResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitRegion::ResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitRegion::ResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
    case HitRegion::Normal: break;
    }
    return SDL_HITTEST_NORMAL;
}

SDL_HitTestResult SDLCALL HitTestTrampoline(SDL_Window*, const SDL_Point* point, void* data) {
    const auto* test = static_cast<const tHitTest*>(data);
    if (test == nullptr || test->function == nullptr || point == nullptr) return SDL_HITTEST_NORMAL;
    return ToSdl(test->function(test->context, point->x, point->y));
}

} // namespace

bool StartVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    // The first click on an unfocused window is a click, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The emulator's own key handling needs Alt+Tab and the like while it has focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The software output's surface goes straight to the display (on X11 through shared
    // memory). Left to itself SDL would draw it through an OpenGL texture, and on a
    // software renderer that costs many times the drawing itself: at 1920 x 1080 on
    // Mesa's llvmpipe about 15 ms a frame against 2.5 ms.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; those count as no
    // display unless asked for by name (tests use the dummy driver).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool invisible =
        driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && (asked == nullptr || SDL_strcasecmp(asked, driver) != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (error) *error = "neither DISPLAY nor WAYLAND_DISPLAY names a display";
        return false;
    }
    UserEvents();
    return true;
}

bool IsVideoStarted() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool PostCommandEvent(uint32_t windowId, uint32_t command) {
    if (UserEvents().command == 0) return false;
    SDL_Event event{};
    event.type = UserEvents().command;
    event.user.windowID = windowId;
    event.user.code = static_cast<int32_t>(command);
    return SDL_PushEvent(&event) == 1;
}

bool PostQuitEvent(int32_t exitCode) {
    if (UserEvents().quit == 0) return false;
    SDL_Event event{};
    event.type = UserEvents().quit;
    event.user.code = exitCode;
    return SDL_PushEvent(&event) == 1;
}

bool IsQuitEventPending() {
    if (SDL_HasEvent(SDL_QUIT)) return true;
    return UserEvents().quit != 0 && SDL_HasEvent(UserEvents().quit);
}

uint32_t TEventTranslator::MouseKeys(uint32_t buttons) const {
    uint32_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
    if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
    if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
    if (shift_) keys |= kMkShift;
    if (ctrl_) keys |= kMkControl;
    return keys;
}

void TEventTranslator::Key(const SDL_KeyboardEvent& key, bool accelerators,
                           std::vector<tMessage>& out) {
    const SDL_Scancode scancode = key.keysym.scancode;
    const bool pressed = key.state == SDL_PRESSED;
    const uint16_t mod = key.keysym.mod;
    // The modifiers as this event reports them; a modifier's own press counts at once.
    alt_ = (mod & KMOD_ALT) != 0 ||
           (pressed && (scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT));
    shift_ = (mod & KMOD_SHIFT) != 0 ||
             (pressed && (scancode == SDL_SCANCODE_LSHIFT || scancode == SDL_SCANCODE_RSHIFT));
    ctrl_ = (mod & KMOD_CTRL) != 0 ||
            (pressed && (scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL));
    const uint32_t vk = ScancodeToVk(scancode, (mod & KMOD_NUM) != 0);
    if (vk == 0) return;

    tMessage m;
    m.windowId = key.windowID;
    // Windows makes these system keys: the accelerator table sees them, no handler does.
    if (vk == kVkMenu) return;
    if (alt_ || vk == kVkF10) {
        if (!accelerators || !pressed) return;
        const uint16_t command = FindAccelerator(vk, alt_, shift_, ctrl_);
        if (command == 0) return;
        m.kind = MessageKind::Command;
        m.code = command;
        out.push_back(m);
        return;
    }
    if (pressed && accelerators) {
        if (const uint16_t command = FindAccelerator(vk, false, shift_, ctrl_)) {
            m.kind = MessageKind::Command;
            m.code = command;
            out.push_back(m);
            return;
        }
    }
    m.kind = pressed ? MessageKind::KeyDown : MessageKind::KeyUp;
    m.code = vk;
    out.push_back(m);
    if (!pressed) return;
    if (const uint32_t ch = ControlCharacter(scancode)) {
        m.kind = MessageKind::Char;
        m.code = ch;
        out.push_back(m);
    }
}

void TEventTranslator::WindowEvent(const SDL_WindowEvent& event, std::vector<tMessage>& out) {
    tMessage m;
    m.windowId = event.windowID;
    SDL_Window* window = SDL_GetWindowFromID(event.windowID);
    const uint32_t flags = window ? SDL_GetWindowFlags(window) : 0;
    auto sizeNow = [&](uint32_t kind) {
        m.kind = MessageKind::Size;
        m.code = kind;
        if (kind == kSizeMinimised) {
            m.width = m.height = 0;
        } else if (window) {
            ClientSize(window, &m.width, &m.height);
        }
        out.push_back(m);
    };
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (flags & SDL_WINDOW_MINIMIZED) return; // the minimise event reports it
        m.kind = MessageKind::Size;
        m.code = (flags & SDL_WINDOW_MAXIMIZED) ? kSizeMaximised : kSizeRestored;
        if (window) {
            ClientSize(window, &m.width, &m.height);
        } else {
            m.width = event.data1, m.height = event.data2;
        }
        out.push_back(m);
        return;
    case SDL_WINDOWEVENT_MINIMIZED: sizeNow(kSizeMinimised); return;
    case SDL_WINDOWEVENT_MAXIMIZED: sizeNow(kSizeMaximised); return;
    case SDL_WINDOWEVENT_RESTORED:
        sizeNow((flags & SDL_WINDOW_MAXIMIZED) ? kSizeMaximised : kSizeRestored);
        return;
    case SDL_WINDOWEVENT_EXPOSED: m.kind = MessageKind::Paint; break;
    case SDL_WINDOWEVENT_CLOSE: m.kind = MessageKind::Close; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: m.kind = MessageKind::FocusGained; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: m.kind = MessageKind::FocusLost; break;
    default: return;
    }
    out.push_back(m);
}

void TEventTranslator::Translate(const SDL_Event& event, bool accelerators,
                                 std::vector<tMessage>& out) {
    tMessage m;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: Key(event.key, accelerators, out); return;
    case SDL_TEXTINPUT: {
        // Characters typed with Alt held are system characters on Windows.
        if (alt_) return;
        m.kind = MessageKind::Char;
        m.windowId = event.text.windowID;
        for (char16_t unit : FromUtf8(event.text.text)) {
            m.code = unit;
            out.push_back(m);
        }
        return;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID) return;
        buttons_ = event.motion.state;
        m.kind = MessageKind::MouseMove;
        m.windowId = event.motion.windowID;
        m.x = event.motion.x, m.y = event.motion.y;
        m.keys = MouseKeys(buttons_);
        out.push_back(m);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID) return;
        bool known = false;
        const uint32_t index = ButtonIndex(event.button.button, &known);
        if (!known) return;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        const uint32_t mask = SDL_BUTTON(event.button.button);
        buttons_ = down ? (buttons_ | mask) : (buttons_ & ~mask);
        m.kind = down ? MessageKind::MouseDown : MessageKind::MouseUp;
        m.windowId = event.button.windowID;
        m.x = event.button.x, m.y = event.button.y;
        m.code = index;
        m.keys = MouseKeys(buttons_);
        out.push_back(m);
        return;
    }
    case SDL_WINDOWEVENT: WindowEvent(event.window, out); return;
    case SDL_DROPBEGIN:
        dropping_ = true;
        dropWindow_ = event.drop.windowID;
        dropped_.clear();
        return;
    case SDL_DROPFILE: {
        std::u16string path = event.drop.file ? FromUtf8(event.drop.file) : std::u16string();
        SDL_free(event.drop.file);
        if (path.empty()) return;
        if (dropping_) {
            dropped_.push_back(std::move(path));
            return;
        }
        m.kind = MessageKind::DropFiles;
        m.windowId = event.drop.windowID;
        m.files.push_back(std::move(path));
        out.push_back(std::move(m));
        return;
    }
    case SDL_DROPTEXT: SDL_free(event.drop.file); return;
    case SDL_DROPCOMPLETE:
        if (dropping_ && !dropped_.empty()) {
            m.kind = MessageKind::DropFiles;
            m.windowId = dropWindow_ ? dropWindow_ : event.drop.windowID;
            m.files = std::move(dropped_);
            out.push_back(std::move(m));
        }
        dropping_ = false;
        dropped_.clear();
        return;
    case SDL_QUIT:
        m.kind = MessageKind::Quit;
        out.push_back(m);
        return;
    default: break;
    }
    if (event.type != 0 && event.type == UserEvents().command) {
        m.kind = MessageKind::Command;
        m.windowId = event.user.windowID;
        m.code = static_cast<uint32_t>(event.user.code) & 0xFFFF;
        out.push_back(m);
    } else if (event.type != 0 && event.type == UserEvents().quit) {
        m.kind = MessageKind::Quit;
        m.exitCode = event.user.code;
        out.push_back(m);
    }
}

bool SetHitTest(SDL_Window* window, const tHitTest* test) {
    if (window == nullptr) return false;
    const void* data = test;
    return SDL_SetWindowHitTest(window, test ? HitTestTrampoline : nullptr,
                                const_cast<void*>(data)) == 0;
}

void SetKeyboardGrab(SDL_Window* window, bool grab) {
    if (window) SDL_SetWindowKeyboardGrab(window, grab ? SDL_TRUE : SDL_FALSE);
}

bool SetSystemCursor(const char* name) {
    struct tCursorName {
        const char* name;
        SDL_SystemCursor id;
    };
    static constexpr tCursorName kNames[] = {
        {"arrow", SDL_SYSTEM_CURSOR_ARROW},       {"ibeam", SDL_SYSTEM_CURSOR_IBEAM},
        {"wait", SDL_SYSTEM_CURSOR_WAIT},         {"cross", SDL_SYSTEM_CURSOR_CROSSHAIR},
        {"sizeall", SDL_SYSTEM_CURSOR_SIZEALL},   {"sizenwse", SDL_SYSTEM_CURSOR_SIZENWSE},
        {"sizenesw", SDL_SYSTEM_CURSOR_SIZENESW}, {"sizewe", SDL_SYSTEM_CURSOR_SIZEWE},
        {"sizens", SDL_SYSTEM_CURSOR_SIZENS},     {"no", SDL_SYSTEM_CURSOR_NO},
        {"hand", SDL_SYSTEM_CURSOR_HAND},
    };
    // Made once each and kept: SDL_SetCursor keeps using the one it was given.
    static std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors{};
    if (name == nullptr) return false;
    for (const tCursorName& n : kNames) {
        if (SDL_strcasecmp(n.name, name) != 0) continue;
        if (!IsVideoStarted()) return true;
        SDL_Cursor*& cursor = cursors[n.id];
        if (cursor == nullptr) cursor = SDL_CreateSystemCursor(n.id);
        if (cursor) SDL_SetCursor(cursor);
        return true;
    }
    return false;
}

void ShowSystemCursor(bool show) {
    if (IsVideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void CaptureMouse(bool capture) {
    if (IsVideoStarted()) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void AcceptDroppedFiles(bool accept) {
    const int state = accept ? SDL_ENABLE : SDL_DISABLE;
    SDL_EventState(SDL_DROPBEGIN, state);
    SDL_EventState(SDL_DROPFILE, state);
    SDL_EventState(SDL_DROPCOMPLETE, state);
}

SDL_Window* CreateNativeWindow(const tNativeWindowRequest& request, std::string* error) {
    if (!IsVideoStarted() && !StartVideo(error)) return nullptr;
    uint32_t flags = 0;
    if (request.style & kWsPopup) {
        // No system frame: the window's hit test moves and sizes it.
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;
    } else if ((request.style & kWsCaption) == 0) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (request.style & kWsThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    if (request.maximised) flags |= SDL_WINDOW_MAXIMIZED;
    if (request.openGl) flags |= SDL_WINDOW_OPENGL;
    if (request.hidden) flags |= SDL_WINDOW_HIDDEN;
    const bool defaultPos = request.x == tNativeWindowRequest::kDefaultPosition ||
                            request.y == tNativeWindowRequest::kDefaultPosition;
    const int x = defaultPos ? SDL_WINDOWPOS_UNDEFINED : request.x;
    const int y = defaultPos ? SDL_WINDOWPOS_UNDEFINED : request.y;
    const int w = request.width == tNativeWindowRequest::kDefaultPosition || request.width <= 0
                      ? kFallbackWidth
                      : request.width;
    const int h = request.height == tNativeWindowRequest::kDefaultPosition || request.height <= 0
                      ? kFallbackHeight
                      : request.height;
    SDL_Window* window = SDL_CreateWindow(request.title.c_str(), x, y, w, h, flags);
    if (window == nullptr && error) *error = SDL_GetError();
    return window;
}

int32_t WindowDisplay(SDL_Window* window) {
    if (window == nullptr) return 0;
    const int index = SDL_GetWindowDisplayIndex(window);
    return index < 0 ? 0 : index;
}

namespace {

// Windows counts the bits of the frame buffer's pixel: 8-bit RGB in 4 bytes is a 32-bit
// mode, 5-5-5 in 2 bytes a 16-bit one.
int32_t ModeBits(uint32_t format) {
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_FOURCC(format)) return 0;
    const int32_t bytes = SDL_BYTESPERPIXEL(format);
    return bytes > 0 ? bytes * 8 : SDL_BITSPERPIXEL(format);
}

tDisplayMode FromSdl(const SDL_DisplayMode& m, int32_t display) {
    tDisplayMode mode;
    mode.width = m.w;
    mode.height = m.h;
    mode.bits = ModeBits(m.format);
    mode.refreshRate = m.refresh_rate;
    mode.format = m.format;
    mode.display = display;
    return mode;
}

} // namespace

std::vector<tDisplayMode> DisplayModes(int32_t display) {
    std::vector<tDisplayMode> modes;
    if (!IsVideoStarted()) return modes;
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) modes.push_back(FromSdl(m, display));
    }
    return modes;
}

bool IsFullScreen(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool EnterFullScreen(SDL_Window* window, const tDisplayMode& mode, std::string* error) {
    auto fail = [&](const char* reason) {
        if (error) *error = reason;
        return false;
    };
    if (window == nullptr) return fail("no window");
    // SDL would take the nearest mode it has; a size the display does not offer is a
    // display that cannot change.
    SDL_DisplayMode wanted{};
    wanted.w = mode.width;
    wanted.h = mode.height;
    wanted.format = mode.format;
    wanted.refresh_rate = mode.refreshRate;
    SDL_DisplayMode closest{};
    if (SDL_GetClosestDisplayMode(mode.display, &wanted, &closest) == nullptr)
        return fail(SDL_GetError());
    if (closest.w != mode.width || closest.h != mode.height ||
        (mode.bits != 0 && ModeBits(closest.format) != mode.bits))
        return fail("the display has no such mode");
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(mode.display, &bounds) != 0) return fail(SDL_GetError());
    if (SDL_SetWindowDisplayMode(window, &closest) != 0) return fail(SDL_GetError());
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // The window covers the display itself: a window manager would put a full-screen
    // window there, but without one (a bare X server) nothing else moves it. This also
    // puts it on the display whose mode it takes.
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, mode.width, mode.height);
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        std::string reason = SDL_GetError();
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, w, h);
        SDL_SetWindowPosition(window, x, y);
        return fail(reason.c_str());
    }
    return true;
}

void LeaveFullScreen(SDL_Window* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (window == nullptr) return;
    if (IsFullScreen(window)) SDL_SetWindowFullscreen(window, 0);
    // SDL restores its own idea of the window's place; the caller's is the one it had.
    if (width > 0 && height > 0) SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, x, y);
}

bool WaitForEvent(uint32_t timeoutMs) {
    if (!IsVideoStarted()) {
        SDL_Delay(timeoutMs);
        return false;
    }
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(timeoutMs)) == 1;
}

void ClientSize(SDL_Window* window, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (window) {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) {
            SDL_GL_GetDrawableSize(window, &w, &h);
        } else {
            SDL_GetWindowSize(window, &w, &h);
        }
    }
    *width = w;
    *height = h;
}

} // namespace platform
