#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disk_fixtures.h"
#include "media/disk/disk64_dos.h"

namespace {

using CPU::Disk64Dos;
using disk_test::NamedStream;
using disk_test::RandomBytes;

constexpr uint32_t kDirTrack = Disk64Dos::kDirectoryTrack;

const uint8_t* Bam(const Disk64Dos& disk) {
    return disk.SectorPtr(kDirTrack, 0);
}

uint32_t Link(const uint8_t* p) {
    return p[0] << 8 | p[1];
}

// The (track, sector) pairs of a file's chain.
std::vector<std::pair<uint32_t, uint32_t>> Chain(const Disk64Dos& disk, const uint8_t* entry) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t t = entry[Disk64Dos::kEntryTrack], s = entry[Disk64Dos::kEntrySector];
    while (t != 0 && out.size() < 1000) {
        out.emplace_back(t, s);
        const uint8_t* p = disk.SectorPtr(t, s);
        if (!p) break;
        t = p[0];
        s = p[1];
    }
    return out;
}

bool SectorFree(const uint8_t* bam, uint32_t t, uint32_t s) {
    return (bam[4 + 4 * (t - 1) + 1 + s / 8] >> (s % 8)) & 1;
}

std::vector<uint8_t> ReadAll(const Disk64Dos& disk, const uint8_t* entry, bool skip = false) {
    std::vector<uint8_t> out(Disk64Dos::kReadRoom);
    out.resize(disk.ReadFile(entry, out.data(), skip));
    return out;
}

TEST(Disk64Dos, GeometryAndSectorPointersOnTheFourImageSizes) {
    EXPECT_EQ(Disk64Dos::SectorOffset(18, 0), 0x16500);
    EXPECT_EQ(Disk64Dos::SectorOffset(1, 0), 0);
    EXPECT_EQ(Disk64Dos::SectorOffset(40, 16), Disk64Dos::kImage40 - 256);
    EXPECT_EQ(Disk64Dos::SectorOffset(1, 21), -1);
    EXPECT_EQ(Disk64Dos::SectorOffset(41, 0), -1);
    const struct {
        uint32_t size, tracks;
    } sizes[] = {
        {Disk64Dos::kImage35, 35},    {Disk64Dos::kImage35Errors, 35},
        {Disk64Dos::kImage40, 40},    {Disk64Dos::kImage40Errors, 40},
        {Disk64Dos::kImage35 - 1, 0}, {Disk64Dos::kImage40 + 1, 0},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        const Disk64Dos disk = disk_test::RandomImage(c.size, c.size);
        EXPECT_EQ(disk.TrackCount(), c.tracks);
        if (c.tracks == 0) {
            EXPECT_EQ(disk.SectorPtr(1, 0), nullptr);
            continue;
        }
        const uint8_t* base = disk.Bytes().ConstData();
        EXPECT_EQ(disk.SectorPtr(1, 0), base);
        EXPECT_EQ(disk.SectorPtr(18, 0), base + 0x16500);
        EXPECT_EQ(disk.SectorPtr(c.tracks, 16),
                  base + (c.tracks == 35 ? Disk64Dos::kImage35 : Disk64Dos::kImage40) - 256);
        EXPECT_EQ(disk.SectorPtr(1, 21), nullptr);
        EXPECT_EQ(disk.SectorPtr(18, 19), nullptr);
        EXPECT_EQ(disk.SectorPtr(0, 0), nullptr);
        // Track 36 of a 35-track image with error bytes would lie inside them.
        EXPECT_EQ(disk.SectorPtr(c.tracks + 1, 0), nullptr);
        EXPECT_EQ(disk.SectorPtr(41, 0), nullptr);
    }
    Disk64Dos empty;
    EXPECT_EQ(empty.SectorPtr(18, 0), nullptr);
    EXPECT_EQ(empty.SectorPtrGrow(18, 0), nullptr);
}

TEST(Disk64Dos, SectorPtrGrowWritesOnlyItsOwnCopy) {
    Disk64Dos a;
    a.NewFormatted("SHARED");
    Disk64Dos b = a;
    EXPECT_EQ(a.SectorPtr(1, 0), b.SectorPtr(1, 0));
    b.SectorPtrGrow(1, 0)[5] = 0x77;
    EXPECT_EQ(b.SectorPtr(1, 0)[5], 0x77);
    EXPECT_EQ(a.SectorPtr(1, 0)[5], 0x00);
    EXPECT_NE(a.SectorPtr(1, 0), b.SectorPtr(1, 0));
}

