#pragma once

// The keyboard as the machine knows it: Windows virtual-key codes. SDL reports keys by
// scancode (a position on the keyboard), and a position maps to the code a US layout
// gives it, so the C64 keyboard map does not move with the host's layout.
//
// Windows folds both Shift keys into 16, both Ctrl keys into 17 and both Alt keys into
// 18 in its key messages; which side is down is asked of a key-state query (0xA0-0xA5).

#include "platform/virtual_keys.h"

#include <SDL2/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// The code of a key position; 0 for a position without one. Shift, Ctrl and Alt give
// 16, 17 and 18. With numLock off the keypad gives the navigation codes, as on Windows.
uint32_t ScancodeToVk(SDL_Scancode scancode, bool numLock);

// Whether a key is down in a keyboard state array (SDL_GetKeyboardState's layout); vk
// may name a side (0xA0-0xA5) or both (16-18). Codes of the keypad count either form.
bool IsVkDownIn(uint32_t vk, const uint8_t* state, size_t count);
// The same on SDL's live keyboard state (the key-state query of the machine).
bool IsVkDown(uint32_t vk);

// The character a key gives as a character message besides its key message: Backspace
// 8, Tab 9, Return (both) 13, Escape 27; 0 for every other key (the rest come as text).
uint32_t ControlCharacter(SDL_Scancode scancode);

// The accelerator table: keys that become commands before any key handler sees them.
struct tAccelerator {
    uint32_t vk;
    bool alt;
    uint16_t command;
};
// The built-in table, in resource order.
const tAccelerator* Accelerators(size_t* count);
// The command of a key with that modifier state; 0 when the table has none. As in a
// Windows accelerator table, an entry matches only the exact state: no entry names Shift
// or Ctrl, so a key held with either matches none.
uint16_t FindAccelerator(uint32_t vk, bool alt, bool shift, bool ctrl);

} // namespace platform
