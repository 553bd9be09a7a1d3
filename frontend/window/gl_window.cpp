#include "frontend/window/gl_window.h"

#include <algorithm>
#include <cstdio>

#include "frontend/window/toolbar_pictures.h"
#include "platform/path.h"

namespace {

constexpr const char* kObjectKey = "TGlWindow";
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsThickFrame = 0x00040000;

// Mirrors the pointer's visibility as this class last set it, for every window.
bool gCursorVisible = true;

// The windows that exist, for painting the ones marked invalid.
std::vector<TGlWindow*>& LiveWindows() {
    static std::vector<TGlWindow*> windows;
    return windows;
}

} // namespace

TGlWindow::~TGlWindow() {
    Destroy();
}

TGlWindowParams TGlWindow::InitParams(int32_t mode) {
    TGlWindowParams p;
    p.mode = mode;
    switch (mode) {
    case 1:
        p.classStyle = 0x3;
        p.windowStyle = 0x00CF0000;
        break;
    case 2:
        p.classStyle = 0x23;
        p.windowStyle = 0x86000000;
        break;
    case 3:
        p.classStyle = 0x23;
        p.windowStyle = 0x06CF0000;
        break;
    case 4:
        p.classStyle = 0x23;
        p.windowStyle = 0x86000000;
        break;
    default: break;
    }
    return p;
}

bool TGlWindow::CreateNative(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style,
                             bool maximised) {
    platform::tNativeWindowRequest request;
    request.title = platform::ToUtf8(title_.c_str());
    request.x = x == kUseDefault ? platform::tNativeWindowRequest::kDefaultPosition : x;
    request.y = y == kUseDefault ? platform::tNativeWindowRequest::kDefaultPosition : y;
    request.width = width == kUseDefault ? platform::tNativeWindowRequest::kDefaultPosition : width;
    request.height =
        height == kUseDefault ? platform::tNativeWindowRequest::kDefaultPosition : height;
    request.style = style;
    request.maximised = maximised;
    request.openGl = params_.openGl;
    // Shown by Tail, after OnCreate.
    request.hidden = true;
    lastError_.clear();
    window_ = platform::CreateNativeWindow(request, &lastError_);
    if (window_ == nullptr) return false;
    SDL_SetWindowData(window_, kObjectKey, this);
    if (params_.iconId > 0) {
        if (SDL_Surface* icon = MakeIconSurface(params_.iconId)) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
    }
    if (style & kWsPopup) {
        hitTest_.function = &TGlWindow::HitTestThunk;
        hitTest_.context = this;
        platform::SetHitTest(window_, &hitTest_);
    }
    LiveWindows().push_back(this);
    return true;
}

void TGlWindow::Tail(int32_t showCommand) {
    OnCreate();
    showState_ = showCommand;
    ApplyShow(showCommand);
    int32_t w = 0, h = 0;
    platform::ClientSize(window_, &w, &h);
    OnSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // UpdateWindow: the new window paints at once.
    invalid_ = false;
    OnPaint();
}

bool TGlWindow::Create(const std::u16string& title, const TGlWindowParams& params,
                       TGlWindow* parent) {
    (void)parent; // top-level windows only: SDL has no child windows
    Destroy();
    params_ = params;
    title_ = title.substr(0, kMaxTitle);
    char name[32];
    std::snprintf(name, sizeof(name), "TGlWindow%d", static_cast<int32_t>(params.windowStyle));
    className_.assign(name, name + std::char_traits<char>::length(name));
    if (!CreateNative(params.x, params.y, params.width, params.height, params.windowStyle,
                      params.mode == 4)) {
        className_.clear();
        return false;
    }
    Tail(params.mode == 4 ? kShowMaximised : kShowNormal);
    return window_ != nullptr;
}

void TGlWindow::Destroy() {
    if (window_) {
        auto& live = LiveWindows();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        SDL_SetWindowData(window_, kObjectKey, nullptr);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        className_.clear();
    }
    showState_ = kShowNone;
    invalid_ = false;
}

bool TGlWindow::Recreate(int64_t windowStyle, int32_t showCommand) {
    int32_t x = kUseDefault, y = kUseDefault, w = params_.width, h = params_.height;
    if (window_) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(window_, &wx, &wy);
        SDL_GetWindowSize(window_, &ww, &wh);
        x = wx, y = wy, w = ww, h = wh;
        auto& live = LiveWindows();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        SDL_SetWindowData(window_, kObjectKey, nullptr);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    const uint32_t style =
        windowStyle == -1 ? params_.windowStyle : static_cast<uint32_t>(windowStyle);
    const int32_t show = showCommand == -1 ? showState_ : showCommand;
    if (!CreateNative(x, y, w, h, style, show == kShowMaximised)) {
        showState_ = kShowNone;
        return false;
    }
    Tail(show == kShowNone ? kShowNormal : show);
    return window_ != nullptr;
}

