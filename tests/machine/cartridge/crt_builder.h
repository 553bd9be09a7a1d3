#pragma once

// Builds CRT images in memory for the tests: a header, then CHIP packets.

#include <cstdint>
#include <cstring>
#include <vector>

namespace crt_test {

class CrtBuilder {
public:
    // exrom/game: the line bytes (1 = high, inactive).
    CrtBuilder(uint16_t type, uint8_t exrom, uint8_t game, uint32_t headerLength = 0x40) {
        bytes_.assign(0x40, 0);
        std::memcpy(bytes_.data(), "C64 CARTRIDGE   ", 16);
        Put32(0x10, headerLength);
        Put16(0x14, 0x0100);
        Put16(0x16, type);
        bytes_[0x18] = exrom;
        bytes_[0x19] = game;
        std::memcpy(bytes_.data() + 0x20, "TEST IMAGE", 10);
        if (headerLength > 0x40) bytes_.resize(headerLength, 0);
    }

    // One CHIP packet whose data bytes are fill, fill + 1, ... (mod 256), or all fill.
    CrtBuilder& Chip(uint16_t bank, uint16_t load, uint16_t size, uint8_t fill,
                     bool counting = false) {
        const size_t at = bytes_.size();
        bytes_.resize(at + 16 + size);
        std::memcpy(bytes_.data() + at, "CHIP", 4);
        Put32(at + 4, 16u + size);
        Put16(at + 8, 0);
        Put16(at + 10, bank);
        Put16(at + 12, load);
        Put16(at + 14, size);
        for (uint32_t i = 0; i < size; ++i)
            bytes_[at + 16 + i] = uint8_t(counting ? fill + i : fill);
        return *this;
    }

    std::vector<uint8_t>& Bytes() { return bytes_; }
    const uint8_t* Data() const { return bytes_.data(); }
    uint32_t Size() const { return uint32_t(bytes_.size()); }

    void Put16(size_t at, uint32_t v) {
        bytes_[at] = uint8_t(v >> 8);
        bytes_[at + 1] = uint8_t(v);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = uint8_t(v >> (24 - 8 * i));
    }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace crt_test
