#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk_fixtures.h"
#include "media/disk/disk64.h"

namespace {

using CPU::Disk64;
using CPU::Disk64Dos;
using CPU::G64;
using disk_test::NamedStream;
using disk_test::RandomBytes;
using disk_test::ToVector;

std::vector<uint8_t> FormattedD64(const char* name, uint32_t seed) {
    Disk64Dos disk;
    disk.NewFormatted(name);
    const std::vector<uint8_t> data = RandomBytes(3000, seed);
    disk.WriteFile("FILE", data.data(), 3000, Disk64Dos::kTypePrg);
    return ToVector(disk.Bytes());
}

// What the drive head does when it writes a sector: a new data block over the old one in
// the GCR track, and the dirty flag.
void WriteSectorAsTheHead(Disk64& disk, uint32_t track, uint32_t sector,
                          const std::vector<uint8_t>& data) {
    uint32_t length = 0;
    uint8_t* gcr = disk.TrackDataGrow(track, 0, &length);
    ASSERT_NE(gcr, nullptr);
    uint8_t block[G64::kDataBlockBytes] = {G64::kDataId};
    std::memcpy(block + 1, data.data(), 256);
    const uint32_t headerPart = G64::kSyncBytes + G64::kHeaderGcr + G64::kHeaderGap;
    G64::DataBlock(block, gcr + sector * G64::kSectorGcr + headerPart);
    disk.SetDirty(true);
}

CPU::CSMem SavedState(Disk64& disk, bool mode) {
    CPU::CSMem out;
    out.SetMode(mode, 0);
    EXPECT_TRUE(disk.SaveState(out));
    CPU::CSMem in(out.ReadAll());
    in.SetMode(mode, 0);
    return in;
}

TEST(Disk64, OpensByExtensionInAnyCase) {
    const std::vector<uint8_t> d64 = FormattedD64("OPEN", 1);
    Disk64 disk;
    auto upper = NamedStream(d64, "/disks/game.D64");
    ASSERT_TRUE(disk.Open(upper));
    EXPECT_EQ(disk.Name(), u"/disks/game.D64");
    EXPECT_EQ(ToVector(disk.SectorImage().Bytes()), d64);
    EXPECT_EQ(disk.Image().Size(), G64::kImageBytes);
    EXPECT_TRUE(disk.MediumChanged());
    EXPECT_NE(disk.SectorImage().FindFile("FILE"), nullptr);

    const std::vector<uint8_t> g64 = RandomBytes(4000, 2);
    auto gcr = NamedStream(g64, "/disks/game.G64");
    ASSERT_TRUE(disk.Open(gcr));
    EXPECT_EQ(ToVector(disk.Image()), g64);
    EXPECT_TRUE(disk.SectorImage().IsEmpty());

    // An X64 image loses its header; a size that is no image size fails and leaves no GCR.
    std::vector<uint8_t> x64(64 + d64.size(), 0);
    const uint8_t signature[] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x01, 0x00};
    std::memcpy(x64.data(), signature, sizeof signature);
    std::memcpy(x64.data() + 64, d64.data(), d64.size());
    auto x = NamedStream(x64, "game.x64");
    ASSERT_TRUE(disk.Open(x));
    EXPECT_EQ(ToVector(disk.SectorImage().Bytes()), d64);
    auto odd = NamedStream(std::vector<uint8_t>(1000, 7), "odd.d64");
    EXPECT_FALSE(disk.Open(odd));
    EXPECT_TRUE(disk.IsEmpty());
    EXPECT_EQ(disk.SectorImage().Bytes().Size(), 1000u);
    CPU::CSMem closed;
    EXPECT_FALSE(disk.Open(closed));
    EXPECT_TRUE(disk.IsEmpty());
}