TEST(Disk64Dos, DirEntryGrowChangesOnlyItsOwnCopyAndFindsWhatDirEntryFinds) {
    Disk64Dos a;
    a.NewFormatted("SHARED");
    const uint8_t data[] = {0x01, 0x08};
    ASSERT_NE(a.WriteFile("ONE", data, sizeof data, Disk64Dos::kTypePrg), nullptr);
    Disk64Dos b = a;
    uint8_t* entry = b.DirEntryGrow(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, b.DirEntry(0));
    entry[Disk64Dos::kEntryType] ^= Disk64Dos::kTypeLocked;
    EXPECT_EQ(a.DirEntry(0)[Disk64Dos::kEntryType], Disk64Dos::kTypeClosed | Disk64Dos::kTypePrg);
    EXPECT_EQ(b.DirEntryGrow(-1), nullptr);
    EXPECT_EQ(b.DirEntryGrow(8), nullptr); // beyond the one directory sector
    Disk64Dos empty;
    EXPECT_EQ(empty.DirEntryGrow(0), nullptr);
}

TEST(Disk64Dos, NewFormattedDiskHasBamDirectoryAndFreeBlocks) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    ASSERT_EQ(disk.Bytes().Size(), Disk64Dos::kImage35);
    const uint8_t* bam = Bam(disk);
    EXPECT_EQ(Link(bam), 0x1201u);
    EXPECT_EQ(bam[2], 0x41);
    EXPECT_EQ(bam[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + 0x90), 16), "EMPTY           ");
    const uint8_t tail[9] = {0xA0, 0xA0, 'E', 'M', 0xA0, '2', 'A', 0xA0, 0xA0};
    EXPECT_EQ(std::memcmp(bam + 0xA0, tail, 9), 0);
    EXPECT_FALSE(SectorFree(bam, 18, 0));
    EXPECT_FALSE(SectorFree(bam, 18, 1));
    EXPECT_TRUE(SectorFree(bam, 18, 2));
    EXPECT_EQ(bam[4 + 4 * 17], 17); // track 18: 19 - BAM - first directory sector
    for (uint32_t t = 1; t <= 35; ++t) {
        if (t == 18) continue;
        EXPECT_EQ(bam[4 + 4 * (t - 1)], Disk64Dos::SectorsPerTrack(t)) << t;
    }
    // Bits beyond a track's sectors stay clear.
    EXPECT_EQ(bam[4 + 4 * 34 + 3], 0x01); // track 35: 17 sectors
    EXPECT_EQ(Disk64Dos::BlocksFree(bam), 664u);
    // The first directory sector is empty and ends the chain.
    const uint8_t* dir = disk.SectorPtr(18, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(dir[i], 0) << i;
    // A name is copied, at most 16 characters, padded with blanks.
    disk.NewFormatted("A NAME LONGER THAN SIXTEEN");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bam(disk) + 0x90), 16), "A NAME LONGER TH");
}

TEST(Disk64Dos, AllocationStartsBesideTheDirectoryAndStepsTenSectors) {
    Disk64Dos disk;
    disk.NewFormatted("ALLOC");
    // Nineteen sectors fill track 19 in the interleave order, then track 17 follows.
    const std::vector<uint8_t> data = RandomBytes(20 * 254, 1);
    const uint8_t* entry = disk.WriteFile("BIG", data.data(), 20 * 254, Disk64Dos::kTypePrg);
    ASSERT_NE(entry, nullptr);
    const auto chain = Chain(disk, entry);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {19, 0},  {19, 10}, {19, 1},  {19, 11}, {19, 2},  {19, 12}, {19, 3},
        {19, 13}, {19, 4},  {19, 14}, {19, 5},  {19, 15}, {19, 6},  {19, 16},
        {19, 7},  {19, 17}, {19, 8},  {19, 18}, {19, 9},  {17, 9},
    };
    EXPECT_EQ(chain, expected);
    // The track search: 19, 17, 20, 16, ... and 18 only when it is the current track.
    uint8_t bam[256] = {};
    Disk64Dos::Format(nullptr, bam);
    for (uint32_t t : {19u, 17u, 20u, 16u})
        bam[4 + 4 * (t - 1)] = 0;
    uint32_t track = 0, sector = 0;
    ASSERT_TRUE(Disk64Dos::NextFreeSector(track, bam, sector));
    EXPECT_EQ(track, 21u);
    track = 18;
    sector = 0; // used: the next one 10 further on
    ASSERT_TRUE(Disk64Dos::NextFreeSector(track, bam, sector));
    EXPECT_EQ(track, 18u);
    EXPECT_EQ(sector, 10u);
    for (uint32_t t = 1; t <= 35; ++t)
        if (t != 18) bam[4 + 4 * (t - 1)] = 0;
    track = 0;
    EXPECT_FALSE(Disk64Dos::NextFreeSector(track, bam, sector));
}

