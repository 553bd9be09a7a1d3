#pragma once

// One control-port record: what feeds a control port's five joystick lines and two paddle
// values (PC keys, a PC joystick or mouse through the joystick chain, plugins), and the
// hand-over of its moves to a menu page or a netplay client.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class IJoystick;
class INetEvent;

// (virtual key, pressed) -> handled: a key for the active menu page.
using TKeyCallback = TCallbackFor<intptr_t(intptr_t, intptr_t)>;

class CiaJoyPort {
public:
    // Source kinds (the configuration's Port 1 / Port 2 choices).
    enum : uint32_t {
        kOff = 0,
        kKeySet1 = 2,   // cursor keys and Ctrl
        kKeySet2 = 3,   // W S A D and E
        kJoystick1 = 5, // PC joystick 1
        kJoystick2 = 6, // PC joystick 2
        kMouse1351 = 8,
        kExtension1 = 9, // plugins
        kExtension2 = 10,
        kAuto1 = 11, // key set 1, joystick 1 and extension 1 together
        kAuto2 = 12, // key set 2, joystick 2 and extension 2 together
        kFastPoll = 13,
        kMaxKind = 13,
    };
    // Joystick lines, active low.
    enum : uint8_t { kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08, kFire = 0x10 };

    // The key sets in line order: up, down, left, right, fire.
    static constexpr uint32_t kKeySet1Keys[5] = {0x26, 0x28, 0x25, 0x27, 0x11};
    static constexpr uint32_t kKeySet2Keys[5] = {0x57, 0x53, 0x41, 0x44, 0x45};

    void Bind(uint32_t port, const TCallback& onChange) {
        port_ = port;
        onChange_ = onChange;
    }
    void SetKeyCallback(const TKeyCallback& onKey) { onKey_ = onKey; }
    void SetJoystick(IJoystick* joystick) { joystick_ = joystick; }
    void SetSink(INetEvent* sink) { sink_ = sink; }
    INetEvent* Sink() const { return sink_; }
    void SetPort(uint32_t port) { port_ = port; }
    uint32_t Port() const { return port_; }
    void SetForwardToMenu(bool on) { forward_ = on; }

    // Sets the kind and starts the record over (all lines released), then polls it.
    void SetKind(uint32_t kind);
    uint32_t Kind() const { return kind_; }

    // A PC key for this port; true when the record took it.
    bool KeyEvent(uint32_t virtualKey, bool down);
    // Reads the joystick chain (kinds 5 and above).
    void Read();
    // Kinds that the pair polls every 1000 cycles as well (the mouse wants smooth moves).
    bool PollsFast() const { return kind_ == kMouse1351 || kind_ == kFastPoll; }
    bool Polls() const { return kind_ >= kJoystick1; }

    // From the network (or the host's own client): the lines as the game sees them.
    void SetValue(uint8_t bits) {
        value_ = bits;
        onChange_(0);
    }
    uint8_t Value() const { return value_; }
    uint8_t KeyBits() const { return keyBits_; }
    uint8_t PaddleA() const { return paddleA_; }
    uint8_t PaddleB() const { return paddleB_; }

private:
    const uint32_t* KeySet() const;

    uint32_t kind_ = kOff;
    uint8_t value_ = 0xFF;    // the lines the CIA reads
    uint8_t keyBits_ = 0xFF;  // the lines PC keys pull (what a netplay sink gets)
    uint8_t previous_ = 0xFF; // last joystick value reported to a menu; key state too
    uint8_t paddleA_ = 0xFF;
    uint8_t paddleB_ = 0xFF;
    uint32_t port_ = 0; // the control port served: 0 = port 1, 1 = port 2
    bool forward_ = false;
    IJoystick* joystick_ = nullptr;
    INetEvent* sink_ = nullptr;
    TCallback onChange_;
    TKeyCallback onKey_;
};

} // namespace CPU
