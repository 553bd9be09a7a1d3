#pragma once

// ZIP archives of Commodore 64 media. ZipDirectory reads an archive's central directory
// and chooses the members worth loading; CZipStreams is the archive as one stream whose
// entries are those members, unpacked into memory.
//
// The choice follows how such archives are named: the member whose name holds "boot",
// else the one with the lowest number in its name, is the one to start, and disks come
// before loose files. A snapshot or cartridge in the archive outranks everything else.
//
// Archives come from outside. Every offset and length is checked against the archive
// before use; members are stored or deflated (deflate64 and encrypted members are left
// out), and no member inflates past kMaxMemberBytes, nor all the members of one choice
// together. Member names name streams only, never host files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "machine/state/stream.h"

namespace CPU {

// The archive as a stream: no bytes of its own, the chosen members as entries, each a
// memory stream named "zip/" and the member's name.
class CZipStreams : public CSCache {
public:
    CZipStreams() = default;
    ~CZipStreams() override = default;
    CZipStreams(const CZipStreams&) = delete;
    CZipStreams& operator=(const CZipStreams&) = delete;

    void Append(std::unique_ptr<CSMem> member) { members_.push_back(std::move(member)); }
    CSMem& Member(size_t i) { return *members_[i]; }

    bool IsOpen() override { return !members_.empty(); }
    TBuffer ReadAll() override { return TBuffer(); }
    int EntryCount() override { return int(members_.size()); }
    // A new stream sharing the member's bytes and name.
    std::unique_ptr<ISStream> OpenEntry(int index) override;

protected:
    int BackendWrite(const TBuffer&) override { return 0; }
    int BackendRead(TBuffer*, uint32_t, uint32_t) override { return 0; }

private:
    std::vector<std::unique_ptr<CSMem>> members_;
};

class ZipDirectory {
public:
    // Record layouts (little-endian).
    static constexpr uint32_t kEndSignature = 0x06054B50;
    static constexpr uint32_t kEndRecordBytes = 22;
    static constexpr uint32_t kEndThisDisk = 4;
    static constexpr uint32_t kEndDirectoryDisk = 6;
    static constexpr uint32_t kEndRecordsHere = 8;
    static constexpr uint32_t kEndDirectoryOffset = 16;
    static constexpr uint32_t kEndCommentLength = 20;
    // The end record is looked for in the last 512 bytes: its comment holds at most
    // 512 - 1 - 22 = 489 bytes.
    static constexpr uint32_t kEndSearch = 512;

    static constexpr uint32_t kCentralSignature = 0x02014B50;
    static constexpr uint32_t kCentralRecordBytes = 46;
    static constexpr uint32_t kCentralNameLength = 28;
    static constexpr uint32_t kCentralExtraLength = 30;
    static constexpr uint32_t kCentralCommentLength = 32;
    static constexpr uint32_t kCentralLocalOffset = 42;

    static constexpr uint32_t kLocalSignature = 0x04034B50;
    static constexpr uint32_t kLocalHeaderBytes = 30;
    static constexpr uint32_t kLocalVersion = 4;
    static constexpr uint32_t kLocalFlags = 6;
    static constexpr uint32_t kLocalMethod = 8;
    static constexpr uint32_t kLocalCompressedSize = 18;
    static constexpr uint32_t kLocalNameLength = 26;
    static constexpr uint32_t kLocalExtraLength = 28;

    // Version 2.0 is the newest that stored and deflated members need.
    static constexpr uint16_t kMaxVersion = 20;
    static constexpr uint16_t kMethodStored = 0;
    static constexpr uint16_t kMethodDeflated = 8;
    static constexpr uint16_t kMethodDeflate64 = 9;
    // General-purpose flag: the member is encrypted.
    static constexpr uint16_t kFlagEncrypted = 0x0001;

    // What one member, and all the members of one choice together, may unpack to; as much
    // as the loader takes of a file (kMaxWholeFileBytes).
    static constexpr uint32_t kMaxMemberBytes = 64u << 20;
    // The loader takes at most this many members of an archive.
    static constexpr uint32_t kMaxMembers = 64;

    // Sort keys: a name without digits takes a running number from here, behind every
    // numbered name; a name holding "boot" comes first.
    static constexpr int32_t kFirstRunningKey = 4096;
    static constexpr int32_t kBootKey = 1;

    ZipDirectory() = default;
    ZipDirectory(const ZipDirectory&) = delete;
    ZipDirectory& operator=(const ZipDirectory&) = delete;

    // Reads the whole stream and collects the usable entries in central-directory order;
    // true when there is at least one.
    bool Read(ISStream& stream);
    // Chooses, unpacks and appends the members to streams. several: set when more than
    // one snapshot or cartridge was found (they alone become members then). False when
    // no member was made.
    bool SelectEntries(bool& several, CZipStreams& streams);
    // Unpacks the member whose local header is at the offset into output, at most limit
    // bytes; true when it holds at least one byte.
    bool ExtractEntry(uint32_t localHeader, TBuffer& output,
                      uint32_t limit = kMaxMemberBytes) const;
    // The sort key of a member name whose extension starts at extensionAt.
    static int32_t EntryKey(const std::string& name, size_t extensionAt, int32_t defaultKey);

    size_t EntryCount() const { return entries_.size(); }
    // The member name (8-bit, as stored) of entry i.
    std::string EntryName(size_t i) const;

private:
    struct tRecord {
        uint32_t localHeader = 0;
        int32_t key = 0;
        std::string name;
    };
    // An array of records in ascending key order.
    using TList = std::vector<tRecord>;

    // The local header at the offset when it is one this reader can unpack.
    bool IsUsable(uint32_t localHeader) const;
    std::string NameAt(uint32_t localHeader) const;
    // Index of the record with the key, or -1.
    static int32_t FindKey(const TList& list, int32_t key);
    // Where a record with the key belongs (or where the equal key stands).
    static size_t InsertionPoint(const TList& list, int32_t key);
    // Puts the record at its place; one with an equal key is replaced.
    static void Insert(TList& list, tRecord record);
    // Makes a member of each record, highest key first, within the member and byte
    // budgets; the members made.
    uint32_t OpenMembers(const TList& list, CZipStreams& streams, uint32_t& budget) const;

    uint16_t U16(uint32_t at) const;
    uint32_t U32(uint32_t at) const;
    // Whether n bytes from at lie inside the archive.
    bool Inside(uint64_t at, uint64_t n) const { return at + n <= archive_.Size(); }

    TBuffer archive_;
    std::vector<uint32_t> entries_;
};

} // namespace CPU
