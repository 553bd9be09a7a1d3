#pragma once

// CPU::T64Archive: operations on the bytes of a whole T64 tape archive held in a
// TBuffer (normally a TCbmFile's data). Little-endian throughout:
//
//   0x00  64-byte header: 0x24 u16 used entry count, 0x28 24-byte tape name
//   0x40  32-byte entries: 1 file type byte, 2 u16 start, 4 u16 end, 8 u32 data offset
//         (only its low 16 bits are used), 16 the 16-byte name ended by 0x00 or 0xA0
//
// Archives come from outside: an entry exists only when it lies inside the archive, and
// an entry's data is taken only from inside the archive.

#include <cstdint>

#include "base/buffer.h"

namespace CPU {

class Disk64Dos;

class T64Archive {
public:
    static constexpr uint32_t kHeaderBytes = 0x40;
    static constexpr uint32_t kUsedEntries = 0x24;
    static constexpr uint32_t kTapeName = 0x28;
    static constexpr uint32_t kEntryBytes = 32;
    static constexpr uint32_t kEntryFileType = 1;
    static constexpr uint32_t kEntryStart = 2;
    static constexpr uint32_t kEntryEnd = 4;
    static constexpr uint32_t kEntryOffset = 8;
    static constexpr uint32_t kEntryName = 16;
    static constexpr uint32_t kNameBytes = 16;
    // The load address and the largest 16-bit address range.
    static constexpr uint32_t kMaxCopy = 2 + 0x10000;

    // The number of entries that exist: the used count, bounded by the archive's size.
    static uint32_t EntryCount(const TBuffer& archive);
    // Entry index, or null when it does not exist.
    static const uint8_t* EntryData(const TBuffer& archive, uint32_t index);
    // The first entry whose name matches: a lone "*" or a name starting with "*" takes
    // the first entry, a name ending in "*" a prefix, any other name the whole name.
    static const uint8_t* FindEntry(const char* name, const TBuffer& archive);
    // The bytes the entry's data takes: end - start + 1, cut at the archive's end (0 when
    // the end lies below the start or the data lies outside the archive).
    static uint32_t DataLength(const uint8_t* entry, const TBuffer& archive);
    // Writes the start address (low byte first) and the entry's data to destination,
    // which holds kMaxCopy bytes; the number of bytes written.
    static uint32_t CopyEntry(const uint8_t* entry, uint8_t* destination, const TBuffer& archive);
    // Replaces the disk's image by a new 35-track disk named after the tape holding
    // every entry as a file, in the archive's order; entries without data or that do
    // not fit are left out.
    static bool ToDisk(const TBuffer& archive, Disk64Dos& disk);
    // The archive's directory header line and one entry's line, in the tokenised BASIC
    // form of the disk listing; output holds Disk64Dos::kListLineBytes. The length
    // written, the terminator included.
    static uint32_t HeaderLine(const TBuffer& archive, char* output);
    static uint32_t FileLine(const uint8_t* entry, char* output);
};

} // namespace CPU
