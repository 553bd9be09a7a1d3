#pragma once

// The host's game controllers through SDL2. A controller SDL knows as a gamepad reads
// in its standard layout: the left stick as X and Y, the triggers as Z and R, the right
// stick as U and V, and the buttons A, B, X, Y, the shoulders, Back and Start as buttons
// 0-7. Any other controller reads its first six axes in order as X, Y, Z, R, U and V and
// its buttons by number. Controller ids are SDL's device indices: 0 is the first
// controller plugged in. A controller unplugged fails until one is there again, which
// the next query notices.

#include "platform/joystick.h"

namespace platform {

IJoystickDevices& SdlJoysticks();
// Makes SDL's controllers the ones JoystickDevices gives (the emulator calls it at
// start-up). SDL's joystick layer starts at the first query, not here.
void UseSdlJoysticks();

} // namespace platform
