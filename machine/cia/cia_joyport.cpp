#include "machine/cia/cia_joyport.h"

#include "machine/interfaces/joystick.h"
#include "machine/interfaces/net.h"

namespace CPU {

const uint32_t* CiaJoyPort::KeySet() const {
    switch (kind_) {
    case kKeySet1:
    case kAuto1: return kKeySet1Keys;
    case kKeySet2:
    case kAuto2: return kKeySet2Keys;
    default: return nullptr;
    }
}

void CiaJoyPort::SetKind(uint32_t kind) {
    value_ = keyBits_ = previous_ = 0xFF;
    paddleA_ = paddleB_ = 0xFF;
    kind_ = kind;
    if (joystick_) joystick_->Reset();
    onChange_(0);
    Read();
}

bool CiaJoyPort::KeyEvent(uint32_t virtualKey, bool down) {
    const uint32_t* keys = KeySet();
    if (!keys) return false;
    uint8_t bit = 0;
    for (int i = 0; i < 5; ++i)
        if (keys[i] == virtualKey) bit = uint8_t(1u << i);
    if (!bit) return false;
    bool taken = true;
    if (down) {
        keyBits_ &= uint8_t(~bit);
        previous_ &= uint8_t(~bit);
    } else {
        taken = (keyBits_ & bit) == 0;
        keyBits_ |= bit;
        previous_ |= bit;
    }
    if (sink_) {
        sink_->PortBits(port_, keyBits_);
    } else {
        value_ = down ? uint8_t(value_ & ~bit) : uint8_t(value_ | bit);
        onChange_(0);
    }
    return taken;
}

void CiaJoyPort::Read() {
    if (kind_ < kJoystick1 || kind_ > kMaxKind) return;
    uint8_t a = 0xFF, b = 0xFF;
    uint8_t v = 0xFF;
    if (joystick_) {
        if (kind_ == kAuto1 || kind_ == kAuto2)
            v = uint8_t(joystick_->Read(kind_ - 6, &a, &b) & joystick_->Read(kind_ - 2, &a, &b) &
                        previous_);
        else
            v = joystick_->Read(kind_, &a, &b);
    } else if (kind_ == kAuto1 || kind_ == kAuto2) {
        v = previous_;
    }
    if (forward_ && !sink_) {
        // A menu page is active: joystick moves become cursor keys for it, the game sees
        // an idle port.
        static constexpr uint32_t kMenuKeys[5] = {0x26, 0x28, 0x25, 0x27, 0x0D};
        const uint8_t changed = uint8_t(v ^ previous_);
        for (int i = 0; i < 5; ++i)
            if (changed >> i & 1) onKey_(kMenuKeys[i], (v >> i & 1) == 0);
        previous_ = v;
        v = 0xFF;
    }
    if (sink_) {
        if (v != value_) {
            keyBits_ = v;
            sink_->PortBits(port_, v);
        }
        return;
    }
    value_ = v;
    paddleA_ = a;
    paddleB_ = b;
    onChange_(0);
}

} // namespace CPU
