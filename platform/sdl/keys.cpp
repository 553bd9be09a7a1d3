#include "platform/sdl/keys.h"

#include <SDL2/SDL_keyboard.h>

#include <array>

namespace platform {
namespace {

// Scancode (USB HID usage) -> the virtual key a US layout puts at that position.
// Source: the USB HID Usage Tables, page 7, and the Windows virtual-key code list.
struct tKeyRow {
    SDL_Scancode scancode;
    uint32_t vk;
};

constexpr tKeyRow kKeyRows[] = {
    // Letters and digits: HID 4-29 are A-Z, 30-39 are 1-9 then 0.
    {SDL_SCANCODE_A, 'A'},
    {SDL_SCANCODE_B, 'B'},
    {SDL_SCANCODE_C, 'C'},
    {SDL_SCANCODE_D, 'D'},
    {SDL_SCANCODE_E, 'E'},
    {SDL_SCANCODE_F, 'F'},
    {SDL_SCANCODE_G, 'G'},
    {SDL_SCANCODE_H, 'H'},
    {SDL_SCANCODE_I, 'I'},
    {SDL_SCANCODE_J, 'J'},
    {SDL_SCANCODE_K, 'K'},
    {SDL_SCANCODE_L, 'L'},
    {SDL_SCANCODE_M, 'M'},
    {SDL_SCANCODE_N, 'N'},
    {SDL_SCANCODE_O, 'O'},
    {SDL_SCANCODE_P, 'P'},
    {SDL_SCANCODE_Q, 'Q'},
    {SDL_SCANCODE_R, 'R'},
    {SDL_SCANCODE_S, 'S'},
    {SDL_SCANCODE_T, 'T'},
    {SDL_SCANCODE_U, 'U'},
    {SDL_SCANCODE_V, 'V'},
    {SDL_SCANCODE_W, 'W'},
    {SDL_SCANCODE_X, 'X'},
    {SDL_SCANCODE_Y, 'Y'},
    {SDL_SCANCODE_Z, 'Z'},
    {SDL_SCANCODE_1, '1'},
    {SDL_SCANCODE_2, '2'},
    {SDL_SCANCODE_3, '3'},
    {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'},
    {SDL_SCANCODE_6, '6'},
    {SDL_SCANCODE_7, '7'},
    {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, kVkReturn},
    {SDL_SCANCODE_ESCAPE, kVkEscape},
    {SDL_SCANCODE_BACKSPACE, kVkBack},
    {SDL_SCANCODE_TAB, kVkTab},
    {SDL_SCANCODE_SPACE, kVkSpace},
    // Punctuation at its US position.
    {SDL_SCANCODE_MINUS, kVkOemMinus},
    {SDL_SCANCODE_EQUALS, kVkOemPlus},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6},
    {SDL_SCANCODE_BACKSLASH, kVkOem5},
    {SDL_SCANCODE_NONUSHASH, kVkOem5},
    {SDL_SCANCODE_SEMICOLON, kVkOem1},
    {SDL_SCANCODE_APOSTROPHE, kVkOem7},
    {SDL_SCANCODE_GRAVE, kVkOem3},
    {SDL_SCANCODE_COMMA, kVkOemComma},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod},
    {SDL_SCANCODE_SLASH, kVkOem2},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital},
    {SDL_SCANCODE_F1, kVkF1},
    {SDL_SCANCODE_F2, kVkF1 + 1},
    {SDL_SCANCODE_F3, kVkF1 + 2},
    {SDL_SCANCODE_F4, kVkF1 + 3},
    {SDL_SCANCODE_F5, kVkF1 + 4},
    {SDL_SCANCODE_F6, kVkF1 + 5},
    {SDL_SCANCODE_F7, kVkF1 + 6},
    {SDL_SCANCODE_F8, kVkF1 + 7},
    {SDL_SCANCODE_F9, kVkF1 + 8},
    {SDL_SCANCODE_F10, kVkF10},
    {SDL_SCANCODE_F11, kVkF11},
    {SDL_SCANCODE_F12, kVkF12},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll},
    {SDL_SCANCODE_PAUSE, kVkPause},
    {SDL_SCANCODE_INSERT, kVkInsert},
    {SDL_SCANCODE_HOME, kVkHome},
    {SDL_SCANCODE_PAGEUP, kVkPrior},
    {SDL_SCANCODE_DELETE, kVkDelete},
    {SDL_SCANCODE_END, kVkEnd},
    {SDL_SCANCODE_PAGEDOWN, kVkNext},
    {SDL_SCANCODE_RIGHT, kVkRight},
    {SDL_SCANCODE_LEFT, kVkLeft},
    {SDL_SCANCODE_DOWN, kVkDown},
    {SDL_SCANCODE_UP, kVkUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract},
    {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_ENTER, kVkReturn},
    {SDL_SCANCODE_APPLICATION, kVkApps},
    {SDL_SCANCODE_F13, kVkF1 + 12},
    {SDL_SCANCODE_F14, kVkF1 + 13},
    {SDL_SCANCODE_F15, kVkF1 + 14},
    {SDL_SCANCODE_F16, kVkF1 + 15},
    {SDL_SCANCODE_LCTRL, kVkControl},
    {SDL_SCANCODE_LSHIFT, kVkShift},
    {SDL_SCANCODE_LALT, kVkMenu},
    {SDL_SCANCODE_LGUI, kVkLWin},
    {SDL_SCANCODE_RCTRL, kVkControl},
    {SDL_SCANCODE_RSHIFT, kVkShift},
    {SDL_SCANCODE_RALT, kVkMenu},
    {SDL_SCANCODE_RGUI, kVkRWin},
};

