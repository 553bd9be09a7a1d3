// Differential tests against cc1541, an independent tool that writes and lists D64
// images and writes G64 images: what it writes reads back here byte for byte, and what
// is written here it lists with the same names, sizes and free blocks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_fixtures.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"

namespace {

using CPU::Disk64Dos;
using disk_test::ListWithTool;
using disk_test::RandomBytes;
using disk_test::ShownName;
using disk_test::TempDir;
using disk_test::tListed;
using disk_test::tListing;

Disk64Dos LoadD64(const TempDir& dir, const std::string& name) {
    const std::vector<uint8_t> bytes = dir.Read(name);
    Disk64Dos disk;
    disk.ResetImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return disk;
}

class Cc1541 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        ASSERT_TRUE(dir_.Ok());
    }
    TempDir dir_;
};

TEST_F(Cc1541, ItsFilesReadBackExactly) {
    // cc1541 refuses an empty file, so the smallest file it writes is one byte long.
    const uint32_t sizes[] = {1, 254, 255, 600, 5000};
    std::vector<std::string> arguments = {"cc1541", "-q", "-n", "my disk", "-i", "ab"};
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t size : sizes) {
        const std::string name = "f" + std::to_string(size);
        files.push_back(RandomBytes(size, size));
        dir_.Write(name, files.back());
        arguments.insert(arguments.end(), {"-f", name, "-w", name});
    }
    arguments.push_back("made.d64");
    int code = 0;
    disk_test::RunTool(arguments, dir_.Path(""), &code);
    ASSERT_EQ(code, 0);

    const Disk64Dos disk = LoadD64(dir_, "made.d64");
    ASSERT_EQ(disk.TrackCount(), 35u);
    const uint8_t* bam = disk.SectorPtr(18, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + 0x90), 8), "MY DISK\xA0");
    EXPECT_EQ(bam[0xA2], 'A');
    EXPECT_EQ(bam[0xA3], 'B');
    uint32_t blocks = 0;
    std::vector<uint8_t> out(Disk64Dos::kReadRoom);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "F" + std::to_string(sizes[i]);
        SCOPED_TRACE(name);
        const uint8_t* entry = disk.FindFile(name.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry[2], 0x82);
        out.resize(disk.ReadFile(entry, out.data(), false));
        EXPECT_EQ(out, files[i]);
        out.resize(Disk64Dos::kReadRoom);
        const uint16_t address = disk.LoadAddress(entry);
        EXPECT_EQ(address & 0xFF, files[i][0]);
        if (sizes[i] >= 2) {
            EXPECT_EQ(address >> 8, files[i][1]);
        }
        blocks += (sizes[i] + 253) / 254;
    }
    EXPECT_EQ(Disk64Dos::BlocksFree(bam), 664 - blocks);
    EXPECT_EQ(ListWithTool(dir_, "made.d64").blocksFree, static_cast<int>(664 - blocks));
}

TEST_F(Cc1541, ItListsWhatIsWrittenHere) {
    Disk64Dos disk;
    disk.NewFormatted("WRITTEN HERE");
    const struct {
        const char* name;
        uint32_t size;
        uint8_t type;
        const char* shown;
    } files[] = {
        {"ZERO", 0, Disk64Dos::kTypePrg, "prg"},
        {"ONE", 1, Disk64Dos::kTypeSeq, "seq"},
        {"FULL SECTOR", 254, Disk64Dos::kTypePrg, "prg"},
        {"ONE MORE", 255, Disk64Dos::kTypeUsr, "usr"},
        {"SIX HUNDRED", 600, Disk64Dos::kTypePrg, "prg"},
        {"BIG 40000", 40000, Disk64Dos::kTypePrg, "prg"},
    };
    for (const auto& f : files) {
        const std::vector<uint8_t> data = RandomBytes(f.size, f.size + 1);
        ASSERT_NE(disk.WriteFile(f.name, data.data(), f.size, f.type), nullptr) << f.name;
    }
    ASSERT_TRUE(disk.ScratchFile(1));
    ASSERT_TRUE(disk.UnscratchFile(1)); // back as a PRG
    dir_.Write("here.d64", disk_test::ToVector(disk.Bytes()));
    const tListing listing = ListWithTool(dir_, "here.d64");
    ASSERT_EQ(listing.files.size(), std::size(files));
    for (int n = 0; const uint8_t* entry = disk.DirEntry(n); ++n) {
        if (entry[2] == 0) continue;
        const std::string name = ShownName(entry);
        SCOPED_TRACE(name);
        ASSERT_EQ(listing.files.count(name), 1u);
        const tListed& listed = listing.files.at(name);
        EXPECT_EQ(listed.blocks, static_cast<uint32_t>(entry[30] | entry[31] << 8));
        EXPECT_EQ(listed.type, n == 1 ? "prg" : files[n].shown);
    }
    EXPECT_EQ(listing.blocksFree, static_cast<int>(Disk64Dos::BlocksFree(disk.SectorPtr(18, 0))));
}

