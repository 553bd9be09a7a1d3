#pragma once

// The PC key (a Windows virtual-key code) that types a character on the emulated
// keyboard through the machine's key map, for typed commands.

#include "platform/virtual_keys.h"

#include <cstdint>

namespace CPU {

using namespace platform::virtual_keys;

// Sets shift for the characters of shifted keys ("$" is shift and 4, "#" shift and 3)
// and never clears it: callers start with false. The double quote is not mapped here;
// callers type it as shift and 2.
uint32_t CharToPcKey(char character, bool& shift);

} // namespace CPU
