#pragma once

// TGlWindow: one top-level window. It creates the native window, keeps its show state
// and turns window messages into calls of its virtual handlers, which a derived class
// overrides; it draws nothing and handles no input itself.
//
// The native window is an SDL window; the object is found from the window through the
// window's data (the user-data slot of the design), so the pump can hand each message to
// its window's WindowProc.

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/loop/quit_queue.h"
#include "platform/sdl/window.h"

struct TGlWindowParams {
    int32_t iconId = 32512;
    int32_t smallIconId = 32512;
    int32_t cursorId = 32512;
    int32_t menuId = 0;
    uint32_t classStyle = 0;
    uint32_t windowStyle = 0x80000000; // WS_POPUP
    int32_t mode = 0;
    int32_t width = static_cast<int32_t>(0x80000000); // CW_USEDEFAULT
    int32_t height = static_cast<int32_t>(0x80000000);
    int32_t x = static_cast<int32_t>(0x80000000);
    int32_t y = static_cast<int32_t>(0x80000000);
    // The window gets an OpenGL drawable (SDL decides this when the window is made).
    bool openGl = false;
};

// One display mode: its size and bits per pixel (0 when the mode does not say), then the
// whole mode as the display reported it.
struct TGlDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    platform::tDisplayMode mode;
};

// Show commands and states (the SW_* values).
enum : int32_t {
    kShowNone = 0,
    kShowNormal = 1,
    kShowMinimised = 2,
    kShowMaximised = 3,
};

class TGlWindow {
public:
    static constexpr int32_t kUseDefault = static_cast<int32_t>(0x80000000);
    static constexpr size_t kMaxTitle = 511;

    TGlWindow() = default;
    TGlWindow(const TGlWindow&) = delete;
    TGlWindow& operator=(const TGlWindow&) = delete;
    virtual ~TGlWindow();

    static TGlWindowParams InitParams(int32_t mode);

    // True when the window exists. The title is cut at 511 units.
    bool Create(const std::u16string& title, const TGlWindowParams& params,
                TGlWindow* parent = nullptr);
    void Destroy();
    // A new window of the same title and outer rectangle; -1 keeps the style of the
    // parameters (openGl decides the drawable) or the current show state.
    bool Recreate(int64_t windowStyle = -1, int32_t showCommand = -1);

    // A system cursor by name (platform::SetSystemCursor), or null to hide the pointer.
    static void SetCursor(const char* name);
    static bool IsCursorVisible();

    void Show(int32_t showCommand);
    bool IsMaximised() const { return showState_ == kShowMaximised; }
    bool IsMinimised() const { return showState_ == kShowMinimised; }
    int32_t ShowState() const { return showState_; }
    void AcceptFiles();
    // Marks the window for painting; the pump delivers one Paint message for it.
    void Invalidate();
    bool IsInvalid() const { return invalid_; }
    void SetStyle(uint32_t style);

    // The modes of the window's display (the first display without a window), from the
    // most bits per pixel down, then the widest, then the tallest; each size and depth
    // once, whatever refresh rates the display offers it at.
    std::vector<TGlDisplayMode> EnumModes() const;
    // Sorted insertion: false (and nothing added) when the list holds the mode already.
    static bool AddMode(std::vector<TGlDisplayMode>& list, const TGlDisplayMode& mode);
    // The index of the mode, or of the nearest mode (see FindMode in the source); -1 for
    // an empty list.
    static int32_t FindMode(const std::vector<TGlDisplayMode>& list, int32_t width, int32_t height,
                            int32_t bits);
    // Full screen on the mode; false when the display cannot change, and the window is
    // then left where it was. The window's size and place are kept for RestoreDisplay.
    bool SetDisplayMode(const TGlDisplayMode& mode);
    // The same for the display's mode of that size and depth.
    bool SetFullScreen(int32_t width, int32_t height, int32_t bits);
    // Leaves full screen: the display's own mode, and the window back at the size and
    // place it had before.
    void RestoreDisplay();
    bool IsFullScreen() const { return platform::IsFullScreen(window_); }

    // A plain blocking message loop over every window: each message to its window (no
    // accelerator table), invalid windows painted whenever the queue is empty. Ends at
    // the quit message, or at a quit request of the queue, and returns its exit code.
    static int32_t RunMessageLoop(Ombrel::TQuitQueue* queue = &Ombrel::ProcessQuitQueue());

    SDL_Window* Window() const { return window_; }
    uint32_t WindowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }
    const std::u16string& ClassName() const { return className_; }
    const std::u16string& Title() const { return title_; }
    const TGlWindowParams& Params() const { return params_; }
    // Why the last Create failed (SDL's reason).
    const std::string& LastError() const { return lastError_; }

    // The object of a native window, or null.
    static TGlWindow* FromWindowId(uint32_t id);
    // Handles one message: the pump's entry, as the class's window procedure.
    static intptr_t Dispatch(const platform::tMessage& message);
    // Paints every window marked invalid (clearing the mark first); the number painted.
    // Their Paint messages carry kPaintInvalidated as code; the system's carry 0 (the
    // window's pixels were lost).
    static int32_t PaintInvalid();
    static constexpr uint32_t kPaintInvalidated = 1;

    virtual intptr_t WindowProc(const platform::tMessage& message);

protected:
    virtual void OnCreate() {}
    virtual void OnPaint() {}
    virtual void OnSize(uint32_t width, uint32_t height) {
        (void)width;
        (void)height;
    }
    virtual void OnKeyDown(uint32_t vk) { (void)vk; }
    virtual void OnKeyUp(uint32_t vk) { (void)vk; }
    virtual void OnChar(uint32_t ch) { (void)ch; }
    virtual void OnMouseMove(int32_t x, int32_t y, uint32_t keys) { (void)x, (void)y, (void)keys; }
    virtual void OnMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
        (void)x, (void)y, (void)button, (void)keys;
    }
    virtual void OnMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
        (void)x, (void)y, (void)button, (void)keys;
    }
    virtual void OnDoubleClick(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
        (void)x, (void)y, (void)button, (void)keys;
    }
    virtual void OnCommand(uint32_t id) { (void)id; }
    virtual bool OnDropFiles(const std::vector<std::u16string>& files) {
        (void)files;
        return false;
    }
    // Where a point moves or sizes the window (borderless windows only).
    virtual platform::HitRegion OnHitTest(int32_t x, int32_t y) {
        (void)x, (void)y;
        return platform::HitRegion::Normal;
    }

private:
    bool CreateNative(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style,
                      bool maximised);
    void Tail(int32_t showCommand);
    void ApplyShow(int32_t showCommand);
    static platform::HitRegion HitTestThunk(void* context, int32_t x, int32_t y);

    SDL_Window* window_ = nullptr;
    std::u16string className_;
    TGlWindowParams params_;
    int32_t showState_ = kShowNone;
    std::u16string title_;
    bool invalid_ = false;
    platform::tHitTest hitTest_;
    std::string lastError_;
    // The window's outer place and size before it went full screen.
    struct tWindowed {
        bool kept = false;
        int32_t x = 0, y = 0, width = 0, height = 0;
    } windowed_;
};
