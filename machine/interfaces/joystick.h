#pragma once

// CPU::IJoystick: a device on a control port. Devices form a chain: each answers the
// sources it knows and passes the others to the next one (SetNext). The port byte is
// active low: bit 0 up, 1 down, 2 left, 3 right, 4 fire; $FF when nothing is pressed.

#include <cstdint>

namespace CPU {

class IJoystick {
public:
    static constexpr uint8_t kIdle = 0xFF;

    virtual ~IJoystick() = default;

    virtual void Reset() {}
    // The lines of a source; a and b receive the two paddle values and stay as they are
    // when the source has no paddles.
    virtual uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) {
        (void)source, (void)a, (void)b;
        return kIdle;
    }
    virtual void SetConfig(uint32_t index, uint32_t value) { (void)index, (void)value; }
    // Chains a joystick behind this one (null drops the chain); false when the device
    // keeps no chain.
    virtual bool SetNext(IJoystick* next) {
        (void)next;
        return false;
    }
    // A one-argument notification passed along the chain.
    virtual void Notify(uint32_t value) { (void)value; }
    virtual bool IsMouseCaptured() { return false; }
    virtual void MouseEvent(int32_t x, int32_t y, uint32_t button) {
        (void)x, (void)y, (void)button;
    }
};

} // namespace CPU
