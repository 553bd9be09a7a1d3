#include "media/files/t64_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/disk/byte_order.h"
#include "media/disk/disk64_dos.h"

namespace CPU {

namespace {

// The tape name's first 16 bytes, or zeros for an archive too short to hold them.
void TapeName(const TBuffer& archive, uint8_t* out) {
    std::memset(out, 0, T64Archive::kNameBytes);
    if (archive.Size() >= T64Archive::kHeaderBytes)
        std::memcpy(out, archive.ConstData() + T64Archive::kTapeName, T64Archive::kNameBytes);
}

} // namespace

uint32_t T64Archive::EntryCount(const TBuffer& archive) {
    if (archive.Size() < kHeaderBytes) return 0;
    const uint32_t used = ReadLe16(archive.ConstData() + kUsedEntries);
    const uint32_t room = (archive.Size() - kHeaderBytes) / kEntryBytes;
    return std::min(used, room);
}

const uint8_t* T64Archive::EntryData(const TBuffer& archive, uint32_t index) {
    if (index >= EntryCount(archive)) return nullptr;
    return archive.ConstData() + kHeaderBytes + kEntryBytes * index;
}

const uint8_t* T64Archive::FindEntry(const char* name, const TBuffer& archive) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length > kNameBytes) return nullptr;
    const bool prefix = length > 1 && name[length - 1] == '*';
    const uint32_t count = EntryCount(archive);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = EntryData(archive, i);
        if (name[0] == '*') return entry;
        const uint8_t* entryName = entry + kEntryName;
        const uint32_t entryLength = Disk64Dos::NameLength(entryName);
        if (prefix) {
            if (length <= entryLength && std::memcmp(entryName, name, length - 1) == 0)
                return entry;
        } else if (length == entryLength && std::memcmp(entryName, name, length) == 0) {
            return entry;
        }
    }
    return nullptr;
}

uint32_t T64Archive::DataLength(const uint8_t* entry, const TBuffer& archive) {
    const uint32_t start = ReadLe16(entry + kEntryStart);
    const uint32_t end = ReadLe16(entry + kEntryEnd);
    const uint32_t offset = ReadLe16(entry + kEntryOffset);
    if (end < start || offset >= archive.Size()) return 0;
    return std::min(end - start + 1, archive.Size() - offset);
}

uint32_t T64Archive::CopyEntry(const uint8_t* entry, uint8_t* destination, const TBuffer& archive) {
    const uint32_t n = DataLength(entry, archive);
    destination[0] = entry[kEntryStart];
    destination[1] = entry[kEntryStart + 1];
    if (n) std::memcpy(destination + 2, archive.ConstData() + ReadLe16(entry + kEntryOffset), n);
    return n + 2;
}

bool T64Archive::ToDisk(const TBuffer& archive, Disk64Dos& disk) {
    using D = Disk64Dos;
    disk.AllocImage(D::kTracks35);
    uint8_t* bam = disk.SectorPtrGrow(D::kDirectoryTrack, D::kBamSector);
    D::Format(nullptr, bam);
    disk.FreeDirEntry(false, nullptr);

    // The tape name is the disk's name, and its first two bytes the ID.
    uint8_t name[kNameBytes];
    TapeName(archive, name);
    bam[D::kBamDosVersion] = 0x41;
    bam[D::kBamDosVersion + 1] = 0;
    std::memcpy(bam + D::kBamName, name, kNameBytes);
    static constexpr uint8_t kIdAndType[9] = {0xA0, 0xA0, 0, 0, 0xA0, '2', 'A', 0xA0, 0xA0};
    std::memcpy(bam + D::kBamName + kNameBytes, kIdAndType, sizeof kIdAndType);
    bam[D::kBamId] = name[0];
    bam[D::kBamId + 1] = name[1];

    std::vector<uint8_t> work(kMaxCopy);
    const uint32_t count = EntryCount(archive);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = EntryData(archive, i);
        if (DataLength(entry, archive) == 0) continue;
        const uint32_t n = CopyEntry(entry, work.data(), archive);
        uint8_t* file = disk.WriteFile("temp", work.data(), n, D::kTypeUsr);
        if (!file) continue;
        std::memcpy(file + D::kEntryName, entry + kEntryName, kNameBytes);
        // A type byte of 0 would mark the slot free, and the next file would take it.
        const uint8_t type = entry[kEntryFileType];
        file[D::kEntryType] = type != 0 ? type : D::kTypeClosed | D::kTypePrg;
    }
    return true;
}

uint32_t T64Archive::HeaderLine(const TBuffer& archive, char* output) {
    uint8_t bam[Disk64Dos::kSectorBytes] = {};
    TapeName(archive, bam + Disk64Dos::kBamName);
    return Disk64Dos::ListHeader(output, bam, true);
}

uint32_t T64Archive::FileLine(const uint8_t* entry, char* output) {
    using D = Disk64Dos;
    uint8_t line[D::kEntryBytes] = {};
    line[D::kEntryType] = entry[kEntryFileType];
    std::memcpy(line + D::kEntryName, entry + kEntryName, kNameBytes);
    const uint32_t start = ReadLe16(entry + kEntryStart);
    const uint32_t end = ReadLe16(entry + kEntryEnd);
    const uint32_t blocks = end > start ? (end - start + 255) / 256 : 0;
    WriteLe16(line + D::kEntryBlocks, blocks);
    return D::ListFile(line, output, true);
}

} // namespace CPU
