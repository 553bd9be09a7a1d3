#pragma once

// ASCII case folding: the one rule of every case-insensitive comparison in Ombrel (setting
// and register keys, mnemonics, options, file extensions, script names). Only the letters
// A-Z and a-z fold; every other unit, UTF-16 units above 127 included, stays as it is,
// whatever the locale. Texts of two widths (a UTF-16 name and an 8-bit keyword) compare
// unit by unit, each unit taken as its unsigned value.

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <typename Char> constexpr Char AsciiLower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char> constexpr Char AsciiUpper(Char c) {
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - ('a' - 'A')) : c;
}

// The unit folded to lower case, as an unsigned value that units of any width compare by.
template <typename Char> constexpr uint32_t AsciiFolded(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(AsciiLower(c));
}

// <0, 0 or >0 as the first n units of a (null-terminated earlier, or exactly n long when
// n is given) order against the null-terminated b, letters folded.
template <typename A, typename B>
constexpr int AsciiCompareNoCase(const A* a, size_t n, const B* b) {
    for (size_t i = 0;; ++i) {
        const uint32_t x = i < n ? AsciiFolded(a[i]) : 0, y = AsciiFolded(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Both null-terminated.
template <typename A, typename B> constexpr bool AsciiEqualsNoCase(const A* a, const B* b) {
    return AsciiCompareNoCase(a, SIZE_MAX, b) == 0;
}

// a of exactly n units (it may hold a null), b null-terminated.
template <typename A, typename B>
constexpr bool AsciiEqualsNoCase(const A* a, size_t n, const B* b) {
    size_t i = 0;
    while (i < n && b[i] != 0 && AsciiFolded(a[i]) == AsciiFolded(b[i]))
        ++i;
    return i == n && b[i] == 0;
}

// Whether the null-terminated text begins with the null-terminated prefix.
template <typename A, typename B>
constexpr bool AsciiStartsWithNoCase(const A* text, const B* prefix) {
    for (size_t i = 0; prefix[i] != 0; ++i)
        if (text[i] == 0 || AsciiFolded(text[i]) != AsciiFolded(prefix[i])) return false;
    return true;
}

// Whether the text of n units ends with the null-terminated suffix.
template <typename A, typename B>
constexpr bool AsciiEndsWithNoCase(const A* text, size_t n, const B* suffix) {
    size_t m = 0;
    while (suffix[m] != 0)
        ++m;
    return m <= n && AsciiEqualsNoCase(text + (n - m), m, suffix);
}
