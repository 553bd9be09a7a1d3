#pragma once

// Conversions between UTF-8, the ANSI code page and UTF-16.
//
// The block routines write their result into a TMemoryPool block behind a header of the
// caller's size, so that a string can adopt the block without another copy. The code-page
// routines have the shape of the system conversions the strings were designed around:
// counts in, 0 on failure. The ANSI code page is UTF-8 in Ombrel.

#include <cstddef>

enum : unsigned {
    kCodePageAnsi = 0,
    kCodePageUtf8 = 65001,
};

// True when the bytes form UTF-8 sequences of 1 to 4 bytes with every continuation byte
// in place. Overlong forms and encoded surrogates pass; an empty text does not.
bool IsValidUtf8(const char* bytes, size_t length);

// True when any of the count units is above 255.
bool HasWideChars(const char16_t* units, size_t count);

// Encodes count UTF-16 units, each on its own (a surrogate half takes three bytes, pairs
// are not joined), behind `header` bytes of a pool block. On return count holds the bytes
// written behind the header and header the block's size; at least one byte is left free
// behind the text for a terminator, which is not written. Free the block with
// TMemoryPool::Instance().Free.
void* Utf16ToUtf8(const char16_t* units, size_t& count, size_t& header);

// Decodes count bytes of UTF-8 behind `header` bytes of a pool block; room for a 0 unit is
// left behind the text. A 4-byte sequence (outside the 16-bit range) becomes one '?'. On
// return count holds the units and header the block's size. Null when the text is not
// well-formed (a missing or stray continuation byte, a byte F8 to FF): no block is kept.
void* Utf8ToUtf16(const char* bytes, size_t& count, size_t& header);

// UTF-16 to the code page (kCodePageAnsi or kCodePageUtf8; both write UTF-8 here).
// srcCount -1 converts up to and including the terminator. dstSize 0 returns the bytes
// needed; otherwise returns the bytes written, or 0 when they do not fit, the code page is
// unknown or the input is empty. Surrogate pairs become one 4-byte sequence and a lone
// surrogate becomes U+FFFD.
int WideToMultiByte(unsigned codePage, const char16_t* src, int srcCount, char* dst, int dstSize);

// The code page's text to UTF-16, with the same counting rules in units. Invalid bytes
// become U+FFFD; characters above U+FFFF become surrogate pairs.
int MultiByteToWide(unsigned codePage, const char* src, int srcCount, char16_t* dst, int dstSize);
