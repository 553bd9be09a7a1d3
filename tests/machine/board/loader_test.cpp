// The media loader on the whole machine with the real ROMs, started as the command line
// starts a file: a program, a disk (written by cc1541) in drive 8 in each fast-loading
// mode, a ZIP archive holding the disk, a tape (written from the tape format's published
// form) and a disk started with a printer on the bus. Each runs to the exit code its
// program writes to the debug cartridge; dropped files meet the machine's disk box.

#include <memory>
#include <string>
#include <vector>

#include "machine/interfaces/rom_module.h"
#include "machine/state/stream.h"
#include "media/drive/drive_board.h"
#include "tests/machine/board/board_rig.h"
#include "tests/media/disk/disk_fixtures.h"
#include "tests/util/shell.h"
#include "tests/util/tap_writer.h"

namespace CPU::board_test {
namespace {

constexpr uint8_t kExitCode = 42;

// 10 SYS2061, then at $080D: LDA #42, STA $D7FF (the debug cartridge's exit register).
std::vector<uint8_t> ExitProgram() {
    return {0x01, 0x08, 0x0B, 0x08, 0x0A,      0x00, 0x9E, '2',  '0',  '6',  '1',
            0x00, 0x00, 0x00, 0xA9, kExitCode, 0x8D, 0xFF, 0xD7, 0x4C, 0x13, 0x08};
}

class BoardLoader : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        dos = ReadShared("roms/dos1541-325302-01+901229-05.bin");
        if (dos.size() == C1541Memory::kRomSize) {
            platform::RegisterResource("rom", platform::kRomDos1541, dos.data(), dos.size());
            dosRegistered = true;
        }
        ASSERT_TRUE(folder.Ok());
        program = ExitProgram();
        folder.Write("exit.prg", program);
    }
    void TearDown() override {
        BoardTest::TearDown();
        if (dosRegistered) platform::UnregisterResource("rom", platform::kRomDos1541);
    }
    void NeedDrive() {
        if (!dosRegistered) GTEST_SKIP() << "1541 DOS ROM not found";
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        int code = -1;
        disk_test::RunTool(
            {"cc1541", "-q", "-n", "exit disk", "-f", "exit", "-w", "exit.prg", "disk.d64"},
            folder.Path(""), &code);
        ASSERT_EQ(code, 0) << "cc1541 failed";
    }
    // Power-on as the front end does it, with the debug cartridge in the expansion port.
    void PowerOn(int32_t fastLoading) {
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", fastLoading));
        board->Reset(true, nullptr);
        uint32_t lines = IRomModule::kExromHigh | IRomModule::kGameHigh;
        ASSERT_NE(Memory().AttachCartridge(&lines, IRomModule::kTypeDebug, false), nullptr);
        Memory().SetQuitHandler(&BoardLoader::OnQuit, this);
    }
    // Starts the file and runs until its program writes the exit register; the cycles from
    // the start to that write, 0 when it never came within the emulated seconds.
    uint64_t StartAndRun(const std::u16string& path, uint32_t seconds, int32_t entry = 0) {
        CSFile file(path.c_str());
        EXPECT_TRUE(board->LoadFile(&file, entry, true));
        cycles = 0;
        for (uint32_t ms = 0; ms < seconds * 1000 && quits == 0; ms += 20) {
            board->Run(20);
            if (quits == 0) cycles += Cpu().SliceCycles();
        }
        return quits ? cycles : 0;
    }
    static void OnQuit(void* self, int code) {
        auto* test = static_cast<BoardLoader*>(self);
        ++test->quits;
        test->code = code;
        test->cycles += test->board->Processor().SliceCycles();
    }

    std::vector<uint8_t> dos;
    bool dosRegistered = false;
    disk_test::TempDir folder;
    std::vector<uint8_t> program;
    int quits = 0;
    int code = -1;
    uint64_t cycles = 0;
};

TEST_F(BoardLoader, AProgramRunsToItsExitCode) {
    PowerOn(1);
    EXPECT_GT(StartAndRun(folder.WidePath("exit.prg"), 10), 0u);
    EXPECT_EQ(code, kExitCode);
    EXPECT_EQ(quits, 1);
}

TEST_F(BoardLoader, ADiskIsLoadedAndRunInEveryFastLoadingMode) {
    NeedDrive();
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        quits = 0;
        code = -1;
        PowerOn(mode);
        EXPECT_GT(StartAndRun(folder.WidePath("disk.d64"), 120), 0u) << "no exit in mode " << mode;
        EXPECT_EQ(code, kExitCode);
        ASSERT_NE(board->GetDevice(8), nullptr);
        EXPECT_EQ(board->GetDevice(8)->GetType(), ISerial::kType1541);
        EXPECT_EQ(board->GetDevice(8)->Events().Size(), 0u) << "the hook has left the drive";
    }
}

TEST_F(BoardLoader, ADiskStartsWithAPrinterOnTheBus) {
    // A printer brings in the hub: the load's end is still heard on drive 8.
    NeedDrive();
    PowerOn(1);
    ASSERT_TRUE(board->Cias().AttachSerialDevice(ISerial::kTypePrinter, 4));
    ASSERT_NE(board->GetDevice(-1), nullptr);
    ASSERT_EQ(board->GetDevice(-1)->GetType(), ISerial::kTypeBridge);
    EXPECT_GT(StartAndRun(folder.WidePath("disk.d64"), 120), 0u);
    EXPECT_EQ(code, kExitCode);
}

TEST_F(BoardLoader, AZipArchiveOfTheDiskIsLoadedAndRun) {
    NeedDrive();
    if (!test_util::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    int status = -1;
    test_util::Run("cd " + folder.Path("") +
                       " && python3 -c \"import zipfile; "
                       "zipfile.ZipFile('game.zip', 'w', zipfile.ZIP_DEFLATED).write('disk.d64', "
                       "'game/disk.d64')\"",
                   status);
    ASSERT_EQ(status, 0);
    PowerOn(1);
    EXPECT_GT(StartAndRun(folder.WidePath("game.zip"), 120), 0u);
    EXPECT_EQ(code, kExitCode);
}

TEST_F(BoardLoader, ATapeIsLoadedAndRunOncePlayHasStoppedTwice) {
    if (!test_util::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(test_util::WriteTap(folder.Path("exit.prg"), folder.Path("exit.tap"), "EXIT",
                                    folder.Path("tap.py")));
    PowerOn(1);
    EXPECT_GT(StartAndRun(folder.WidePath("exit.tap"), 240), 0u);
    EXPECT_EQ(code, kExitCode);
    EXPECT_EQ(FindRow("?LOAD  ERROR"), -1);
}

TEST_F(BoardLoader, DroppedFilesFillTheMachinesDiskBox) {
    NeedDrive();
    PowerOn(1);
    folder.Write("other.prg", {0x01, 0x08, 0x00, 0x00});
    const std::u16string names[] = {folder.WidePath("other.prg"), folder.WidePath("disk.d64")};
    EXPECT_TRUE(board->Loader().OpenFiles(names, 2));
    ASSERT_EQ(board->DiskBox().EntryCount(), 2u);
    EXPECT_EQ(board->DiskBox().Entry(0).path, folder.WidePath("disk.d64"));
    EXPECT_EQ(board->DiskBox().Entry(1).path, u"\\Files-Collection.d64");
    EXPECT_EQ(board->DiskBox().Held(8), 0) << "drive 8 holds the dropped disk's entry";
    EXPECT_STREQ(board->StatusText(), "File Loaded Successfully");
}

} // namespace
} // namespace CPU::board_test
