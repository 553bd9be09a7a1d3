#pragma once

// The keyboard as the machine knows it: Windows virtual-key codes. SDL reports keys by
// scancode (a position on the keyboard), and a position maps to the code a US layout
// gives it, so the C64 keyboard map does not move with the host's layout.
//
// Windows folds both Shift keys into 16, both Ctrl keys into 17 and both Alt keys into
// 18 in its key messages; which side is down is asked of a key-state query (0xA0-0xA5).

#include <SDL2/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// The virtual-key codes the program uses by name.
enum : uint32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12, // Alt
    kVkPause = 0x13,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkSnapshot = 0x2C,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkLWin = 0x5B,
    kVkRWin = 0x5C,
    kVkApps = 0x5D,
    kVkNumpad0 = 0x60,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70, // F1-F24 are 0x70-0x87
    kVkF10 = 0x79,
    kVkF11 = 0x7A,
    kVkF12 = 0x7B,
    kVkNumLock = 0x90,
    kVkScroll = 0x91,
    kVkLShift = 0xA0,
    kVkRShift = 0xA1,
    kVkLControl = 0xA2,
    kVkRControl = 0xA3,
    kVkLMenu = 0xA4,
    kVkRMenu = 0xA5,
    kVkOem1 = 0xBA,      // ;:
    kVkOemPlus = 0xBB,   // =+
    kVkOemComma = 0xBC,  // ,<
    kVkOemMinus = 0xBD,  // -_
    kVkOemPeriod = 0xBE, // .>
    kVkOem2 = 0xBF,      // /?
    kVkOem3 = 0xC0,      // `~
    kVkOem4 = 0xDB,      // [{
    kVkOem5 = 0xDC,      // backslash |
    kVkOem6 = 0xDD,      // ]}
    kVkOem7 = 0xDE,      // '"
    kVkOem102 = 0xE2,    // the extra key beside left Shift on ISO keyboards
};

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
