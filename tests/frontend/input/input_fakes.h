#pragma once

// Stand-ins for the host around the host joystick: game controllers whose axes and
// buttons the test sets, a window for the mouse hook, and a joystick at the end of the
// chain that records what reaches it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/input/host_joystick.h"
#include "platform/joystick.h"
#include "platform/sdl/mouse_hook.h"

namespace CPU::input_test {

// The multimedia joystick's usual range.
inline constexpr platform::tJoyRange kFullRange{0, 65535};
inline constexpr uint32_t kMiddle = 32768;

class TFakeControllers : public platform::IJoystickDevices {
public:
    struct tController {
        bool present = true;
        platform::tJoyCaps caps;
        platform::tJoyPosition position;
    };

    TFakeControllers() {
        for (tController& c : controllers) {
            c.caps.x = c.caps.y = c.caps.z = c.caps.r = c.caps.u = c.caps.v = kFullRange;
            c.caps.buttons = 8;
            c.position.x = c.position.y = c.position.u = c.position.v = kMiddle;
        }
    }
    bool GetCaps(uint32_t id, platform::tJoyCaps* caps) override {
        ++capsCalls;
        if (id >= controllers.size() || !controllers[id].present) return false;
        *caps = controllers[id].caps;
        return true;
    }
    bool GetPosition(uint32_t id, platform::tJoyPosition* position) override {
        ++positionCalls;
        if (id >= controllers.size() || !controllers[id].present) return false;
        *position = controllers[id].position;
        return true;
    }
    uint32_t Calls() const { return capsCalls + positionCalls; }

    std::array<tController, 2> controllers;
    uint32_t capsCalls = 0, positionCalls = 0;
};

class TFakePointerHost : public platform::IPointerHost {
public:
    bool ClientSize(uint32_t, int32_t* w, int32_t* h) override {
        *w = width;
        *h = height;
        return true;
    }
    bool IsMaximised(uint32_t) override { return maximised; }
    void MovePointer(uint32_t, int32_t x, int32_t y) override { moves.push_back({x, y}); }
    void ShowPointer(bool show) override { shows.push_back(show); }

    struct tPoint {
        int32_t x, y;
        bool operator==(const tPoint&) const = default;
    };
    int32_t width = 736, height = 568;
    bool maximised = true;
    std::vector<tPoint> moves;
    std::vector<bool> shows;
};

// The end of the chain: answers every source with `answer` and its paddles, and keeps
// what it was asked.
class TRecordingJoystick : public IJoystick {
public:
    void Reset() override { ++resets; }
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override {
        sources.push_back(source);
        *a = paddleA;
        *b = paddleB;
        return answer;
    }
    void SetConfig(uint32_t index, uint32_t value) override { configs.push_back({index, value}); }
    bool IsMouseCaptured() override { return captured; }
    void MouseEvent(int32_t x, int32_t y, uint32_t button) override {
        mouse.push_back({x, y, button});
    }

    struct tPair {
        uint32_t index, value;
        bool operator==(const tPair&) const = default;
    };
    struct tMouse {
        int32_t x, y;
        uint32_t button;
        bool operator==(const tMouse&) const = default;
    };
    uint8_t answer = 0xA5, paddleA = 0x12, paddleB = 0x34;
    bool captured = false;
    int resets = 0;
    std::vector<uint32_t> sources;
    std::vector<tPair> configs;
    std::vector<tMouse> mouse;
};

// Counts the button callback's calls per button.
struct TButtonLog {
    intptr_t OnButton(intptr_t button) {
        presses.push_back(uint32_t(button));
        return 0;
    }
    TCallback Callback() { return TCallback::Of<&TButtonLog::OnButton>(this); }
    std::vector<uint32_t> presses;
};

// Messages as the pump hands them to the hooks.
inline platform::tMessage MouseMove(int32_t x, int32_t y) {
    platform::tMessage m;
    m.kind = platform::MessageKind::MouseMove;
    m.windowId = 1;
    m.x = x, m.y = y;
    return m;
}

inline platform::tMessage MouseButton(uint32_t button, bool down, int32_t x = 100,
                                      int32_t y = 100) {
    platform::tMessage m;
    m.kind = down ? platform::MessageKind::MouseDown : platform::MessageKind::MouseUp;
    m.windowId = 1;
    m.code = button;
    m.x = x, m.y = y;
    return m;
}

enum : uint32_t { kLeftButton = 0, kMiddleButton = 1, kRightButton = 2 };

} // namespace CPU::input_test
