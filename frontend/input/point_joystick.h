#pragma once

// CPU::CPoiJoystick: a joystick worked by pointing. The first click picks the game's
// figure (the hardware sprite under the pointer); every further click names a place,
// and the joystick pushes the figure there read by read and presses fire when it
// arrives. While nothing is picked the sprites blink (their multicolour bits, $D01C,
// flip on every read) so that the user sees what can be picked.
//
// The host joystick reads it as source 13 in its pointer mode and tells it of the mouse
// (OnWindowMouse); every other source goes to the joystick it wraps.

#include <cstdint>
#include <memory>

#include "machine/interfaces/joystick.h"

namespace CPU {

class CBoard;
struct TMouseState;

class CPoiJoystick : public IJoystick {
public:
    static constexpr uint32_t kSource = 13;
    // Reads after a reset that do nothing before the joystick starts working.
    static constexpr int32_t kStartReads = 40;
    // How long fire is held on arrival, in reads.
    static constexpr int32_t kFireReads = 50;
    // Reads of steering without arriving before the joystick gives up.
    static constexpr uint32_t kGiveUpReads = 10000;
    // A click names the point this far below it: the window's screen pixels against the
    // sprites' coordinates.
    static constexpr int32_t kTargetBelow = 16;
    // Close enough to the target, per axis.
    static constexpr int32_t kArrived = 1;
    // The left button, pressed (MouseEvent's button).
    static constexpr uint32_t kLeftPressed = 1;

    // mouse: where OnWindowMouse finds the pointer (window coordinates), may be null.
    CPoiJoystick(CBoard& board, const TMouseState* mouse);

    void Reset() override;
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override;
    void SetConfig(uint32_t index, uint32_t value) override;
    // Owns the joystick it wraps: the one before is deleted.
    bool SetNext(IJoystick* next) override;
    bool IsMouseCaptured() override;
    void MouseEvent(int32_t x, int32_t y, uint32_t button) override;

    // A press of the left button sets the target; anything else leaves it.
    void SetTarget(int32_t x, int32_t y, uint32_t button);
    // From the mouse hook: -1 a move, 1 the left button pressed, 0 released.
    void OnWindowMouse(int32_t button);
    void Poll();

    // What tests look at.
    uint8_t Direction() const { return direction_; }
    int32_t TargetX() const { return targetX_; }
    int32_t TargetY() const { return targetY_; }
    int32_t Tracked() const { return tracked_; }
    int32_t BlinkState() const { return blink_; }

private:
    bool HasTarget() const { return targetX_ != 0 || targetY_ != 0; }
    uint8_t ReadMulticolour();
    void WriteMulticolour(uint8_t value);
    // The blinking's saved $D01C back, when there is one.
    void RestoreMulticolour();
    void StartFire();

    CBoard& board_;
    const TMouseState* mouse_;
    std::unique_ptr<IJoystick> inner_;
    uint8_t direction_ = kIdle;
    int32_t targetX_ = 0, targetY_ = 0;
    int32_t offsetX_ = 0, offsetY_ = 0;
    // Below -1: reads still to wait; -1: no saved value; 0-255: $D01C before the blinking.
    int32_t blink_ = -kStartReads;
    int32_t fire_ = 0;
    uint32_t polls_ = 0;
    int32_t tracked_ = -1;
};

} // namespace CPU
