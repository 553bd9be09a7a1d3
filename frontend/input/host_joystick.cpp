#include "frontend/input/host_joystick.h"

#include "machine/board/board.h"
#include "machine/cia/cia_joyport.h"

namespace CPU {

namespace {

constexpr uint32_t kFirstSource = CJoystick::kSourceController1;

// The mouse buttons of the hook's messages: 0 left, 1 middle, 2 right.
enum : uint32_t { kMessageLeft = 0, kMessageMiddle = 1, kMessageRight = 2 };

constexpr const char* kModeNames[TMouseState::kModes] = {"Mouse Mode 1351", "Mouse Mode Move",
                                                         "Mouse Mode Pointer"};

// Which lines a position pulls on one axis, in unsigned 32-bit arithmetic as the
// controller reports it: a fifth of the range on either side of the middle is at rest.
uint8_t AxisLines(uint32_t p, const platform::tJoyRange& range, uint8_t low, uint8_t high) {
    const uint32_t size = range.max - range.min + 1;
    const uint32_t centre = size / 2;
    const uint32_t dead = size / 5;
    const uint32_t d = p - range.min;
    if (d <= centre - dead) return low;
    if (d >= centre + dead) return high;
    return 0;
}

// A paddle value from an axis: its place in the range as 0-255.
uint8_t PaddleValue(uint32_t p, const platform::tJoyRange& range) {
    const uint32_t size = range.max - range.min + 1;
    if (size == 0) return IJoystick::kIdle;
    return uint8_t(((p - range.min) * 256u) / size);
}

// How far the move mode's last position follows the mouse in one read: a long way at
// once only for a jump, otherwise in steps that hold the direction for several reads.
int32_t MoveStep(int32_t d) {
    const int32_t size = d < 0 ? -d : d;
    const int32_t sign = d < 0 ? -1 : 1;
    if (size > 75) return d;
    if (size >= 8) return 7 * sign;
    if (size >= 3) return sign;
    return d;
}

// The position a pointer at p takes when it wraps round the edges of a client side of
// size n.
int32_t Wrapped(int32_t p, int32_t n) {
    if (p < CJoystick::kWrapNear) return n - CJoystick::kWrapTo;
    if (p > n - CJoystick::kWrapNear) return CJoystick::kWrapTo;
    return p;
}

bool IsBoardAction(uint32_t action) {
    return action != CJoystick::kActionOff && action != CJoystick::kActionFire &&
           action != CJoystick::kActionPaddleX && action != CJoystick::kActionPaddleY;
}

} // namespace

TMouseState& ProcessMouseState() {
    static TMouseState state;
    return state;
}

const char* CJoystick::ModeName(uint32_t mode) {
    return mode < TMouseState::kModes ? kModeNames[mode] : "";
}

CJoystick::CJoystick(const TCallback& onButton, bool switchingDisabled, CBoard* board,
                     const tJoystickHost& host)
    : onButton_(onButton), devices_(host.devices ? *host.devices : platform::JoystickDevices()),
      mouse_(host.mouse ? *host.mouse : ProcessMouseState()) {
    mouse_.host = host.pointer;
    mouse_.switchingDisabled = switchingDisabled;
    if (board) {
        pointer_ = std::make_unique<CPoiJoystick>(*board, &mouse_);
        mouse_.pointer = pointer_.get();
        mouse_.board = board;
    }
}

CJoystick::~CJoystick() {
    if (mouse_.hook) platform::RemoveMouseHook(mouse_.hook);
    if (!mouse_.cursorShown)
        (mouse_.host ? *mouse_.host : platform::SdlPointerHost()).ShowPointer(true);
    mouse_.hook = 0;
    mouse_.x = mouse_.y = 0;
    mouse_.buttons = 0;
    mouse_.cursorShown = true;
    if (pointer_ && mouse_.pointer == pointer_.get()) {
        mouse_.pointer = nullptr;
        mouse_.board = nullptr;
    }
}

void CJoystick::Reset() {
    slots_ = {};
    previous_ = {};
    pointerButtons_ = 0;
    if (pointer_) pointer_->Reset();
    if (next_) next_->Reset();
}

uint8_t CJoystick::Read(uint32_t source, uint8_t* a, uint8_t* b) {
    uint8_t spareA, spareB;
    if (!a) a = &spareA;
    if (!b) b = &spareB;
    *a = *b = kIdle;
    switch (source) {
    case kSourceController1:
    case kSourceController2:
    case kSourceSecondStick: return ReadController(source, a, b);
    case kSourceMouse: return ReadMouse(a, b);
    default: return next_ ? next_->Read(source, a, b) : kIdle;
    }
}

bool CJoystick::Waiting(tSlot& slot) {
    if (slot.retry == 0) return false;
    if (++slot.retry < kRetryReads) return true;
    slot.retry = 0;
    return false;
}

uint8_t CJoystick::ReadController(uint32_t source, uint8_t* a, uint8_t* b) {
    tSlot& slot = slots_[source - kFirstSource];
    if (Waiting(slot)) return kIdle;
    // The second stick is controller 1's.
    const uint32_t id = source == kSourceController2 ? 1 : 0;
    const bool second = source == kSourceSecondStick;
    platform::tJoyCaps& caps = slot.caps;
    const platform::tJoyRange& first = second ? caps.u : caps.x;
    if (first.min == 0 && first.max == 0) {
        platform::tJoyCaps read;
        if (devices_.GetCaps(id, &read)) {
            caps.caps = read.caps;
            if (second) {
                caps.u = read.u, caps.v = read.v;
            } else {
                caps.x = read.x, caps.y = read.y, caps.z = read.z, caps.r = read.r;
            }
        } else {
            slot.retry = 1;
        }
    }
    platform::tJoyPosition position;
    if (!devices_.GetPosition(id, &position)) {
        slot.retry = 1;
        return kIdle;
    }
    const uint8_t lines =
        second ? uint8_t(AxisLines(position.u, caps.u, CiaJoyPort::kLeft, CiaJoyPort::kRight) |
                         AxisLines(position.v, caps.v, CiaJoyPort::kUp, CiaJoyPort::kDown))
               : uint8_t(AxisLines(position.x, caps.x, CiaJoyPort::kLeft, CiaJoyPort::kRight) |
                         AxisLines(position.y, caps.y, CiaJoyPort::kUp, CiaJoyPort::kDown));
    constexpr uint32_t kPaddleAxes = platform::kJoyHasZ | platform::kJoyHasR;
    if (!second && (caps.caps & kPaddleAxes) == kPaddleAxes) {
        *a = PaddleValue(position.z, caps.z);
        *b = PaddleValue(position.r, caps.r);
    }
    return MapButtons(source, position.buttons, uint8_t(kIdle & ~lines));
}

uint8_t CJoystick::ReadMouse(uint8_t* a, uint8_t* b) {
    TMouseState& m = mouse_;
    if (m.hook == 0) m.hook = platform::InstallMouseHook(&CJoystick::MouseHookProc, &m);
    uint32_t buttons = m.buttons;
    uint8_t r = kIdle;
    switch (m.mode) {
    case TMouseState::kMode1351:
        // The 1351 in its joystick wiring: the right button is the up line; its position
        // counters are the POT values (C++'s % keeps a negative position's sign).
        if (buttons & TMouseState::kRight) {
            r &= uint8_t(~CiaJoyPort::kUp);
            buttons &= ~uint32_t(TMouseState::kRight);
        }
        *a = uint8_t((m.x % kMouseCounter) * 2);
        *b = uint8_t((m.y % kMouseCounter) * 2);
        lastX_ = m.x;
        lastY_ = m.y;
        break;
    case TMouseState::kModeMove: {
        const int32_t dx = MoveStep(m.x - lastX_);
        const int32_t dy = MoveStep(m.y - lastY_);
        if (dx < 0) r &= uint8_t(~CiaJoyPort::kLeft);
        if (dx > 0) r &= uint8_t(~CiaJoyPort::kRight);
        if (dy < 0) r &= uint8_t(~CiaJoyPort::kUp);
        if (dy > 0) r &= uint8_t(~CiaJoyPort::kDown);
        lastX_ += dx;
        lastY_ += dy;
        break;
    }
    case TMouseState::kModePointer:
        // The left button points; the others keep their functions.
        if (m.pointer) {
            r = m.pointer->Read(CPoiJoystick::kSource, a, b);
            buttons &= ~uint32_t(TMouseState::kLeft);
        }
        lastX_ = m.x;
        lastY_ = m.y;
        pointerButtons_ = buttons;
        break;
    default: break;
    }
    return MapButtons(kSourceMouse, buttons, r);
}

uint8_t CJoystick::MapButtons(uint32_t source, uint32_t buttons, uint8_t r) {
    uint32_t& previous = previous_[source - kFirstSource];
    for (uint32_t i = 0; i < kButtons; ++i) {
        const uint32_t mask = 1u << i;
        if (!(buttons & mask)) continue;
        switch (actions_[i]) {
        case kActionFire: r &= uint8_t(~CiaJoyPort::kFire); break;
        // The paddle buttons are read on the left and right lines.
        case kActionPaddleX: r &= uint8_t(~CiaJoyPort::kLeft); break;
        case kActionPaddleY: r &= uint8_t(~CiaJoyPort::kRight); break;
        default:
            if (!(previous & mask) && IsBoardAction(actions_[i])) onButton_(intptr_t(i));
            break;
        }
    }
    previous = buttons;
    return r;
}

void CJoystick::SetConfig(uint32_t index, uint32_t value) {
    if (index >= kButtons) return;
    actions_[index] = value;
    if (next_) next_->SetConfig(index, value);
}

bool CJoystick::SetNext(IJoystick* next) {
    next_ = next;
    if (next_)
        for (uint32_t i = 0; i < kButtons; ++i)
            next_->SetConfig(i, actions_[i]);
    return true;
}

void CJoystick::Notify(uint32_t button) {
    onButton_(intptr_t(button));
}

bool CJoystick::IsMouseCaptured() {
    if (mouse_.Captured()) return true;
    return next_ && next_->IsMouseCaptured();
}

void CJoystick::MouseEvent(int32_t x, int32_t y, uint32_t button) {
    if (next_) next_->MouseEvent(x, y, button);
}

void CJoystick::MouseHookProc(void* context, const platform::tMessage& message) {
    TMouseState& m = *static_cast<TMouseState*>(context);
    if (m.busy) return;
    m.busy = true;
    platform::IPointerHost& host = m.host ? *m.host : platform::SdlPointerHost();
    const uint32_t window = message.windowId;
    switch (message.kind) {
    case platform::MessageKind::MouseMove: {
        m.x = message.x;
        m.y = message.y;
        if (m.Captured() && !host.IsMaximised(window)) {
            m.cursorShown = true;
            host.ShowPointer(true);
        }
        int32_t cw = 0, ch = 0;
        host.ClientSize(window, &cw, &ch);
        const int32_t wx = Wrapped(message.x, cw);
        const int32_t wy = Wrapped(message.y, ch);
        // A window without a client area (minimised) gives no position in any scale.
        if (cw > 0 && ch > 0) {
            switch (m.mode) {
            case TMouseState::kMode1351:
                m.x = message.x * kScreenWidth / cw;
                m.y = kScreenHeight - message.y * kScreenHeight / ch;
                break;
            case TMouseState::kModeMove:
                m.x = wx * kMoveWidth / cw;
                m.y = wy * kMoveHeight / ch;
                break;
            default: break; // the pointer mode keeps window coordinates
            }
        }
        if (m.mode == TMouseState::kModePointer && m.pointer) m.pointer->OnWindowMouse(-1);
        if (m.Captured() && (wx != message.x || wy != message.y)) host.MovePointer(window, wx, wy);
        break;
    }
    case platform::MessageKind::MouseDown:
        if (message.code == kMessageLeft) {
            m.buttons |= TMouseState::kLeft;
            if (m.pointer && m.y > kToolbarStrip) m.pointer->OnWindowMouse(1);
        } else if (message.code == kMessageRight) {
            m.buttons |= TMouseState::kRight;
        } else if (message.code == kMessageMiddle && !m.switchingDisabled) {
            if (m.buttons & (TMouseState::kLeft | TMouseState::kRight)) {
                m.mode = (m.mode + 1) % TMouseState::kModes;
                if (!m.cursorShown) {
                    m.cursorShown = true;
                    host.ShowPointer(true);
                }
                if (m.pointer) m.pointer->Reset();
                if (m.board) m.board->ShowStatus(ModeName(m.mode));
            } else {
                m.cursorShown = !m.cursorShown;
                host.ShowPointer(m.cursorShown);
            }
        }
        break;
    case platform::MessageKind::MouseUp:
        if (message.code == kMessageLeft) {
            m.buttons &= ~uint32_t(TMouseState::kLeft);
            if (m.pointer) m.pointer->OnWindowMouse(0);
        } else if (message.code == kMessageRight) {
            m.buttons &= ~uint32_t(TMouseState::kRight);
        }
        break;
    default: break;
    }
    m.busy = false;
}

} // namespace CPU
