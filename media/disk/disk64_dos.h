#pragma once

// CPU::Disk64Dos: one 1541 disk as a D64 sector image (the 256-byte sectors of the disk,
// track after track) with the part of Commodore DOS that works on it without a drive:
// geometry, the block availability map (BAM) at 18/0, the directory chain, files along
// their sector chains, copying, scratching and restoring, formatting and the directory
// listing. Tracks count from 1, sectors from 0.
//
// Images come from outside: every chain walk is bounded (768 sectors of a file, 64 of
// the directory) and ends at a link that names no sector, and no operation reads or
// writes outside the image. Operations that change the image make its bytes private
// first, so copies that share them never see the change. Pointers into the image stay
// valid until the image is replaced, released or written through after being shared.

#include <cstdint>
#include <string>

#include "base/buffer.h"

namespace CPU {

class ISStream;

class Disk64Dos {
public:
    static constexpr uint32_t kSectorBytes = 256;
    // Data bytes of a file sector: bytes 0-1 link the next sector.
    static constexpr uint32_t kDataBytes = 254;
    static constexpr uint32_t kTracks35 = 35;
    static constexpr uint32_t kTracks40 = 40;
    // Only tracks 1-35 have BAM entries: tracks 36-40 are never allocated.
    static constexpr uint32_t kBamTracks = 35;
    static constexpr uint32_t kDirectoryTrack = 18;
    static constexpr uint32_t kBamSector = 0;
    static constexpr uint32_t kFirstDirectorySector = 1;

    // The four image sizes; the error-byte forms keep one byte per sector behind the
    // sectors, which nothing here interprets.
    static constexpr uint32_t kImage35 = 174848;       // 683 sectors
    static constexpr uint32_t kImage35Errors = 175531; // + 683 error bytes
    static constexpr uint32_t kImage40 = 196608;       // 768 sectors
    static constexpr uint32_t kImage40Errors = 197376; // + 768 error bytes
    // The X64 form puts a 64-byte header in front of the sectors.
    static constexpr uint32_t kX64Header = 64;
    // No image file of either form is larger.
    static constexpr uint32_t kMaxImageFile = kImage40Errors + kX64Header;

    // Bounds of chain walks: a chain that loops is cut there.
    static constexpr uint32_t kMaxChainSectors = 768;
    static constexpr uint32_t kMaxDirectorySectors = 64;
    // ReadFile's destination holds every data byte of the longest chain.
    static constexpr uint32_t kReadRoom = kMaxChainSectors * kDataBytes; // 195072
    // WriteFile refuses anything longer.
    static constexpr uint32_t kMaxWriteLength = 174592;

    // Directory entries: 8 of 32 bytes in each directory sector.
    static constexpr uint32_t kEntryBytes = 32;
    static constexpr uint32_t kEntriesPerSector = 8;
    static constexpr uint32_t kEntryType = 2;  // file type byte; 0 = empty, scratched
    static constexpr uint32_t kEntryTrack = 3; // first data sector; track 0 = free slot
    static constexpr uint32_t kEntrySector = 4;
    static constexpr uint32_t kEntryName = 5;       // 16 bytes PETSCII, padded with 0xA0
    static constexpr uint32_t kEntrySideTrack = 21; // first side sector (REL files)
    static constexpr uint32_t kEntrySideSector = 22;
    static constexpr uint32_t kEntryRecordLength = 23; // REL files
    static constexpr uint32_t kEntryBlocks = 30;       // u16 size in blocks
    static constexpr uint32_t kNameBytes = 16;

    // File type byte: the kind in the low nibble, then flags.
    static constexpr uint8_t kTypeDel = 0;
    static constexpr uint8_t kTypeSeq = 1;
    static constexpr uint8_t kTypePrg = 2;
    static constexpr uint8_t kTypeUsr = 3;
    static constexpr uint8_t kTypeRel = 4;
    static constexpr uint8_t kTypeKindMask = 0x0F;
    static constexpr uint8_t kTypeLocked = 0x40;
    static constexpr uint8_t kTypeClosed = 0x80;

    // BAM sector (18/0).
    static constexpr uint32_t kBamDirectoryTrack = 0x00; // link of the first directory sector
    static constexpr uint32_t kBamDirectorySector = 0x01;
    static constexpr uint32_t kBamDosVersion = 0x02;   // 0x41, "A"
    static constexpr uint32_t kBamTrackEntries = 0x04; // 4 bytes a track: count, 3 bitmap bytes
    static constexpr uint32_t kBamName = 0x90;         // 16 bytes disk name
    static constexpr uint32_t kBamId = 0xA2;           // 2 bytes disk ID
    static constexpr uint32_t kBamDosType = 0xA5;      // "2A"

    // A listing line needs at most this many bytes, its terminator included.
    static constexpr uint32_t kListLineBytes = 32;

    Disk64Dos() = default;
    Disk64Dos(const Disk64Dos&) = default;
    Disk64Dos& operator=(const Disk64Dos&) = default;
    Disk64Dos(Disk64Dos&&) noexcept = default;
    Disk64Dos& operator=(Disk64Dos&&) noexcept = default;
    ~Disk64Dos() { FreeImage(); }

    // Geometry: sectors of a track (0 outside 1..40) and the byte offset of a sector in
    // an image (-1 when there is no such sector on a 40-track disk).
    static uint32_t SectorsPerTrack(uint32_t track);
    // Bytes of a file or disk name before the first 0x00 or 0xA0, at most 16.
    static uint32_t NameLength(const uint8_t* name);
    static int64_t SectorOffset(uint32_t track, uint32_t sector);

