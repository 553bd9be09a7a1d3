#pragma once

// Paths are UTF-16 inside the program and UTF-8 at every system call; this is the one
// converter between the two.

#include <string>

namespace platform {

// UTF-16 to UTF-8. Surrogate pairs are joined into one 4-byte sequence; a lone surrogate
// becomes U+FFFD so that a path never turns into bytes the file system would misread.
// A null pointer gives the empty text.
std::string ToUtf8(const char16_t* text);
std::string ToUtf8(const char16_t* text, size_t count);

// UTF-8 to UTF-16. Invalid bytes become U+FFFD; characters above U+FFFF become pairs.
std::u16string FromUtf8(const char* text);
std::u16string FromUtf8(const char* text, size_t count);

} // namespace platform
