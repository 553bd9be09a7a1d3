#include "base/text_conversion.h"

#include "base/memory_pool.h"
#include "platform/path.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

bool IsValidUtf8(const char* bytes, size_t length) {
    if (!bytes) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    int expected = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = s[i];
        if (expected > 0) {
            if ((b & 0xC0) != 0x80) return false;
            --expected;
        } else if (b < 0x80) {
        } else if ((b & 0xE0) == 0xC0) {
            expected = 1;
        } else if ((b & 0xF0) == 0xE0) {
            expected = 2;
        } else if ((b & 0xF8) == 0xF0) {
            expected = 3;
        } else {
            return false;
        }
    }
    return length >= 1 && expected == 0;
}

bool HasWideChars(const char16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (units[i] > 255) return true;
    return false;
}

void* Utf16ToUtf8(const char16_t* units, size_t& count, size_t& header) {
    auto& pool = TMemoryPool::Instance();
    const size_t n = units ? count : 0;
    if (n > SIZE_MAX / 4 - header) throw std::bad_alloc();
    // One and a half bytes per unit, grown when the text turns out wider. An empty text
    // still gets its byte for the terminator.
    size_t granted = n + n / 2 + header;
    if (granted <= header) granted = header + 1;
    auto* block = static_cast<unsigned char*>(pool.Alloc(granted));
    size_t pos = header;
    for (size_t i = 0; i < n; ++i) {
        if (pos + 4 >= granted) {
            size_t size = (n - i) * 3 + granted;
            auto* larger = static_cast<unsigned char*>(pool.Alloc(size));
            std::memcpy(larger, block, pos);
            pool.Free(block);
            block = larger;
            granted = size;
        }
        const char16_t u = units[i];
        if (u < 0x80) {
            block[pos++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            block[pos++] = static_cast<unsigned char>(0xC0 | (u >> 6));
            block[pos++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            block[pos++] = static_cast<unsigned char>(0xE0 | (u >> 12));
            block[pos++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            block[pos++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    count = pos - header;
    header = granted;
    return block;
}

void* Utf8ToUtf16(const char* bytes, size_t& count, size_t& header) {
    auto& pool = TMemoryPool::Instance();
    const size_t n = bytes ? count : 0;
    if (n > (SIZE_MAX - header) / 2 - 2) throw std::bad_alloc();
    size_t granted = header + 2 * n + 2;
    void* block = pool.Alloc(granted);
    // The header size is the caller's, so the units may sit on an odd address.
    unsigned char* out = static_cast<unsigned char*>(block) + header;
    size_t units = 0;
    auto put = [out, &units](char16_t u) {
        std::memcpy(out + units * sizeof u, &u, sizeof u);
        ++units;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    int expected = 0;
    bool outside = false; // inside a 4-byte sequence, which became '?' already
    char16_t unit = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        if (expected > 0) {
            if ((b & 0xC0) != 0x80) {
                pool.Free(block);
                return nullptr;
            }
            --expected;
            if (!outside) {
                unit = static_cast<char16_t>(unit | ((b & 0x3F) << (6 * expected)));
                if (expected == 0) put(unit);
            }
        } else if (b < 0x80) {
            put(b);
        } else if ((b & 0xE0) == 0xC0) {
            unit = static_cast<char16_t>((b & 0x1F) << 6);
            expected = 1;
            outside = false;
        } else if ((b & 0xF0) == 0xE0) {
            unit = static_cast<char16_t>((b & 0x0F) << 12);
            expected = 2;
            outside = false;
        } else if ((b & 0xF8) == 0xF0) {
            put(u'?');
            expected = 3;
            outside = true;
        } else {
            pool.Free(block);
            return nullptr;
        }
    }
    if (expected > 0) {
        pool.Free(block);
        return nullptr;
    }
    count = units;
    header = granted;
    return block;
}

namespace {

bool KnownCodePage(unsigned codePage) {
    return codePage == kCodePageAnsi || codePage == kCodePageUtf8;
}

// The counting rules shared by both directions: -1 takes the terminator along, the result
// must fit whole (nothing is written otherwise).
template <typename From, typename To, typename Convert>
int Forward(const From* src, int srcCount, To* dst, int dstSize, Convert convert) {
    if (!src || srcCount == 0 || srcCount < -1 || dstSize < 0 || (dstSize > 0 && !dst)) return 0;
    size_t n;
    if (srcCount == -1) {
        n = 0;
        while (src[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcCount);
    }
    const auto text = convert(src, n);
    if (text.size() > static_cast<size_t>(INT32_MAX)) return 0;
    const int needed = static_cast<int>(text.size());
    if (dstSize == 0) return needed;
    if (needed > dstSize) return 0;
    std::memcpy(dst, text.data(), text.size() * sizeof(To));
    return needed;
}

} // namespace

int WideToMultiByte(unsigned codePage, const char16_t* src, int srcCount, char* dst, int dstSize) {
    if (!KnownCodePage(codePage)) return 0;
    return Forward(src, srcCount, dst, dstSize,
                   [](const char16_t* s, size_t n) { return platform::ToUtf8(s, n); });
}

int MultiByteToWide(unsigned codePage, const char* src, int srcCount, char16_t* dst, int dstSize) {
    if (!KnownCodePage(codePage)) return 0;
    return Forward(src, srcCount, dst, dstSize,
                   [](const char* s, size_t n) { return platform::FromUtf8(s, n); });
}