    // Image handling.
    // A private image of tracks (35 or 40) tracks of zero bytes; the name is emptied.
    void AllocImage(uint32_t tracks);
    // A formatted 35-track disk whose first directory sector exists.
    void NewFormatted(const char* diskName);
    // The bytes become a copy of n bytes (none without a source); the name is emptied.
    void ResetImage(const uint8_t* bytes, uint32_t n);
    // Takes the whole stream (shared) and its name. With stripX64 a name ending in
    // ".x64" asks for the X64 header, which is removed. False when the stream is not
    // open, the header is wrong (the bytes stay loaded) or the stream holds more than
    // any image file (nothing is loaded). Any other size loads: TrackCount tells.
    bool LoadImage(ISStream& stream, bool stripX64);
    // False when the stream is not open, there is no image or a byte was not written.
    bool SaveImage(ISStream& stream) const;
    // 35, 40, or 0 for a size that is none of the four image sizes.
    uint32_t TrackCount() const;
    void FreeImage();

    const TBuffer& Bytes() const { return bytes_; }
    bool IsEmpty() const { return bytes_.Size() == 0; }
    const std::u16string& Name() const { return name_; }
    // At most 259 units are kept.
    void SetName(const char16_t* name);

    // Sector access: null when the image is empty, the track is outside 1 .. TrackCount
    // or the sector is not on the track. SectorPtrGrow makes the bytes private first.
    const uint8_t* SectorPtr(uint32_t track, uint32_t sector) const;
    uint8_t* SectorPtrGrow(uint32_t track, uint32_t sector);

    // Directory and BAM.
    // Entry n of the chain that starts at 18/1 (whatever the BAM's link says), or null.
    const uint8_t* DirEntry(int32_t n) const;
    // The same entry to change in place (the bytes made private first), or null.
    uint8_t* DirEntryGrow(int32_t n);
    // The first entry in use whose name matches: the whole name, a lone "*", or a
    // prefix ending in "*". Compared byte for byte.
    const uint8_t* FindFile(const char* name) const;
    // A free directory entry, creating the directory or adding a sector to it when
    // needed; null when the disk has no sector for it. Scratched entries count as free
    // unless keepScratched. index, when given, receives the entry's number.
    uint8_t* FreeDirEntry(bool keepScratched, int32_t* index);
    // A fresh BAM in the 256 bytes at bam: all of tracks 1-35 free but 18/0, the name
    // (or "EMPTY") padded with blanks, ID "EM", DOS type "2A", no directory link.
    static void Format(const char* diskName, uint8_t* bam);
    // The allocation search from the current track and sector: true with both set to a
    // free sector. Sectors of a track come 10 apart when the caller keeps the values.
    static bool NextFreeSector(uint32_t& track, const uint8_t* bam, uint32_t& sector);
    // Marks a sector free or used and recounts its track; tracks outside 1-35 and
    // sectors above 23 are ignored.
    static void SetSectorUsed(uint32_t track, uint32_t sector, uint8_t* bam, bool free);
    // Free blocks of tracks 1-35 without the directory track.
    static uint32_t BlocksFree(const uint8_t* bam);

    // Files.
    // Copies the file's bytes along its chain into destination (room bytes, at most
    // kReadRoom are ever written), without the first two when skipLoadAddress; the
    // number of bytes copied.
    uint32_t ReadFile(const uint8_t* entry, uint8_t* destination, bool skipLoadAddress,
                      uint32_t room = kReadRoom) const;
    // Bytes 2-3 of the first sector, or 0x0801 when it does not exist.
    uint16_t LoadAddress(const uint8_t* entry) const;
    // Writes a closed file of the given type under the name (stored unchanged, at most
    // 16 bytes); the new entry, or null when the disk has no room or the length is
    // above kMaxWriteLength.
    uint8_t* WriteFile(const char* name, const uint8_t* data, uint32_t length, uint8_t type);
    // Copies every file of source onto this disk; false when it runs out of directory
    // entries or sectors.
    bool CopyFiles(const Disk64Dos& source);
    // Deletes entry n and frees its sectors; false when it does not exist. An entry
    // already scratched stays as it is.
    bool ScratchFile(int32_t n);
    // Restores a scratched entry n (as PRG, REL or a locked DEL) and marks its sectors
    // used; false when it does not exist or is not scratched.
    bool UnscratchFile(int32_t n);
    // Exchanges bytes 2-31 of entries a and b (the sector links stay); false only when
    // an index is negative.
    bool SwapEntries(int32_t a, int32_t b);

    // Listing lines, in the text form or as the bytes of a BASIC line (link, line
    // number, text) as a directory loaded with LOAD"$",8 shows them. The result counts
    // the terminating zero in the BASIC form only; output holds kListLineBytes.
    static uint32_t ListHeader(char* output, const uint8_t* bam, bool basic);
    static uint32_t ListFile(const uint8_t* entry, char* output, bool basic);
    static uint32_t ListFooter(const uint8_t* bam, char* output, bool basic);

private:
    // Marks the BAM sector and the directory chain used before sectors are handed out
    // for data: a damaged BAM that calls them free must not have them overwritten.
    void ClaimDirectory(uint8_t* bam) const;
    // Offset of entry n in the bytes, or -1.
    int64_t EntryOffset(int32_t n) const;
    uint8_t* WritableAt(int64_t offset) { return bytes_.Data() + offset; }

    TBuffer bytes_;
    std::u16string name_;
};

} // namespace CPU
