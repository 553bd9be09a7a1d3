#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk_fixtures.h"
#include "media/disk/disk64_dos.h"
#include "media/files/cbm_file.h"
#include "media/files/t64_archive.h"

namespace {

using CPU::Disk64Dos;
using CPU::T64Archive;
using disk_test::ToBuffer;

struct tEntry {
    std::string name;
    uint16_t start, end;
    uint32_t offset; // 0: the data follows the previous entry's
    uint8_t type = 0x82;
    std::vector<uint8_t> data;
};

// A T64 archive with the given entries (the used count may claim more) and tape name.
std::vector<uint8_t> MakeT64(const std::vector<tEntry>& entries, const std::string& tapeName,
                             int usedCount = -1) {
    const uint32_t slots = static_cast<uint32_t>(entries.size());
    std::vector<uint8_t> out(0x40 + 32 * slots, 0);
    std::memcpy(out.data(), "C64 tape image file", 19);
    const uint32_t used = usedCount < 0 ? slots : static_cast<uint32_t>(usedCount);
    out[0x22] = static_cast<uint8_t>(slots);
    out[0x24] = static_cast<uint8_t>(used & 0xFF);
    out[0x25] = static_cast<uint8_t>(used >> 8);
    std::memset(out.data() + 0x28, ' ', 24);
    std::memcpy(out.data() + 0x28, tapeName.data(), std::min<size_t>(tapeName.size(), 24));
    for (uint32_t i = 0; i < slots; ++i) {
        const tEntry& e = entries[i];
        uint8_t* p = out.data() + 0x40 + 32 * i;
        const uint32_t offset = e.offset ? e.offset : static_cast<uint32_t>(out.size());
        p[0] = 1;
        p[1] = e.type;
        p[2] = e.start & 0xFF;
        p[3] = e.start >> 8;
        p[4] = e.end & 0xFF;
        p[5] = e.end >> 8;
        for (int b = 0; b < 4; ++b)
            p[8 + b] = static_cast<uint8_t>(offset >> (8 * b));
        std::memset(p + 16, ' ', 16);
        std::memcpy(p + 16, e.name.data(), std::min<size_t>(e.name.size(), 16));
        if (!e.offset) out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

tEntry Program(const std::string& name, uint16_t start, uint32_t length, uint32_t seed) {
    tEntry e{name, start, static_cast<uint16_t>(start + length - 1), 0, 0x82, {}};
    e.data = disk_test::RandomBytes(length, seed);
    return e;
}

std::vector<uint8_t> Copied(const uint8_t* entry, const TBuffer& archive) {
    std::vector<uint8_t> out(T64Archive::kMaxCopy);
    out.resize(T64Archive::CopyEntry(entry, out.data(), archive));
    return out;
}

TEST(T64Archive, EntriesFindAndCopy) {
    // Names padded with blanks are 16 characters long: only "*" searches find them.
    tEntry padded = Program("SPACE", 0x0801, 10, 1);
    const std::vector<uint8_t> bytes =
        MakeT64({Program("SPACE INVADERS", 0x0801, 3000, 2), padded, Program("GAME", 0xC000, 1, 3)},
                "MY TAPE");
    TBuffer archive = ToBuffer(bytes);
    // Names ended by a zero byte have their own length.
    archive.Data()[0x40 + 32 * 2 + 16 + 4] = 0;
    ASSERT_EQ(T64Archive::EntryCount(archive), 3u);
    const uint8_t* first = T64Archive::EntryData(archive, 0);
    const uint8_t* second = T64Archive::EntryData(archive, 1);
    const uint8_t* third = T64Archive::EntryData(archive, 2);
    EXPECT_EQ(T64Archive::EntryData(archive, 3), nullptr);
    const struct {
        const char* name;
        const uint8_t* found;
    } cases[] = {
        {"*", first},
        {"*ANY", first},
        {"SPACE*", first},
        {"SPACE", nullptr},
        {"GAME", third},
        {"GAM*", third},
        {"game", nullptr},
        {"", nullptr},
        {"SPACE           ", second},
        {"GAME*", nullptr},
        {"SEVENTEEN CHARS 1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(T64Archive::FindEntry(c.name, archive), c.found);
    }
    // The copy: the start address, then end - start + 1 bytes from the entry's offset.
    const std::vector<uint8_t> copy = Copied(third, archive);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0], 0x00);
    EXPECT_EQ(copy[1], 0xC0);
    const std::vector<uint8_t> big = Copied(first, archive);
    ASSERT_EQ(big.size(), 3002u);
    EXPECT_EQ(std::vector<uint8_t>(big.begin() + 2, big.end()), disk_test::RandomBytes(3000, 2));
}

TEST(T64Archive, EntriesAndDataStayInsideTheArchive) {
    // The used count claims 500 entries; only two fit into the bytes.
    std::vector<uint8_t> bytes = MakeT64({Program("A", 0x1000, 20, 4)}, "COUNT", 500);
    bytes.resize(bytes.size() + 32, 0); // room for one more, all zero
    TBuffer archive = ToBuffer(bytes);
    EXPECT_EQ(T64Archive::EntryCount(archive), 2u);
    EXPECT_EQ(T64Archive::EntryData(archive, 2), nullptr);
    EXPECT_EQ(T64Archive::FindEntry("NOTHERE", archive), nullptr);

    const struct {
        uint16_t start, end;
        uint32_t offset;
        uint32_t copied;
    } cases[] = {
        {0x0801, 0x0801 + 9, 0x60, 2 + 10},       // inside
        {0x0801, 0xFFFF, 0x60, 2 + 300 - 0x60},   // cut at the archive's end
        {0x0801, 0x0800, 0x60, 2},                // end below start: no data
        {0x0801, 0x0900, 5000, 2},                // offset past the end
        {0x0000, 0xFFFF, 0, 2 + 300},             // the whole 16-bit range, cut
        {0x0801, 0x0810, 0x10000 + 0x60, 2 + 16}, // only the low 16 bits of the offset
    };
    std::vector<uint8_t> big(300, 0x5A);
    std::memcpy(big.data(), bytes.data(), std::min<size_t>(bytes.size(), 300));
    TBuffer sized = ToBuffer(big);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        uint8_t* entry = sized.Data() + 0x40;
        entry[2] = c.start & 0xFF;
        entry[3] = c.start >> 8;
        entry[4] = c.end & 0xFF;
        entry[5] = c.end >> 8;
        for (int b = 0; b < 4; ++b)
            entry[8 + b] = static_cast<uint8_t>(c.offset >> (8 * b));
        EXPECT_EQ(Copied(entry, sized).size(), c.copied);
    }
    // Archives shorter than a header have no entries and list an empty name.
    const TBuffer tiny = ToBuffer({1, 2, 3});
    EXPECT_EQ(T64Archive::EntryCount(tiny), 0u);
    char line[Disk64Dos::kListLineBytes];
    EXPECT_EQ(T64Archive::HeaderLine(tiny, line), 30u);
    EXPECT_EQ(std::string(line + 5, 2), "\"\"");
}

TEST(T64Archive, ToDiskWritesEveryEntryAsAFile) {
    tEntry seq = Program("NOTES", 0x2000, 500, 5);
    seq.type = 0x81;
    tEntry untyped = Program("NO TYPE", 0x0801, 2, 6);
    untyped.type = 0;
    tEntry broken{"BROKEN", 0x0900, 0x0800, 0, 0x82, {}}; // end below start
    const std::vector<uint8_t> bytes = MakeT64(
        {Program("FIRST", 0x0801, 4000, 7), seq, broken, untyped, Program("FIRST", 0x0801, 1, 8)},
        "TAPE NAME");
    const TBuffer archive = ToBuffer(bytes);
    Disk64Dos disk;
    ASSERT_TRUE(T64Archive::ToDisk(archive, disk));
    ASSERT_EQ(disk.TrackCount(), 35u);
    const uint8_t* bam = disk.SectorPtr(18, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + 0x90), 16), "TAPE NAME       ");
    EXPECT_EQ(bam[0xA2], 'T');
    EXPECT_EQ(bam[0xA3], 'A');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + 0xA4), 3), "\xA0"
                                                                         "2A");

    std::vector<uint8_t> out(Disk64Dos::kReadRoom);
    auto read = [&](const uint8_t* entry) {
        std::vector<uint8_t> data(out.begin(),
                                  out.begin() + disk.ReadFile(entry, out.data(), false));
        return data;
    };
    // The archive's order; the broken entry is left out; a type of 0 becomes PRG.
    const uint8_t* e0 = disk.DirEntry(0);
    const uint8_t* e1 = disk.DirEntry(1);
    const uint8_t* e2 = disk.DirEntry(2);
    const uint8_t* e3 = disk.DirEntry(3);
    ASSERT_TRUE(e0 && e1 && e2 && e3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e0 + 5), 16), "FIRST           ");
    EXPECT_EQ(e0[2], 0x82);
    EXPECT_EQ(e1[2], 0x81);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e2 + 5), 7), "NO TYPE");
    EXPECT_EQ(e2[2], 0x82);
    EXPECT_EQ(e3[2], 0x82); // the second FIRST, a second entry of the same name
    EXPECT_EQ(disk.DirEntry(4)[2], 0);
    std::vector<uint8_t> expected = {0x01, 0x08};
    const std::vector<uint8_t> first = disk_test::RandomBytes(4000, 7);
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(read(e0), expected);
    EXPECT_EQ(disk.LoadAddress(e1), 0x2000);
    EXPECT_EQ(read(e1).size(), 502u);

    // No entries: an empty formatted disk named after the tape.
    Disk64Dos empty;
    ASSERT_TRUE(T64Archive::ToDisk(ToBuffer(MakeT64({}, "EMPTY TAPE")), empty));
    EXPECT_EQ(Disk64Dos::BlocksFree(empty.SectorPtr(18, 0)), 664u);
    EXPECT_EQ(empty.DirEntry(0)[2], 0);
    // A hostile archive: all $FF.
    Disk64Dos hostile;
    ASSERT_TRUE(T64Archive::ToDisk(ToBuffer(std::vector<uint8_t>(70000, 0xFF)), hostile));
    EXPECT_EQ(hostile.TrackCount(), 35u);
}

