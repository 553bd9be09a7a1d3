/*
 * Puts a window object on top of an SDL window: making and remaking it, showing it, switching to
 * full screen and running the event loop. Create and Recreate both go through CreateNative, which
 * makes the window hidden and registers it, and then Tail, which runs the creation hook, shows it,
 * reports its size and paints. RunMessageLoop turns SDL events into messages, Dispatch finds the
 * object that owns the window, and WindowProc calls the matching virtual handler. Invalidate only
 * sets a flag, which PaintInvalid turns into a paint once the waiting events are handled. The list
 * of live windows and the cursor flag are shared by all window objects.
 */
#include "frontend/window/gl_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frontend/window/toolbar_pictures.h"
#include "platform/path.h"

namespace {

// The name under which a window carries its object; setting, clearing and looking up must use the
// same key.
constexpr const char* kObjectKey = "TGlWindow";
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsThickFrame = 0x00040000;

// Mirrors the pointer's visibility as this class last set it, for every window.
bool gCursorVisible = true;

// The windows that exist, for painting the ones marked invalid.
std::vector<TGlWindow*>& LiveWindows() {
    // Built on first use, so the list exists however early the first window registers itself.
    static std::vector<TGlWindow*> windows;
    return windows;
}

} // namespace

TGlWindow::~TGlWindow() {
    Destroy();
}

// Modes 1 to 4 choose styles; other modes keep the defaults. Modes 2 and 4 get the same values
// here and differ only in Create, which opens mode 4 maximised. 0x86000000 contains the popup bit,
// so those two modes also get the hit test.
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

// The window data, the hit test and the live list all hold this object's address, so the object
// must not move in memory while its window exists.
bool TGlWindow::CreateNative(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style,
                             bool maximised) {
    platform::tNativeWindowRequest request;
    request.title = platform::ToUtf8(title_.c_str());
    // The class's own default marker is translated field by field, so a caller may fix the size
    // and leave the position open.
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
    // Messages carry only a window id; without this back pointer Dispatch would find no object and
    // drop them.
    SDL_SetWindowData(window_, kObjectKey, this);
    if (params_.iconId > 0) {
        if (SDL_Surface* icon = MakeIconSurface(params_.iconId)) {
            SDL_SetWindowIcon(window_, icon);
            // SDL keeps its own copy of the icon, so the surface can go at once.
            SDL_FreeSurface(icon);
        }
    }
    // A popup has no system frame to grab, so OnHitTest decides which points move or size it.
    if (style & kWsPopup) {
        hitTest_.function = &TGlWindow::HitTestThunk;
        hitTest_.context = this;
        platform::SetHitTest(window_, &hitTest_);
    }
    LiveWindows().push_back(this);
    return true;
}

// The order matters: OnCreate can prepare drawing before the window becomes visible, and OnSize
// delivers the real client size, which may differ from the requested one, before the first paint
// needs it.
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
    // An object owns one native window at a time, so creating again replaces the old one.
    Destroy();
    params_ = params;
    title_ = title.substr(0, kMaxTitle);
    // The style is printed as a signed number: 0x86000000 gives "TGlWindow-2046820352", 20
    // characters, which fits the buffer.
    char name[32];
    std::snprintf(name, sizeof(name), "TGlWindow%d", static_cast<int32_t>(params.windowStyle));
    className_.assign(name, name + std::char_traits<char>::length(name));
    if (!CreateNative(params.x, params.y, params.width, params.height, params.windowStyle,
                      params.mode == 4)) {
        className_.clear();
        return false;
    }
    Tail(params.mode == 4 ? kShowMaximised : kShowNormal);
    // The handlers run by Tail may have destroyed the window again, so success is judged by what
    // is left.
    return window_ != nullptr;
}

