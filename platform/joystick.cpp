#include "platform/joystick.h"

#include <atomic>

namespace platform {

namespace {

// The host without controllers: what every run has until the emulator installs SDL's.
class TNoJoysticks : public IJoystickDevices {
public:
    bool GetCaps(uint32_t, tJoyCaps*) override { return false; }
    bool GetPosition(uint32_t, tJoyPosition*) override { return false; }
};

TNoJoysticks gNone;
std::atomic<IJoystickDevices*> gDevices{nullptr};

} // namespace

IJoystickDevices& JoystickDevices() {
    IJoystickDevices* devices = gDevices.load();
    return devices ? *devices : gNone;
}

void SetJoystickDevices(IJoystickDevices* devices) {
    gDevices.store(devices);
}

} // namespace platform