TEST(T64Archive, ListingLinesOfTheArchive) {
    tEntry a = Program("GAME", 0x0801, 0x800, 9);
    a.end = 0x1001;
    tEntry b{"TINY", 0x0801, 0x0802, 0, 0x82, {}};
    b.data = {1, 2};
    const TBuffer archive = ToBuffer(MakeT64({a, b}, "TAPE"));
    char line[Disk64Dos::kListLineBytes];
    using namespace std::string_literals;
    ASSERT_EQ(T64Archive::HeaderLine(archive, line), 30u);
    EXPECT_EQ(std::string(line, 30), "\x1F\x08\x00\x00\x12\"TAPE            \"      \x00"s);
    ASSERT_EQ(T64Archive::FileLine(T64Archive::EntryData(archive, 0), line), 32u);
    EXPECT_EQ(std::string(line, 32), "\x1F\x08\x08\x00   \"GAME            \" PRG  \x00"s);
    T64Archive::FileLine(T64Archive::EntryData(archive, 1), line);
    EXPECT_EQ(line[2], 1); // 1 block
}

TEST(CbmFile, HostNamesBecomePetsciiAndResizeGivesZeroBytes) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/games/Long File Name Here.prg", "LONG FILE NAME H"},
        {"/games/Space.Trip.prg", "SPACE.TRIP"},
        {"/games/my_game.prg", "MY\x1FGAME"},
        {"C:\\old\\racer.prg", "RACER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto stream = disk_test::NamedStream({1, 8, 0}, c.path);
        CPU::TCbmFile file;
        ASSERT_TRUE(file.LoadHostFile(stream, true));
        EXPECT_STREQ(file.Name(), c.name);
    }
    CPU::TCbmFile file;
    auto stream = disk_test::NamedStream({1, 8, 0}, "x.prg");
    ASSERT_TRUE(file.LoadHostFile(stream, true));
    const TBuffer shared = file.Data();
    uint8_t* data = file.Resize(5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(file.Data().Size(), 5u);
    EXPECT_STREQ(file.Name(), "");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(shared.Size(), 3u); // the old bytes were not touched
    EXPECT_EQ(file.Resize(0), nullptr);
    EXPECT_EQ(file.Data().Size(), 0u);
}

} // namespace