TEST(Disk64Dos, FileSizesTakeTheirSectorsAndReadBackExactly) {
    const struct {
        uint32_t length, blocks, lastByte1;
    } cases[] = {
        {0, 1, 1},   {1, 1, 2},     {2, 1, 3},   {253, 1, 254}, {254, 1, 255},
        {255, 2, 2}, {508, 2, 255}, {509, 3, 2}, {600, 3, 93},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Disk64Dos disk;
        disk.NewFormatted(nullptr);
        const std::vector<uint8_t> data = RandomBytes(c.length, c.length);
        const uint8_t* entry = disk.WriteFile("FILE", data.data(), c.length, Disk64Dos::kTypeSeq);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry[2], 0x81);
        EXPECT_EQ(entry[30] | entry[31] << 8, static_cast<int>(c.blocks));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 5), 16),
                  "FILE\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0");
        const auto chain = Chain(disk, entry);
        ASSERT_EQ(chain.size(), c.blocks);
        const uint8_t* last = disk.SectorPtr(chain.back().first, chain.back().second);
        EXPECT_EQ(last[0], 0);
        EXPECT_EQ(last[1], c.lastByte1);
        EXPECT_EQ(ReadAll(disk, entry), data);
        if (c.length >= 2) {
            EXPECT_EQ(ReadAll(disk, entry, true),
                      std::vector<uint8_t>(data.begin() + 2, data.end()));
            EXPECT_EQ(disk.LoadAddress(entry), data[0] | data[1] << 8);
        }
        EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 664u - c.blocks);
        // A room smaller than the file cuts the copy.
        std::vector<uint8_t> small(100, 0xEE);
        EXPECT_EQ(disk.ReadFile(entry, small.data(), false, 10), std::min(c.length, 10u));
        EXPECT_EQ(small[10], 0xEE);
    }
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    uint8_t fake[32] = {};
    fake[3] = 36; // no such track on a 35-track image
    EXPECT_EQ(disk.LoadAddress(fake), 0x0801);
    EXPECT_EQ(ReadAll(disk, fake).size(), 0u);
}

TEST(Disk64Dos, FullDisksAndOverlongFilesAreRefused) {
    Disk64Dos disk;
    disk.NewFormatted("FULL");
    const std::vector<uint8_t> data = RandomBytes(Disk64Dos::kMaxWriteLength + 1, 9);
    // Too long: refused before the entry or any sector is written.
    EXPECT_EQ(disk.WriteFile("TOO LONG", data.data(), Disk64Dos::kMaxWriteLength + 1, 2), nullptr);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 664u);
    EXPECT_EQ(disk.FindFile("TOO LONG"), nullptr);
    // 665 blocks do not fit on 664.
    EXPECT_EQ(disk.WriteFile("BIG", data.data(), 665 * 254, 2), nullptr);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 664u);
    // 664 blocks fill the disk exactly, and read back whole.
    const uint8_t* entry = disk.WriteFile("ALL", data.data(), 664 * 254, 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 0u);
    EXPECT_EQ(ReadAll(disk, entry), std::vector<uint8_t>(data.begin(), data.begin() + 664 * 254));
    EXPECT_EQ(disk.WriteFile("ONE MORE", data.data(), 1, 2), nullptr);
}

