// The machine with a true 1541 as device 8, driven as a user drives it: BASIC commands
// typed at the READY prompt, answered by the drive's own DOS over the serial bus, with
// disks written by the independent cc1541 tool.

#include <algorithm>
#include <memory>
#include <sstream>

#include "media/disk/disk64.h"
#include "media/drive/drive_board.h"
#include "media/loader/char_to_pc_key.h"
#include "tests/machine/board/board_rig.h"
#include "tests/media/disk/disk_fixtures.h"

namespace CPU::board_test {
namespace {

using disk_test::RunTool;
using disk_test::TempDir;

class TrueDriveTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        dos = ReadShared("roms/dos1541-325302-01+901229-05.bin");
        if (dos.size() != C1541Memory::kRomSize) GTEST_SKIP() << "1541 DOS ROM not found";
        platform::RegisterResource("rom", platform::kRomDos1541, dos.data(), dos.size());
        dosRegistered = true;
        Boot();
    }
    void TearDown() override {
        BoardTest::TearDown();
        if (dosRegistered) platform::UnregisterResource("rom", platform::kRomDos1541);
    }
    // Drive 8 as the machine makes it for a disk, in a fast-loading mode.
    void AttachDrive(int32_t fastLoading) {
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", fastLoading));
        ASSERT_TRUE(board->Cias().AttachSerialDevice(ISerial::kType1541, 8));
        board->ApplyDiskSettings(false);
        drive = static_cast<C1541Board*>(board->GetDevice(8));
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(drive->GetType(), ISerial::kType1541);
    }
    // Types through the keyboard matrix, key by key, with the shifted characters the
    // auto-typer does not know ('#' and the quote).
    void Type(const std::string& text) {
        for (char c : text) {
            bool shift = false;
            uint32_t key;
            if (c == '#' || c == '"') {
                shift = true;
                key = c == '#' ? '3' : '2';
            } else {
                key = CharToPcKey(c, shift);
            }
            if (shift) window.KeyDownEvents.Fire(0x10);
            TapKey(key);
            if (shift) {
                window.KeyUpEvents.Fire(0x10);
                RunMs(40);
            }
        }
    }
    // Runs until the text shows on a row below the last one typed on, at most ms.
    bool RunUntilRow(const std::string& text, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100) {
            if (FindRow(text) >= 0) return true;
            RunMs(100);
        }
        return FindRow(text) >= 0;
    }
    // Whether any screen row holds the text.
    bool ScreenShows(const std::string& text) {
        const std::vector<uint8_t> want = ScreenCodes(text);
        for (int r = 0; r < 25; ++r) {
            std::vector<uint8_t> row = ScreenRow(r);
            // Reverse video shows the same text; a shifted space (the padding of names)
            // shows as a space.
            for (uint8_t& c : row) {
                c &= 0x7F;
                if (c == 0x60) c = 0x20;
            }
            if (std::search(row.begin(), row.end(), want.begin(), want.end()) != row.end())
                return true;
        }
        return false;
    }
    bool RunUntilShown(const std::string& text, uint32_t ms) {
        for (uint32_t t = 0; t < ms && !ScreenShows(text); t += 100)
            RunMs(100);
        return ScreenShows(text);
    }
    // The screen as text, for failure messages.
    std::string Screen() {
        std::string text;
        for (int r = 0; r < 25; ++r) {
            for (uint8_t c : ScreenRow(r))
                text += char((c & 0x3F) < 32 ? (c & 0x3F) + 64 : (c & 0x3F));
            text += '\n';
        }
        return text;
    }
    void ClearScreen() {
        TapKey(0x24); // Home
        window.KeyDownEvents.Fire(0x10);
        TapKey(0x24); // Shift+Home clears the screen
        window.KeyUpEvents.Fire(0x10);
        RunMs(100);
    }

    std::vector<uint8_t> dos;
    bool dosRegistered = false;
    C1541Board* drive = nullptr;
};