// May be called repeatedly or without a window. The parameters and title stay, so Recreate can
// still make a window afterwards.
void TGlWindow::Destroy() {
    windowed_ = tWindowed();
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

// Makes a new native window for the same object, keeping its place and size. -1 keeps the style
// given to Create or the current show state. A different style is not stored in the parameters, so
// a later call with -1 returns to Create's style.
bool TGlWindow::Recreate(int64_t windowStyle, int32_t showCommand) {
    int32_t x = kUseDefault, y = kUseDefault, w = params_.width, h = params_.height;
    if (window_) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(window_, &wx, &wy);
        SDL_GetWindowSize(window_, &ww, &wh);
        x = wx, y = wy, w = ww, h = wh;
        // A full-screen window comes back as the window it was.
        if (windowed_.kept)
            x = windowed_.x, y = windowed_.y, w = windowed_.width, h = windowed_.height;
        windowed_ = tWindowed();
        auto& live = LiveWindows();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        SDL_SetWindowData(window_, kObjectKey, nullptr);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    // The 64-bit argument keeps -1 apart from every 32-bit style, 0xFFFFFFFF included.
    const uint32_t style =
        windowStyle == -1 ? params_.windowStyle : static_cast<uint32_t>(windowStyle);
    const int32_t show = showCommand == -1 ? showState_ : showCommand;
    if (!CreateNative(x, y, w, h, style, show == kShowMaximised)) {
        // The old window is already gone here, so a failure leaves the object without one.
        showState_ = kShowNone;
        return false;
    }
    // A state of "none", as after Destroy, would leave the new window hidden, so it becomes
    // normal.
    Tail(show == kShowNone ? kShowNormal : show);
    return window_ != nullptr;
}

// A name sets the shape and makes the pointer visible; null hides it. The flag limits the show and
// hide calls to real changes.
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
    // Any other command, normal included, also undoes a minimised or maximised state.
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

// Several calls before the next PaintInvalid lead to a single paint.
void TGlWindow::Invalidate() {
    if (window_) invalid_ = true;
}

void TGlWindow::SetStyle(uint32_t style) {
    if (window_ == nullptr) return;
    const bool popup = (style & kWsPopup) != 0;
    SDL_SetWindowBordered(window_, popup ? SDL_FALSE : SDL_TRUE);
    // A popup counts as resizable even without the thick-frame bit: 0x86000000 gives no border but
    // a resizable window, 0x00CF0000 gives both.
    SDL_SetWindowResizable(window_, (popup || (style & kWsThickFrame)) ? SDL_TRUE : SDL_FALSE);
}

namespace {

// The order of the mode list: most bits first, then the widest, then the tallest.
// Negative when a comes before b, positive after, 0 for the same mode. Field by field:
// one weighted sum of the differences would take 801 x 599 and 800 x 600 for one mode.
int32_t CompareModes(const TGlDisplayMode& a, const TGlDisplayMode& b) {
    // The first differing field decides: at equal depth 801 x 599 comes before 800 x 600 by width,
    // and the heights are not looked at.
    if (a.bits != b.bits) return a.bits > b.bits ? -1 : 1;
    if (a.width != b.width) return a.width > b.width ? -1 : 1;
    if (a.height != b.height) return a.height > b.height ? -1 : 1;
    return 0;
}

// Binary search: the index of the mode when found, else its insertion place.
size_t SearchMode(const std::vector<TGlDisplayMode>& list, const TGlDisplayMode& wanted,
                  bool* found) {
    *found = false;
    // Signed bounds, because hi reaches -1 when the list is empty or the wanted mode sorts before
    // the first entry.
    int64_t lo = 0, hi = static_cast<int64_t>(list.size()) - 1;
    size_t place = list.size();
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        const int32_t k = CompareModes(wanted, list[static_cast<size_t>(mid)]);
        if (k == 0) {
            *found = true;
            return static_cast<size_t>(mid);
        }
        if (k < 0) {
            hi = mid - 1;
            // The wanted mode belongs before this entry, so this is the best insertion place so
            // far. With widths 1920, 1280, 640 at one depth and 800 wanted, mid is 1 (go right),
            // then 2 (go left), and the place is 2.
            place = static_cast<size_t>(mid);
        } else {
            lo = mid + 1;
        }
    }
    return place;
}

} // namespace

