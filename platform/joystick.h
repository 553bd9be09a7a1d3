#pragma once

// The host's game controllers as the host joystick asks for them: the capabilities of a
// controller (which axes it has and their ranges) and its position now (six axes and the
// buttons). Positions and ranges are unsigned, 0 to 65535 on the SDL layer, so that an
// axis at rest reads near the middle of its range.
//
// The interface is abstract so that tests hand the host joystick controllers of their
// own. The real devices belong to the SDL layer (platform/sdl), which only the emulator
// links: the emulator installs them at start-up (UseSdlJoysticks), and until then every
// controller is missing.

#include <cstdint>

namespace platform {

// Axes a controller has beyond X and Y (the HASZ, HASR, HASU and HASV capabilities of
// the host's joystick interface).
enum : uint32_t {
    kJoyHasZ = 0x01,
    kJoyHasR = 0x02,
    kJoyHasU = 0x04,
    kJoyHasV = 0x08,
};

struct tJoyRange {
    uint32_t min = 0;
    uint32_t max = 0;
};

struct tJoyCaps {
    uint32_t caps = 0; // kJoyHas* bits
    tJoyRange x, y, z, r, u, v;
    uint32_t buttons = 0; // how many the controller has
};

struct tJoyPosition {
    uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    uint32_t buttons = 0; // bit n: button n held
};

class IJoystickDevices {
public:
    virtual ~IJoystickDevices() = default;
    // False when controller id (0 the first) is not there.
    virtual bool GetCaps(uint32_t id, tJoyCaps* caps) = 0;
    // False when controller id is not there or no longer answers.
    virtual bool GetPosition(uint32_t id, tJoyPosition* position) = 0;
};

// The controllers the host joystick reads: the installed ones, or none (every call
// fails) until something is installed.
IJoystickDevices& JoystickDevices();
// Installs the devices (not owned; null: none again).
void SetJoystickDevices(IJoystickDevices* devices);

} // namespace platform
