// The disk browser and the disk box with a true 1541 on the bus, through the real ROMs:
// F5 and Enter load and run a disk's program in every fast-loading mode, a file line
// loads that file by name, F1 loads the directory; a program SAVEd by the drive's own DOS
// onto a box disk is in the entry after an eject, a snapshot or "S", and a snapshot puts
// the disk back into the drive. Disks are made and listed by cc1541.

#include "media/drive/drive_board.h"
#include "tests/machine/board/disk_rig.h"

namespace CPU::board_test {
namespace {

using disk_test::ListWithTool;
using disk_test::RunTool;

// A BASIC program "10 POKE 49152,<value>", with REM lines after it so that it takes a few
// blocks on the disk.
std::vector<uint8_t> Marker(uint8_t value) {
    std::vector<uint8_t> p = {0x01, 0x08};
    uint16_t address = 0x0801;
    auto line = [&](uint16_t number, const std::vector<uint8_t>& body) {
        const uint16_t next = uint16_t(address + 4 + body.size() + 1);
        p.insert(p.end(),
                 {uint8_t(next), uint8_t(next >> 8), uint8_t(number), uint8_t(number >> 8)});
        p.insert(p.end(), body.begin(), body.end());
        p.push_back(0);
        address = next;
    };
    const std::string poke = "49152," + std::to_string(value);
    std::vector<uint8_t> body = {0x97}; // POKE
    body.insert(body.end(), poke.begin(), poke.end());
    line(10, body);
    for (uint16_t n = 20; n < 80; n += 10)
        line(n, std::vector<uint8_t>(60, 0x8F)); // REM REM ...
    p.insert(p.end(), {0, 0});
    return p;
}

class TrueDrive : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        dos = ReadShared("roms/dos1541-325302-01+901229-05.bin");
        if (dos.size() != C1541Memory::kRomSize) GTEST_SKIP() << "1541 DOS ROM not found";
        platform::RegisterResource("rom", platform::kRomDos1541, dos.data(), dos.size());
        dosRegistered = true;
        board.reset();
        dboard = new TDiskBoard(&window, &loop, false);
        board.reset(dboard);
        ASSERT_TRUE(dir.Ok());
        // Two programs on a disk of cc1541's, as a D64 and a G64.
        dir.Write("first", Marker(42));
        dir.Write("second", Marker(43));
        int code = 0;
        RunTool({"cc1541", "-q", "-n", "road disk", "-i", "rd", "-f", "first", "-w", "first", "-f",
                 "second", "-w", "second", "-g", "road.g64", "road.d64"},
                dir.Path(""), &code);
        ASSERT_EQ(code, 0);
        Boot();
    }
    void TearDown() override {
        BoardTest::TearDown();
        if (dosRegistered) platform::UnregisterResource("rom", platform::kRomDos1541);
    }
    CDiskBox& Box() { return board->DiskBox(); }
    TDiskSelect& Browser() { return board->DiskBrowser(); }
    C1541Board* Drive8() {
        ISerial* device = board->GetDevice(8);
        return device && device->GetType() == ISerial::kType1541 ? static_cast<C1541Board*>(device)
                                                                 : nullptr;
    }
    // Drive 8 in the fast-loading mode with the image, given time for its own reset.
    void Insert(const std::string& image, int32_t fastLoading) {
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", fastLoading));
        CSFile file(dir.WidePath(image).c_str());
        ASSERT_TRUE(board->InsertDisk(&file));
        ASSERT_NE(Drive8(), nullptr);
        RunMs(2500);
    }
    // Runs until $C000 holds the value and typing is over, at most ms.
    bool RanTo(uint8_t value, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100) {
            RunMs(100);
            if (Memory().Peek(0xC000) == value && board->Typer().IsIdle()) return true;
        }
        return false;
    }
    // Types a line and waits until the machine is back at the prompt.
    bool Command(const std::string& line, uint32_t ms) {
        board->Typer().Type((line + "\n").c_str(), 0);
        return ReadyBelow(line, ms);
    }
    // Runs until typing is over and READY. stands below the row of the line, at most ms.
    bool ReadyBelow(const std::string& line, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100) {
            RunMs(100);
            if (!board->Typer().IsIdle()) continue;
            for (int r = 24; r >= 0; --r) {
                if (RowStartsWith(r, line)) break;
                if (RowStartsWith(r, "READY.")) return true;
            }
        }
        return false;
    }
    void OpenBox() {
        board->Vic().EnableOverlay(true);
        Box().SyncWithDrives();
        board->SetActiveBoard(&Box());
        board->ActiveBoard()->Run(20);
    }
    void Press(uint32_t vk) {
        window.KeyDownEvents.Fire(intptr_t(vk));
        window.KeyUpEvents.Fire(intptr_t(vk));
    }

    std::vector<uint8_t> dos;
    bool dosRegistered = false;
    TDiskBoard* dboard = nullptr;
    disk_test::TempDir dir;
};

