#pragma once

// CPU::CJoystick: the PC's game controllers and its mouse as the Commodore 64's control
// ports. The CIA pair asks it source by source for a port byte (active low: bit 0 up,
// 1 down, 2 left, 3 right, 4 fire) and two paddle values:
//
//   5  game controller 1: X/Y as the stick, Z/R as the paddles, the buttons
//   6  game controller 2, the same
//   7  the second stick of controller 1 (U/V), its buttons
//   8  the mouse: a 1351 mouse, directions from its movement, or point and click
//
// Every other source goes to the next joystick of the chain (the plugins). Buttons press
// fire or the paddle buttons, or run an action of the board (quick save and the like)
// through the button callback when they go down.
//
// The mouse is watched by a hook of the message-loop thread (platform/sdl/mouse_hook.h),
// installed by the first read of source 8. Its state is the process's (TMouseState): the
// mode chosen with the middle button outlives the joystick, which the board makes anew
// whenever the configuration is applied. A middle click captures the mouse (pointer
// hidden, kept inside the window by wrapping it round at the edges); another middle
// click, a mode change or a move while the window is not maximised lets it go.

#include <array>
#include <cstdint>
#include <memory>

#include "frontend/input/point_joystick.h"
#include "machine/callback.h"
#include "machine/interfaces/joystick.h"
#include "platform/joystick.h"
#include "platform/sdl/mouse_hook.h"

namespace CPU {

class CBoard;

// The mouse as the hook leaves it for the joystick to read.
struct TMouseState {
    enum : uint32_t { kMode1351 = 0, kModeMove = 1, kModePointer = 2, kModes = 3 };
    // Buttons: bit 0 left, bit 1 right.
    enum : uint32_t { kLeft = 1, kRight = 2 };

    uintptr_t hook = 0; // 0: not installed
    // The position in the mode's own scale: 1351 screen pixels (y from the bottom), move
    // mode four times finer, pointer mode window coordinates.
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    uint32_t mode = kMode1351;
    bool cursorShown = true; // false: captured
    bool switchingDisabled = false;
    CPoiJoystick* pointer = nullptr; // the point-and-click joystick, when one exists
    CBoard* board = nullptr;         // the board it serves (for the status line)
    bool busy = false;               // the hook is running
    platform::IPointerHost* host = nullptr;

    bool Captured() const { return hook != 0 && !cursorShown; }
};

// The process's mouse state.
TMouseState& ProcessMouseState();

// Where a host joystick finds its host; null members mean the process's own.
struct tJoystickHost {
    platform::IJoystickDevices* devices = nullptr;
    platform::IPointerHost* pointer = nullptr;
    TMouseState* mouse = nullptr;
};

class CJoystick : public IJoystick {
public:
    enum : uint32_t {
        kSourceController1 = 5,
        kSourceController2 = 6,
        kSourceSecondStick = 7,
        kSourceMouse = 8,
    };
    // Button actions the joystick carries out itself (the board runs the others).
    enum : uint32_t { kActionOff = 0, kActionFire = 1, kActionPaddleX = 7, kActionPaddleY = 8 };
    static constexpr uint32_t kButtons = 8;
    // A controller that failed is tried again on the 20th read.
    static constexpr uint32_t kRetryReads = 20;
    // Controller slots: 1, 2, and controller 1's second stick.
    static constexpr uint32_t kSlots = 3;

    // Scales of the mouse modes.
    static constexpr int32_t kScreenWidth = 368, kScreenHeight = 284;
    static constexpr int32_t kMoveWidth = 4 * kScreenWidth, kMoveHeight = 4 * kScreenHeight;
    // The 1351's position counters: 6 bits, read as POT values twice as large.
    static constexpr int32_t kMouseCounter = 64;
    // A pointer this near the edge of the window wraps round to this far from the other.
    static constexpr int32_t kWrapNear = 10, kWrapTo = 15;
    // The toolbar strip at the top of the window: a click there picks no target.
    static constexpr int32_t kToolbarStrip = 23;

    // onButton receives the index of a button that went down. switchingDisabled: the
    // middle button leaves the mouse mode alone. With a board, a point-and-click
    // joystick is made for it and becomes the process's.
    CJoystick(const TCallback& onButton, bool switchingDisabled, CBoard* board,
              const tJoystickHost& host = {});
    ~CJoystick() override;
    CJoystick(const CJoystick&) = delete;
    CJoystick& operator=(const CJoystick&) = delete;

    void Reset() override;
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override;
    void SetConfig(uint32_t index, uint32_t value) override;
    // Not owned. The button actions are given to it.
    bool SetNext(IJoystick* next) override;
    // A button of a plugin's joystick went down: as one of the joystick's own.
    void Notify(uint32_t button) override;
    bool IsMouseCaptured() override;
    void MouseEvent(int32_t x, int32_t y, uint32_t button) override;

    // The hook procedure (context: the TMouseState).
    static void MouseHookProc(void* context, const platform::tMessage& message);
    // The mode names the status line shows.
    static const char* ModeName(uint32_t mode);

    uint32_t Action(uint32_t button) const { return button < kButtons ? actions_[button] : 0; }
    CPoiJoystick* PointJoystick() const { return pointer_.get(); }
    TMouseState& Mouse() const { return mouse_; }

private:
    struct tSlot {
        // The ranges and axes as the capabilities gave them; all 0 until they are read.
        platform::tJoyCaps caps;
        uint32_t retry = 0; // 0: working; else reads since the failure
    };

    uint8_t ReadController(uint32_t source, uint8_t* a, uint8_t* b);
    uint8_t ReadMouse(uint8_t* a, uint8_t* b);
    // The buttons' lines into r, and the actions of those that went down since the
    // source was read last.
    uint8_t MapButtons(uint32_t source, uint32_t buttons, uint8_t r);
    // True while a failed slot waits for its retry.
    bool Waiting(tSlot& slot);

    TCallback onButton_;
    platform::IJoystickDevices& devices_;
    TMouseState& mouse_;
    // Per source 5-8: the buttons as read last (two controllers polled in turn would
    // otherwise report each other's buttons as new presses).
    std::array<uint32_t, 4> previous_{};
    std::array<uint32_t, kButtons> actions_{kActionFire, kActionFire};
    std::array<tSlot, kSlots> slots_{};
    IJoystick* next_ = nullptr;
    int32_t lastX_ = 0, lastY_ = 0;
    uint32_t pointerButtons_ = 0;
    std::unique_ptr<CPoiJoystick> pointer_;
};

} // namespace CPU