TEST(Disk64Dos, DirectoryGrowsTenSectorsApartOnTrack18) {
    Disk64Dos disk;
    disk.NewFormatted("DIR");
    const uint8_t byte = 0x42;
    // Track 18 holds 18 directory sectors: 144 entries; then the directory moves on to
    // other tracks, as the allocation does.
    std::vector<std::pair<uint32_t, uint32_t>> sectors = {{18, 1}};
    for (int i = 0; i < 150; ++i) {
        char name[17];
        std::snprintf(name, sizeof name, "F%03d", i);
        int32_t index = -1;
        uint8_t* slot = disk.FreeDirEntry(false, &index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(index, i);
        ASSERT_NE(disk.WriteFile(name, &byte, 1, 2), nullptr) << i;
        EXPECT_EQ(disk.DirEntry(i), disk.FindFile(name)) << i;
    }
    uint32_t t = 18, s = 1, count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> walked;
    while (t != 0 && count++ < 64) {
        walked.emplace_back(t, s);
        const uint8_t* p = disk.SectorPtr(t, s);
        t = p[0];
        s = p[1];
    }
    const std::vector<std::pair<uint32_t, uint32_t>> firstOnes = {{18, 1},  {18, 11}, {18, 2},
                                                                  {18, 12}, {18, 3},  {18, 13}};
    ASSERT_EQ(walked.size(), 19u);
    EXPECT_EQ(std::vector(walked.begin(), walked.begin() + 6), firstOnes);
    EXPECT_NE(walked.back().first, 18u); // the 19th directory sector is elsewhere
    EXPECT_EQ(Bam(disk)[4 + 4 * 17], 0); // track 18 full
    EXPECT_NE(disk.DirEntry(19 * 8 - 1), nullptr);
    EXPECT_EQ(disk.DirEntry(19 * 8), nullptr);
    EXPECT_EQ(disk.DirEntry(-1), nullptr);
}

TEST(Disk64Dos, FindFileMatchesWholeNamesPrefixesAndStar) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const uint8_t b = 1;
    const uint8_t* ab = disk.WriteFile("AB", &b, 1, 2);
    const uint8_t* abc = disk.WriteFile("ABC", &b, 1, 2);
    const uint8_t* full = disk.WriteFile("SIXTEEN CHARS 16", &b, 1, 2);
    const struct {
        const char* pattern;
        const uint8_t* found;
    } cases[] = {
        {"AB", ab},
        {"ABC", abc},
        {"AB*", abc},
        {"A*", ab},
        {"*", ab},
        {"*XYZ", ab},
        {"ABCD", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"SIXTEEN CHARS 16", full},
        {"SIXTEEN CHARS 16*", nullptr},
        {"SIXTEEN*", full},
        {"B*", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(disk.FindFile(c.pattern), c.found);
    }
    EXPECT_EQ(disk.FindFile(nullptr), nullptr);
    // A scratched entry takes no part.
    ASSERT_TRUE(disk.ScratchFile(0));
    EXPECT_EQ(disk.FindFile("AB"), nullptr);
    EXPECT_EQ(disk.FindFile("*"), abc);
}

TEST(Disk64Dos, ScratchAndUnscratchKeepTheBamInStep) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const std::vector<uint8_t> data = RandomBytes(1000, 4);
    const uint8_t* entry = disk.WriteFile("SEQFILE", data.data(), 1000, Disk64Dos::kTypeSeq);
    ASSERT_NE(entry, nullptr);
    const auto chain = Chain(disk, entry);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 660u);

    ASSERT_TRUE(disk.ScratchFile(0));
    EXPECT_EQ(disk.DirEntry(0)[2], 0);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 664u);
    for (const auto& [t, s] : chain)
        EXPECT_TRUE(SectorFree(Bam(disk), t, s));
    // A scratched slot is the next file's.
    const uint8_t other = 7;
    EXPECT_EQ(disk.WriteFile("NEWER", &other, 1, 2), disk.DirEntry(0));
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), 663u);

    // Restoring brings the entry back as PRG with its chain used again.
    Disk64Dos restore;
    restore.NewFormatted(nullptr);
    entry = restore.WriteFile("SEQFILE", data.data(), 1000, Disk64Dos::kTypeSeq);
    ASSERT_TRUE(restore.ScratchFile(0));
    ASSERT_TRUE(restore.UnscratchFile(0));
    EXPECT_FALSE(restore.UnscratchFile(0)); // not scratched any more
    EXPECT_EQ(restore.DirEntry(0)[2], 0x82);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(restore)), 660u);
    for (const auto& [t, s] : Chain(restore, restore.DirEntry(0)))
        EXPECT_FALSE(SectorFree(Bam(restore), t, s));
    EXPECT_EQ(ReadAll(restore, restore.DirEntry(0)), data);
    EXPECT_FALSE(restore.ScratchFile(-1));
    EXPECT_FALSE(restore.ScratchFile(8));
}

TEST(Disk64Dos, ScratchingAScratchedEntryFreesNothing) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const std::vector<uint8_t> data = RandomBytes(600, 3);
    const uint8_t* live = disk.WriteFile("LIVE", data.data(), 600, 2);
    uint8_t* old = disk.WriteFile("OLD", data.data(), 1, 2);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(old, nullptr);
    // An entry scratched long ago whose sectors a newer file has taken since.
    old[2] = 0;
    old[3] = live[3];
    old[4] = live[4];
    old[30] = 3;
    const uint32_t before = Disk64Dos::BlocksFree(Bam(disk));
    EXPECT_TRUE(disk.ScratchFile(1));
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(disk)), before);
    for (const auto& [t, s] : Chain(disk, live))
        EXPECT_FALSE(SectorFree(Bam(disk), t, s));
    EXPECT_EQ(ReadAll(disk, disk.FindFile("LIVE")), data);
}