TEST_F(Cc1541, ItsG64ImagesDecodeToItsD64Sectors) {
    std::vector<std::string> arguments = {"cc1541", "-q", "-n", "gcr disk", "-i", "g6"};
    for (uint32_t size : {100u, 3000u, 20000u}) {
        const std::string name = "g" + std::to_string(size);
        dir_.Write(name, RandomBytes(size, size * 3));
        arguments.insert(arguments.end(), {"-f", name, "-w", name});
    }
    arguments.insert(arguments.end(), {"-g", "made.g64", "made.d64"});
    int code = 0;
    disk_test::RunTool(arguments, dir_.Path(""), &code);
    ASSERT_EQ(code, 0);
    const std::vector<uint8_t> d64 = dir_.Read("made.d64");
    const std::vector<uint8_t> g64 = dir_.Read("made.g64");
    ASSERT_EQ(d64.size(), Disk64Dos::kImage35);
    CPU::G64 gcr;
    gcr.Clear(g64.data(), static_cast<uint32_t>(g64.size()));
    Disk64Dos decoded;
    ASSERT_TRUE(gcr.DecodeImage(decoded, true));
    EXPECT_EQ(disk_test::ToVector(decoded.Bytes()), d64);
}

// Public disk images: the listing here agrees with cc1541's, and the GCR round trip
// gives every sector back.
TEST_F(Cc1541, PublicDisksListAlikeAndSurviveGcr) {
    const char* images[] = {"media/drive/viavarious/viavarious.d64",
                            "media/C64/carts/aracidtest/AR+Co_AcidRamTest.d64",
                            "media/REU/QuickReuTest-1.1.1/quickreu.d64"};
    int found = 0;
    for (const char* image : images) {
        SCOPED_TRACE(image);
        std::ifstream in(std::string(OMBREL_SHARED_DIR) + "/testdata/" + image, std::ios::binary);
        if (!in) continue;
        ++found;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        dir_.Write("public.d64", bytes);
        const tListing listing = ListWithTool(dir_, "public.d64");
        Disk64Dos disk;
        disk.ResetImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
        size_t listed = 0;
        for (int n = 0; const uint8_t* entry = disk.DirEntry(n); ++n) {
            if (entry[2] == 0) continue;
            ++listed;
            const auto it = listing.files.find(ShownName(entry));
            ASSERT_NE(it, listing.files.end()) << ShownName(entry);
            EXPECT_EQ(it->second.blocks, static_cast<uint32_t>(entry[30] | entry[31] << 8));
        }
        EXPECT_EQ(listed, listing.files.size());
        EXPECT_EQ(listing.blocksFree,
                  static_cast<int>(Disk64Dos::BlocksFree(disk.SectorPtr(18, 0))));

        CPU::G64 gcr;
        ASSERT_TRUE(gcr.EncodeImage(disk));
        Disk64Dos back;
        ASSERT_TRUE(gcr.DecodeImage(back, true));
        EXPECT_TRUE(back.Bytes().Equals(disk.Bytes()));
    }
    if (found == 0) GTEST_SKIP() << "no public disk images in " << OMBREL_SHARED_DIR;
}

} // namespace