TEST(Disk64, SavesInEveryForm) {
    const std::vector<uint8_t> d64 = FormattedD64("SAVE", 3);
    Disk64 disk;
    auto in = NamedStream(d64, "in.d64");
    ASSERT_TRUE(disk.Open(in));
    disk_test::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const struct {
        const char* name;
        uint32_t size;
    } forms[] = {{"out.d64", Disk64Dos::kImage35},
                 {"OUT.G64", G64::kImageBytes},
                 {"out.prg", Disk64Dos::kImage35}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const std::u16string path = dir.WidePath(f.name);
        {
            CPU::CSFile file;
            ASSERT_TRUE(file.Open(path.c_str(), true));
            ASSERT_TRUE(disk.Save(file));
            ASSERT_TRUE(file.Close());
        }
        const std::vector<uint8_t> saved = dir.Read(f.name);
        EXPECT_EQ(saved.size(), f.size);
        EXPECT_EQ(saved, f.size == G64::kImageBytes ? ToVector(disk.Image()) : d64);
    }
    // A disk opened from a G64 file saves as a D64 decoded from its tracks.
    CPU::CSFile g64(dir.WidePath("OUT.G64").c_str());
    Disk64 fromGcr;
    ASSERT_TRUE(fromGcr.Open(g64));
    ASSERT_TRUE(fromGcr.SectorImage().IsEmpty());
    CPU::CSMem back;
    ASSERT_TRUE(fromGcr.Save(back));
    EXPECT_EQ(ToVector(back.ReadAll()), d64);
    // Nothing to save is a failure, in either form.
    Disk64 empty;
    CPU::CSMem nothing;
    EXPECT_FALSE(empty.Save(nothing));
    CPU::CSMem nothingG64(TBuffer(), u"x.g64");
    nothingG64.Reset(true, nullptr, 0); // a stream that would take the bytes
    EXPECT_FALSE(empty.Save(nothingG64));
    // A G64 into memory (a stream that takes writes, named like a G64 file).
    CPU::CSMem named(TBuffer(), u"copy.g64");
    named.Reset(true, nullptr, 0);
    ASSERT_TRUE(disk.Save(named));
    EXPECT_TRUE(named.ReadAll().Equals(disk.Image()));
}

TEST(Disk64, WrittenGcrIsDecodedBeforeSavingAndReading) {
    const std::vector<uint8_t> d64 = FormattedD64("DIRTY", 4);
    Disk64 disk;
    auto in = NamedStream(d64, "in.d64");
    ASSERT_TRUE(disk.Open(in));
    const std::vector<uint8_t> sector = RandomBytes(256, 5);
    WriteSectorAsTheHead(disk, 20, 7, sector);
    // Until someone asks, the sector image has not seen the write.
    EXPECT_NE(std::memcmp(disk.SectorImage().SectorPtr(20, 7), sector.data(), 256), 0);
    Disk64Dos spare;
    Disk64Dos& synced = disk.SyncSectors(spare);
    EXPECT_EQ(&synced, &disk.SectorImage());
    EXPECT_EQ(std::memcmp(synced.SectorPtr(20, 7), sector.data(), 256), 0);
    EXPECT_TRUE(disk.IsDirty()); // dirty stays until the drive's owner clears it
    EXPECT_TRUE(spare.IsEmpty());

    const std::vector<uint8_t> second = RandomBytes(256, 6);
    WriteSectorAsTheHead(disk, 1, 0, second);
    CPU::CSMem out;
    ASSERT_TRUE(disk.Save(out));
    const std::vector<uint8_t> saved = ToVector(out.ReadAll());
    ASSERT_EQ(saved.size(), Disk64Dos::kImage35);
    EXPECT_EQ(std::memcmp(saved.data(), second.data(), 256), 0);
    EXPECT_EQ(std::memcmp(saved.data() + Disk64Dos::SectorOffset(20, 7), sector.data(), 256), 0);

    // A disk without a sector image decodes into the spare one.
    auto g = NamedStream(ToVector(disk.Image()), "a.g64");
    Disk64 gcrOnly;
    ASSERT_TRUE(gcrOnly.Open(g));
    Disk64Dos& decoded = gcrOnly.SyncSectors(spare);
    EXPECT_EQ(&decoded, &spare);
    EXPECT_EQ(std::memcmp(spare.SectorPtr(1, 0), second.data(), 256), 0);
    Disk64 none;
    EXPECT_TRUE(none.SyncSectors(spare).IsEmpty());
}

