#include "media/files/cbm_file.h"

#include <algorithm>
#include <cstring>

#include "machine/state/stream.h"
#include "media/disk/host_name.h"
#include "media/disk/petscii.h"

namespace CPU {

void TCbmFile::Clear() {
    data_.Release();
    name_[0] = '\0';
}

uint8_t* TCbmFile::Resize(uint32_t n) {
    Clear();
    if (n == 0) return nullptr;
    data_.Reserve(n);
    data_.ZeroFill();
    return data_.Data();
}

bool TCbmFile::LoadHostFile(ISStream& stream, bool detect, uint32_t maxData) {
    Clear();
    if (!stream.IsOpen()) return false;
    const char16_t* path = stream.Name();
    const bool named = path && *path;
    const bool container = detect && named &&
                           (HasExtension(path, ".p00", 5) || HasExtension(path, ".s00", 5) ||
                            HasExtension(path, ".u00", 5));
    // A container's header comes on top of the data the caller can use.
    const uint32_t header = container ? kContainerHeader : 0;
    data_ = maxData >= TBuffer::kMaxSize - header ? stream.ReadAll()
                                                  : stream.ReadAllUpTo(maxData + header);
    const bool ok = !named || ReadContainer(path, container);
    if (data_.Size() > maxData) data_ = data_.Mid(0, maxData);
    return ok;
}

bool TCbmFile::ReadContainer(const char16_t* path, bool container) {
    if (container && data_.Size() >= kContainerHeader) {
        const uint8_t* d = data_.ConstData();
        if (std::memcmp(d, "C64File", 7) != 0 || d[25] != 0) return false;
        std::memcpy(name_, d + 8, kNameBytes);
        name_[kNameBytes] = '\0';
        data_ = data_.Mid(kContainerHeader);
        return true;
    }
    // The host name as PETSCII, without its extension.
    const char* name = Petscii::FromWide(path);
    const size_t n = std::min<size_t>(std::strlen(name), kNameBytes);
    std::memcpy(name_, name, n);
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
