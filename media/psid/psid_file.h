#pragma once

// PsidFile: a tune in the PSID format, the 6502 code and data of a piece of Commodore 64
// music behind a big-endian header that says where it loads, which routine sets up a song
// and which routine plays one step of it.
//
// The file is untrusted: every field is read only inside the file (a field past its end
// reads 0), and data that would pass $FFFF is cut at the top of RAM. IsValid is the one
// check of the format; the media loader refuses what it does not pass.
//
// Header (all multi-byte fields big-endian):
//   $00 magic "PSID" (any other magic: the second form, a tune that expects a real
//       machine), $04 version 1-4, $06 data offset ($76 for version 1, $7C for 2-4),
//   $08 load address (0: the first two data bytes, low byte first), $0A init address
//       (0: the load address), $0C play address (0: the tune installs its own interrupt),
//   $0E songs, $10 start song (from 1), $12 speed (bit n: song n + 1 at 60 Hz; songs
//       above 32 take bit 31), $16 name, $36 author, $56 released (32 bytes each),
//   version 2 and up: $76 flags (bit 1 BASIC tune, bit 3 NTSC timing), $78 start page and
//       $79 page length of a range the driver must avoid, version 3 and up: $7A second
//       SID, version 4: $7B third SID ($42 = $D420, $50 = $D500).

#include <cstdint>
#include <string>

#include "base/buffer.h"

namespace CPU {

class CProcessor;
class ISStream;

class PsidFile {
public:
    static constexpr uint32_t kMagicOffset = 0x00;
    static constexpr uint32_t kVersionOffset = 0x04;
    static constexpr uint32_t kDataOffsetOffset = 0x06;
    static constexpr uint32_t kLoadOffset = 0x08;
    static constexpr uint32_t kInitOffset = 0x0A;
    static constexpr uint32_t kPlayOffset = 0x0C;
    static constexpr uint32_t kSongsOffset = 0x0E;
    static constexpr uint32_t kStartSongOffset = 0x10;
    static constexpr uint32_t kSpeedOffset = 0x12;
    static constexpr uint32_t kNameOffset = 0x16;
    static constexpr uint32_t kAuthorOffset = 0x36;
    static constexpr uint32_t kReleasedOffset = 0x56;
    static constexpr uint32_t kTextBytes = 32;
    static constexpr uint32_t kFlagsOffset = 0x76;
    static constexpr uint32_t kStartPageOffset = 0x78;
    static constexpr uint32_t kPageLengthOffset = 0x79;
    static constexpr uint32_t kSecondSidOffset = 0x7A;
    static constexpr uint32_t kThirdSidOffset = 0x7B;

    static constexpr uint16_t kDataOffsetVersion1 = 0x76;
    static constexpr uint16_t kDataOffsetVersion2 = 0x7C;
    static constexpr uint16_t kLastVersion = 4;

    static constexpr uint16_t kFlagBasic = 0x02; // second form only: the tune is a BASIC program
    static constexpr uint16_t kFlagNtsc = 0x08;  // timed for 60 Hz
    // Start pages that name no range.
    static constexpr uint8_t kNoPageRange = 0x00;
    static constexpr uint8_t kNoPageRoom = 0xFF;
    // Extra SID chips count at these header values ($D420, $D500).
    static constexpr uint8_t kSidAtD420 = 0x42;
    static constexpr uint8_t kSidAtD500 = 0x50;
    // The speed field's bits: songs above this take the last one.
    static constexpr int32_t kSpeedBits = 32;
    // The start song (−1 in song numbers).
    static constexpr int32_t kStartSong = -1;
    // The driver's largest form, which IsPageUsed keeps clear of the tune.
    static constexpr uint32_t kDriverRoom = 73;
    // A file is never read beyond the header, an in-data load address and 64 KB of data.
    static constexpr uint32_t kMaxFileBytes = kDataOffsetVersion2 + 2 + 0x10000;

