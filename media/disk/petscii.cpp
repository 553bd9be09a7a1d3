#include "media/disk/petscii.h"

#include <cstring>

namespace CPU {

namespace {

// (ASCII character, screen code). The blank and the punctuation of 0x20-0x2F and
// 0x3A-0x3F are the same in both.
struct tPair {
    char ascii;
    char screen;
};

constexpr tPair kPairs[] = {
    {'[', 0x1B}, {static_cast<char>(0xA4), 0x1C},
    {'|', 0x1E}, {'_', 0x1F},
    {' ', ' '},  {'!', '!'},
    {'"', '"'},  {'#', '#'},
    {'$', '$'},  {'%', '%'},
    {'&', '&'},  {'\'', '\''},
    {'(', '('},  {')', ')'},
    {'*', '*'},  {'+', '+'},
    {',', ','},  {'-', '-'},
    {'.', '.'},  {'/', '/'},
    {':', ':'},  {';', ';'},
    {'<', '<'},  {'=', '='},
    {'>', '>'},  {'?', '?'},
};
static_assert(sizeof kPairs / sizeof kPairs[0] == 26);

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

thread_local char wideName[Petscii::kWideBuffer];

} // namespace

char* Petscii::ToScreenText(char* text) {
    for (char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= 1 && c <= 26) {
            *p = static_cast<char>(c + 0x40);
            continue;
        }
        if (IsDigit(c) || IsCapital(c)) continue;
        for (const tPair& pair : kPairs)
            if (pair.screen == c) {
                *p = pair.ascii;
                break;
            }
    }
    return text;
}

char* Petscii::FromAscii(char* text, int mode) {
    // The length is taken first: a converted "@" is a zero byte that must not end the
    // loop early.
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '@') {
            text[i] = 0;
        } else if (c >= 'a' && c <= 'z') {
            text[i] = static_cast<char>(mode >= 0 ? c - 0x60 : c - 0x20);
        } else if (!IsCapital(c) && !IsDigit(c)) {
            for (const tPair& pair : kPairs)
                if (pair.ascii == c) {
                    text[i] = pair.screen;
                    break;
                }
        }
    }
    return text;
}

const char* Petscii::FromWide(const char16_t* path) {
    size_t length = 0;
    if (path)
        while (path[length])
            ++length;
    // After the last backslash, then after the last slash of what is left.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == u'\\') start = i + 1;
    for (size_t i = start; i < length; ++i)
        if (path[i] == u'/') start = i + 1;
    size_t end = length;
    for (size_t i = length; i > start; --i)
        if (path[i - 1] == u'.') {
            end = i - 1;
            break;
        }
    size_t n = 0;
    for (size_t i = start; i < end && n < kWideBuffer - 1; ++i)
        wideName[n++] = static_cast<char>(path[i] & 0xFF);
    wideName[n] = 0;
    return FromAscii(wideName, -1);
}

} // namespace CPU
