// The DOS-level drives through the scripted computer side: listings, files by name, the
// block channel, the refused writes and the snapshot blocks. Disks are made by the
// independent cc1541 tool; the expected listings are written out by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/cia/serial_bridge.h"
#include "machine/state/stream.h"
#include "media/serial/dos_drives.h"
#include "tests/media/disk/disk_fixtures.h"
#include "tests/media/serial/bus_host.h"
#include "tests/media/serial/serial_rig.h"

namespace {

using CPU::CFloppy;
using CPU::CFloppyTape;
using CPU::Disk64Dos;
using serial_test::Bytes;
using serial_test::Pattern;
using serial_test::TBusHost;

// A program file: load address $0801, then n - 2 bytes.
std::vector<uint8_t> Program(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> bytes = Pattern(n);
    bytes[0] = 0x01;
    bytes[1] = 0x08;
    for (uint32_t i = 2; i < n; ++i)
        bytes[i] = uint8_t(bytes[i] ^ seed);
    return bytes;
}

// One line of a listing as BASIC stores it: link, line number, text, zero.
void Line(std::vector<uint8_t>& out, uint16_t link, uint16_t number, const std::string& text) {
    out.push_back(uint8_t(link));
    out.push_back(uint8_t(link >> 8));
    out.push_back(uint8_t(number));
    out.push_back(uint8_t(number >> 8));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// The disk of these tests, made by cc1541: "HELLO" (PRG, 300 bytes), "HELP" (PRG), "GONE"
// (PRG, scratched afterwards: an empty slot), "DATA" (SEQ).
class DosDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        ASSERT_TRUE(folder.Ok());
        hello = Program(300, 0x11);
        help = Program(600, 0x22);
        folder.Write("hello.prg", hello);
        folder.Write("help.prg", help);
        folder.Write("gone.prg", Program(10, 0x33));
        folder.Write("data.seq", Bytes("RECORD\r"));
        int code = -1;
        const std::string out = disk_test::RunTool(
            {"cc1541",    "-n", "test disk", "-i", "ab",       "-f", "hello",    "-w",
             "hello.prg", "-f", "help",      "-w", "help.prg", "-f", "gone",     "-w",
             "gone.prg",  "-f", "data",      "-T", "SEQ",      "-w", "data.seq", "disk.d64"},
            folder.Path(""), &code);
        ASSERT_EQ(code, 0) << out;
        // cc1541 tells the blocks free after writing.
        const size_t at = out.find(" blocks free.");
        ASSERT_NE(at, std::string::npos) << out;
        const size_t start = out.rfind('\n', at) + 1;
        blocksFree = uint16_t(std::stoi(out.substr(start, at - start)));
        image = folder.Read("disk.d64");
        ASSERT_EQ(image.size(), Disk64Dos::kImage35);
        // Scratch "GONE": directory entry 2 at 18/1 gets file type 0.
        image[Disk64Dos::SectorOffset(18, 1) + 2 * 32 + 2] = 0;
        drive.Image().ResetImage(image.data(), uint32_t(image.size()));
    }

    std::vector<uint8_t> Load(const char* name, uint32_t mode = 0) {
        TBusHost host(drive);
        drive.SetFastLoading(mode);
        EXPECT_TRUE(host.Open(8, 0, Bytes(name)));
        std::vector<uint8_t> bytes = host.Read(8, 0, 1 << 20, mode);
        EXPECT_TRUE(host.Close(8, 0));
        return bytes;
    }
    // The error channel, opened beforehand so that opening it does not clear the error.
    std::string ErrorChannel(TBusHost& host) {
        const std::vector<uint8_t> line = host.Read(8, 15, 100, 0);
        return std::string(line.begin(), line.end());
    }

    disk_test::TempDir folder;
    std::vector<uint8_t> image, hello, help;
    uint16_t blocksFree = 0;
    CFloppy drive{8};
};

TEST_F(DosDrive, LoadDollarGivesTheListingOfTheImage) {
    std::vector<uint8_t> expected = {0x01, 0x08};
    Line(expected, 0x081F, 0, "\x12\"TEST DISK\"             ");
    Line(expected, 0x081F, 2, "   \"HELLO\"            PRG  ");
    Line(expected, 0x081F, 3, "   \"HELP\"             PRG  ");
    Line(expected, 0x081F, 1, "   \"DATA\"             SEQ  ");
    Line(expected, 0x091D, blocksFree, "BLOCKS FREE.             ");
    expected.push_back(0); // end of the program
    expected.push_back(0);
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Load("$", mode), expected);
    }
}