TEST(Disk64Dos, UnscratchChoosesTheTypeFromBlocksAndSideSectors) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const uint8_t b = 1;
    disk.WriteFile("ZERO", &b, 1, 2);
    disk.WriteFile("REL", &b, 1, 2);
    uint8_t* bam = disk.SectorPtrGrow(18, 0);
    // Entry 0: a scratched entry with a block count of 0 comes back as a locked DEL.
    uint8_t* zero = disk.SectorPtrGrow(18, 1);
    zero[2] = 0;
    zero[30] = zero[31] = 0;
    // Entry 1: side sectors and a record length make a REL file; its side sector at 20/5.
    uint8_t* rel = zero + 32;
    rel[21] = 20;
    rel[22] = 5;
    rel[23] = 64;
    uint8_t* side = disk.SectorPtrGrow(20, 5);
    side[0] = 0;
    side[1] = 0xFF;
    Disk64Dos::SetSectorUsed(20, 5, bam, false);
    ASSERT_TRUE(disk.ScratchFile(1)); // a PRG: its side chain is not touched
    EXPECT_FALSE(SectorFree(bam, 20, 5));
    Disk64Dos::SetSectorUsed(20, 5, bam, true);
    ASSERT_TRUE(disk.UnscratchFile(0));
    ASSERT_TRUE(disk.UnscratchFile(1));
    EXPECT_EQ(disk.DirEntry(0)[2], 0xC0);
    EXPECT_EQ(disk.DirEntry(1)[2], 0x84);
    EXPECT_FALSE(SectorFree(bam, 20, 5));
    // A REL file's scratch frees its side chain too.
    ASSERT_TRUE(disk.ScratchFile(1));
    EXPECT_TRUE(SectorFree(bam, 20, 5));
}

TEST(Disk64Dos, WrittenFilesForgetTheSideSectorsOfAReusedSlot) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const uint8_t b = 1;
    uint8_t* entry = disk.WriteFile("OLD", &b, 1, 2);
    entry[21] = 20;
    entry[23] = 10;
    ASSERT_TRUE(disk.ScratchFile(0));
    entry = disk.WriteFile("NEW", &b, 1, 2);
    ASSERT_EQ(entry, disk.DirEntry(0));
    EXPECT_EQ(entry[21], 0);
    EXPECT_EQ(entry[23], 0);
    ASSERT_TRUE(disk.ScratchFile(0));
    ASSERT_TRUE(disk.UnscratchFile(0));
    EXPECT_EQ(entry[2], 0x82);
    EXPECT_TRUE(SectorFree(Bam(disk), 20, 0));
}

TEST(Disk64Dos, CopyFilesCopiesDataAndEntriesOntoFreeSectors) {
    Disk64Dos source;
    source.NewFormatted("SOURCE");
    const std::vector<uint8_t> a = RandomBytes(3000, 5), b = RandomBytes(10, 6);
    source.WriteFile("A", a.data(), 3000, 2);
    source.WriteFile("B", b.data(), 10, 1);
    source.WriteFile("GONE", b.data(), 10, 1);
    ASSERT_TRUE(source.ScratchFile(2));
    Disk64Dos target;
    target.NewFormatted("TARGET");
    target.WriteFile("FIRST", b.data(), 10, 2);
    ASSERT_TRUE(target.CopyFiles(source));
    const uint8_t* copyA = target.FindFile("A");
    const uint8_t* copyB = target.FindFile("B");
    ASSERT_NE(copyA, nullptr);
    ASSERT_NE(copyB, nullptr);
    EXPECT_EQ(target.FindFile("GONE"), nullptr);
    EXPECT_EQ(ReadAll(target, copyA), a);
    EXPECT_EQ(ReadAll(target, copyB), b);
    EXPECT_EQ(copyB[2], 0x81);
    EXPECT_EQ(std::memcmp(copyA + 5, source.FindFile("A") + 5, 27), 0);
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(target)), 664u - 1 - 12 - 1);
    // Copying a disk onto itself doubles its files and stops.
    ASSERT_TRUE(source.CopyFiles(source));
    EXPECT_EQ(Disk64Dos::BlocksFree(Bam(source)), 664u - 2 * 13);
    // The copy of A takes the slot GONE left.
    EXPECT_EQ(ReadAll(source, source.DirEntry(2)), a);
    EXPECT_EQ(ReadAll(source, source.DirEntry(3)), b);
    // A destination too small for the files fails.
    Disk64Dos big;
    big.NewFormatted(nullptr);
    const std::vector<uint8_t> huge = RandomBytes(600 * 254, 7);
    big.WriteFile("HUGE", huge.data(), 600 * 254, 2);
    Disk64Dos twice = big;
    EXPECT_FALSE(twice.CopyFiles(big));
}

TEST(Disk64Dos, SwapEntriesExchangesEverythingButTheLinks) {
    Disk64Dos disk;
    disk.NewFormatted(nullptr);
    const uint8_t b = 1;
    disk.WriteFile("ONE", &b, 1, 2);
    disk.WriteFile("TWO", &b, 1, 1);
    const uint8_t* dir = disk.SectorPtr(18, 1);
    const uint32_t link = Link(dir);
    ASSERT_TRUE(disk.SwapEntries(0, 1));
    EXPECT_EQ(disk.FindFile("TWO"), disk.DirEntry(0));
    EXPECT_EQ(disk.FindFile("ONE"), disk.DirEntry(1));
    EXPECT_EQ(Link(disk.SectorPtr(18, 1)), link);
    EXPECT_TRUE(disk.SwapEntries(0, 500)); // no entry 500: nothing changes
    EXPECT_EQ(disk.FindFile("TWO"), disk.DirEntry(0));
    EXPECT_FALSE(disk.SwapEntries(-1, 0));
    EXPECT_FALSE(disk.SwapEntries(0, -1));
}

