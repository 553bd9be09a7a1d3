#pragma once

// MD5 message digest (RFC 1321). The machine state stream digests the state it holds with
// these routines, and netplay compares the 16-byte digests of the players' machines.

#include <cstddef>
#include <cstdint>

struct tMd5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64]; // bytes of the block not yet complete
};

// The RFC's initial chaining values, for users that fill in the context themselves.
inline constexpr uint32_t kMd5InitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Sets the initial state and a zero count.
void Md5Init(tMd5Context* context);
// Appends bytes, transforming every complete 64-byte block.
void Md5Update(tMd5Context* context, const void* bytes, size_t length);
// Pads the message, writes the 16-byte digest and clears the context.
void Md5Final(uint8_t digest[16], tMd5Context* context);
// Transforms one 64-byte block, read as 16 little-endian words, into the state.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