TEST_F(DosDrive, LoadByNameAndWithWildcards) {
    const struct {
        const char* name;
        const std::vector<uint8_t>* file;
    } cases[] = {{"HELLO", &hello}, {"HELP", &help},       {"HEL*", &hello},
                 {"*", &hello},     {"HELLO,P,R", &hello}, {"HELL*", &hello}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name), *c.file);
    }
}

TEST_F(DosDrive, FileNotFoundGives62AndNothingTalked) {
    TBusHost host(drive);
    ASSERT_TRUE(host.Open(8, 15, {}));
    EXPECT_TRUE(Load("NOPE").empty());
    EXPECT_TRUE(Load("GONE").empty()) << "a scratched file is gone";
    EXPECT_EQ(ErrorChannel(host), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(ErrorChannel(host), "62, FILE NOT FOUND,00,00\r") << "reading keeps the error";
}

TEST_F(DosDrive, UnknownCommandGives39) {
    TBusHost host(drive);
    ASSERT_TRUE(host.Open(8, 15, Bytes("N:NEW,01")));
    EXPECT_EQ(ErrorChannel(host), "39, SYNTAX ERROR,00,00\r");
}

TEST_F(DosDrive, SaveIsRefusedWith26AndTheImageStaysAsItWas) {
    TBusHost host(drive);
    ASSERT_TRUE(host.Open(8, 15, {}));
    // The KERNAL's SAVE: OPEN 1 with the name, the data on channel 1, CLOSE 1.
    ASSERT_TRUE(host.Open(8, 1, Bytes("NEWFILE")));
    ASSERT_TRUE(host.Print(8, 1, Program(100, 0x44)));
    ASSERT_TRUE(host.Close(8, 1));
    EXPECT_EQ(ErrorChannel(host), "26, WRITE PROTECT ON,00,00\r");
    const TBuffer& now = drive.Image().Bytes();
    EXPECT_TRUE(now.Equals(TBuffer(image.data(), uint32_t(image.size()))));
    EXPECT_EQ(drive.Medium(CPU::ISerial::kMediumWriter), nullptr)
        << "no whole-channel SAVE: the KERNAL's own goes over the bus";
    EXPECT_EQ(drive.Medium(CPU::ISerial::kMediumImage), &drive.Image());
}

// The block channel: OPEN 2,8,2,"#", commands on channel 15, GET#2.
class BlockChannel : public ::testing::Test {
protected:
    // A drive with a disk of that many tracks whose every byte names its track, sector
    // and place; channels 15 and 2 ("#") open.
    void Insert(uint32_t tracks) {
        host.reset();
        drive = std::make_unique<CFloppy>(8);
        drive->Image().AllocImage(tracks);
        for (uint32_t t = 1; t <= tracks; ++t)
            for (uint32_t s = 0; s < Disk64Dos::SectorsPerTrack(t); ++s) {
                uint8_t* block = drive->Image().SectorPtrGrow(t, s);
                for (uint32_t i = 0; i < Disk64Dos::kSectorBytes; ++i)
                    block[i] = uint8_t(Expected(t, s, i));
            }
        host = std::make_unique<TBusHost>(*drive);
        ASSERT_TRUE(host->Open(8, 15, {}));
        ASSERT_TRUE(host->Open(8, 2, Bytes("#")));
    }
    static int32_t Expected(uint32_t t, uint32_t s, uint32_t i) {
        return uint8_t(t * 7 + s * 3 + i);
    }
    void Command(const char* text) { ASSERT_TRUE(host->Print(8, 15, Bytes(text))); }
    int32_t Get() {
        const std::vector<uint8_t> got = host->Read(8, 2, 1, 0);
        return got.empty() ? -1 : got[0];
    }
    std::string Error() {
        const std::vector<uint8_t> line = host->Read(8, 15, 100, 0);
        return std::string(line.begin(), line.end());
    }

    std::unique_ptr<CFloppy> drive;
    std::unique_ptr<TBusHost> host;
};

TEST_F(BlockChannel, BlockReadAndBufferPointerOn35And40Tracks) {
    struct tCase {
        uint32_t tracks;
        const char* command;
        const char* pointer; // a "B-P" before the read, or null
        int32_t first;       // the first byte read, -1 for none
    };
    const tCase cases[] = {
        {35, "U1 2 0 18 1", nullptr, Expected(18, 1, 0)},
        {35, "B-R:2,0,18,1", nullptr, Expected(18, 1, 0)},
        {35, "U1:2,0,18,1", "B-P 2 5", Expected(18, 1, 5)},
        {35, "U1 2 0 18 18", nullptr, Expected(18, 18, 0)},
        {35, "U1 2 0 18 19", nullptr, -1}, // track 18 has 19 sectors
        {35, "U1 2 0 1 20", nullptr, Expected(1, 20, 0)},
        {35, "U1 2 0 36 0", nullptr, -1},
        {35, "U1 2 0 0 0", nullptr, -1},
        {40, "U1 2 0 40 16", nullptr, Expected(40, 16, 0)},
        {40, "U1 2 0 40 17", nullptr, -1},
        {40, "U1 2 0 41 0", nullptr, -1},
        {40, "U1 2 0 31 3", "B-P 2 255", Expected(31, 3, 255)},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.pointer ? std::string(" + ") + c.pointer : ""));
        Insert(c.tracks);
        Command(c.command);
        if (c.pointer) Command(c.pointer);
        EXPECT_EQ(Get(), c.first);
        if (c.first >= 0) {
            EXPECT_EQ(Error(), "00, OK,00,00\r");
        }
    }
}

