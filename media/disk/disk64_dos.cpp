#include "media/disk/disk64_dos.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "machine/state/stream.h"
#include "media/disk/byte_order.h"
#include "media/disk/host_name.h"

namespace CPU {

namespace {

using D = Disk64Dos;

// Sectors per track of the 1541's four speed zones; entry 0 is no track.
constexpr std::array<uint8_t, D::kTracks40 + 1> kSectorsPerTrack = {
    0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, // 1-17
    19, 19, 19, 19, 19, 19, 19,                                             // 18-24
    18, 18, 18, 18, 18, 18,                                                 // 25-30
    17, 17, 17, 17, 17, 17, 17, 17, 17, 17,                                 // 31-40
};

// Sectors in front of each track.
constexpr std::array<uint16_t, D::kTracks40 + 2> kFirstSector = [] {
    std::array<uint16_t, D::kTracks40 + 2> first{};
    for (uint32_t t = 1; t <= D::kTracks40 + 1; ++t)
        first[t] = static_cast<uint16_t>(first[t - 1] + kSectorsPerTrack[t - 1]);
    return first;
}();
static_assert(kFirstSector[D::kDirectoryTrack] * D::kSectorBytes == 0x16500);
static_assert(kFirstSector[36] * D::kSectorBytes == D::kImage35);
static_assert(kFirstSector[41] * D::kSectorBytes == D::kImage40);

// Alternately one further above and one further below the directory track.
constexpr std::array<uint8_t, D::kBamTracks - 1> kTrackOrder = [] {
    std::array<uint8_t, D::kBamTracks - 1> order{};
    size_t n = 0;
    for (uint32_t d = 1; n < order.size(); ++d) {
        order[n++] = static_cast<uint8_t>(D::kDirectoryTrack + d);
        order[n++] = static_cast<uint8_t>(D::kDirectoryTrack - d);
    }
    return order;
}();
static_assert(kTrackOrder.front() == 19 && kTrackOrder[1] == 17 && kTrackOrder.back() == 1);

// Sectors a BAM entry's three bitmap bytes can describe.
constexpr uint32_t kBitmapSectors = 24;
// The allocation's sector interleave: the first step from the current sector.
constexpr uint32_t kInterleave = 10;
// The X64 header's signature and the largest version it may carry.
constexpr uint8_t kX64Signature[5] = {0x43, 0x15, 0x41, 0x64, 0x01};
constexpr int8_t kX64MaxMajor = 2;
constexpr int8_t kX64MaxMinor = 1;

uint8_t* BamEntry(uint8_t* bam, uint32_t track) {
    return bam + D::kBamTrackEntries + 4 * (track - 1);
}
const uint8_t* BamEntry(const uint8_t* bam, uint32_t track) {
    return bam + D::kBamTrackEntries + 4 * (track - 1);
}

bool SectorBitSet(const uint8_t* entry, uint32_t sector) {
    return (entry[1 + sector / 8] >> (sector % 8)) & 1;
}

bool IsX64Header(const uint8_t* p) {
    return std::memcmp(p, kX64Signature, sizeof kX64Signature) == 0 &&
           static_cast<int8_t>(p[5]) <= kX64MaxMajor && static_cast<int8_t>(p[6]) <= kX64MaxMinor;
}

// Calls visit(track, sector, bytes) for each sector of the chain from (track, sector),
// at most kMaxChainSectors, until a link of track 0 or one that names no sector.
template <typename Visit>
void WalkChain(const D& disk, uint32_t track, uint32_t sector, Visit&& visit) {
    for (uint32_t n = 0; n < D::kMaxChainSectors && track != 0; ++n) {
        const uint8_t* bytes = disk.SectorPtr(track, sector);
        if (!bytes) return;
        // Read the link first: visit may overwrite the sector.
        const uint32_t nextTrack = bytes[0], nextSector = bytes[1];
        visit(track, sector, bytes);
        track = nextTrack;
        sector = nextSector;
    }
}

// Marks every sector of a chain free or used.
void MarkChain(const D& disk, uint32_t track, uint32_t sector, uint8_t* bam, bool free) {
    WalkChain(disk, track, sector,
              [&](uint32_t t, uint32_t s, const uint8_t*) { D::SetSectorUsed(t, s, bam, free); });
}

} // namespace

// --- Geometry and image handling --------------------------------------------------------

uint32_t Disk64Dos::NameLength(const uint8_t* name) {
    uint32_t n = 0;
    while (n < kNameBytes && name[n] != 0x00 && name[n] != 0xA0)
        ++n;
    return n;
}

uint32_t Disk64Dos::SectorsPerTrack(uint32_t track) {
    return track <= kTracks40 ? kSectorsPerTrack[track] : 0;
}

int64_t Disk64Dos::SectorOffset(uint32_t track, uint32_t sector) {
    if (track < 1 || track > kTracks40 || sector >= kSectorsPerTrack[track]) return -1;
    return static_cast<int64_t>(kFirstSector[track] + sector) * kSectorBytes;
}

void Disk64Dos::AllocImage(uint32_t tracks) {
    const uint32_t n = kFirstSector[tracks == kTracks40 ? kTracks40 + 1 : kTracks35 + 1];
    bytes_.Release();
    bytes_.Reserve(n * kSectorBytes);
    bytes_.ZeroFill();
    name_.clear();
}

void Disk64Dos::NewFormatted(const char* diskName) {
    AllocImage(kTracks35);
    Format(diskName, SectorPtrGrow(kDirectoryTrack, kBamSector));
    FreeDirEntry(false, nullptr);
}

void Disk64Dos::ResetImage(const uint8_t* bytes, uint32_t n) {
    name_.clear();
    bytes_.Release();
    if (bytes && n) bytes_.Assign(bytes, n);
}

bool Disk64Dos::LoadImage(ISStream& stream, bool stripX64) {
    if (!stream.IsOpen()) return false;
    SetName(stream.Name());
    // A file larger than any image is not read at all; the size is asked first so that
    // a huge file is not taken into memory for nothing.
    if (stream.Seek(-1) > static_cast<int64_t>(kMaxImageFile)) {
        bytes_.Release();
        return false;
    }
    bytes_ = stream.ReadAll();
    if (bytes_.Size() > kMaxImageFile) {
        bytes_.Release();
        return false;
    }
    if (stripX64 && HasExtension(name_.c_str(), ".x64", 5) && bytes_.Size() >= kX64Header) {
        if (!IsX64Header(bytes_.ConstData())) return false;
        bytes_ = bytes_.Mid(kX64Header);
    }
    return true;
}

bool Disk64Dos::SaveImage(ISStream& stream) const {
    // Writing no bytes would report an empty file as a saved disk.
    if (bytes_.Size() == 0) return false;
    return stream.WriteBuffer(bytes_);
}

uint32_t Disk64Dos::TrackCount() const {
    switch (bytes_.Size()) {
    case kImage35:
    case kImage35Errors: return kTracks35;
    case kImage40:
    case kImage40Errors: return kTracks40;
    default: return 0;
    }
}

void Disk64Dos::FreeImage() {
    bytes_.Release();
}

void Disk64Dos::SetName(const char16_t* name) {
    name_ = HostName(name);
}

// --- Sectors ---------------------------------------------------------------------------

const uint8_t* Disk64Dos::SectorPtr(uint32_t track, uint32_t sector) const {
    // The track count, not only the size, bounds the track: the error bytes of a
    // 35-track image lie where track 36 would begin.
    if (track > TrackCount()) return nullptr;
    const int64_t offset = SectorOffset(track, sector);
    if (offset < 0) return nullptr;
    return bytes_.ConstData() + offset;
}

uint8_t* Disk64Dos::SectorPtrGrow(uint32_t track, uint32_t sector) {
    if (!SectorPtr(track, sector)) return nullptr;
    return WritableAt(SectorOffset(track, sector));
}

// --- BAM -------------------------------------------------------------------------------

void Disk64Dos::Format(const char* diskName, uint8_t* bam) {
    if (!bam) return;
    bam[kBamDirectoryTrack] = 0;
    bam[kBamDirectorySector] = 0;
    bam[kBamDosVersion] = 0x41;
    bam[kBamDosVersion + 1] = 0;
    std::memset(bam + kBamName, ' ', kNameBytes);
    const char* name = diskName ? diskName : "EMPTY";
    std::memcpy(bam + kBamName, name, std::min<size_t>(std::strlen(name), kNameBytes));
    static constexpr uint8_t kIdAndType[9] = {0xA0, 0xA0, 'E', 'M', 0xA0, '2', 'A', 0xA0, 0xA0};
    std::memcpy(bam + kBamName + kNameBytes, kIdAndType, sizeof kIdAndType);
    for (uint32_t t = 1; t <= kBamTracks; ++t) {
        uint8_t* entry = BamEntry(bam, t);
        const uint32_t count = kSectorsPerTrack[t];
        const uint32_t bits = (1u << count) - 1;
        entry[0] = static_cast<uint8_t>(count);
        entry[1] = static_cast<uint8_t>(bits);
        entry[2] = static_cast<uint8_t>(bits >> 8);
        entry[3] = static_cast<uint8_t>(bits >> 16);
    }
    SetSectorUsed(kDirectoryTrack, kBamSector, bam, false);
}

bool Disk64Dos::NextFreeSector(uint32_t& track, const uint8_t* bam, uint32_t& sector) {
    if (!bam) return false;
    uint32_t t = track;
    if (t < 1 || t > kBamTracks || BamEntry(bam, t)[0] == 0) {
        t = 0;
        for (uint8_t candidate : kTrackOrder)
            if (BamEntry(bam, candidate)[0] > 0) {
                t = candidate;
                break;
            }
        if (t == 0) return false;
    }
    const uint8_t* entry = BamEntry(bam, t);
    const uint32_t count = kSectorsPerTrack[t];
    uint32_t s = sector;
    for (uint32_t tries = 0;; ++tries) {
        // Only sectors of the track: a bitmap bit beyond it (a damaged BAM) is no sector.
        if (s < count && SectorBitSet(entry, s)) break;
        if (tries == count) return false;
        s = (s + (tries == 0 ? kInterleave : 1)) % count;
    }
    track = t;
    sector = s;
    return true;
}

void Disk64Dos::SetSectorUsed(uint32_t track, uint32_t sector, uint8_t* bam, bool free) {
    if (!bam || track < 1 || track > kBamTracks || sector >= kBitmapSectors) return;
    uint8_t* entry = BamEntry(bam, track);
    const uint8_t bit = static_cast<uint8_t>(1u << (sector % 8));
    if (free)
        entry[1 + sector / 8] |= bit;
    else
        entry[1 + sector / 8] &= static_cast<uint8_t>(~bit);
    uint32_t n = 0;
    for (uint32_t s = 0; s < kSectorsPerTrack[track]; ++s)
        n += SectorBitSet(entry, s);
    entry[0] = static_cast<uint8_t>(n);
}

uint32_t Disk64Dos::BlocksFree(const uint8_t* bam) {
    if (!bam) return 0;
    uint32_t n = 0;
    for (uint32_t t = 1; t <= kBamTracks; ++t)
        if (t != kDirectoryTrack) n += BamEntry(bam, t)[0];
    return n;
}

// --- Directory -------------------------------------------------------------------------

int64_t Disk64Dos::EntryOffset(int32_t n) const {
    if (n < 0) return -1;
    const uint32_t sectors = static_cast<uint32_t>(n) / kEntriesPerSector;
    if (sectors >= kMaxDirectorySectors) return -1;
    uint32_t track = kDirectoryTrack, sector = kFirstDirectorySector;
    for (uint32_t i = 0;; ++i) {
        const uint8_t* bytes = SectorPtr(track, sector);
        if (!bytes) return -1;
        if (i == sectors)
            return (bytes - bytes_.ConstData()) +
                   kEntryBytes * (static_cast<uint32_t>(n) % kEntriesPerSector);
        track = bytes[0];
        sector = bytes[1];
        if (track == 0) return -1;
    }
}

const uint8_t* Disk64Dos::DirEntry(int32_t n) const {
    const int64_t offset = EntryOffset(n);
    return offset < 0 ? nullptr : bytes_.ConstData() + offset;
}

uint8_t* Disk64Dos::DirEntryGrow(int32_t n) {
    const int64_t offset = EntryOffset(n);
    return offset < 0 ? nullptr : WritableAt(offset);
}

const uint8_t* Disk64Dos::FindFile(const char* name) const {
    const uint8_t* pattern = reinterpret_cast<const uint8_t*>(name);
    const size_t patternLength = name ? std::strlen(name) : 0;
    if (patternLength == 0 || patternLength > kNameBytes) return nullptr;
    const bool any = pattern[0] == '*';
    const bool prefix = patternLength >= 2 && pattern[patternLength - 1] == '*';
    uint32_t track = kDirectoryTrack, sector = kFirstDirectorySector;
    for (uint32_t walked = 0; walked < kMaxDirectorySectors && track != 0; ++walked) {
        const uint8_t* bytes = SectorPtr(track, sector);
        if (!bytes) return nullptr;
        for (uint32_t i = 0; i < kEntriesPerSector; ++i) {
            const uint8_t* entry = bytes + kEntryBytes * i;
            if (entry[kEntryType] == 0 || entry[kEntryTrack] == 0) continue;
            if (any) return entry;
            const uint8_t* entryName = entry + kEntryName;
            const uint32_t length = NameLength(entryName);
            if (length == patternLength && std::memcmp(entryName, pattern, length) == 0)
                return entry;
            if (prefix && patternLength <= length &&
                std::memcmp(entryName, pattern, patternLength - 1) == 0)
                return entry;
        }
        track = bytes[0];
        sector = bytes[1];
    }
    return nullptr;
}

void Disk64Dos::ClaimDirectory(uint8_t* bam) const {
    SetSectorUsed(kDirectoryTrack, kBamSector, bam, false);
    uint32_t track = bam[kBamDirectoryTrack], sector = bam[kBamDirectorySector];
    for (uint32_t walked = 0; walked < kMaxDirectorySectors && track != 0; ++walked) {
        const uint8_t* bytes = SectorPtr(track, sector);
        if (!bytes) return;
        SetSectorUsed(track, sector, bam, false);
        track = bytes[0];
        sector = bytes[1];
    }
}

uint8_t* Disk64Dos::FreeDirEntry(bool keepScratched, int32_t* index) {
    uint8_t* bam = SectorPtrGrow(kDirectoryTrack, kBamSector);
    if (!bam) return nullptr;
    // Takes a free sector after (track, sector), marks it used and clears it.
    auto newSector = [&](uint32_t& track, uint32_t& sector) -> uint8_t* {
        if (!NextFreeSector(track, bam, sector)) return nullptr;
        uint8_t* bytes = SectorPtrGrow(track, sector);
        if (!bytes) return nullptr;
        SetSectorUsed(track, sector, bam, false);
        std::memset(bytes, 0, kSectorBytes);
        return bytes;
    };
    if (bam[kBamDirectoryTrack] == 0) {
        uint32_t track = kDirectoryTrack, sector = kFirstDirectorySector;
        if (!newSector(track, sector)) return nullptr;
        bam[kBamDirectoryTrack] = static_cast<uint8_t>(track);
        bam[kBamDirectorySector] = static_cast<uint8_t>(sector);
    }
    uint32_t track = bam[kBamDirectoryTrack], sector = bam[kBamDirectorySector];
    for (uint32_t walked = 0; walked < kMaxDirectorySectors; ++walked) {
        // A directory that runs into the BAM is damaged: its entries would be BAM bytes.
        if (track == kDirectoryTrack && sector == kBamSector) return nullptr;
        uint8_t* bytes = SectorPtrGrow(track, sector);
        if (!bytes) return nullptr;
        for (uint32_t i = 0; i < kEntriesPerSector; ++i) {
            uint8_t* entry = bytes + kEntryBytes * i;
            if (entry[kEntryTrack] == 0 || (!keepScratched && entry[kEntryType] == 0)) {
                if (index) *index = static_cast<int32_t>(kEntriesPerSector * walked + i);
                return entry;
            }
        }
        if (bytes[0] == 0) {
            uint32_t nextTrack = track, nextSector = sector;
            if (!newSector(nextTrack, nextSector)) return nullptr;
            bytes[0] = static_cast<uint8_t>(nextTrack);
            bytes[1] = static_cast<uint8_t>(nextSector);
        }
        track = bytes[0];
        sector = bytes[1];
    }
    return nullptr;
}

bool Disk64Dos::SwapEntries(int32_t a, int32_t b) {
    if (a < 0 || b < 0) return false;
    const int64_t x = EntryOffset(a), y = EntryOffset(b);
    if (x < 0 || y < 0 || x == y) return true;
    uint8_t* bytes = bytes_.Data();
    std::swap_ranges(bytes + x + kEntryType, bytes + x + kEntryBytes, bytes + y + kEntryType);
    return true;
}

// --- Files -----------------------------------------------------------------------------

uint32_t Disk64Dos::ReadFile(const uint8_t* entry, uint8_t* destination, bool skipLoadAddress,
                             uint32_t room) const {
    if (!entry || !destination) return 0;
    uint32_t total = 0;
    bool first = true;
    WalkChain(*this, entry[kEntryTrack], entry[kEntrySector],
              [&](uint32_t, uint32_t, const uint8_t* bytes) {
                  const uint32_t begin = first && skipLoadAddress ? 4 : 2;
                  const uint32_t end = bytes[0] == 0 ? bytes[1] + 1u : kSectorBytes;
                  first = false;
                  if (end <= begin || total >= room) return;
                  const uint32_t n = std::min(end - begin, room - total);
                  std::memcpy(destination + total, bytes + begin, n);
                  total += n;
              });
    return total;
}

uint16_t Disk64Dos::LoadAddress(const uint8_t* entry) const {
    const uint8_t* bytes = entry ? SectorPtr(entry[kEntryTrack], entry[kEntrySector]) : nullptr;
    return bytes ? ReadLe16(bytes + 2) : 0x0801;
}

uint8_t* Disk64Dos::WriteFile(const char* name, const uint8_t* data, uint32_t length,
                              uint8_t type) {
    uint8_t* entry = FreeDirEntry(false, nullptr);
    if (!entry || length > kMaxWriteLength || (length && !data)) return nullptr;
    uint8_t* bam = SectorPtrGrow(kDirectoryTrack, kBamSector);
    ClaimDirectory(bam);
    const uint32_t sectors = std::max(1u, (length + kDataBytes - 1) / kDataBytes);
    if (sectors > BlocksFree(bam)) return nullptr;

    std::memset(entry + kEntryName, 0xA0, kNameBytes);
    if (name)
        std::memcpy(entry + kEntryName, name, std::min<size_t>(std::strlen(name), kNameBytes));
    entry[kEntryType] = static_cast<uint8_t>(type | kTypeClosed);
    // A reused slot may still describe a scratched REL file's side sectors, which a
    // later scratch and restore would otherwise claim again.
    std::memset(entry + kEntrySideTrack, 0, kEntryBlocks - kEntrySideTrack);
    WriteLe16(entry + kEntryBlocks, sectors);

    uint8_t* link = entry + kEntryTrack;
    uint32_t track = 0, sector = 0, done = 0;
    do {
        const uint32_t n = std::min(kDataBytes, length - done);
        if (!NextFreeSector(track, bam, sector)) return nullptr;
        uint8_t* bytes = SectorPtrGrow(track, sector);
        if (!bytes) return nullptr;
        SetSectorUsed(track, sector, bam, false);
        if (n) std::memcpy(bytes + 2, data + done, n);
        bytes[0] = 0;
        bytes[1] = static_cast<uint8_t>(n + 1);
        link[0] = static_cast<uint8_t>(track);
        link[1] = static_cast<uint8_t>(sector);
        link = bytes;
        done += n;
    } while (done < length);
    return entry;
}

bool Disk64Dos::CopyFiles(const Disk64Dos& source) {
    // A copy that shares the bytes keeps the walk over the source stable even when the
    // source is this disk: the first write gives this disk bytes of its own.
    const Disk64Dos from(source);
    // Copies the chain from (track, sector) to free sectors here, linked from link.
    auto copyChain = [&](uint32_t track, uint32_t sector, uint8_t* link, uint8_t* bam) {
        uint32_t t = 0, s = 0;
        uint8_t* last = nullptr;
        bool ok = true;
        WalkChain(from, track, sector, [&](uint32_t, uint32_t, const uint8_t* bytes) {
            if (!ok || !NextFreeSector(t, bam, s)) {
                ok = false;
                return;
            }
            uint8_t* copy = SectorPtrGrow(t, s);
            if (!copy) {
                ok = false;
                return;
            }
            SetSectorUsed(t, s, bam, false);
            std::memcpy(copy, bytes, kSectorBytes);
            link[0] = static_cast<uint8_t>(t);
            link[1] = static_cast<uint8_t>(s);
            link = last = copy;
        });
        // A source chain that was cut (a loop, a link to no sector) still ends in a
        // link; here it would name an unrelated sector.
        if (last && last[0] != 0) {
            last[0] = 0;
            last[1] = 0xFF;
        }
        return ok;
    };
    for (int32_t n = 0;; ++n) {
        const uint8_t* entry = from.DirEntry(n);
        if (!entry) return true;
        if (entry[kEntryType] == 0 || entry[kEntryTrack] == 0) continue;
        uint8_t* copy = FreeDirEntry(false, nullptr);
        if (!copy) return false;
        uint8_t* bam = SectorPtrGrow(kDirectoryTrack, kBamSector);
        ClaimDirectory(bam);
        std::memcpy(copy + kEntryType, entry + kEntryType, kEntryBytes - kEntryType);
        const uint8_t kind = entry[kEntryType] & kTypeKindMask;
        // A DEL entry owns no sectors (directory separators point anywhere, often into
        // the directory itself): only the entry is copied.
        if (kind == kTypeDel) continue;
        if (!copyChain(entry[kEntryTrack], entry[kEntrySector], copy + kEntryTrack, bam))
            return false;
        if (kind == kTypeRel && entry[kEntrySideTrack] != 0 &&
            !copyChain(entry[kEntrySideTrack], entry[kEntrySideSector], copy + kEntrySideTrack,
                       bam))
            return false;
    }
}

bool Disk64Dos::ScratchFile(int32_t n) {
    const int64_t offset = EntryOffset(n);
    if (offset < 0) return false;
    uint8_t* entry = WritableAt(offset);
    const uint8_t old = entry[kEntryType];
    // Scratching twice would free the chain again, and its sectors may belong to a
    // newer file by now.
    if (old == 0) return true;
    uint8_t* bam = SectorPtrGrow(kDirectoryTrack, kBamSector);
    entry[kEntryType] = 0;
    if ((old & kTypeKindMask) != 0 || ReadLe16(entry + kEntryBlocks) != 0)
        MarkChain(*this, entry[kEntryTrack], entry[kEntrySector], bam, true);
    // Bit 2 (set in REL) says the entry has a side-sector chain.
    if (old & kTypeRel)
        MarkChain(*this, entry[kEntrySideTrack], entry[kEntrySideSector], bam, true);
    return true;
}

bool Disk64Dos::UnscratchFile(int32_t n) {
    const int64_t offset = EntryOffset(n);
    if (offset < 0 || bytes_.ConstData()[offset + kEntryType] != 0) return false;
    uint8_t* entry = WritableAt(offset);
    uint8_t* bam = SectorPtrGrow(kDirectoryTrack, kBamSector);
    if (ReadLe16(entry + kEntryBlocks) == 0) {
        entry[kEntryType] = kTypeClosed | kTypeLocked | kTypeDel;
        return true;
    }
    const bool rel = entry[kEntrySideTrack] != 0 && entry[kEntryRecordLength] >= 1;
    entry[kEntryType] = kTypeClosed | (rel ? kTypeRel : kTypePrg);
    MarkChain(*this, entry[kEntryTrack], entry[kEntrySector], bam, false);
    if (rel) MarkChain(*this, entry[kEntrySideTrack], entry[kEntrySideSector], bam, false);
    return true;
}

} // namespace CPU