TEST(Disk64, SetImageSharesTheSourceAndRefusesOtherSizes) {
    Disk64Dos source;
    source.NewFormatted("SET");
    Disk64 disk;
    ASSERT_TRUE(disk.SetImage(source, 12));
    EXPECT_EQ(disk.Reference(), 12);
    EXPECT_TRUE(disk.SectorImage().Bytes().Equals(source.Bytes()));
    EXPECT_EQ(disk.Image().Size(), G64::kImageBytes);
    EXPECT_EQ(disk.DiskId(), 'E' | 'M' << 8);
    Disk64Dos odd;
    odd.ResetImage(source.Bytes().ConstData(), 5000);
    EXPECT_FALSE(disk.SetImage(odd, 3));
    EXPECT_TRUE(disk.IsEmpty());
    EXPECT_TRUE(disk.SectorImage().IsEmpty());
}

// --- Snapshots -------------------------------------------------------------------------

struct tBlock {
    uint32_t version, kind;
    uint16_t id;
    uint8_t dirty;
    uint32_t nameLength, size;
};

tBlock ReadHead(CPU::CSMem& in) {
    tBlock b{};
    in.ReadU32(&b.version);
    in.ReadU32(&b.kind);
    in.ReadU16(&b.id);
    in.ReadU8(&b.dirty);
    in.ReadU32(&b.nameLength);
    for (uint32_t i = 0; i < b.nameLength; ++i) {
        uint16_t c;
        in.ReadU16(&c);
    }
    in.ReadU32(&b.size);
    in.Seek(0);
    return b;
}

TEST(Disk64, SnapshotKindsWithTheModeSetAndClear) {
    const std::vector<uint8_t> d64 = FormattedD64("SNAP", 7);
    enum Source { kD64, kG64, kReference };
    const struct {
        Source source;
        bool mode;
        uint32_t kind;
    } cases[] = {
        {kD64, false, 1}, {kD64, true, 1},        {kG64, false, 0},
        {kG64, true, 0},  {kReference, false, 2}, {kReference, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + (c.mode ? " mode" : " plain"));
        Disk64 disk;
        if (c.source == kG64) {
            Disk64 maker;
            auto in = NamedStream(d64, "m.d64");
            ASSERT_TRUE(maker.Open(in));
            auto g = NamedStream(ToVector(maker.Image()), "/disks/snap.g64");
            ASSERT_TRUE(disk.Open(g));
        } else {
            auto in = NamedStream(d64, "/disks/snap.d64");
            ASSERT_TRUE(disk.Open(in));
            if (c.source == kReference) disk.SetReference(5);
        }
        disk.SetDiskId(0x1234);
        CPU::CSMem saved = SavedState(disk, c.mode);
        const tBlock head = ReadHead(saved);
        EXPECT_EQ(head.version, 1u);
        EXPECT_EQ(head.kind, c.kind);
        EXPECT_EQ(head.id, c.mode ? 1 : 0x1234);
        EXPECT_EQ(head.dirty, 0);
        EXPECT_EQ(head.nameLength, c.mode ? 0u : 15u);
        // Sector images and netplay GCR images whole, a reference in 4 bytes, other GCR
        // images compressed.
        const uint32_t sizes[] = {c.mode ? G64::kImageBytes : head.size, Disk64Dos::kImage35, 4};
        EXPECT_EQ(head.size, sizes[c.kind]);
        EXPECT_LT(head.size, c.kind == 0 && !c.mode ? G64::kImageBytes / 4 : G64::kImageBytes + 1);

        Disk64 loaded;
        loaded.SetReference(99);
        loaded.SetMediumChanged(false);
        ASSERT_TRUE(loaded.LoadState(saved));
        EXPECT_FALSE(saved.Failed());
        if (c.kind == 2) {
            EXPECT_EQ(loaded.Reference(), 5);
            EXPECT_TRUE(loaded.IsEmpty());
        } else {
            EXPECT_EQ(loaded.Reference(), -1);
            EXPECT_TRUE(loaded.Image().Equals(disk.Image()));
            EXPECT_EQ(loaded.SectorImage().IsEmpty(), c.kind == 0);
            EXPECT_TRUE(loaded.SectorImage().Bytes().Equals(disk.SectorImage().Bytes()));
        }
        // The drive keeps its head when a netplay state comes in; any other load is a change.
        EXPECT_EQ(loaded.MediumChanged(), !c.mode);
        EXPECT_EQ(loaded.Name(), c.mode ? u"" : disk.Name());
    }
}

