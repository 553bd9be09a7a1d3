#include "frontend/config/pc_key_names.h"

#include <array>

namespace CPU {

namespace {

struct tName {
    uint32_t code;
    const char* name;
};

// Codes that are no letter, digit, keypad digit or function key (those are made below).
constexpr tName kNames[] = {
    {0x08, "Backspace"},
    {0x09, "Tab"},
    {0x0D, "Enter"},
    {0x10, "Shift"},
    {0x11, "Ctrl"},
    {0x12, "Alt"},
    {0x13, "Pause"},
    {0x14, "Caps Lock"},
    {0x1B, "Esc"},
    {0x20, "Space"},
    {0x21, "Page Up"},
    {0x22, "Page Down"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2C, "Prnt Scrn"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x5B, "Left Windows"},
    {0x5C, "Right Windows"},
    {0x5D, "Application"},
    {0x6A, "Num *"},
    {0x6B, "Num +"},
    {0x6D, "Num -"},
    {0x6E, "Num Del"},
    {0x6F, "Num /"},
    {0x90, "Num Lock"},
    {0x91, "Scroll Lock"},
    {0xA0, "Shift"},
    {0xA1, "Right Shift"},
    {0xA2, "Ctrl"},
    {0xA3, "Right Ctrl"},
    {0xA4, "Alt"},
    {0xA5, "Right Alt"},
    {0xBA, ";"},
    {0xBB, "="},
    {0xBC, ","},
    {0xBD, "-"},
    {0xBE, "."},
    {0xBF, "/"},
    {0xC0, "`"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
    {0xDE, "'"},
    {0xE2, "\\"},
};

constexpr uint32_t kFirstNumpad = 0x60, kLastNumpad = 0x69;
constexpr uint32_t kFirstFunction = 0x70, kLastFunction = 0x7B;

// "A".."Z", "0".."9", "Num 0".."Num 9", "F1".."F12", each a text of its own.
struct tMadeNames {
    char single[128][2] = {};
    char numpad[10][6] = {};
    char function[12][4] = {};
    tMadeNames() {
        for (uint32_t c = '0'; c <= 'Z'; ++c)
            single[c][0] = char(c);
        for (uint32_t i = 0; i < 10; ++i) {
            const char name[6] = {'N', 'u', 'm', ' ', char('0' + i), 0};
            for (int k = 0; k < 6; ++k)
                numpad[i][k] = name[k];
        }
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t n = i + 1;
            function[i][0] = 'F';
            function[i][1] = n < 10 ? char('0' + n) : '1';
            function[i][2] = n < 10 ? 0 : char('0' + n - 10);
        }
    }
};

const tMadeNames& MadeNames() {
    static const tMadeNames names;
    return names;
}

} // namespace

const char* PcKeyName(uint32_t code) {
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return MadeNames().single[code];
    if (code >= kFirstNumpad && code <= kLastNumpad) return MadeNames().numpad[code - kFirstNumpad];
    if (code >= kFirstFunction && code <= kLastFunction)
        return MadeNames().function[code - kFirstFunction];
    for (const tName& n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}

} // namespace CPU
