#include "machine/memory/memory.h"

#include <array>

namespace CPU {

namespace {

constexpr uint16_t kExpansionBase = 0xDE00; // I/O1 $DE00-$DEFF, I/O2 $DF00-$DFFF
constexpr uint32_t kExpansionEnd = 0xE000;

// The identification text of the empty expansion port, readable at $DFA0 once three
// reads of $DFFF have unlocked it. It is kept scrambled in the binary so that a memory
// search for text does not find it lying around outside the emulated machine.
constexpr char kIdText[] = "OMBREL EMULATOR - EXPANSION PORT IS EMPTY.";
constexpr uint32_t kIdLength = 42;
static_assert(sizeof kIdText - 1 == kIdLength, "the text fills $DFA0-$DFC9");
constexpr uint8_t kIdKey[4] = {0x5A, 0xC3, 0x96, 0x3C};

constexpr std::array<uint8_t, kIdLength> Scramble() {
    std::array<uint8_t, kIdLength> out{};
    for (uint32_t i = 0; i < kIdLength; ++i)
        out[i] = uint8_t(kIdText[i]) ^ kIdKey[i % 4];
    return out;
}
constexpr std::array<uint8_t, kIdLength> kIdScrambled = Scramble();

enum : uint8_t {
    kIdSeenFirst = 1,
    kIdSeenSecond = 2,
    kIdUnlocked = 4,
};

bool InsideExpansion(const TIoRange& r) {
    return r.base >= kExpansionBase && r.End() <= kExpansionEnd;
}
bool CoversExpansionStart(const TIoRange& r) {
    return r.base <= kExpansionBase && r.End() > kExpansionBase;
}
bool OverlapsExpansion(const TIoRange& r) {
    return r.base < kExpansionEnd && r.End() > kExpansionBase;
}

} // namespace

bool CMemory::MapIoArea(const TIoRange& range, bool hook) {
    bool taken = false;
    if (hook && InsideExpansion(range)) {
        if (range.base == kExpansionBase) SetIo2Mode(1);
        taken = expansionHooks_.Register(range);
    } else if (hook) {
        taken = hooks_.Register(range);
        UpdateMemoryMap();
    } else {
        if (CoversExpansionStart(range)) SetIo2Mode(0);
        taken = io_.Register(range);
    }
    return taken;
}

void CMemory::UnmapIoArea(const TIoRange& range, bool hook) {
    if (hook && InsideExpansion(range)) {
        expansionHooks_.Unregister(range);
        if (CoversExpansionStart(range)) SetIo2Mode(2);
    } else if (hook) {
        hooks_.Unregister(range);
        UpdateMemoryMap();
    } else {
        io_.Unregister(range);
        // Whatever part of $DE00-$DFFF the window held is the empty port's again.
        if (OverlapsExpansion(range)) SetIo2Mode(2);
    }
}

void CMemory::SetIo2Mode(int mode) {
    // The memory only ever replaces its own answer: entries that a chip window holds (a
    // cartridge's bank registers) are left alone, so that a plugin hook at $DE00 coming
    // or going cannot unplug the cartridge's registers.
    const TIoHandler handler = mode == 1 ? ForwardExpansionIo : ExpansionIoDefault;
    for (uint32_t address = kExpansionBase; address < kExpansionEnd; address += 16) {
        const TIoRange& e = io_.Entry(uint16_t(address));
        const bool own = e.object == this &&
                         (e.handler == ForwardExpansionIo || e.handler == ExpansionIoDefault);
        if (e.mask && !own) continue;
        TIoRange entry;
        entry.base = uint16_t(address);
        entry.size = 16;
        if (mode == 0) {
            io_.Unregister(entry);
            continue;
        }
        entry.mask = kIoReadWrite;
        entry.object = this;
        entry.handler = handler;
        io_.Register(entry);
    }
}

bool CMemory::ForwardExpansionIo(void* memory, uint16_t address, uint8_t* value, uint32_t mode,
                                 uint32_t flags) {
    CMemory* m = static_cast<CMemory*>(memory);
    tAddress a{address};
    return m->expansionHooks_.Dispatch(&a, value, mode, flags);
}

bool CMemory::ExpansionIoDefault(void* memory, uint16_t address, uint8_t* value, uint32_t mode,
                                 uint32_t flags) {
    CMemory* m = static_cast<CMemory*>(memory);
    tAddress a{address};
    if (!m->expansionHooks_.Dispatch(&a, value, mode, flags)) return false;
    if (mode & kIoWrite) return true;
    // Nothing drives the data bus: the read sees what the last bus cycle left, which is
    // modelled from the colour RAM nibble at the same offset.
    tAddress colour{uint16_t(0xD800 + (address & 0x3FF))};
    const uint8_t v = m->ReadIo(&colour);
    *value = uint8_t((v & 0xF0) | ((v + address) & 0x0F));
    if (flags & kAccessInspect) return false;
    *value = m->ExpansionIdRead(address, *value);
    return false;
}

uint8_t CMemory::ExpansionIdRead(uint16_t address, uint8_t value) {
    const bool unlocked = idState_ & kIdUnlocked;
    if (address == 0xDFFF) {
        if (idState_ & kIdSeenFirst) {
            idState_ = uint8_t((idState_ & ~kIdSeenFirst) | kIdSeenSecond);
            return 0x55;
        }
        idState_ |= kIdSeenFirst;
        if (idState_ & kIdSeenSecond) idState_ |= kIdUnlocked;
        return 0xAA;
    }
    if (unlocked) {
        if (address == 0xDFFE) return 0x54;
        if (address == 0xDFFC) return 0x00;
        if (address == 0xDFFD) return 0x01;
        if (address >= 0xDFA0 && address <= 0xDFCC) {
            const uint32_t i = address - 0xDFA0u;
            return i < kIdLength ? uint8_t(kIdScrambled[i] ^ kIdKey[i % 4]) : 0;
        }
    }
    idState_ = 0;
    return value;
}

} // namespace CPU