TEST(Disk64, DirtySectorImageSnapshotsCarryTheDecodedSectors) {
    const std::vector<uint8_t> d64 = FormattedD64("DIRTYSNAP", 8);
    Disk64 disk;
    auto in = NamedStream(d64, "d.d64");
    ASSERT_TRUE(disk.Open(in));
    const std::vector<uint8_t> sector = RandomBytes(256, 9);
    WriteSectorAsTheHead(disk, 5, 3, sector);
    CPU::CSMem saved = SavedState(disk, false);
    const tBlock head = ReadHead(saved);
    EXPECT_EQ(head.kind, 1u);
    EXPECT_EQ(head.dirty, 1);
    Disk64 loaded;
    ASSERT_TRUE(loaded.LoadState(saved));
    EXPECT_TRUE(loaded.IsDirty());
    EXPECT_EQ(std::memcmp(loaded.SectorImage().SectorPtr(5, 3), sector.data(), 256), 0);
    // The GCR image was rebuilt from those sectors.
    Disk64 check;
    ASSERT_TRUE(check.SetImage(loaded.SectorImage(), -1));
    EXPECT_TRUE(loaded.Image().Equals(check.Image()));
}

TEST(Disk64, TwoDisksFromOneFileSerialiseAlikeForNetplay) {
    const std::vector<uint8_t> d64 = FormattedD64("NETPLAY", 10);
    Disk64 maker;
    auto m = NamedStream(d64, "m.d64");
    ASSERT_TRUE(maker.Open(m));
    const std::vector<uint8_t> g64 = ToVector(maker.Image());
    for (const char* name : {"a.d64", "b.g64"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& file = name[2] == 'd' ? d64 : g64;
        Disk64 first, second;
        auto one = NamedStream(file, std::string("/home/one/") + name);
        auto two = NamedStream(file, std::string("/other/place/") + name);
        ASSERT_TRUE(first.Open(one));
        ASSERT_TRUE(second.Open(two));
        second.SetReference(3); // a disk-box disk is still sent whole
        second.SetDiskId(0x4242);
        CPU::CSMem a = SavedState(first, true), b = SavedState(second, true);
        uint8_t da[16], db[16];
        a.Md5(da);
        b.Md5(db);
        EXPECT_EQ(std::memcmp(da, db, 16), 0);
        EXPECT_TRUE(a.ReadAll().Equals(b.ReadAll()));
    }
}

// Snapshot blocks that do not fit what the stream holds are refused, and the disk stays
// as it was.
TEST(Disk64, HostileSnapshotBlocksAreRefused) {
    auto block = [](uint32_t kind, uint32_t nameLength, uint32_t size,
                    const std::vector<uint8_t>& data) {
        CPU::CSMem out;
        out.WriteU32(1);
        out.WriteU32(kind);
        out.WriteU16(1);
        out.WriteU8(uint8_t{0});
        out.WriteU32(nameLength);
        for (uint32_t i = 0; i < nameLength && i < 4; ++i)
            out.WriteU16(u'n');
        out.WriteU32(size);
        if (!data.empty()) out.WriteBuffer(disk_test::ToBuffer(data));
        return ToVector(out.ReadAll());
    };
    TBuffer twoMiB(2u << 20);
    twoMiB.ZeroFill();
    const std::vector<uint8_t> bomb = ToVector(twoMiB.Compress());
    const std::vector<uint8_t> garbage = RandomBytes(500, 11);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool mode;
    } cases[] = {
        {"unknown kind", block(3, 0, 4, {1, 2, 3, 4}), false},
        {"name longer than the stream", block(1, 0x7FFFFFF0, 0, {}), false},
        {"name length overflowing", block(1, 0xFFFFFFFF, 0, {}), false},
        {"size past the end", block(1, 0, 174848, garbage), false},
        {"sector image too large",
         block(1, 0, Disk64Dos::kMaxImageFile + 1,
               std::vector<uint8_t>(Disk64Dos::kMaxImageFile + 1, 0x12)),
         false},
        {"reference of 8 bytes", block(2, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}), false},
        {"corrupt compressed GCR", block(0, 0, 500, garbage), false},
        {"inflating past 1 MiB", block(0, 0, static_cast<uint32_t>(bomb.size()), bomb), false},
        {"plain GCR above 1 MiB",
         block(0, 0, (1u << 20) + 1, std::vector<uint8_t>((1u << 20) + 1, 0x55)), true},
        {"cut in the header", {1, 0, 0, 0, 1, 0}, false},
    };
    const std::vector<uint8_t> d64 = FormattedD64("KEEP", 12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Disk64 disk;
        auto in = NamedStream(d64, "keep.d64");
        ASSERT_TRUE(disk.Open(in));
        disk.SetMediumChanged(false);
        const TBuffer before = disk.Image();
        CPU::CSMem stream(disk_test::ToBuffer(c.bytes));
        stream.SetMode(c.mode, 0);
        EXPECT_FALSE(disk.LoadState(stream));
        EXPECT_TRUE(stream.Failed());
        EXPECT_TRUE(disk.Image().Equals(before));
        EXPECT_EQ(ToVector(disk.SectorImage().Bytes()), d64);
        EXPECT_FALSE(disk.MediumChanged());
    }
    // Every cut of a valid block fails cleanly.
    Disk64 source;
    auto in = NamedStream(d64, "cut.d64");
    ASSERT_TRUE(source.Open(in));
    CPU::CSMem whole = SavedState(source, false);
    const std::vector<uint8_t> all = ToVector(whole.ReadAll());
    for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{20}, size_t{60}, all.size() / 2,
                       all.size() - 1}) {
        SCOPED_TRACE(cut);
        CPU::CSMem stream(
            disk_test::ToBuffer(std::vector<uint8_t>(all.begin(), all.begin() + cut)));
        Disk64 disk;
        EXPECT_FALSE(disk.LoadState(stream));
    }
    // A long name is read whole and kept to 259 units.
    Disk64 named;
    std::u16string longName(400, u'x');
    CPU::CSMem longIn(TBuffer(d64.data(), static_cast<uint32_t>(d64.size())), longName.c_str());
    ASSERT_TRUE(named.Open(longIn));
    CPU::CSMem out;
    out.WriteU32(1);
    out.WriteU32(1);
    out.WriteU16(1);
    out.WriteU8(uint8_t{0});
    out.WriteU32(400);
    for (int i = 0; i < 400; ++i)
        out.WriteU16(u'y');
    out.WriteU32(static_cast<uint32_t>(d64.size()));
    out.WriteBuffer(disk_test::ToBuffer(d64));
    CPU::CSMem back(out.ReadAll());
    ASSERT_TRUE(named.LoadState(back));
    EXPECT_EQ(named.Name(), std::u16string(259, u'y'));
    EXPECT_EQ(ToVector(named.SectorImage().Bytes()), d64);
}

TEST(Disk64, EjectReleasesBothForms) {
    Disk64 disk;
    auto in = NamedStream(FormattedD64("EJECT", 13), "e.d64");
    ASSERT_TRUE(disk.Open(in));
    disk.SetDirty(true);
    disk.SetMediumChanged(false);
    disk.Eject();
    EXPECT_TRUE(disk.IsEmpty());
    EXPECT_TRUE(disk.SectorImage().IsEmpty());
    EXPECT_TRUE(disk.MediumChanged());
    EXPECT_FALSE(disk.IsDirty());
}

} // namespace