TEST_F(TrueDriveTest, CommandChannelGivesThePowerOnMessage) {
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        AttachDrive(mode);
        RunMs(3000); // the drive's own reset
        ClearScreen();
        Type("10 OPEN15,8,15:INPUT#15,A,B$:PRINTA;B$:CLOSE15\nRUN\n");
        EXPECT_TRUE(RunUntilRow(" 73 CBM DOS V2.6 1541", 8000));
    }
}

// A BASIC program of several blocks that marks $C000 when it runs.
std::vector<uint8_t> MarkerProgram() {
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
    const std::string poke = "49152,42";
    std::vector<uint8_t> body = {0x97}; // POKE
    body.insert(body.end(), poke.begin(), poke.end());
    line(10, body);
    for (uint16_t n = 20; n < 140; n += 10) {
        std::vector<uint8_t> rem = {0x8F}; // REM
        for (int i = 0; i < 70; ++i)
            rem.push_back(uint8_t('A' + (n + i) % 26));
        line(n, rem);
    }
    p.insert(p.end(), {0, 0});
    return p;
}

struct tDiskCase {
    const char* image; // "d64" or "g64"
    int32_t fastLoading;
};

class TrueDriveDisk : public TrueDriveTest, public ::testing::WithParamInterface<tDiskCase> {
protected:
    void SetUp() override {
        TrueDriveTest::SetUp();
        if (!board || IsSkipped()) return;
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        ASSERT_TRUE(folder.Ok());
        program = MarkerProgram();
        folder.Write("prog.prg", program);
        int code = 0;
        // cc1541 takes lower-case ASCII for the unshifted PETSCII letters a listing shows
        // in capitals.
        RunTool({"cc1541", "-q", "-n", "test disk", "-i", "21 2a", "-f", "prog", "-w", "prog.prg",
                 "-g", "disk.g64", "disk.d64"},
                folder.Path(""), &code);
        ASSERT_EQ(code, 0) << "cc1541 failed";
        AttachDrive(GetParam().fastLoading);
        RunMs(2000);
        CSFile image(folder.WidePath(std::string("disk.") + GetParam().image).c_str());
        ASSERT_TRUE(board->InsertDisk(&image));
        ASSERT_EQ(board->GetDevice(8), drive) << "the disk goes into the drive that is there";
        ClearScreen();
    }
    TempDir folder;
    std::vector<uint8_t> program;
};

TEST_P(TrueDriveDisk, LoadDollarListsTheDirectory) {
    Type("LOAD\"$\",8\n");
    ASSERT_TRUE(RunUntilRow("READY.", 30000));
    ClearScreen();
    Type("LIST\n");
    RunMs(1000);
    EXPECT_TRUE(ScreenShows("\"TEST DISK       \" 21 2A")) << Screen();
    EXPECT_TRUE(ScreenShows("\"PROG\"             PRG"));
    EXPECT_TRUE(ScreenShows("BLOCKS FREE."));
}

TEST_P(TrueDriveDisk, LoadStarLoadsTheFirstProgramAndItRuns) {
    Type("LOAD\"*\",8,1\n");
    ASSERT_TRUE(RunUntilShown("READY.", 60000)) << Screen();
    for (size_t i = 2; i < program.size(); ++i)
        ASSERT_EQ(Memory().Peek(uint16_t(0x0801 + i - 2)), program[i]) << "byte " << i;
    Type("RUN\n");
    RunMs(500);
    EXPECT_EQ(Memory().Peek(0xC000), 42);
}

const tDiskCase kDiskCases[] = {{"d64", 0}, {"d64", 1}, {"d64", 2},
                                {"g64", 0}, {"g64", 1}, {"g64", 2}};

std::string DiskCaseName(const ::testing::TestParamInfo<tDiskCase>& info) {
    static const char* const kModes[] = {"Off", "Compatible", "SuperFast"};
    return std::string(info.param.image) + "_" + kModes[info.param.fastLoading];
}

INSTANTIATE_TEST_SUITE_P(Images, TrueDriveDisk, ::testing::ValuesIn(kDiskCases), DiskCaseName);

} // namespace
} // namespace CPU::board_test
