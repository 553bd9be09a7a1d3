#pragma once

// The window layer over SDL2: native windows, and the translation of SDL's events into
// the window messages the window classes handle, with the rules of Windows that the
// machine relies on (see TEventTranslator).

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Starts SDL's video once per process; false (with SDL's reason) when there is no
// display to open windows on.
bool StartVideo(std::string* error);
bool IsVideoStarted();

enum class MessageKind : uint32_t {
    KeyDown,     // code: virtual key
    KeyUp,       // code: virtual key
    Char,        // code: UTF-16 code unit
    MouseMove,   // x, y, keys
    MouseDown,   // x, y, code: button 0 left, 1 middle, 2 right; keys
    MouseUp,     // x, y, code, keys
    DoubleClick, // never made: SDL's click counts are not turned into double clicks
    Command,     // code: command id
    Size,        // width, height, code: kSizeRestored, kSizeMinimised or kSizeMaximised
    Paint,
    Close,     // the user asks the window to close
    DropFiles, // files
    FocusGained,
    FocusLost,
    Quit, // exitCode
};

// The size kinds of a Size message (the values of Windows' SIZE_* codes).
enum : uint32_t {
    kSizeRestored = 0,
    kSizeMinimised = 1,
    kSizeMaximised = 2,
};

// Mouse key flags (the MK_* bits of Windows' mouse messages).
enum : uint32_t {
    kMkLButton = 0x01,
    kMkRButton = 0x02,
    kMkShift = 0x04,
    kMkControl = 0x08,
    kMkMButton = 0x10,
};

struct tMessage {
    MessageKind kind = MessageKind::Paint;
    uint32_t windowId = 0; // SDL window id; 0 for the thread (quit)
    uint32_t code = 0;
    int32_t x = 0, y = 0;
    uint32_t keys = 0;
    int32_t width = 0, height = 0;
    int32_t exitCode = 0;
    std::vector<std::u16string> files;
};

// Messages posted to the thread's queue, in order with the input events.
// PostCommandEvent: a Command message for that window at the next pump.
bool PostCommandEvent(uint32_t windowId, uint32_t command);
// PostQuitEvent: a Quit message carrying the exit code.
bool PostQuitEvent(int32_t exitCode);
// Whether a quit event waits in SDL's queue (it stays there).
bool IsQuitEventPending();

// Turns SDL events into window messages:
// - keys by position into virtual keys; Shift, Ctrl and Alt as 16, 17, 18;
// - a key pressed while Alt is held, and F10, reach only the accelerator table (with
//   accelerators off they reach nothing, like Windows' system keys), as do their
//   releases and the Alt key itself;
// - Backspace, Tab, Return and Escape also give the characters 8, 9, 13 and 27; other
//   characters come from SDL's text input as UTF-16 units;
// - auto-repeat gives repeated key downs;
// - mouse positions are client pixels, buttons 0/1/2, the key flags of Windows; clicks
//   are never double clicks;
// - files dropped between SDL_DROPBEGIN and SDL_DROPCOMPLETE make one message (a file
//   dropped without a begin makes a message of its own);
// - minimising gives a size of 0 x 0, restoring the real size again;
// - the window manager's close request gives Close; SDL_QUIT and our quit event give Quit.
class TEventTranslator {
public:
    TEventTranslator() = default;
    TEventTranslator(const TEventTranslator&) = delete;
    TEventTranslator& operator=(const TEventTranslator&) = delete;

    // Appends the messages of one event to out. Takes the file name of a drop event
    // (SDL_free), as SDL's event loop hands it over.
    void Translate(const SDL_Event& event, bool accelerators, std::vector<tMessage>& out);

private:
    void Key(const SDL_KeyboardEvent& key, bool accelerators, std::vector<tMessage>& out);
    void WindowEvent(const SDL_WindowEvent& event, std::vector<tMessage>& out);
    uint32_t MouseKeys(uint32_t buttons) const;

