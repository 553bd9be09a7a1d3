#pragma once

// TBitStream: a bit cursor over the GCR bytes of one track, as the drive head sees
// them. Bits are taken from bit 7 of a byte downwards. With wrap set the track is a
// ring: at its end the cursor returns to its start and counts the revolution; without
// wrap every operation stops at the end.
//
// A plain record owned by its user (the drive head keeps one per track under it). Byte-
// aligned reads and writes of 8 bits or more take whole bytes.

#include <cstdint>

struct TBitStream {
    uint8_t* cur = nullptr;   // the current byte
    uint8_t* start = nullptr; // the track's first byte
    uint8_t* end = nullptr;   // the byte after its last
    uint32_t length = 0;      // end - start
    uint32_t bitPos = 8;      // bits of *cur not yet consumed, 8..1; 8 = at a byte boundary
    uint32_t wrapCount = 0;   // returns from the end to the start
    bool wrap = false;

    // Covers n bytes from data with the cursor at the first bit.
    void Init(uint8_t* data, uint32_t n, bool wrapAround);
    // For readers of bytes they must not change (never call WriteBits then).
    void InitReadOnly(const uint8_t* data, uint32_t n, bool wrapAround) {
        Init(const_cast<uint8_t*>(data), n, wrapAround);
    }
    // No track: nothing to read, bit position 8, no wrap.
    void Clear() { *this = TBitStream(); }
    uint32_t BytePosition() const { return static_cast<uint32_t>(cur - start); }
    // Bits consumed from the start of the track.
    uint64_t BitPosition() const { return 8ull * BytePosition() + (8 - bitPos); }

    // The next n bits (n <= 32), most significant first; without wrap, what was read
    // before the end.
    uint32_t ReadBits(uint32_t n);
    // ReadBits(1), inline: the drive head takes bits one at a time near a SYNC.
    uint32_t ReadBit() {
        if (cur == end) {
            // An empty ring has no bit to return to.
            if (!wrap || !start || length == 0) return 0;
            cur = start;
            ++wrapCount;
        }
        --bitPos;
        const uint32_t bit = (*cur >> bitPos) & 1;
        if (bitPos == 0) {
            ++cur;
            bitPos = 8;
        }
        return bit;
    }
    // n whole bytes; fewer when the track ends without wrap.
    uint32_t ReadBytes(uint32_t n, uint8_t* destination);
    // Overwrites the next n bits (n <= 32) with the low n bits of value.
    void WriteBits(uint32_t value, uint32_t n);
    // Reads until the last n bits read (n <= 32) equal the pattern's low n bits, counted
    // from the (n + 1)-th bit of the search, and leaves the cursor after them. With wrap
    // the search ends n - 1 bits past the track's end, so a pattern that straddles the
    // end is found and the search never circles; without wrap it ends at the end.
    bool FindPattern(uint32_t pattern, uint32_t n);

private:
    // At the end: back to the start when wrapping (true), else false.
    bool AtEndStops();
    // Bits from the cursor to the end of the track.
    uint64_t BitsLeft() const;
};