class TrueDriveModes : public TrueDrive, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TrueDriveModes, F5AndEnterLoadAndRunTheFirstProgram) {
    Insert("road.d64", GetParam());
    Memory().WriteByte(0xC000, 0);
    TapKey(kVkF5);
    ASSERT_EQ(board->ActiveBoard(), &Browser());
    ASSERT_EQ(Browser().Entries().size(), 2u + 1 + 2 + 1);
    EXPECT_EQ(Browser().Entries()[2].text, "DSK:0 ROAD DISK");
    EXPECT_EQ(Browser().Entries()[3].fileName, "FIRST");
    TapKey(kVkReturn);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_TRUE(RanTo(42, 60000)) << "LOAD\"*\",8,1 and, once the drive went quiet, RUN";
}

// A program of one block loads in a moment: the drive's quiet reports from before the
// computer woke it must not type RUN into the LOAD.
TEST_P(TrueDriveModes, AOneBlockProgramRunsToo) {
    std::vector<uint8_t> tiny = {0x01, 0x08, 0, 0, 0x0A, 0x00, 0x97};
    for (char c : std::string("49152,44"))
        tiny.push_back(uint8_t(c));
    tiny.push_back(0);
    tiny[2] = uint8_t(0x0801 + tiny.size() - 2);
    tiny[3] = 0x08;
    tiny.insert(tiny.end(), {0, 0});
    dir.Write("tiny", tiny);
    int code = 0;
    RunTool({"cc1541", "-q", "-f", "tiny", "-w", "tiny", "tiny.d64"}, dir.Path(""), &code);
    ASSERT_EQ(code, 0);
    Insert("tiny.d64", GetParam());
    Memory().WriteByte(0xC000, 0);
    TapKey(kVkF5);
    TapKey(kVkReturn);
    EXPECT_TRUE(RanTo(44, 60000));
}

TEST_P(TrueDriveModes, AFileLineLoadsThatFileByName) {
    Insert("road.g64", GetParam());
    Memory().WriteByte(0xC000, 0);
    TapKey(kVkF5);
    ASSERT_EQ(board->ActiveBoard(), &Browser());
    for (int i = 0; i < 3; ++i)
        TapKey(kVkDown);
    ASSERT_EQ(Browser().Entries()[size_t(Browser().Selected())].fileName, "SECOND");
    TapKey(kVkReturn);
    EXPECT_TRUE(RanTo(43, 60000)) << "LOAD\"SECOND\",8,1 from the input buffer, then RUN";
}

std::string ModeName(const ::testing::TestParamInfo<int32_t>& info) {
    static const char* const kModes[] = {"Off", "Compatible", "SuperFast"};
    return kModes[info.param];
}

INSTANTIATE_TEST_SUITE_P(FastLoading, TrueDriveModes, ::testing::Values(0, 1, 2), ModeName);

TEST_F(TrueDrive, F1PutsTheDirectoryOnTheScreen) {
    Insert("road.d64", 1);
    TapKey(kVkF1);
    ASSERT_TRUE(ReadyBelow("LOAD\"$\",8", 30000));
    ASSERT_TRUE(Command("LIST", 30000));
    bool header = false, first = false;
    for (int r = 0; r < 25; ++r) {
        std::vector<uint8_t> row = ScreenRow(r);
        for (uint8_t& c : row)
            c &= 0x7F; // the header line is in reverse video
        const std::vector<uint8_t> name = ScreenCodes("\"ROAD DISK");
        header =
            header || std::search(row.begin(), row.end(), name.begin(), name.end()) != row.end();
        const std::vector<uint8_t> file = ScreenCodes("\"FIRST\"");
        first = first || std::search(row.begin(), row.end(), file.begin(), file.end()) != row.end();
    }
    EXPECT_TRUE(header);
    EXPECT_TRUE(first);
}

