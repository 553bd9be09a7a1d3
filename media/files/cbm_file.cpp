#include "media/files/cbm_file.h"

#include <cstring>

#include "machine/state/stream.h"

namespace CPU {

namespace {

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EndsWithNoCase(const char16_t* name, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(name[length - n + i]) != static_cast<char16_t>(suffix[i])) return false;
    return true;
}

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

void TCbmFile::Clear() {
    data_.Release();
    name_[0] = '\0';
}

bool TCbmFile::LoadHostFile(ISStream& stream, bool detect, uint32_t maxData) {
    Clear();
    if (!stream.IsOpen()) return false;
    const char16_t* path = stream.Name();
    const size_t length = path ? Length(path) : 0;
    const bool container =
        detect && length > 4 &&
        (EndsWithNoCase(path, length, ".p00") || EndsWithNoCase(path, length, ".s00") ||
         EndsWithNoCase(path, length, ".u00"));
    // A container's header comes on top of the data the caller can use.
    const uint32_t header = container ? kContainerHeader : 0;
    data_ = maxData >= TBuffer::kMaxSize - header ? stream.ReadAll()
                                                  : stream.ReadAllUpTo(maxData + header);
    const bool ok = ReadContainer(path, length, container);
    if (data_.Size() > maxData) data_ = data_.Mid(0, maxData);
    return ok;
}

bool TCbmFile::ReadContainer(const char16_t* path, size_t length, bool container) {
    if (length == 0) return true;
    if (container && data_.Size() >= kContainerHeader) {
        const uint8_t* d = data_.ConstData();
        if (std::memcmp(d, "C64File", 7) != 0 || d[25] != 0) return false;
        std::memcpy(name_, d + 8, kNameBytes);
        name_[kNameBytes] = '\0';
        data_ = data_.Mid(kContainerHeader);
        return true;
    }
    // The host name after the last separator, up to its last full stop.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == u'/' || path[i] == u'\\') start = i + 1;
    size_t end = length;
    for (size_t i = length; i > start; --i)
        if (path[i - 1] == u'.') {
            end = i - 1;
            break;
        }
    size_t n = 0;
    for (size_t i = start; i < end && n < kNameBytes; ++i) {
        char16_t c = path[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        name_[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    name_[n] = '\0';
    return true;
}

uint32_t TCbmFile::CopyToMemory(uint32_t skip, uint8_t* destination, uint32_t room) const {
    const uint32_t size = data_.Size();
    if (skip >= size || !destination) return 0;
    uint32_t n = size - skip;
    if (n > room) n = room;
    std::memcpy(destination, data_.ConstData() + skip, n);
    return n;
}

void TCbmFile::SetBasicPointers(uint8_t* ram, uint32_t skip) const {
    const uint32_t size = data_.Size();
    const uint32_t end = 0x0801 + (size > skip ? size - skip : 0);
    const uint8_t low = static_cast<uint8_t>(end & 0xFF);
    const uint8_t high = static_cast<uint8_t>((end >> 8) & 0xFF);
    for (uint32_t pointer : {0x2Du, 0x2Fu, 0x31u, 0xAEu}) {
        ram[pointer] = low;
        ram[pointer + 1] = high;
    }
}

} // namespace CPU