    bool alt_ = false, shift_ = false, ctrl_ = false; // as the last key event reported
    uint32_t buttons_ = 0;                            // SDL button mask
    bool dropping_ = false;
    uint32_t dropWindow_ = 0;
    std::vector<std::u16string> dropped_;
};

// Where a point of a borderless window moves or resizes it.
enum class HitRegion : uint32_t {
    Normal,
    Draggable,
    ResizeTopLeft,
    ResizeTop,
    ResizeTopRight,
    ResizeRight,
    ResizeBottomRight,
    ResizeBottom,
    ResizeBottomLeft,
    ResizeLeft,
};
struct tHitTest {
    HitRegion (*function)(void* context, int32_t x, int32_t y) = nullptr;
    void* context = nullptr;
};
// Installs the hit test of a window (the caller keeps it alive as long as the window),
// or removes it with null. False when the system cannot hit-test.
bool SetHitTest(SDL_Window* window, const tHitTest* test);

// Window creation. Windows' style bits decide the look: WS_POPUP (0x80000000) a window
// without system decorations (moved and sized through its hit test), WS_CAPTION
// (0x00C00000) a decorated one, WS_THICKFRAME (0x00040000) one the user may size.
struct tNativeWindowRequest {
    std::string title; // UTF-8
    int32_t x = kDefaultPosition, y = kDefaultPosition;
    int32_t width = kDefaultPosition, height = kDefaultPosition;
    uint32_t style = 0;
    bool maximised = false;
    bool openGl = false;
    bool hidden = false; // shown later by its owner
    // CW_USEDEFAULT: the system picks.
    static constexpr int32_t kDefaultPosition = INT32_MIN;
};
// Null (with SDL's reason in error) when the window cannot be made.
SDL_Window* CreateNativeWindow(const tNativeWindowRequest& request, std::string* error);
// The client size in pixels (the drawable size for an OpenGL window).
void ClientSize(SDL_Window* window, int32_t* width, int32_t* height);

// Grabs the keyboard for the window (desktop shortcuts then reach it), or lets it go.
void SetKeyboardGrab(SDL_Window* window, bool grab);

// The system cursors by name: "arrow", "ibeam", "wait", "cross", "sizeall", "sizenwse",
// "sizenesw", "sizewe", "sizens", "no", "hand". False for an unknown name.
bool SetSystemCursor(const char* name);
void ShowSystemCursor(bool show);

// Keeps the mouse reporting to this program while a button is held outside the window.
void CaptureMouse(bool capture);

// The system's drag-and-drop events on (SDL delivers them only while enabled).
void AcceptDroppedFiles(bool accept);

// One mode of a display as SDL reports it.
struct tDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    // Bits per pixel of the frame buffer, as Windows counts them (32 for 8-bit RGB in
    // 4 bytes); 0 when the mode does not say.
    int32_t bits = 0;
    int32_t refreshRate = 0; // Hz; 0 when unknown
    uint32_t format = 0;     // SDL pixel format
    int32_t display = 0;     // SDL display index
};

// The display a window is on (0 without a window).
int32_t WindowDisplay(SDL_Window* window);
// Every mode of a display in SDL's order (the same size may come at several refresh
// rates); empty when video has not started or the display is unknown.
std::vector<tDisplayMode> DisplayModes(int32_t display);
// Makes the window full screen on the mode, switching the display to it. False (with
// SDL's reason) when the display has no such mode or cannot change; the window is then
// left as it was.
bool EnterFullScreen(SDL_Window* window, const tDisplayMode& mode, std::string* error);
// Back to a window at the given outer place and size; the display returns to its own
// mode.
void LeaveFullScreen(SDL_Window* window, int32_t x, int32_t y, int32_t width, int32_t height);
bool IsFullScreen(SDL_Window* window);

// Blocks until an event arrives or the time-out passes; false on time-out. The event is
// left in SDL's queue.
bool WaitForEvent(uint32_t timeoutMs);

} // namespace platform
