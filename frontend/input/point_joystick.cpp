#include "frontend/input/point_joystick.h"

#include "frontend/input/host_joystick.h"
#include "machine/board/board.h"
#include "machine/cia/cia_joyport.h"

namespace CPU {

namespace {

// The VIC-II's sprite multicolour register, reached through the I/O area as the
// processor reaches it.
constexpr uint16_t kSpriteMulticolour = 0xD01C;
constexpr uint8_t kFirePressed = uint8_t(~CiaJoyPort::kFire);

} // namespace

CPoiJoystick::CPoiJoystick(CBoard& board, const TMouseState* mouse)
    : board_(board), mouse_(mouse) {}

uint8_t CPoiJoystick::ReadMulticolour() {
    tAddress a{kSpriteMulticolour};
    return board_.Memory().ReadIo(&a);
}

void CPoiJoystick::WriteMulticolour(uint8_t value) {
    tAddress a{kSpriteMulticolour};
    board_.Memory().WriteIo(&a, value);
}

void CPoiJoystick::RestoreMulticolour() {
    if (blink_ < 0) return;
    WriteMulticolour(uint8_t(blink_));
    blink_ = -1;
}

void CPoiJoystick::Reset() {
    direction_ = kIdle;
    targetX_ = targetY_ = 0;
    tracked_ = -1;
    polls_ = 0;
    RestoreMulticolour();
    blink_ = -kStartReads;
    if (inner_) inner_->Reset();
}

uint8_t CPoiJoystick::Read(uint32_t source, uint8_t* a, uint8_t* b) {
    if (source == kSource) {
        Poll();
        return direction_;
    }
    return inner_ ? inner_->Read(source, a, b) : kIdle;
}

void CPoiJoystick::SetConfig(uint32_t index, uint32_t value) {
    if (inner_) inner_->SetConfig(index, value);
}

bool CPoiJoystick::SetNext(IJoystick* next) {
    inner_.reset(next);
    return true;
}

bool CPoiJoystick::IsMouseCaptured() {
    return inner_ && inner_->IsMouseCaptured();
}

void CPoiJoystick::MouseEvent(int32_t x, int32_t y, uint32_t button) {
    SetTarget(x, y + kTargetBelow, button);
    if (inner_) inner_->MouseEvent(x, y, button);
}

void CPoiJoystick::SetTarget(int32_t x, int32_t y, uint32_t button) {
    if (button != kLeftPressed) return;
    targetX_ = x;
    targetY_ = y;
    fire_ = 0;
    polls_ = 0;
}

void CPoiJoystick::OnWindowMouse(int32_t button) {
    if (!mouse_) return;
    IWindow* window = board_.Window();
    int32_t x = mouse_->x, y = mouse_->y, column = -1, row = -1;
    board_.Vic().WindowToScreen(window->PictureLeft(), window->PictureTop(), window->PictureWidth(),
                                window->PictureHeight(), &x, &y, &column, &row);
    MouseEvent(x, y, uint32_t(button));
}

void CPoiJoystick::StartFire() {
    direction_ = kFirePressed;
    fire_ = kFireReads;
}

void CPoiJoystick::Poll() {
    if (blink_ < -1) {
        ++blink_;
        return;
    }
    if (!HasTarget()) {
        // Waiting for a destination once a figure is picked; until then the sprites blink.
        if (tracked_ >= 0) return;
        const uint8_t value = ReadMulticolour();
        if (blink_ == -1) blink_ = value;
        WriteMulticolour(uint8_t(~value));
        return;
    }
    RestoreMulticolour();
    if (fire_ > 0) {
        direction_ = kFirePressed;
        if (--fire_ == 0) {
            targetX_ = targetY_ = 0;
            direction_ = kIdle;
        }
        return;
    }
    if (polls_++ >= kGiveUpReads) {
        // The figure never got there: forget it and start over.
        Reset();
        return;
    }
    direction_ = kIdle;
    int32_t x = targetX_, y = targetY_;
    const int32_t found = board_.Vic().SpriteAt(tracked_, &x, &y);
    if (found < 0) {
        // A click beside every sprite is a plain fire; a tracked sprite that has gone
        // leaves the port at rest until it shows again.
        if (tracked_ < 0) StartFire();
        return;
    }
    if (tracked_ < 0) {
        // The first click only picks the figure, at the point where it was touched.
        tracked_ = found;
        offsetX_ = targetX_ - x;
        offsetY_ = targetY_ - y;
        targetX_ = targetY_ = 0;
        return;
    }
    const int32_t aimX = x + offsetX_, aimY = y + offsetY_;
    const int32_t dx = aimX - targetX_, dy = aimY - targetY_;
    if (dx >= -kArrived && dx <= kArrived && dy >= -kArrived && dy <= kArrived) {
        StartFire();
        return;
    }
    uint8_t lines = kIdle;
    if (dx < 0) lines &= uint8_t(~CiaJoyPort::kRight);
    if (dx > 0) lines &= uint8_t(~CiaJoyPort::kLeft);
    if (dy < 0) lines &= uint8_t(~CiaJoyPort::kDown);
    if (dy > 0) lines &= uint8_t(~CiaJoyPort::kUp);
    direction_ = lines;
}

} // namespace CPU