// The keypad's two faces: NumLock on gives the digit codes, off the navigation codes.
struct tPadRow {
    SDL_Scancode scancode;
    uint32_t withNumLock;
    uint32_t without;
};

constexpr tPadRow kPadRows[] = {
    {SDL_SCANCODE_KP_0, kVkNumpad0 + 0, kVkInsert},  {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, kVkEnd},
    {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, kVkDown},    {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, kVkNext},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, kVkLeft},    {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, 0x0C},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, kVkRight},   {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, kVkHome},
    {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, kVkUp},      {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, kVkPrior},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, kVkDelete},
};

struct tTables {
    std::array<uint32_t, SDL_NUM_SCANCODES> plain{};
    std::array<uint32_t, SDL_NUM_SCANCODES> numLock{};
};

const tTables& Tables() {
    static const tTables tables = [] {
        tTables t;
        for (const tKeyRow& row : kKeyRows)
            t.plain[row.scancode] = t.numLock[row.scancode] = row.vk;
        for (const tPadRow& row : kPadRows) {
            t.plain[row.scancode] = row.without;
            t.numLock[row.scancode] = row.withNumLock;
        }
        return t;
    }();
    return tables;
}

// The keys of the accelerator resource and their command ids.
constexpr tAccelerator kAccelerators[] = {
    {kVkF1, true, 32775},     // help
    {kVkF1 + 1, true, 32777}, // quick load
    {kVkF1 + 2, true, 32778}, // quick save
    {kVkF1 + 3, true, 32779}, // speed toggle
    {kVkF1 + 4, true, 32780}, // joystick switch
    {kVkF1 + 5, true, 32781}, // tape play
    {kVkF1 + 6, true, 32782}, // unload devices
    {kVkEscape, true, 32784}, // hard reset
    {kVkF10, false, 32786},   // open files
    {kVkF11, false, 32788},   // pages only
    {kVkF12, false, 32790},   // netplay chat line
    {kVkF11, true, 32792},    // screenshot
};

bool Down(const uint8_t* state, size_t count, SDL_Scancode scancode) {
    return static_cast<size_t>(scancode) < count && state[scancode] != 0;
}

} // namespace

uint32_t ScancodeToVk(SDL_Scancode scancode, bool numLock) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return numLock ? Tables().numLock[scancode] : Tables().plain[scancode];
}

bool IsVkDownIn(uint32_t vk, const uint8_t* state, size_t count) {
    if (state == nullptr) return false;
    switch (vk) {
    case kVkLShift: return Down(state, count, SDL_SCANCODE_LSHIFT);
    case kVkRShift: return Down(state, count, SDL_SCANCODE_RSHIFT);
    case kVkLControl: return Down(state, count, SDL_SCANCODE_LCTRL);
    case kVkRControl: return Down(state, count, SDL_SCANCODE_RCTRL);
    case kVkLMenu: return Down(state, count, SDL_SCANCODE_LALT);
    case kVkRMenu: return Down(state, count, SDL_SCANCODE_RALT);
    default: break;
    }
    if (vk == 0) return false;
    for (const tKeyRow& row : kKeyRows)
        if (row.vk == vk && Down(state, count, row.scancode)) return true;
    for (const tPadRow& row : kPadRows)
        if ((row.withNumLock == vk || row.without == vk) && Down(state, count, row.scancode))
            return true;
    return false;
}

bool IsVkDown(uint32_t vk) {
    int count = 0;
    const uint8_t* state = SDL_GetKeyboardState(&count);
    return IsVkDownIn(vk, state, count > 0 ? static_cast<size_t>(count) : 0);
}

uint32_t ControlCharacter(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
    }
}

const tAccelerator* Accelerators(size_t* count) {
    if (count) *count = sizeof(kAccelerators) / sizeof(kAccelerators[0]);
    return kAccelerators;
}

uint16_t FindAccelerator(uint32_t vk, bool alt, bool shift, bool ctrl) {
    if (shift || ctrl) return 0;
    for (const tAccelerator& a : kAccelerators)
        if (a.vk == vk && a.alt == alt) return a.command;
    return 0;
}

} // namespace platform