TEST_F(BlockChannel, ReadsTheWholeBlockAndASecondReadWaitsForItsEnd) {
    Insert(35);
    Command("U1 2 0 18 1");
    EXPECT_EQ(Get(), Expected(18, 1, 0));
    EXPECT_EQ(Get(), Expected(18, 1, 1));
    // Another block while this one still has unread bytes: the first goes on.
    Command("U1 2 0 18 2");
    EXPECT_EQ(Get(), Expected(18, 1, 2));
    const std::vector<uint8_t> rest = host->Read(8, 2, 1000, 0);
    ASSERT_EQ(rest.size(), 253u);
    EXPECT_EQ(rest.back(), Expected(18, 1, 255));
    // Read to its end: the next read loads the block asked for last.
    EXPECT_EQ(Get(), Expected(18, 2, 0));
}

TEST_F(BlockChannel, BlockWriteWritesNothingAndReadingAfterItIs39) {
    Insert(35);
    const TBuffer before = drive->Image().Bytes();
    Command("U2 2 0 18 1");
    EXPECT_EQ(Error(), "00, OK,00,00\r");
    EXPECT_EQ(Get(), -1);
    EXPECT_EQ(Error(), "39, SYNTAX ERROR,00,00\r");
    Command("B-W 2 0 18 1");
    EXPECT_TRUE(drive->Image().Bytes().Equals(before));
}

// A T64 archive: 64-byte header, 32-byte entries, then the data.
std::vector<uint8_t> Archive(uint16_t used, const std::vector<std::string>& names,
                             std::vector<std::vector<uint8_t>>* files) {
    std::vector<uint8_t> bytes(64 + 32 * names.size(), 0);
    std::memcpy(bytes.data(), "C64S tape image file", 20);
    bytes[0x22] = uint8_t(names.size());
    bytes[0x24] = uint8_t(used);
    std::memcpy(bytes.data() + 0x28, "MY TAPE", 7);
    for (size_t i = 0; i < 24 - 7; ++i)
        bytes[0x28 + 7 + i] = 0x20;
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<uint8_t> data = Pattern(uint32_t(100 + 300 * i));
        const uint16_t start = uint16_t(0x0801 + 0x1000 * i);
        const uint16_t end = uint16_t(start + data.size() - 1);
        const uint32_t offset = uint32_t(bytes.size());
        uint8_t* e = bytes.data() + 64 + 32 * i;
        e[0] = 1;
        e[1] = 0x82;
        e[2] = uint8_t(start);
        e[3] = uint8_t(start >> 8);
        e[4] = uint8_t(end);
        e[5] = uint8_t(end >> 8);
        e[8] = uint8_t(offset);
        e[9] = uint8_t(offset >> 8);
        std::memset(e + 16, 0x20, 16);
        std::memcpy(e + 16, names[i].data(), names[i].size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        std::vector<uint8_t> file = {uint8_t(start), uint8_t(start >> 8)};
        file.insert(file.end(), data.begin(), data.end());
        if (files) files->push_back(file);
    }
    return bytes;
}

