// The 1541's address space: RAM, the empty areas, the I/O area with its unclaimed
// bytes, the ROM from the built-in image or a file, and the snapshot block.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "machine/cpu/processor.h"
#include "machine/state/stream.h"
#include "platform/resources.h"
#include "tests/media/drive/drive_rig.h"
#include "tests/util/temp_folder.h"

namespace drive_test {
namespace {

using CPU::C1541Memory;

TEST(DriveMemory, MapOfReadsAndWrites) {
    TViaRig r;
    struct {
        uint16_t address;
        uint8_t written;
        uint8_t read;
    } cases[] = {
        {0x0000, 0x11, 0x11}, {0x0100, 0x22, 0x22}, {0x07FF, 0x33, 0x33},
        {0x0800, 0x44, 0x00}, {0x0900, 0x55, 0x00}, {0x17FF, 0x66, 0x00}, // not mirrored
        {0x1810, 0x77, 0x77}, {0x1BFF, 0x88, 0x88}, {0x1C10, 0x99, 0x99}, // backing bytes
        {0x2000, 0xAA, 0x00}, {0xBFFF, 0xBB, 0x00}, {0xC000, 0xCC, 0x00}, // no ROM yet
    };
    for (const auto& c : cases) {
        r.Write(c.address, c.written);
        EXPECT_EQ(r.Read(c.address), c.read) << std::hex << c.address;
    }
    // The RAM is not seen above $07FF either.
    EXPECT_EQ(r.Read(0x0000), 0x11);
}

TEST(DriveMemory, BankAtNamesThePages) {
    C1541Memory m;
    const struct {
        uint16_t address;
        int type;
    } cases[] = {{0x0000, 0},  {0x07FF, 0},  {0x0800, 16}, {0x1800, 2}, {0x1FFF, 2},
                 {0x2000, 16}, {0xBFFF, 16}, {0xC000, 1},  {0xFFFF, 1}};
    for (const auto& c : cases) {
        CPU::tAddress a{c.address};
        EXPECT_EQ(m.BankAt(&a), c.type) << std::hex << c.address;
    }
}

TEST(DriveMemory, PeekOfIfrLeavesTheFlags) {
    TViaRig r;
    r.Write(0x1C0B, 0x40);
    r.Write(0x1C04, 0x02);
    r.Write(0x1C05, 0x00);
    r.via.Tick(4);
    EXPECT_EQ(r.Peek(0x1C0D), 0x40);
    EXPECT_EQ(r.Peek(0x1C0D), 0x40);
    EXPECT_EQ(r.Read(0x1C0D), 0x40);
    EXPECT_EQ(r.Peek(0x1C0D), 0x00);
    EXPECT_EQ(r.memory.AccessFlags(), 0u) << "the peek gives the flags back";
}

TEST(DriveMemory, ProcessorDirectPagesAgreeWithReads) {
    TViaRig r;
    const std::vector<uint8_t> rom(C1541Memory::kRomSize, 0x5A);
    CPU::CSMem file(TBuffer(rom.data(), uint32_t(rom.size())));
    ASSERT_TRUE(r.memory.LoadRom(file));
    for (uint32_t i = 0; i < C1541Memory::kRamSize; ++i)
        r.memory.SetRamByte(uint16_t(i), uint8_t(i * 7));
    const CPU::tDirectPages* direct = r.memory.DirectPages();
    for (uint32_t address = 0; address < 0x10000; address += 0x33) {
        const uint8_t* page = direct->read[address >> 8];
        if (!page) continue; // I/O: through Read
        EXPECT_EQ(page[address & 0xFF], r.Read(uint16_t(address))) << std::hex << address;
    }
    EXPECT_EQ(direct->read[0x18], nullptr);
    EXPECT_EQ(direct->write[0xC0], nullptr) << "the ROM is not written";
    EXPECT_EQ(direct->write[0x08], nullptr) << "nor the empty area";
}

class DriveRom : public ::testing::Test {
protected:
    void TearDown() override { platform::UnregisterResource("rom", platform::kRomDos1541); }
};

TEST_F(DriveRom, BuiltinImageCountsForStrictTrapsAFileDoesNot) {
    const uint8_t stub[] = {0xA9, 0x01, 0x4C, 0x00, 0xC0};
    platform::RegisterResource("rom", platform::kRomDos1541, stub, sizeof stub);
    C1541Memory m;
    m.LoadRomResource();
    CPU::tAddress e000{0xE000}, c000{0xC000}, ram{0x0100};
    EXPECT_TRUE(m.IsKernalAt(&e000, true));
    EXPECT_FALSE(m.IsKernalAt(&ram, false));
    EXPECT_EQ(m.Peek(0xC000), 0xA9);
    EXPECT_EQ(m.Peek(0xC004), 0xC0);
    EXPECT_EQ(m.Peek(0xC005), 0x00) << "a short image reads 0 past its end";

    const uint8_t user[] = {0xEA, 0xEA};
    CPU::CSMem file(TBuffer(user, sizeof user));
    ASSERT_TRUE(m.LoadRom(file));
    EXPECT_FALSE(m.IsKernalAt(&e000, true));
    EXPECT_TRUE(m.IsKernalAt(&e000, false));
    EXPECT_TRUE(m.IsKernalAt(&c000, false));
    EXPECT_EQ(m.Peek(0xC001), 0xEA);
    EXPECT_EQ(m.Peek(0xC002), 0x00);
}

TEST_F(DriveRom, LongFileUsesItsFirst16K) {
    std::vector<uint8_t> bytes(20000, 0x11);
    bytes[16383] = 0x22;
    bytes[16384] = 0x33;
    C1541Memory m;
    CPU::CSMem file(TBuffer(bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(m.LoadRom(file));
    EXPECT_EQ(m.Peek(0xFFFF), 0x22);
}

// A file far larger than a whole-file read takes (sparse: it costs nothing on disk) is
// read only as far as the ROM reaches.
TEST_F(DriveRom, HugeFileIsReadOnlyForItsFirst16K) {
    TTempFolder folder;
    const std::string path =
        folder.Write("huge.rom", std::string(C1541Memory::kRomSize - 1, '\0') + '\x22');
    std::filesystem::resize_file(path, std::uintmax_t{CPU::kMaxWholeFileBytes} * 2);
    C1541Memory m;
    CPU::CSFile file(folder.File16("huge.rom").c_str());
    ASSERT_TRUE(m.LoadRom(file));
    EXPECT_EQ(m.Peek(0xFFFF), 0x22);
}

TEST_F(DriveRom, UnreadableFileLeavesNoRom) {
    C1541Memory m;
    m.LoadRomResource();
    CPU::CSFile missing(u"/nonexistent/dos.rom");
    EXPECT_FALSE(m.LoadRom(missing));
    EXPECT_FALSE(m.HasRom());
    EXPECT_EQ(m.Peek(0xFFFC), 0x00);
    CPU::tAddress e000{0xE000};
    EXPECT_FALSE(m.IsKernalAt(&e000, false));
}

TEST(DriveMemory, StateRoundTripsRamAndBackingAndRefusesAShortBlock) {
    TViaRig a;
    a.Write(0x0123, 0x45);
    a.Write(0x07FF, 0x67);
    a.Write(0x1810, 0x89);
    CPU::CSMem out;
    out.SetVersion(6);
    a.memory.SaveState(&out);
    out.Flush();
    const TBuffer bytes = out.ReadAll();
    EXPECT_EQ(bytes.Size(), 2u + 2048 + 2048);

    TViaRig b;
    CPU::CSMem in(bytes);
    in.SetVersion(6);
    ASSERT_TRUE(b.memory.LoadState(&in));
    EXPECT_EQ(b.Read(0x0123), 0x45);
    EXPECT_EQ(b.Read(0x07FF), 0x67);
    EXPECT_EQ(b.Read(0x1810), 0x89);

    // Before version 5 there is no tag.
    CPU::CSMem old(bytes.Mid(2));
    old.SetVersion(4);
    TViaRig c;
    ASSERT_TRUE(c.memory.LoadState(&old));
    EXPECT_EQ(c.Read(0x0123), 0x45);

    CPU::CSMem shortened(bytes.Mid(0, 3000));
    shortened.SetVersion(6);
    TViaRig d;
    d.Write(0x0123, 0x01);
    EXPECT_FALSE(d.memory.LoadState(&shortened));
    EXPECT_EQ(d.Read(0x0123), 0x01);
}

} // namespace
} // namespace drive_test