TEST(Disk64Dos, ListingOfATwoFileDiskInBothForms) {
    Disk64Dos disk;
    disk.NewFormatted("TEST DISK");
    const std::vector<uint8_t> data = RandomBytes(300, 8);
    disk.WriteFile("HELLO", data.data(), 300, Disk64Dos::kTypePrg);
    disk.WriteFile("DATA", nullptr, 0, Disk64Dos::kTypeSeq | Disk64Dos::kTypeLocked);
    char line[Disk64Dos::kListLineBytes];
    auto text = [&](uint32_t n) { return std::string(line, n); };

    EXPECT_EQ(text(Disk64Dos::ListHeader(line, Bam(disk), false)), "0 TEST DISK       ");
    EXPECT_EQ(text(Disk64Dos::ListFile(disk.DirEntry(0), line, false)),
              "2    \"HELLO\"            PRG");
    EXPECT_EQ(text(Disk64Dos::ListFile(disk.DirEntry(1), line, false)),
              "1    \"DATA\"             SEQ<");
    EXPECT_EQ(text(Disk64Dos::ListFooter(Bam(disk), line, false)), "661 BLOCKS FREE.");

    using namespace std::string_literals;
    EXPECT_EQ(text(Disk64Dos::ListHeader(line, Bam(disk), true)),
              "\x1F\x08\x00\x00\x12\"TEST DISK       \"      \x00"s);
    EXPECT_EQ(text(Disk64Dos::ListFile(disk.DirEntry(0), line, true)),
              "\x1F\x08\x02\x00   \"HELLO\"            PRG  \x00"s);
    EXPECT_EQ(text(Disk64Dos::ListFile(disk.DirEntry(1), line, true)),
              "\x1F\x08\x01\x00   \"DATA\"             SEQ< \x00"s);
    EXPECT_EQ(text(Disk64Dos::ListFooter(Bam(disk), line, true)), "\x1D\x09\x95\x02"
                                                                  "BLOCKS FREE.             \x00"s);
}

TEST(Disk64Dos, ListingLinesOfEveryTypeAndWidth) {
    uint8_t entry[32] = {};
    std::memcpy(entry + 5, "NAME\xA0", 5);
    char line[Disk64Dos::kListLineBytes];
    const struct {
        uint8_t type;
        uint16_t blocks;
        const char* text;
        uint32_t basicLength;
    } cases[] = {
        {0x80, 0, "0    \"NAME\"             DEL", 32},
        {0x01, 9, "9    \"NAME\"             SEQ", 32},
        {0xC3, 10, "10   \"NAME\"             USR<", 31},
        {0x84, 99, "99   \"NAME\"             REL", 31},
        {0x85, 100, "100  \"NAME\"             DEL", 30}, // 5 modulo 5
        {0x8F, 65535, "65535\"NAME\"             DEL", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        entry[2] = c.type;
        entry[30] = c.blocks & 0xFF;
        entry[31] = c.blocks >> 8;
        EXPECT_EQ(std::string(line, Disk64Dos::ListFile(entry, line, false)), c.text);
        EXPECT_EQ(Disk64Dos::ListFile(entry, line, true), c.basicLength);
        EXPECT_EQ(line[c.basicLength - 1], 0);
    }
}

TEST(Disk64Dos, LoadImageStripsAValidX64HeaderOnly) {
    std::vector<uint8_t> d64 = RandomBytes(Disk64Dos::kImage35, 10);
    std::vector<uint8_t> x64(64 + d64.size(), 0);
    const uint8_t signature[] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x01};
    std::memcpy(x64.data(), signature, sizeof signature);
    std::memcpy(x64.data() + 64, d64.data(), d64.size());
    const struct {
        std::string name;
        int8_t major, minor;
        bool ok;
        uint32_t size;
    } cases[] = {
        {"disk.x64", 2, 1, true, Disk64Dos::kImage35},
        {"DISK.X64", 1, 0, true, Disk64Dos::kImage35},
        {"disk.x64", 3, 0, false, Disk64Dos::kImage35 + 64},
        {"disk.x64", -1, 2, false, Disk64Dos::kImage35 + 64},
        {".x64", 0, 0, true, Disk64Dos::kImage35 + 64}, // too short a name to be an X64
        {"disk.d64", 0, 0, true, Disk64Dos::kImage35 + 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.major));
        std::vector<uint8_t> bytes = x64;
        bytes[5] = static_cast<uint8_t>(c.major);
        bytes[6] = static_cast<uint8_t>(c.minor);
        auto stream = NamedStream(bytes, c.name);
        Disk64Dos disk;
        EXPECT_EQ(disk.LoadImage(stream, true), c.ok);
        EXPECT_EQ(disk.Bytes().Size(), c.size);
        EXPECT_EQ(disk.Name(), disk_test::Utf16(c.name));
    }
    // The X64 signature must match byte for byte; short files load as they are.
    std::vector<uint8_t> wrong = x64;
    wrong[0] = 0x44;
    auto wrongStream = NamedStream(wrong, "a.x64");
    Disk64Dos disk;
    EXPECT_FALSE(disk.LoadImage(wrongStream, true));
    auto tiny = NamedStream({1, 2, 3}, "a.x64");
    EXPECT_TRUE(disk.LoadImage(tiny, true));
    EXPECT_EQ(disk.TrackCount(), 0u);
    // Without stripping the header stays.
    auto plain = NamedStream(x64, "a.x64");
    EXPECT_TRUE(disk.LoadImage(plain, false));
    EXPECT_EQ(disk.Bytes().Size(), Disk64Dos::kImage35 + 64);
    // A stream that is not open, and one larger than any image file.
    CPU::CSMem closed;
    EXPECT_FALSE(disk.LoadImage(closed, true));
    auto huge = NamedStream(std::vector<uint8_t>(Disk64Dos::kMaxImageFile + 1), "big.d64");
    EXPECT_FALSE(disk.LoadImage(huge, true));
    EXPECT_TRUE(disk.IsEmpty());
}