void TGlWindow::SetCursor(const char* name) {
    if (name) {
        platform::SetSystemCursor(name);
        if (!gCursorVisible) {
            platform::ShowSystemCursor(true);
            gCursorVisible = true;
        }
    } else {
        if (gCursorVisible) platform::ShowSystemCursor(false);
        gCursorVisible = false;
    }
}

bool TGlWindow::IsCursorVisible() {
    return gCursorVisible;
}

void TGlWindow::ApplyShow(int32_t showCommand) {
    if (window_ == nullptr) return;
    switch (showCommand) {
    case kShowNone: SDL_HideWindow(window_); break;
    case kShowMinimised:
        SDL_ShowWindow(window_);
        SDL_MinimizeWindow(window_);
        break;
    case kShowMaximised:
        SDL_ShowWindow(window_);
        SDL_MaximizeWindow(window_);
        break;
    default:
        SDL_ShowWindow(window_);
        SDL_RestoreWindow(window_);
        break;
    }
}

void TGlWindow::Show(int32_t showCommand) {
    if (window_ == nullptr) return;
    // Minimising changes the state only when the window reports it (its size message).
    if (showCommand != kShowMinimised) showState_ = showCommand;
    ApplyShow(showCommand);
}

void TGlWindow::AcceptFiles() {
    platform::AcceptDroppedFiles(true);
}

void TGlWindow::Invalidate() {
    if (window_) invalid_ = true;
}

void TGlWindow::SetStyle(uint32_t style) {
    if (window_ == nullptr) return;
    const bool popup = (style & kWsPopup) != 0;
    SDL_SetWindowBordered(window_, popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window_, (popup || (style & kWsThickFrame)) ? SDL_TRUE : SDL_FALSE);
}

TGlWindow* TGlWindow::FromWindowId(uint32_t id) {
    if (id == 0) return nullptr;
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) return nullptr;
    return static_cast<TGlWindow*>(SDL_GetWindowData(window, kObjectKey));
}

intptr_t TGlWindow::Dispatch(const platform::tMessage& message) {
    TGlWindow* target = FromWindowId(message.windowId);
    if (target == nullptr) return 0;
    return target->WindowProc(message);
}

int32_t TGlWindow::PaintInvalid() {
    int32_t painted = 0;
    // A copy: painting may create or destroy windows.
    const std::vector<TGlWindow*> windows = LiveWindows();
    for (TGlWindow* w : windows) {
        auto& live = LiveWindows();
        if (std::find(live.begin(), live.end(), w) == live.end() || !w->invalid_) continue;
        platform::tMessage paint;
        paint.kind = platform::MessageKind::Paint;
        paint.windowId = w->WindowId();
        w->WindowProc(paint);
        ++painted;
    }
    return painted;
}

platform::HitRegion TGlWindow::HitTestThunk(void* context, int32_t x, int32_t y) {
    return static_cast<TGlWindow*>(context)->OnHitTest(x, y);
}

intptr_t TGlWindow::WindowProc(const platform::tMessage& m) {
    using platform::MessageKind;
    switch (m.kind) {
    case MessageKind::Size:
        if (m.code == platform::kSizeRestored) showState_ = kShowNormal;
        if (m.code == platform::kSizeMinimised) showState_ = kShowMinimised;
        if (m.code == platform::kSizeMaximised) showState_ = kShowMaximised;
        OnSize(static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height));
        break;
    case MessageKind::Paint:
        invalid_ = false;
        OnPaint();
        break;
    // The window stays until its owner destroys it.
    case MessageKind::Close: platform::PostQuitEvent(0); break;
    case MessageKind::KeyDown: OnKeyDown(m.code); break;
    case MessageKind::KeyUp: OnKeyUp(m.code); break;
    case MessageKind::Char: OnChar(m.code); break;
    case MessageKind::Command: OnCommand(m.code & 0xFFFF); break;
    case MessageKind::MouseMove: OnMouseMove(m.x, m.y, m.keys); break;
    case MessageKind::MouseDown: OnMouseDown(m.x, m.y, m.code, m.keys); break;
    case MessageKind::MouseUp: OnMouseUp(m.x, m.y, m.code, m.keys); break;
    case MessageKind::DoubleClick: OnDoubleClick(m.x, m.y, m.code, m.keys); break;
    case MessageKind::DropFiles: OnDropFiles(m.files); break;
    // While focused the window takes the keyboard, so desktop shortcuts reach it.
    case MessageKind::FocusGained: platform::SetKeyboardGrab(window_, true); break;
    case MessageKind::FocusLost: platform::SetKeyboardGrab(window_, false); break;
    case MessageKind::Quit: break;
    }
    return 0;
}