TEST(DosTapeDrive, ListsTheUsedEntriesAndLoadsByName) {
    std::vector<std::vector<uint8_t>> files;
    CFloppyTape drive(8);
    const std::vector<uint8_t> archive = Archive(3, {"ONE", "TWO", "THREE", "FOUR"}, &files);
    drive.Archive().Data() = TBuffer(archive.data(), uint32_t(archive.size()));

    std::vector<uint8_t> expected = {0x01, 0x08};
    Line(expected, 0x081F, 0, "\x12\"MY TAPE         \"      ");
    Line(expected, 0x081F, 1, "   \"ONE             \" PRG  ");
    Line(expected, 0x081F, 2, "   \"TWO             \" PRG  ");
    Line(expected, 0x081F, 3, "   \"THREE           \" PRG  ");
    Line(expected, 0x091D, 0, "BLOCKS FREE.             ");
    expected.push_back(0);
    expected.push_back(0);
    const TBuffer listing = drive.Listing();
    EXPECT_EQ(std::vector<uint8_t>(listing.ConstData(), listing.ConstData() + listing.Size()),
              expected);

    TBusHost host(drive);
    ASSERT_TRUE(host.Open(8, 0, Bytes("$")));
    EXPECT_EQ(host.Read(8, 0, 10000, 0), expected) << "the same bytes through the bus";
    ASSERT_TRUE(host.Close(8, 0));

    ASSERT_TRUE(host.Open(8, 0, Bytes("TW*")));
    EXPECT_EQ(host.Read(8, 0, 10000, 0), files[1]);
    ASSERT_TRUE(host.Close(8, 0));

    // Whole-channel access for the KERNAL traps.
    auto* reader = static_cast<CPU::ISerialChannelData*>(drive.Medium(CPU::ISerial::kMediumReader));
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> room(70000);
    uint32_t size = uint32_t(room.size());
    ASSERT_TRUE(reader->ReadChannelData(0, "THR*", room.data(), &size));
    EXPECT_EQ(std::vector<uint8_t>(room.begin(), room.begin() + size), files[2]);
    size = uint32_t(room.size());
    EXPECT_FALSE(reader->ReadChannelData(0, "FOU*", room.data(), &size)) << "not in use";
}

TEST(DosTapeDrive, CommandsAndWritesAreRefused) {
    CFloppyTape drive(8);
    const std::vector<uint8_t> archive = Archive(1, {"ONE"}, nullptr);
    drive.Archive().Data() = TBuffer(archive.data(), uint32_t(archive.size()));
    TBusHost host(drive);
    ASSERT_TRUE(host.Open(8, 15, Bytes("U1:2,0,18,0")));
    const std::vector<uint8_t> line = host.Read(8, 15, 100, 0);
    EXPECT_EQ(std::string(line.begin(), line.end()), "39, SYNTAX ERROR,00,00\r");

    auto* writer = static_cast<CPU::ISerialChannelData*>(drive.Medium(CPU::ISerial::kMediumWriter));
    ASSERT_NE(writer, nullptr);
    const std::vector<uint8_t> data = Program(50, 1);
    EXPECT_FALSE(writer->WriteChannelData(1, "NEW", data.data(), uint32_t(data.size())))
        << "a SAVE to a read-only drive is no success";
    EXPECT_EQ(drive.ChannelRecord(15).errorCode, CPU::CBMChannels::kErrorWriteProtect);
    EXPECT_TRUE(drive.Archive().Data().Equals(TBuffer(archive.data(), uint32_t(archive.size()))));
}

std::vector<uint8_t> Saved(CPU::ISerial& device) {
    CPU::CSMem out;
    device.SaveState(&out);
    const TBuffer all = out.ReadAll();
    return std::vector<uint8_t>(all.ConstData(), all.ConstData() + all.Size());
}