// The list must already be in CompareModes order, and stays so. An equal mode is refused and the
// earlier entry kept; the refresh rate is not compared.
bool TGlWindow::AddMode(std::vector<TGlDisplayMode>& list, const TGlDisplayMode& mode) {
    bool found = false;
    const size_t place = SearchMode(list, mode, &found);
    if (found) return false;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), mode);
    return true;
}

std::vector<TGlDisplayMode> TGlWindow::EnumModes() const {
    std::vector<TGlDisplayMode> list;
    for (const platform::tDisplayMode& m :
         platform::DisplayModes(platform::WindowDisplay(window_))) {
        if (m.width <= 0 || m.height <= 0) continue; // a mode that states no size
        TGlDisplayMode mode;
        mode.width = m.width;
        mode.height = m.height;
        mode.bits = m.bits;
        // The platform's own entry travels along because SetDisplayMode needs it to enter full
        // screen.
        mode.mode = m;
        // SDL lists the fastest refresh rate of a size first; that one is kept.
        AddMode(list, mode);
    }
    return list;
}

// Without an exact match: the nearest mode of the same depth (the smallest sum of the
// width and height differences; on a tie the larger mode), and when no mode has that
// depth, the nearest mode of the nearest depth.
int32_t TGlWindow::FindMode(const std::vector<TGlDisplayMode>& list, int32_t width, int32_t height,
                            int32_t bits) {
    // An empty list is the one case that yields -1; otherwise some index comes back, so callers
    // needing an exact mode must compare the result.
    if (list.empty()) return -1;
    TGlDisplayMode wanted;
    wanted.width = width, wanted.height = height, wanted.bits = bits;
    bool found = false;
    const size_t place = SearchMode(list, wanted, &found);
    if (found) return static_cast<int32_t>(place);
    int64_t bestBits = INT64_MAX, bestSize = INT64_MAX;
    int32_t best = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int64_t dBits = std::abs(int64_t{list[i].bits} - bits);
        const int64_t dSize =
            std::abs(int64_t{list[i].width} - width) + std::abs(int64_t{list[i].height} - height);
        // Depth outranks size. The strict comparison keeps the earlier entry on a tie: for 900 x
        // 600, both 1000 x 600 and 800 x 600 are 100 away, and the wider one comes first in the
        // list.
        if (dBits < bestBits || (dBits == bestBits && dSize < bestSize)) {
            bestBits = dBits, bestSize = dSize;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

bool TGlWindow::SetDisplayMode(const TGlDisplayMode& mode) {
    if (window_ == nullptr) return false;
    tWindowed before;
    // When already full screen, the position and size read from SDL would be the full-screen ones,
    // so the placement kept from the first switch is carried on.
    if (windowed_.kept) {
        before = windowed_;
    } else {
        before.kept = true;
        SDL_GetWindowPosition(window_, &before.x, &before.y);
        SDL_GetWindowSize(window_, &before.width, &before.height);
    }
    lastError_.clear();
    if (!platform::EnterFullScreen(window_, mode.mode, &lastError_)) return false;
    // Stored only after success, so a failed switch leaves the earlier placement untouched.
    windowed_ = before;
    return true;
}

bool TGlWindow::SetFullScreen(int32_t width, int32_t height, int32_t bits) {
    const std::vector<TGlDisplayMode> modes = EnumModes();
    const int32_t index = FindMode(modes, width, height, bits);
    if (index < 0) return false;
    const TGlDisplayMode& m = modes[static_cast<size_t>(index)];
    // FindMode may return a mere neighbour; asking for 800 x 600 and getting 1024 x 768 is refused
    // here instead of switching the display.
    if (m.width != width || m.height != height || m.bits != bits) {
        lastError_ = "the display has no such mode";
        return false;
    }
    return SetDisplayMode(m);
}

void TGlWindow::RestoreDisplay() {
    // Without a kept placement there is nothing to return to, so a second call does nothing.
    if (window_ == nullptr || !windowed_.kept) return;
    platform::LeaveFullScreen(window_, windowed_.x, windowed_.y, windowed_.width, windowed_.height);
    windowed_ = tWindowed();
}

// Returns the exit code of a quit message or of the queue, which may be null. The windows are not
// destroyed on return.
int32_t TGlWindow::RunMessageLoop(Ombrel::TQuitQueue* queue) {
    // Short waits: a quit request of the queue (a signal, the machine) does not wake SDL.
    constexpr uint32_t kWaitMs = 20;
    platform::TEventTranslator translator;
    std::vector<platform::tMessage> messages;
    for (;;) {
        SDL_Event event;
        // Checked before each poll, since a handler may have shut the video down.
        while (platform::IsVideoStarted() && SDL_PollEvent(&event)) {
            messages.clear();
            translator.Translate(event, false, messages);
            for (const platform::tMessage& m : messages) {
                if (m.kind == platform::MessageKind::Quit) return m.exitCode;
                Dispatch(m);
            }
        }
        // Painting after the events are drained lets a burst of invalidations end in one drawing.
        PaintInvalid();
        int32_t code = 0;
        if (queue != nullptr && queue->Take(&code)) return code;
        platform::WaitForEvent(kWaitMs);
    }
}

TGlWindow* TGlWindow::FromWindowId(uint32_t id) {
    if (id == 0) return nullptr;
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) return nullptr;
    // The cast is valid because CreateNative stored a TGlWindow pointer. Storing a pointer to
    // another base of a derived class, such as CPU::IWindow in TGlMain, would break it.
    return static_cast<TGlWindow*>(SDL_GetWindowData(window, kObjectKey));
}

intptr_t TGlWindow::Dispatch(const platform::tMessage& message) {
    TGlWindow* target = FromWindowId(message.windowId);
    // An event still waiting for a destroyed window ends here.
    if (target == nullptr) return 0;
    return target->WindowProc(message);
}

int32_t TGlWindow::PaintInvalid() {
    int32_t painted = 0;
    // A copy: painting may create or destroy windows.
    const std::vector<TGlWindow*> windows = LiveWindows();
    for (TGlWindow* w : windows) {
        auto& live = LiveWindows();
        // The list is searched before the flag is read, because an earlier paint in this loop may
        // have deleted the object behind w.
        if (std::find(live.begin(), live.end(), w) == live.end() || !w->invalid_) continue;
        platform::tMessage paint;
        paint.kind = platform::MessageKind::Paint;
        // The code lets a WindowProc override tell this paint from one the system asked for.
        paint.code = kPaintInvalidated;
        paint.windowId = w->WindowId();
        w->WindowProc(paint);
        ++painted;
    }
    return painted;
}

platform::HitRegion TGlWindow::HitTestThunk(void* context, int32_t x, int32_t y) {
    return static_cast<TGlWindow*>(context)->OnHitTest(x, y);
}

// Overrides should pass on what they do not handle: the show state and the paint flag are kept up
// to date here.
intptr_t TGlWindow::WindowProc(const platform::tMessage& m) {
    using platform::MessageKind;
    switch (m.kind) {
    case MessageKind::Size:
        // These codes record changes the user makes too, so Recreate brings the window back in its
        // present state.
        if (m.code == platform::kSizeRestored) showState_ = kShowNormal;
        if (m.code == platform::kSizeMinimised) showState_ = kShowMinimised;
        if (m.code == platform::kSizeMaximised) showState_ = kShowMaximised;
        OnSize(static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height));
        break;
    case MessageKind::Paint:
        // Cleared before painting, so an Invalidate made inside OnPaint survives and leads to
        // another paint.
        invalid_ = false;
        OnPaint();
        break;
    // The window stays until its owner destroys it.
    case MessageKind::Close: platform::PostQuitEvent(0); break;
    case MessageKind::KeyDown: OnKeyDown(m.code); break;
    case MessageKind::KeyUp: OnKeyUp(m.code); break;
    case MessageKind::Char: OnChar(m.code); break;
    // Only the low 16 bits are the command id: 0x00012345 arrives as 0x2345.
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
