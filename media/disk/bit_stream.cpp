#include "media/disk/bit_stream.h"

#include <algorithm>
#include <cstring>

void TBitStream::Init(uint8_t* data, uint32_t n, bool wrapAround) {
    start = cur = data;
    end = data ? data + n : nullptr;
    length = data ? n : 0;
    bitPos = 8;
    wrapCount = 0;
    wrap = wrapAround;
}

bool TBitStream::AtEndStops() {
    if (cur != end) return false;
    // An empty ring has no bit to return to.
    if (!wrap || !start || length == 0) return true;
    cur = start;
    ++wrapCount;
    return false;
}

uint64_t TBitStream::BitsLeft() const {
    if (cur >= end) return 0;
    return bitPos + 8ull * static_cast<uint64_t>(end - cur - 1);
}

uint32_t TBitStream::ReadBits(uint32_t n) {
    uint32_t value = 0;
    while (n) {
        if (AtEndStops()) break;
        if (bitPos == 8 && n >= 8) {
            value = value << 8 | *cur++;
            n -= 8;
            continue;
        }
        const uint32_t take = std::min(bitPos, n);
        const uint32_t bits = (*cur >> (bitPos - take)) & ((1u << take) - 1);
        value = value << take | bits;
        bitPos -= take;
        n -= take;
        if (bitPos == 0) {
            ++cur;
            bitPos = 8;
        }
    }
    return value;
}

uint32_t TBitStream::ReadBytes(uint32_t n, uint8_t* destination) {
    if (bitPos == 8) {
        uint32_t done = 0;
        while (done < n && !AtEndStops()) {
            const uint32_t k = std::min<uint32_t>(n - done, static_cast<uint32_t>(end - cur));
            std::memcpy(destination + done, cur, k);
            cur += k;
            done += k;
        }
        return done;
    }
    if (!wrap) n = static_cast<uint32_t>(std::min<uint64_t>(n, BitsLeft() / 8));
    for (uint32_t i = 0; i < n; ++i)
        destination[i] = static_cast<uint8_t>(ReadBits(8));
    return n;
}

void TBitStream::WriteBits(uint32_t value, uint32_t n) {
    while (n) {
        if (AtEndStops()) break;
        if (bitPos == 8 && n >= 8) {
            *cur++ = static_cast<uint8_t>(value >> (n - 8));
            n -= 8;
            continue;
        }
        const uint32_t take = std::min(bitPos, n);
        const uint32_t shift = bitPos - take;
        const uint32_t mask = ((1u << take) - 1) << shift;
        const uint32_t bits = ((value >> (n - take)) << shift) & mask;
        *cur = static_cast<uint8_t>((*cur & ~mask) | bits);
        bitPos -= take;
        n -= take;
        if (bitPos == 0) {
            ++cur;
            bitPos = 8;
        }
    }
}

bool TBitStream::FindPattern(uint32_t pattern, uint32_t n) {
    if (n == 0 || n > 32) return false;
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    pattern &= mask;
    const uint64_t limit = wrap ? BitsLeft() + n - 1 : UINT64_MAX;
    uint32_t shift = 0;
    for (uint64_t read = 1; read <= limit; ++read) {
        if (AtEndStops()) return false;
        --bitPos;
        shift = shift << 1 | ((*cur >> bitPos) & 1);
        if (bitPos == 0) {
            ++cur;
            bitPos = 8;
        }
        if (read > n && (shift & mask) == pattern) return true;
    }
    return false;
}