TEST(Disk64Dos, SaveImageWritesEveryByteAndRefusesNothingToSave) {
    Disk64Dos disk;
    disk.NewFormatted("SAVE");
    CPU::CSMem out;
    ASSERT_TRUE(disk.SaveImage(out));
    EXPECT_TRUE(out.ReadAll().Equals(disk.Bytes()));
    Disk64Dos empty;
    CPU::CSMem nothing;
    EXPECT_FALSE(empty.SaveImage(nothing));
    // A name longer than 259 units is cut.
    std::u16string longName(300, u'n');
    disk.SetName(longName.c_str());
    EXPECT_EQ(disk.Name().size(), 259u);
}

// Damaged and hostile images: every operation ends in bounded time and stays inside the
// image (the sanitizer build checks the second).
TEST(Disk64Dos, HostileImagesGiveEmptyResultsInsideTheImage) {
    std::vector<Disk64Dos> disks;
    for (uint8_t fill : {0x00, 0xFF, 0x12}) {
        Disk64Dos d;
        std::vector<uint8_t> bytes(Disk64Dos::kImage35, fill);
        d.ResetImage(bytes.data(), Disk64Dos::kImage35);
        disks.push_back(d);
    }
    {
        // Directory and file chains that loop on themselves.
        Disk64Dos d;
        d.NewFormatted("LOOP");
        uint8_t* dir = d.SectorPtrGrow(18, 1);
        dir[0] = 18;
        dir[1] = 1;
        uint8_t* entry = dir;
        entry[2] = 0x82;
        entry[3] = 19;
        entry[4] = 0;
        entry[30] = 1;
        std::memcpy(entry + 5, "LOOP\xA0", 5);
        uint8_t* data = d.SectorPtrGrow(19, 0);
        data[0] = 19;
        data[1] = 0;
        disks.push_back(d);
    }
    {
        // Links and BAM entries that name tracks and sectors past the image.
        Disk64Dos d;
        d.NewFormatted("PAST");
        uint8_t* dir = d.SectorPtrGrow(18, 1);
        dir[2] = 0x84;
        dir[3] = 39;
        dir[4] = 200;
        dir[21] = 40;
        dir[22] = 250;
        dir[23] = 1;
        dir[30] = 0xFF;
        std::memcpy(dir + 5, "PAST\xA0", 5);
        uint8_t* bam = d.SectorPtrGrow(18, 0);
        bam[0] = 40;
        bam[1] = 99;
        for (uint32_t t = 1; t <= 35; ++t)
            std::memset(bam + 4 + 4 * (t - 1), 0xFF, 4);
        disks.push_back(d);
    }
    std::vector<uint8_t> out(Disk64Dos::kReadRoom);
    const std::vector<uint8_t> data = RandomBytes(5000, 11);
    for (size_t i = 0; i < disks.size(); ++i) {
        SCOPED_TRACE(i);
        Disk64Dos d = disks[i];
        for (int32_t n = 0; n < 600; ++n)
            if (const uint8_t* e = d.DirEntry(n)) {
                EXPECT_LE(d.ReadFile(e, out.data(), false), Disk64Dos::kReadRoom);
                d.LoadAddress(e);
                char line[Disk64Dos::kListLineBytes];
                EXPECT_LE(Disk64Dos::ListFile(e, line, true), Disk64Dos::kListLineBytes);
            }
        d.FindFile("*");
        d.FindFile("NOTHING");
        char line[Disk64Dos::kListLineBytes];
        EXPECT_LE(Disk64Dos::ListHeader(line, Bam(d), true), Disk64Dos::kListLineBytes);
        EXPECT_LE(Disk64Dos::ListFooter(Bam(d), line, true), Disk64Dos::kListLineBytes);
        for (int32_t n = 0; n < 20; ++n) {
            d.ScratchFile(n);
            d.UnscratchFile(n);
        }
        if (uint8_t* e = d.WriteFile("NEW", data.data(), 5000, 2)) {
            // What was written reads back whole.
            EXPECT_EQ(ReadAll(d, e), data);
        }
        Disk64Dos copy;
        copy.NewFormatted(nullptr);
        copy.CopyFiles(d);
        if (const uint8_t* e = copy.DirEntry(0)) copy.ReadFile(e, out.data(), false);
        d.SwapEntries(0, 7);
        Disk64Dos self = d;
        self.CopyFiles(self);
    }
}

