#pragma once

// Host file names as the media classes keep them: UTF-16, cut at 259 units (a path
// buffer of 260 with its terminator), and recognised by their extension.

#include <cstddef>
#include <string>

#include "base/ascii.h"

namespace CPU {

inline constexpr size_t kMaxHostNameUnits = 259;

inline std::u16string HostName(const char16_t* name) {
    std::u16string out;
    if (!name) return out;
    for (size_t i = 0; name[i] && i < kMaxHostNameUnits; ++i)
        out.push_back(name[i]);
    return out;
}

// True when name ends in extension (".g64"; lower-case ASCII), compared without regard
// to the case of ASCII letters, and holds at least minLength units.
inline bool HasExtension(const char16_t* name, const char* extension, size_t minLength) {
    if (!name) return false;
    size_t length = 0;
    while (name[length])
        ++length;
    return length >= minLength && AsciiEndsWithNoCase(name, length, extension);
}

} // namespace CPU
