#pragma once

// The PC key (a Windows virtual-key code) that types a character on the emulated
// keyboard through the machine's key map, for typed commands.

#include <cstdint>

namespace CPU {

// The left shift key, which typed text presses for shifted characters.
inline constexpr uint32_t kVkLeftShift = 0xA0;
inline constexpr uint32_t kVkReturn = 0x0D;

// Sets shift for "$" (shift and 4) and never clears it: callers start with false. The
// double quote is not mapped here; callers type it as shift and 2.
uint32_t CharToPcKey(char character, bool& shift);

} // namespace CPU
