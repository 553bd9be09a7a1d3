#pragma once

// Register windows of $D000-$DFFF and hook ranges.
//
// TIoMap routes every I/O byte to the chip that registered it: 256 entries of 16
// addresses each, so a chip register access is one table index and one call. Mirrored
// windows (the VIC-II repeats its 64 registers up to $D3FF, each CIA its 16 up to the
// next page) are folded onto the window they repeat.
//
// TIoRangeMap holds hook ranges, which get the first refusal on accesses: anywhere in
// memory (plugin watches, the debug cartridge's exit register, the REU's $FF00 trigger)
// or inside $DE00-$DFFF (plugin cartridges, looked up through a per-address index).

#include <cstdint>

#include "machine/memory/imemory.h"

// What a handler is asked to do.
enum : uint32_t {
    kIoWrite = 1, // value points at the byte to write
    kIoRead = 2,  // value points at the byte to fill
    kIoReadWrite = kIoWrite | kIoRead,
};

// Returns true when the handler did not take the access: the memory then serves it from
// its I/O backing store (for hooks: from the page's underlying handler). flags is the
// memory's access-flags word (CPU::kAccessInspect: no side effects).
using TIoHandler = bool (*)(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                            uint32_t flags);

struct TIoRange {
    uint16_t base = 0;
    uint16_t size = 0;
    uint16_t mirrorBase = 0; // 0: no mirror; else the window this range repeats
    uint16_t mirrorStep = 0; // period of the repetition
    uint32_t mask = 0;       // kIoWrite / kIoRead: what the handler takes
    void* object = nullptr;
    TIoHandler handler = nullptr;

    uint32_t End() const { return uint32_t(base) + size; } // one past the last address
    bool Contains(uint16_t address) const { return address >= base && address < End(); }
};

class TIoMap {
public:
    static constexpr uint16_t kBase = 0xD000;
    static constexpr uint32_t kEntries = 256; // of 16 addresses each

    // Every 16-byte step of the range gets the record. A mirror takes mask, object and
    // handler from the entry that covers its mirror base, so it is registered after its
    // window. Ranges outside $D000-$DFFF, of size 0 or with a mirror of step 0 are refused.
    bool Register(const TIoRange& range);
    // Clears every entry the range covers, whatever they hold.
    void Unregister(const TIoRange& range);
    const TIoRange& Entry(uint16_t address) const { return entries_[Index(address)]; }

    // One register access (address in $D000-$DFFF): fold a mirror into the record,
    // then call the handler when it takes this mode. True: not handled.
    bool Access(CPU::tAddress* a, uint8_t* value, uint32_t mode, uint32_t flags) {
        const TIoRange& e = entries_[Index(a->address)];
        if (e.mirrorBase) {
            // The chips' mirror periods (64, 32, 16) are powers of two: a mask, not a
            // division, on this path.
            const uint32_t offset = uint32_t(a->address - e.base);
            const uint32_t step = e.mirrorStep;
            const uint32_t folded = (step & (step - 1)) == 0 ? offset & (step - 1) : offset % step;
            a->address = uint16_t(e.mirrorBase + folded);
            a->bank = CPU::tAddress::kCurrentBank;
        }
        if (!(e.mask & mode)) return true;
        return e.handler(e.object, a->address, value, mode, flags);
    }

private:
    static uint32_t Index(uint16_t address) { return uint32_t(address - kBase) >> 4 & 0xFF; }

    TIoRange entries_[kEntries];
};

class TIoRangeMap {
public:
    static constexpr uint32_t kMaxRanges = 16;
    static constexpr uint32_t kIndexSize = 4096;
    // The index base of the general map: no range of interest fits its window.
    static constexpr uint32_t kNoIndex = 0xFFFF;

    explicit TIoRangeMap(uint32_t indexBase);

    // A range wholly inside [index base, index base + 4096) goes to the indexed list,
    // any other to the sorted list (by base, then size). A 17th range in either list is
    // refused (false), as is a range of size 0, past $FFFF or with a mirror of step 0.
    bool Register(const TIoRange& range);
    // Removes the first range with the same base and size; addresses that another
    // indexed range covers stay that range's. False when there was none.
    bool Unregister(const TIoRange& range);
    // Offers the access to every range that holds the address, in order (for the
    // indexed list the latest registration first), until one takes it. True: none did.
    bool Dispatch(CPU::tAddress* a, uint8_t* value, uint32_t mode, uint32_t flags) const;
    // Whether any range overlaps the 4 KB page that starts at pageAddress.
    bool CoversPage(uint16_t pageAddress) const;

    bool IsEmpty() const { return sortedCount_ == 0 && indexedCount_ == 0; }
    uint32_t Count() const { return sortedCount_ + indexedCount_; }

private:
    bool InIndexWindow(uint32_t address) const {
        return address >= indexBase_ && address < indexBase_ + kIndexSize;
    }
    void RebuildIndex();
    // One range's turn: fold its mirror, call it when it takes the mode. Sets *refold
    // when the mirror moved the address but the range does not take the mode.
    static bool Offer(const TIoRange& r, CPU::tAddress* a, uint8_t* value, uint32_t mode,
                      uint32_t flags, bool* refold);
    bool DispatchAt(CPU::tAddress* a, uint8_t* value, uint32_t mode, uint32_t flags,
                    int depth) const;

    uint32_t indexBase_;
    TIoRange sorted_[kMaxRanges];
    uint32_t sortedCount_ = 0;
    TIoRange indexed_[kMaxRanges];
    uint32_t indexedCount_ = 0;
    // Per address from the index base: the latest indexed range that covers it, or -1.
    int8_t index_[kIndexSize];
};
