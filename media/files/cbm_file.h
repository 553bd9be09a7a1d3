#pragma once

// CPU::TCbmFile: one Commodore file read from a host file. A PC64 container (".p00",
// ".s00", ".u00") gives the name in its header and the data after it; any other file is
// taken whole and named after its host name.

#include <cstdint>

#include "base/buffer.h"

namespace CPU {

class ISStream;

class TCbmFile {
public:
    // PC64 header: "C64File", 0, 16 name bytes, 0, the REL record size.
    static constexpr uint32_t kContainerHeader = 26;
    static constexpr uint32_t kNameBytes = 16;
    // LoadHostFile's default: as much as the stream holds.
    static constexpr uint32_t kWhole = 0xFFFFFFFFu;

    // Reads the stream. With detect, a container extension asks for the PC64 header.
    // Of the data after it, at most maxData bytes are read (the rest is never read);
    // otherwise the stream is read whole, up to kMaxWholeFileBytes. False when the
    // stream is not open or a container header is refused (the data then stays loaded
    // and unnamed).
    bool LoadHostFile(ISStream& stream, bool detect, uint32_t maxData = kWhole);
    void Clear();
    // Empties the name and gives the file a new, unshared buffer of n zero bytes; its
    // first byte, or null when n is 0.
    uint8_t* Resize(uint32_t n);

    const TBuffer& Data() const { return data_; }
    TBuffer& Data() { return data_; }
    // PETSCII, ended by a zero byte; empty when unnamed.
    const char* Name() const { return name_; }

    // Copies the data from index skip on into the room bytes at destination; the bytes
    // copied (a file longer than the room is cut at its end).
    uint32_t CopyToMemory(uint32_t skip, uint8_t* destination, uint32_t room) const;
    // The end pointers a program loaded at $0801 leaves: $0801 + (size - skip) at
    // $2D/$2E, $2F/$30, $31/$32 and $AE/$AF of the 64 KB RAM image.
    void SetBasicPointers(uint8_t* ram, uint32_t skip) const;

private:
    // Takes the PC64 header off the data read, or names the file after its host name.
    bool ReadContainer(const char16_t* path, bool container);

    TBuffer data_;
    char name_[kNameBytes + 1] = {};
};

} // namespace CPU