    // Keeps the stream's name and reads its contents (at most kMaxFileBytes); false when
    // the stream is not open.
    bool Load(ISStream& stream);
    // A copy of n bytes (none: empty); the name is emptied.
    void LoadBuffer(const uint8_t* bytes, uint32_t n);

    // The version and the data offset agree and the file holds the whole header and, for
    // a load address of 0, the two bytes that give it. The magic is not tested.
    bool IsValid() const { return Fault() == nullptr; }
    // The first four bytes are "PSID".
    bool HasMagic() const;
    // A tune of the second form that is a BASIC program (flags bit 1, version 2 and up).
    bool IsBasicTune() const;

    uint16_t Version() const { return Be16(kVersionOffset); }
    uint16_t DataOffset() const { return Be16(kDataOffsetOffset); }
    uint32_t SongCount() const { return Be16(kSongsOffset); }
    uint16_t StartSongField() const { return Be16(kStartSongOffset); }
    uint32_t Speed() const { return Be32(kSpeedOffset); }
    // Version 2 and up; 0 before.
    uint16_t Flags() const { return Version() >= 2 ? Be16(kFlagsOffset) : 0; }
    // The header's load address, or the first two data bytes when it is 0.
    uint16_t LoadAddress() const;
    // The header's init address, or the load address when it is 0.
    uint16_t InitAddress() const;
    uint16_t PlayAddress() const { return Be16(kPlayOffset); }
    // 1, plus one for each extra chip the header names at $D420 or $D500.
    uint32_t SidCount() const;
    // The name, author and release texts (each at most 32 bytes, cut at the first 0).
    std::string Name() const { return Text(kNameOffset); }
    std::string Author() const { return Text(kAuthorOffset); }
    std::string Released() const { return Text(kReleasedOffset); }

    // Why the media loader does not play the tune, in a few words; null when it does. Any
    // tune IsValid passes, except a BASIC tune: its program would be started at its load
    // address, inside BASIC's text, as if it were machine code.
    const char* Refusal() const;
    // The song a loader's entry number asks for: the entry when the tune has that song,
    // else −1 (the start song).
    int32_t SongOfEntry(int32_t entry) const {
        return entry >= 1 && uint32_t(entry) <= SongCount() ? entry : kStartSong;
    }

    // −1 is the start song; a number below 1 or above the song count becomes 1.
    int32_t ResolveSong(int32_t song) const;
    // Whether the song is timed for 60 Hz (else 50 Hz).
    bool Uses60Hz(int32_t song) const;
    // Whether a driver of kDriverRoom bytes at the candidate would touch the tune's data
    // or the range the header names.
    bool IsPageUsed(uint16_t candidate) const;

    // Where the copied data starts in the file, and how many bytes follow (uncut).
    uint32_t DataStart() const;
    uint32_t DataLength() const;
    // Copies the data to its load address in the 64 KB RAM image, cut at its top; the
    // number of bytes copied.
    uint32_t CopyToMemory(uint8_t* ram) const;
    // Starts the song's init routine: the registers reset with the program counter kept,
    // that counter pushed as the routine's return address, A = song − 1. The song used.
    int32_t StartSong(CProcessor& processor, int32_t song) const;

    const TBuffer& Data() const { return data_; }
    const std::u16string& Path() const { return name_; }

private:
    // A byte of the file; 0 past its end.
    uint8_t At(uint32_t offset) const { return offset < data_.Size() ? data_[offset] : 0; }
    uint16_t Be16(uint32_t offset) const { return uint16_t(At(offset) << 8 | At(offset + 1)); }
    uint32_t Be32(uint32_t offset) const { return uint32_t(Be16(offset)) << 16 | Be16(offset + 2); }
    std::string Text(uint32_t offset) const;
    // What IsValid finds wrong, in a few words; null when nothing.
    const char* Fault() const;
    bool HeaderLoadIsInData() const { return Be16(kLoadOffset) == 0; }

    TBuffer data_;
    std::u16string name_;
};

} // namespace CPU
