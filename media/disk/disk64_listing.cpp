// The directory as a listing: the header, one line per file and the blocks-free footer,
// in text form or as the lines of the BASIC program that LOAD"$",8 gives.

#include <cstdio>
#include <cstring>

#include "media/disk/byte_order.h"
#include "media/disk/disk64_dos.h"

namespace CPU {

namespace {

using D = Disk64Dos;

// Appends text to a listing line.
char* Put(char* out, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char* PutBytes(char* out, const uint8_t (&bytes)[2]) {
    std::memcpy(out, bytes, sizeof bytes);
    return out + sizeof bytes;
}

char* PutName(char* out, const uint8_t* name) {
    const uint32_t n = D::NameLength(name);
    std::memcpy(out, name, n);
    return out + n;
}

char* PadTo(char* out, const char* lineStart, size_t width) {
    while (static_cast<size_t>(out - lineStart) < width)
        *out++ = ' ';
    return out;
}

char* PutLineNumber(char* out, uint32_t number) {
    WriteLe16(reinterpret_cast<uint8_t*>(out), number);
    return out + 2;
}

// The link words of a directory loaded at $0801; BASIC recomputes them after loading.
constexpr uint8_t kHeaderLink[2] = {0x1F, 0x08};
constexpr uint8_t kFooterLink[2] = {0x1D, 0x09};
constexpr char kReverseOn = 0x12;
constexpr const char* kTypeNames[5] = {"DEL", "SEQ", "PRG", "USR", "REL"};
// Columns of the lines: the quoted disk name of the BASIC header, the quoted file name of
// a BASIC line, the footer's text, and in text form the block count and the type's column.
constexpr size_t kHeaderName = 24;
constexpr size_t kFileName = 19;
constexpr size_t kFooterText = 25;
constexpr size_t kTextBlocks = 5;
constexpr size_t kTextType = 24;

} // namespace

uint32_t Disk64Dos::ListHeader(char* output, const uint8_t* bam, bool basic) {
    char* out = output;
    if (basic) {
        out = PutBytes(out, kHeaderLink);
        out = PutLineNumber(out, 0);
        *out++ = kReverseOn;
        char* text = out;
        *out++ = '"';
        out = PutName(out, bam + kBamName);
        *out++ = '"';
        out = PadTo(out, text, kHeaderName);
        *out++ = 0;
        return static_cast<uint32_t>(out - output);
    }
    out = Put(out, "0 ");
    out = PutName(out, bam + kBamName);
    *out = 0;
    return static_cast<uint32_t>(out - output);
}

uint32_t Disk64Dos::ListFile(const uint8_t* entry, char* output, bool basic) {
    const uint32_t blocks = ReadLe16(entry + kEntryBlocks);
    const uint8_t type = entry[kEntryType];
    const char* typeName = kTypeNames[(type & kTypeKindMask) % 5];
    const bool locked = type & kTypeLocked;
    char* out = output;
    if (basic) {
        out = PutBytes(out, kHeaderLink);
        out = PutLineNumber(out, blocks);
        out = Put(out, blocks < 10 ? "   " : blocks < 100 ? "  " : " ");
        char* text = out;
        *out++ = '"';
        out = PutName(out, entry + kEntryName);
        *out++ = '"';
        out = PadTo(out, text, kFileName);
        out = Put(out, typeName);
        out = Put(out, locked ? "< " : "  ");
        *out++ = 0;
        return static_cast<uint32_t>(out - output);
    }
    char number[8];
    std::snprintf(number, sizeof number, "%u", blocks);
    out = Put(out, number);
    out = PadTo(out, output, kTextBlocks);
    *out++ = '"';
    out = PutName(out, entry + kEntryName);
    *out++ = '"';
    out = PadTo(out, output, kTextType);
    out = Put(out, typeName);
    if (locked) *out++ = '<';
    *out = 0;
    return static_cast<uint32_t>(out - output);
}

uint32_t Disk64Dos::ListFooter(const uint8_t* bam, char* output, bool basic) {
    const uint32_t free = BlocksFree(bam);
    char* out = output;
    if (basic) {
        out = PutBytes(out, kFooterLink);
        out = PutLineNumber(out, free);
        char* text = out;
        out = Put(out, "BLOCKS FREE.");
        out = PadTo(out, text, kFooterText);
        *out++ = 0;
        return static_cast<uint32_t>(out - output);
    }
    const int n = std::snprintf(output, kListLineBytes, "%u BLOCKS FREE.", free);
    return static_cast<uint32_t>(n);
}

} // namespace CPU
