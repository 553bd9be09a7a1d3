#pragma once

// CPU::IMemory: how the processor, the video chip's fetches, the monitor, DMA, plugins and
// the board reach an address space. The Commodore 64's map (CPU::CMemory) and the 1541's
// own memory implement it.

#include <cstdint>

namespace CPU {

// The address record of every IMemory operation. I/O dispatch may rewrite it: folding a
// mirrored register writes the folded address back and sets bank to kCurrentBank.
struct tAddress {
    static constexpr uint8_t kCurrentBank = 0xFF;

    uint16_t address = 0;
    // kCurrentBank: the banking in force; any other value: a 5-bit memory mode under
    // which the address is to be looked at (BankAt, Mode).
    uint8_t bank = kCurrentBank;
};

// Bits of the access-flags word that every I/O handler receives.
enum : uint32_t {
    // An inspection (monitor, plugin peek): no status bit may clear, no transfer start,
    // no bank switch.
    kAccessInspect = 1,
};

// Pages whose bytes a processor may read or write in place, by address >> 8: the address
// of the page's first byte, or null where the access has to go through Read or Write.
// Addresses $0000 and $0001 always take Read and Write (the 6510 port answers there). The
// owner keeps the table current as the banking changes; it lives as long as the memory.
struct tDirectPages {
    const uint8_t* read[256] = {};
    uint8_t* write[256] = {};
};

class IMemory {
public:
    virtual ~IMemory() = default;

    // The processor's fast path for plain RAM and ROM; null (the default) sends every
    // access through Read and Write.
    virtual const tDirectPages* DirectPages() { return nullptr; }

    // One byte through the handler of page address >> 12. Both return 0.
    virtual int Write(tAddress* address, uint8_t value) = 0;
    virtual int Read(tAddress* address, uint8_t* out) = 0;
    // True when the address shows the KERNAL ROM; when strict, only the built-in image
    // counts (the KERNAL traps rely on its code).
    virtual bool IsKernalAt(tAddress* address, bool strict) = 0;
    // The bank kind at the address under the current mode, or under the record's bank
    // when that is not kCurrentBank. Both cartridge kinds report 5.
    virtual int BankAt(tAddress* address) = 0;
    // ORs bits into the access-flags word (on) or clears them (off).
    virtual void SetWatchMask(uint32_t bits, bool on) = 0;
    // The current 5-bit mode. With a record bank other than kCurrentBank the page of the
    // address is also switched to that mode; calling Mode again with the returned mode
    // in the record puts the page back.
    virtual uint32_t Mode(tAddress* address) = 0;
    // A cartridge is present and drives EXROM high and GAME low.
    virtual bool IsUltimax() = 0;
};

} // namespace CPU
