#include "media/loader/zip_archive.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/path.h"

namespace CPU {

namespace {

// The four lists a member can go to, by the last four characters of its name.
enum class TGroup { Ignored, Disks, Snapshots, Files, Programs };

TGroup GroupOf(const std::string& name) {
    struct tExtension {
        const char* extension;
        TGroup group;
    };
    static constexpr tExtension kExtensions[] = {
        {".d64", TGroup::Disks},     {".g64", TGroup::Disks},     {".x64", TGroup::Disks},
        {".s64", TGroup::Snapshots}, {".crt", TGroup::Snapshots}, {".cvt", TGroup::Files},
        {".usr", TGroup::Files},     {".seq", TGroup::Files},     {".s00", TGroup::Files},
        {".u00", TGroup::Files},     {".tap", TGroup::Files},     {".t64", TGroup::Files},
        {".wav", TGroup::Files},     {".p00", TGroup::Programs},  {".prg", TGroup::Programs},
    };
    if (name.size() < 4) return TGroup::Ignored;
    for (const tExtension& e : kExtensions)
        if (AsciiEndsWithNoCase(name.data(), name.size(), e.extension)) return e.group;
    return TGroup::Ignored;
}

} // namespace

std::unique_ptr<ISStream> CZipStreams::OpenEntry(int index) {
    if (index < 0 || size_t(index) >= members_.size()) return nullptr;
    CSMem& member = *members_[size_t(index)];
    return std::make_unique<CSMem>(member.ReadAll(), member.Name());
}

uint16_t ZipDirectory::U16(uint32_t at) const {
    const uint8_t* p = archive_.ConstData() + at;
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t ZipDirectory::U32(uint32_t at) const {
    const uint8_t* p = archive_.ConstData() + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ZipDirectory::IsUsable(uint32_t at) const {
    if (!Inside(at, kLocalHeaderBytes) || U32(at) != kLocalSignature) return false;
    const uint16_t method = U16(at + kLocalMethod);
    // Directories and empty files have no data; encrypted members would be garbage.
    return U32(at + kLocalCompressedSize) != 0 && U16(at + kLocalVersion) <= kMaxVersion &&
           (U16(at + kLocalFlags) & kFlagEncrypted) == 0 &&
           (method == kMethodStored || method == kMethodDeflated || method == kMethodDeflate64);
}

std::string ZipDirectory::NameAt(uint32_t at) const {
    const uint32_t length = U16(at + kLocalNameLength);
    if (!Inside(uint64_t{at} + kLocalHeaderBytes, length)) return std::string();
    const char* name = reinterpret_cast<const char*>(archive_.ConstData()) + at + kLocalHeaderBytes;
    return std::string(name, length);
}

std::string ZipDirectory::EntryName(size_t i) const {
    return i < entries_.size() ? NameAt(entries_[i]) : std::string();
}

bool ZipDirectory::Read(ISStream& stream) {
    entries_.clear();
    archive_ = TBuffer();
    if (!stream.IsOpen()) return false;
    archive_ = stream.ReadAll();
    const uint32_t size = archive_.Size();

    // The end record: the position whose record and comment end exactly at the end.
    int64_t end = -1;
    for (uint32_t back = 0; back < kEndSearch && back <= size; ++back) {
        const uint32_t at = size - back;
        if (back < kEndRecordBytes || U32(at) != kEndSignature) continue;
        if (kEndRecordBytes + U16(at + kEndCommentLength) == back) {
            end = at;
            break;
        }
    }
    if (end < 0) return false;
    const uint32_t endAt = uint32_t(end);
    // Archives split over several disks are not read.
    if (U16(endAt + kEndThisDisk) != U16(endAt + kEndDirectoryDisk)) return false;

    uint64_t at = U32(endAt + kEndDirectoryOffset);
    const uint32_t records = U16(endAt + kEndRecordsHere);
    for (uint32_t i = 0; i < records && Inside(at, kCentralRecordBytes); ++i) {
        const uint32_t record = uint32_t(at);
        if (U32(record) == kCentralSignature) {
            const uint32_t local = U32(record + kCentralLocalOffset);
            if (IsUsable(local)) entries_.push_back(local);
        }
        at += kCentralRecordBytes + uint64_t{U16(record + kCentralNameLength)} +
              U16(record + kCentralExtraLength) + U16(record + kCentralCommentLength);
    }
    return !entries_.empty();
}

bool ZipDirectory::ExtractEntry(uint32_t at, TBuffer& output, uint32_t limit) const {
    output = TBuffer();
    if (!IsUsable(at)) return false;
    const uint64_t data =
        uint64_t{at} + kLocalHeaderBytes + U16(at + kLocalNameLength) + U16(at + kLocalExtraLength);
    const uint32_t size = U32(at + kLocalCompressedSize);
    if (!Inside(data, size)) return false;
    const uint8_t* bytes = archive_.ConstData() + data;
    switch (U16(at + kLocalMethod)) {
    case kMethodStored:
        if (size > limit) return false;
        output = archive_.Mid(int64_t(data), size);
        break;
    case kMethodDeflated: output = TBuffer::UncompressRaw(bytes, size, nullptr, limit); break;
    // Deflate64's larger window and codes are not deflate: the directory accepts such a
    // member, but it never unpacks.
    default: return false;
    }
    return output.Size() > 0;
}

int32_t ZipDirectory::EntryKey(const std::string& name, size_t extensionAt, int32_t defaultKey) {
    const std::string stem = name.substr(0, std::min(extensionAt, name.size()));
    if (stem.find("boot") != std::string::npos) return kBootKey;
    // The first digit of the last run of digits: "game12" 1, "side 2" 2, "Disk 1 of 3" 3.
    size_t i = stem.size();
    while (i > 0 && !(stem[i - 1] >= '0' && stem[i - 1] <= '9'))
        --i;
    if (i == 0) return defaultKey;
    while (i > 1 && stem[i - 2] >= '0' && stem[i - 2] <= '9')
        --i;
    return stem[i - 1] - '0';
}

int32_t ZipDirectory::FindKey(const TList& list, int32_t key) {
    const size_t i = InsertionPoint(list, key);
    return i < list.size() && list[i].key == key ? int32_t(i) : -1;
}

size_t ZipDirectory::InsertionPoint(const TList& list, int32_t key) {
    size_t low = 0, high = list.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (list[middle].key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void ZipDirectory::Insert(TList& list, tRecord record) {
    const size_t i = InsertionPoint(list, record.key);
    if (i < list.size() && list[i].key == record.key)
        list[i] = std::move(record);
    else
        list.insert(list.begin() + int64_t(i), std::move(record));
}

uint32_t ZipDirectory::OpenMembers(const TList& list, CZipStreams& streams,
                                   uint32_t& budget) const {
    uint32_t made = 0;
    for (size_t i = list.size(); i-- > 0 && size_t(streams.EntryCount()) < kMaxMembers;) {
        TBuffer bytes;
        // A member that does not fit what is left of the budget is left out.
        if (!ExtractEntry(list[i].localHeader, bytes, budget)) continue;
        budget -= bytes.Size();
        const std::string& name = list[i].name;
        const std::u16string wide = u"zip/" + platform::FromUtf8(name.data(), name.size());
        streams.Append(std::make_unique<CSMem>(bytes, wide.c_str()));
        ++made;
    }
    return made;
}

bool ZipDirectory::SelectEntries(bool& several, CZipStreams& streams) {
    several = false;
    TList disks, snapshots, files, programs;
    int32_t running = kFirstRunningKey;
    for (uint32_t header : entries_) {
        tRecord record{header, 0, NameAt(header)};
        record.key = EntryKey(
            record.name, record.name.size() - std::min<size_t>(4, record.name.size()), running++);
        TList* list = nullptr;
        switch (GroupOf(record.name)) {
        case TGroup::Disks: list = &disks; break;
        case TGroup::Snapshots: list = &snapshots; break;
        case TGroup::Files: list = &files; break;
        case TGroup::Programs: list = &programs; break;
        case TGroup::Ignored: continue;
        }
        // A second member with a key already taken goes behind all numbered ones.
        if (FindKey(*list, record.key) >= 0) record.key = running++;
        Insert(*list, std::move(record));
    }
    uint32_t budget = kMaxMemberBytes;
    if (!snapshots.empty()) {
        several = snapshots.size() > 1;
        OpenMembers(snapshots, streams, budget);
        return true;
    }
    // The loader starts the last member and collects the others: the disk with the
    // lowest key, else the program, else the file or tape.
    uint32_t made = OpenMembers(files, streams, budget);
    made += OpenMembers(programs, streams, budget);
    made += OpenMembers(disks, streams, budget);
    return made > 0;
}

} // namespace CPU