// A ZIP of two disks started as the command line starts it: both go into the box, and the
// lowest-numbered one runs from its entry in drive 8.
TEST_F(TrueDrive, AZipOfTwoDisksRunsTheLowestNumberedFromItsEntry) {
    if (!disk_test::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
    int code = 0;
    RunTool({"cc1541", "-q", "-f", "one", "-w", "first", "disk1.d64"}, dir.Path(""), &code);
    ASSERT_EQ(code, 0);
    RunTool({"cc1541", "-q", "-f", "two", "-w", "second", "disk2.d64"}, dir.Path(""), &code);
    ASSERT_EQ(code, 0);
    RunTool({"zip", "-q", "two.zip", "disk2.d64", "disk1.d64"}, dir.Path(""), &code);
    ASSERT_EQ(code, 0);
    Memory().WriteByte(0xC000, 0);
    CSFile zip(dir.WidePath("two.zip").c_str());
    ASSERT_TRUE(board->LoadFile(&zip, 0, true));
    EXPECT_TRUE(RanTo(42, 60000)) << "disk1's program";
    ASSERT_EQ(Box().EntryCount(), 2u);
    ASSERT_NE(Drive8(), nullptr);
    const int32_t held = static_cast<Disk64*>(Drive8()->Medium(ISerial::kMediumDisk))->Reference();
    ASSERT_GE(held, 0);
    EXPECT_NE(std::string(Box().Entry(uint32_t(held)).name).find("1"), std::string::npos)
        << Box().Entry(uint32_t(held)).name;
}

// What the drive's own DOS writes onto a disk of the box comes back into the entry.
class TrueDriveBox : public TrueDrive, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrueDriveBox, ASavedProgramSurvivesEjectSnapshotAndSave) {
    const std::string image = std::string("road.") + GetParam();
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        Box().Clear(false);
        CSFile file(dir.WidePath(image).c_str());
        ASSERT_TRUE(Box().AddFile(file));
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", 1));
        OpenBox();
        Press(kVkReturn);
        ASSERT_NE(Drive8(), nullptr);
        RunMs(2500);
        ASSERT_TRUE(Command("NEW", 2000));
        board->Typer().Type("10 REM SAVED BY THE DRIVE\n", 0);
        RunMs(3000);
        const std::string name = "KEPT" + std::to_string(road);
        ASSERT_TRUE(Command("SAVE\"" + name + "\",8", 60000));
        ASSERT_TRUE(static_cast<Disk64*>(Drive8()->Medium(ISerial::kMediumDisk))->IsDirty());
        if (road == 0) {
            OpenBox();
            Press(kVkF1);
            EXPECT_EQ(board->GetDevice(8), nullptr);
        } else if (road == 1) {
            CSMem snapshot;
            ASSERT_TRUE(board->SaveState(&snapshot));
            // The disk goes back into the drive from the entry when the snapshot loads.
            board->Cias().AttachSerialDevice(0, 8);
            Box().Clear(false);
            CSMem read(snapshot.ReadAll());
            ASSERT_TRUE(board->LoadState(&read));
            ASSERT_NE(Drive8(), nullptr);
            auto* disk = static_cast<Disk64*>(Drive8()->Medium(ISerial::kMediumDisk));
            EXPECT_EQ(disk->Reference(), 0);
            Disk64Dos spare;
            EXPECT_NE(disk->SyncSectors(spare).FindFile(name.c_str()), nullptr);
        }
        dboard->answer = dir.WidePath("saved" + std::to_string(road) + ".d64");
        OpenBox();
        Press('S');
        ASSERT_STREQ(board->StatusText(), "Disk Saved");
        const disk_test::tListing listing =
            ListWithTool(dir, "saved" + std::to_string(road) + ".d64");
        EXPECT_EQ(listing.files.count("kept" + std::to_string(road)), 1u);
        EXPECT_EQ(listing.files.count("first"), 1u);
        EXPECT_EQ(listing.files.count("second"), 1u);
        board->Cias().AttachSerialDevice(0, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, TrueDriveBox, ::testing::Values("d64", "g64"));

} // namespace
} // namespace CPU::board_test
