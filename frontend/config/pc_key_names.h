#pragma once

// The names of PC keys by Windows virtual-key code, as Windows gives them for a US
// keyboard: letters and digits as themselves, "Num 0" to "Num 9" and the other keypad
// keys, "Insert", "Delete", "F1" to "F12", the punctuation keys by their characters.

#include <cstdint>

namespace CPU {

// The key's name, or null for a code that names no key.
const char* PcKeyName(uint32_t code);

} // namespace CPU
