// The 1541's group code: each nibble is written as 5 bits chosen so that no more than
// two 0 bits ever follow each other and a run of ten 1 bits (a sync) cannot occur in
// data.

#include <array>
#include <cstring>

#include "media/disk/g64.h"

namespace CPU {

namespace {

// Nibble to 5-bit code, from the 1541's table.
constexpr std::array<uint8_t, 16> kGcrCode = {
    0b01010, 0b01011, 0b10010, 0b10011, 0b01110, 0b01111, 0b10110, 0b10111, // 0-7
    0b01001, 0b11001, 0b11010, 0b11011, 0b01101, 0b11101, 0b11110, 0b10101, // 8-F
};

constexpr uint8_t kNoCode = 0xFF;
constexpr std::array<uint8_t, 32> kGcrNibble = [] {
    std::array<uint8_t, 32> inverse{};
    inverse.fill(kNoCode);
    for (uint8_t nibble = 0; nibble < 16; ++nibble)
        inverse[kGcrCode[nibble]] = nibble;
    return inverse;
}();

void EncodeGroup(const uint8_t* in, uint8_t* out) {
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = bits << 10 | uint64_t{kGcrCode[in[i] >> 4]} << 5 | kGcrCode[in[i] & 0x0F];
    for (int i = 0; i < 5; ++i)
        out[i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
}

void DecodeGroup(const uint8_t* in, uint8_t* out) {
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i)
        bits = bits << 8 | in[i];
    for (int i = 0; i < 4; ++i) {
        const uint8_t high = kGcrNibble[(bits >> (35 - 10 * i)) & 0x1F];
        const uint8_t low = kGcrNibble[(bits >> (30 - 10 * i)) & 0x1F];
        if (low == kNoCode)
            out[i] = 0xFF;
        else
            out[i] = static_cast<uint8_t>((high == kNoCode ? 0x0F : high) << 4 | low);
    }
}

} // namespace

void G64::EncodeGcrTo(const uint8_t* source, uint32_t n, uint8_t* destination) {
    for (uint32_t i = 0; i + 4 <= n; i += 4)
        EncodeGroup(source + i, destination + i / 4 * 5);
}

uint32_t G64::EncodeGcr(uint8_t* buffer, uint32_t n) {
    if (n % 4 != 0 || n > kMaxGcrRun) return 0;
    uint8_t copy[kMaxGcrRun];
    std::memcpy(copy, buffer, n);
    EncodeGcrTo(copy, n, buffer);
    return n / 4 * 5;
}

uint32_t G64::DecodeGcr(uint8_t* buffer, uint32_t n) {
    if (n % 5 != 0 || n > kMaxGcrRun) return 0;
    // A group is read whole before its four bytes are written, and they never reach the
    // input of a later group: decoding in place needs no copy.
    for (uint32_t i = 0; i < n; i += 5)
        DecodeGroup(buffer + i, buffer + i / 5 * 4);
    return n / 5 * 4;
}

uint32_t G64::DataBlock(uint8_t* block, uint8_t* destination) {
    uint8_t checksum = 0;
    for (uint32_t i = 1; i <= 256; ++i)
        checksum ^= block[i];
    block[kDataChecksumAt] = checksum;
    uint8_t* out = destination;
    std::memset(out, kSyncByte, kSyncBytes);
    out += kSyncBytes;
    EncodeGcrTo(block, kDataBlockBytes, out);
    out += kDataGcr;
    std::memset(out, kGapByte, kDataGap);
    return kDataBlockTotal;
}

bool G64::CheckDataBlock(const uint8_t* block) {
    uint8_t checksum = 0;
    for (uint32_t i = 1; i <= 256; ++i)
        checksum ^= block[i];
    return block[0] == kDataId && block[kDataChecksumAt] == checksum;
}

} // namespace CPU
