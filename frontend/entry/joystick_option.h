#pragma once

// "--joy [mode:]device", applied after the start file: the mode before the first ":"
// becomes the joystick main switch for this run only ("joy_main"); the device becomes
// the port source of "Port 1" ("joy_config_main"), which the settings file keeps
// whenever something else causes it to be written.

#include <string>

namespace CPU {
class CBoardScreen;
}

namespace Ombrel {

void ApplyJoystickOption(CPU::CBoardScreen& board, const std::u16string& text);

} // namespace Ombrel
