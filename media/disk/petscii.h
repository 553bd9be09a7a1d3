#pragma once

// CPU::Petscii: the text conversions that go with disk names and directory listings.
// ASCII, PETSCII and screen codes share digits, capitals and most punctuation; what
// differs is the letters (screen codes 1-26, PETSCII capitals 0x41-0x5A), "@" (screen
// code 0) and the four characters of one small table: "[" 0x1B, the pound sign 0x1C
// (the byte 0xA4 stands for it in host text), "|" 0x1E and "_" 0x1F.
//
// All conversions work in place on 8-bit text ended by a zero byte.

#include <cstdint>

namespace CPU {

class Petscii {
public:
    // FromWide keeps at most this many bytes of a file name, the terminator included.
    static constexpr uint32_t kWideBuffer = 512;

    // Screen codes or PETSCII to ASCII: codes 1-26 become the capitals "A" to "Z", the
    // table's codes their characters; everything else stays.
    static char* ToScreenText(char* text);
    // ASCII to screen codes (mode 0 or more) or to upper-case PETSCII (a negative mode):
    // small letters become codes 1-26 or capitals, "@" becomes 0 (which ends the text
    // for later readers), the table's characters their codes. The conversion runs over
    // the length the text had when it started.
    static char* FromAscii(char* text, int mode);
    // A host path as a PETSCII file name: its last component without the part from its
    // last full stop, the low byte of each unit, in upper-case PETSCII. The result lives
    // in a buffer of the calling thread that its next call overwrites.
    static const char* FromWide(const char16_t* path);
};

} // namespace CPU
