#pragma once

// Test memories for the processor: 64 KiB of flat RAM, and a spy that also records every
// bus access in order and can refuse one address with a result code.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "machine/memory/imemory.h"

namespace CPU::test {

class TFlatMemory : public IMemory {
public:
    TFlatMemory() { std::memset(ram, 0, sizeof(ram)); }

    // Offers the RAM for in-place access, page by page, as the board's memory map offers
    // its plain pages; the processor takes the table at its next register reset. Pages
    // left out (and $0000/$0001) still come through Read and Write.
    void OfferDirectPages(uint32_t firstPage = 0, uint32_t lastPage = 255) {
        offered_ = true;
        for (uint32_t page = 0; page < 256; ++page) {
            const bool on = page >= firstPage && page <= lastPage;
            pages_.read[page] = on ? &ram[page << 8] : nullptr;
            pages_.write[page] = on ? &ram[page << 8] : nullptr;
        }
    }
    const tDirectPages* DirectPages() override { return offered_ ? &pages_ : nullptr; }

    int Write(tAddress* address, uint8_t value) override {
        ram[address->address] = value;
        return 0;
    }
    int Read(tAddress* address, uint8_t* out) override {
        *out = ram[address->address];
        return 0;
    }
    // The flat memory has a "KERNAL" from kernalFrom up.
    bool IsKernalAt(tAddress* address, bool strict) override {
        (void)strict;
        return address->address >= kernalFrom;
    }
    int BankAt(tAddress*) override { return 0; }
    void SetWatchMask(uint32_t, bool) override {}
    uint32_t Mode(tAddress*) override { return 0x1F; }
    bool IsUltimax() override { return false; }

    void Load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            ram[address++] = b;
    }
    void SetWord(uint16_t address, uint16_t word) {
        ram[address] = static_cast<uint8_t>(word);
        ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(word >> 8);
    }

    uint8_t ram[65536];
    uint32_t kernalFrom = 0xE000;

private:
    bool offered_ = false;
    tDirectPages pages_;
};

struct tAccess {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const tAccess&) const = default;
};

inline void PrintTo(const tAccess& a, std::ostream* os) {
    char text[16];
    std::snprintf(text, sizeof(text), "%c $%04X=$%02X", a.write ? 'W' : 'R', a.address, a.value);
    *os << text;
}

inline tAccess R(uint16_t address, uint8_t value) {
    return {false, address, value};
}
inline tAccess W(uint16_t address, uint8_t value) {
    return {true, address, value};
}

class TSpyMemory : public TFlatMemory {
public:
    int Write(tAddress* address, uint8_t value) override {
        trace.push_back({true, address->address, value});
        if (address->address == refuseAt) return refusal;
        return TFlatMemory::Write(address, value);
    }
    int Read(tAddress* address, uint8_t* out) override {
        int result = TFlatMemory::Read(address, out);
        trace.push_back({false, address->address, *out});
        return address->address == refuseAt ? refusal : result;
    }

    std::vector<tAccess> trace;
    int32_t refuseAt = -1;
    int refusal = 0;
};

} // namespace CPU::test