// A BAM that calls the directory free must not have file data written over it (a
// fuzzer's finding: a directory on track 1, whose sectors the BAM called free, had the
// new file's entry overwritten by the file's data).
TEST(Disk64Dos, DamagedBamsNeverHandOutTheDirectory) {
    Disk64Dos disk;
    disk.NewFormatted("DAMAGED");
    uint8_t* bam = disk.SectorPtrGrow(18, 0);
    for (uint32_t t = 2; t <= 35; ++t)
        bam[4 + 4 * (t - 1)] = 0;
    bam[0] = 1; // the directory starts at 1/0, which the BAM calls free
    bam[1] = 0;
    std::memset(disk.SectorPtrGrow(1, 0), 0, 256);
    const std::vector<uint8_t> data = RandomBytes(600, 13);
    const uint8_t* entry = disk.WriteFile("SAFE", data.data(), 600, 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, disk.SectorPtr(1, 0) + 0);
    for (const auto& [t, s] : Chain(disk, entry))
        EXPECT_TRUE(t == 1 && s != 0) << t << "/" << s;
    EXPECT_EQ(ReadAll(disk, entry), data);
    EXPECT_FALSE(SectorFree(Bam(disk), 1, 0));
    // A directory chain that runs into the BAM takes no new file.
    uint8_t* dir = disk.SectorPtrGrow(1, 0);
    for (int i = 0; i < 8; ++i) {
        dir[32 * i + 2] = 0x82; // every slot in use
        dir[32 * i + 3] = 1;
    }
    dir[0] = 18;
    dir[1] = 0;
    const std::vector<uint8_t> bamBefore(Bam(disk), Bam(disk) + 256);
    EXPECT_EQ(disk.WriteFile("MORE", data.data(), 10, 2), nullptr);
    // Nothing was taken for an entry: the BAM's bytes are as they were.
    EXPECT_EQ(std::vector<uint8_t>(Bam(disk), Bam(disk) + 256), bamBefore);

    // A bitmap bit beyond the track's sectors is no sector: track 25 has 18 (0-17).
    uint8_t damaged[256] = {};
    uint8_t* entry25 = damaged + 4 + 4 * (25 - 1);
    entry25[0] = 1;
    entry25[3] = 0x10; // bit 20
    uint32_t track = 25, sector = 20;
    EXPECT_FALSE(Disk64Dos::NextFreeSector(track, damaged, sector)) << track << "/" << sector;
    entry25[2] = 0x02; // sector 9 is really free
    track = 25;
    sector = 20;
    ASSERT_TRUE(Disk64Dos::NextFreeSector(track, damaged, sector));
    EXPECT_EQ(track, 25u);
    EXPECT_EQ(sector, 9u);
}

TEST(Disk64Dos, CopiedChainsThatWereCutEndOnTheDestination) {
    Disk64Dos source;
    source.NewFormatted(nullptr);
    const std::vector<uint8_t> data = RandomBytes(600, 12);
    uint8_t* entry = source.WriteFile("CUT", data.data(), 600, 2);
    // The second sector links to a track the image does not have.
    const auto chain = Chain(source, entry);
    uint8_t* second = source.SectorPtrGrow(chain[1].first, chain[1].second);
    second[0] = 77;
    second[1] = 0;
    Disk64Dos target;
    target.NewFormatted(nullptr);
    ASSERT_TRUE(target.CopyFiles(source));
    const uint8_t* copy = target.FindFile("CUT");
    ASSERT_NE(copy, nullptr);
    const auto copied = Chain(target, copy);
    ASSERT_EQ(copied.size(), 2u);
    const uint8_t* last = target.SectorPtr(copied[1].first, copied[1].second);
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[1], 0xFF);
    EXPECT_EQ(ReadAll(target, copy), std::vector<uint8_t>(data.begin(), data.begin() + 508));
}

} // namespace