TEST(DosDriveState, FloppyBlockKeepsTheSectorsWithoutErrorBytes) {
    const struct {
        uint32_t imageSize;
        uint32_t tracks;
    } cases[] = {{Disk64Dos::kImage35, 35},
                 {Disk64Dos::kImage35Errors, 35},
                 {Disk64Dos::kImage40, 40},
                 {Disk64Dos::kImage40Errors, 40},
                 {1000, 0},
                 {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageSize);
        CFloppy drive(8);
        const std::vector<uint8_t> image = disk_test::RandomBytes(c.imageSize, c.imageSize);
        drive.Image().ResetImage(image.data(), c.imageSize);
        const std::vector<uint8_t> block = Saved(drive);
        const uint32_t sectors = c.tracks == 35   ? Disk64Dos::kImage35
                                 : c.tracks == 40 ? Disk64Dos::kImage40
                                                  : 0;
        ASSERT_EQ(block.size(), 4 + sectors);
        EXPECT_EQ(block[0], c.tracks);

        CFloppy loaded(9);
        CPU::CSMem in(TBuffer(block.data(), uint32_t(block.size())));
        loaded.LoadState(&in);
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(loaded.Image().Bytes().Size(), sectors);
        EXPECT_TRUE(
            std::equal(image.begin(), image.begin() + sectors, loaded.Image().Bytes().ConstData()));
    }
}

TEST(DosDriveState, FloppyBlockWithABadTrackCountOrCutShortFails) {
    // A count the layout does not have, with the bytes of a whole 40-track image behind
    // it: only the count can refuse it.
    std::vector<uint8_t> tracks36 = {36, 0, 0, 0};
    tracks36.resize(4 + Disk64Dos::kImage40, 0x11);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"36 tracks", tracks36},
        {"1 track", {1, 0, 0, 0}},
        {"a huge count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"sectors cut short", {35, 0, 0, 0, 1, 2, 3}},
        {"no count", {35, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFloppy drive(8);
        drive.Image().AllocImage(35);
        CPU::CSMem in(TBuffer(c.bytes.data(), uint32_t(c.bytes.size())));
        drive.LoadState(&in);
        EXPECT_TRUE(in.Failed());
        EXPECT_EQ(drive.Image().TrackCount(), 35u) << "the image stays";
    }
}

TEST(DosDriveState, TapeBlockRoundTrips) {
    CFloppyTape drive(8);
    const std::vector<uint8_t> archive = Archive(2, {"A", "B"}, nullptr);
    drive.Archive().Data() = TBuffer(archive.data(), uint32_t(archive.size()));
    const std::vector<uint8_t> block = Saved(drive);
    ASSERT_EQ(block.size(), 4 + archive.size());
    CFloppyTape loaded(8);
    CPU::CSMem in(TBuffer(block.data(), uint32_t(block.size())));
    loaded.LoadState(&in);
    EXPECT_FALSE(in.Failed());
    EXPECT_TRUE(loaded.Archive().Data().Equals(drive.Archive().Data()));

    const std::vector<uint8_t> cut = {200, 0, 0, 0, 1, 2};
    CPU::CSMem bad(TBuffer(cut.data(), uint32_t(cut.size())));
    loaded.LoadState(&bad);
    EXPECT_TRUE(bad.Failed());
}

TEST(DosDriveState, HubWithAFloppyAndAPrinterPlaceholderRoundTrips) {
    CPU::SetSerialDeviceMaker(CPU::ISerial::kTypeFloppy,
                              [](uint32_t n) -> CPU::ISerial* { return new CFloppy(uint8_t(n)); });
    CPU::CSerialBridge hub;
    auto* floppy = static_cast<CFloppy*>(hub.Attach(CPU::ISerial::kTypeFloppy, 8, true));
    ASSERT_NE(floppy, nullptr);
    floppy->Image().NewFormatted("HUB");
    ASSERT_NE(hub.Attach(CPU::ISerial::kTypePrinter, 4, false), nullptr);
    CPU::CSMem out;
    hub.SaveState(&out);
    CPU::CSMem in(out.ReadAll());
    CPU::CSerialBridge loaded;
    loaded.LoadState(&in);
    ASSERT_FALSE(in.Failed());
    ASSERT_EQ(loaded.Count(), 2u);
    auto* copy = static_cast<CFloppy*>(loaded.Find(8));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), CPU::ISerial::kTypeFloppy);
    EXPECT_TRUE(copy->Image().Bytes().Equals(floppy->Image().Bytes()));
    ASSERT_NE(loaded.Find(4), nullptr);
    EXPECT_EQ(loaded.Find(4)->GetType(), CPU::ISerial::kTypePrinter);
    CPU::SetSerialDeviceMaker(CPU::ISerial::kTypeFloppy, nullptr);
}

} // namespace
