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
    // Types through the keyboard matrix, key by key, with the shifted digits the
    // auto-typer does not type as these characters (it keeps the brackets for cursor
    // keys).
    void Type(const std::string& text) {
        static const std::string kShifted = "\"#$()", kDigits = "23489";
        for (char c : text) {
            bool shift = false;
            uint32_t key;
            if (const size_t at = kShifted.find(c); at != std::string::npos) {
                shift = true;
                key = uint32_t(kDigits[at]);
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
    // On a cleared screen: types the line and runs until READY. shows below it, at most
    // ms. Program lines and commands one at a time, so no key is typed while BASIC is busy.
    bool Command(const std::string& line, uint32_t ms) {
        ClearScreen();
        Type(line + "\n");
        for (uint32_t t = 0;; t += 100) {
            for (int r = 1; r < 25; ++r)
                if (RowStartsWith(r, "READY.")) return true;
            if (t >= ms) return false;
            RunMs(100);
        }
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
    // A file saved, then the sector image taken as a Super Fast read takes it: what the
    // drive writes after this must reach the image before it is read again.
    void TakeSectorsAfterAWrite() {
        ASSERT_TRUE(Command("SAVE\"FIRST\",8", 60000)) << Screen();
        const Disk64Dos* sectors = drive->SyncedSectors();
        ASSERT_NE(sectors, nullptr);
        ASSERT_NE(sectors->FindFile("FIRST"), nullptr);
    }

    // The bytes of a file as a BASIC program reads them with GET#, one at a time, into
    // memory from $C000 (their count in $FB/$FC).
    std::vector<uint8_t> ReadThroughChannel(const std::string& name) {
        if (!Command("NEW", 2000)) return {};
        Type("10 OPEN2,8,2,\"" + name + "\":N=0\n");
        Type("20 GET#2,A$:POKE49152+N,ASC(A$+CHR$(0)):N=N+1:IFST=0THEN20\n");
        Type("30 CLOSE2:POKE251,NAND255:POKE252,N/256\n");
        if (!Command("RUN", 60000)) return {};
        const uint16_t count = uint16_t(Memory().Peek(251) | Memory().Peek(252) << 8);
        std::vector<uint8_t> bytes;
        for (uint16_t a = 0xC000; a < 0xC000 + count; ++a)
            bytes.push_back(Memory().Peek(a));
        return bytes;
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
    // What the KERNAL's LOAD leaves besides the bytes, the same in every mode: the end
    // address, BASIC's end of program taken from it, and the status with end of file.
    const uint16_t end = uint16_t(0x0801 + program.size() - 2);
    const auto word = [this](uint16_t at) {
        return uint16_t(Memory().Peek(at) | Memory().Peek(uint16_t(at + 1)) << 8);
    };
    EXPECT_EQ(word(0xAE), end);
    EXPECT_EQ(word(0x2D), end);
    EXPECT_EQ(Memory().Peek(0x90), 0x40);
    Type("RUN\n");
    RunMs(500);
    EXPECT_EQ(Memory().Peek(0xC000), 42);
}

TEST_P(TrueDriveDisk, SaveWritesAFileThatCc1541Lists) {
    Type("10 REM SAVED\n");
    ASSERT_TRUE(Command("SAVE\"NEW\",8", 60000)) << Screen();
    auto* disk = static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk));
    EXPECT_TRUE(disk->IsDirty()) << "the drive wrote GCR";
    {
        CSFile out;
        ASSERT_TRUE(out.Open(folder.WidePath("saved.d64").c_str(), true));
        ASSERT_TRUE(disk->Save(out));
    }
    int code = 0;
    const std::string listing = RunTool({"cc1541", "saved.d64"}, folder.Path(""), &code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(listing.find("\"new\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"prog\""), std::string::npos) << listing;
    // And the machine loads it back through the drive.
    ASSERT_TRUE(Command("NEW", 2000));
    ASSERT_TRUE(Command("LOAD\"NEW\",8", 60000)) << Screen();
    ASSERT_TRUE(Command("LIST", 2000));
    EXPECT_TRUE(ScreenShows("10 REM SAVED")) << Screen();
}

// With the disk's write-protect notch the DOS refuses the SAVE with its own error and
// the disk stays as it was; with full protection too.
TEST_P(TrueDriveDisk, WriteProtectedDiskRefusesSave) {
    for (uint32_t protection : {C1541Board::kProtectNotch, C1541Board::kProtectFull}) {
        SCOPED_TRACE(protection);
        drive->SetWriteProtection(protection);
        auto* disk = static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk));
        const TBuffer before = disk->Image();
        ASSERT_TRUE(Command("NEW", 2000));
        Type("10 REM NOT SAVED\n");
        ASSERT_TRUE(Command("SAVE\"NOPE\",8", 60000)) << Screen();
        ASSERT_TRUE(Command("NEW", 2000));
        Type("10 OPEN15,8,15:INPUT#15,A,B$:PRINTA;B$:CLOSE15\n");
        ASSERT_TRUE(Command("RUN", 8000)) << Screen();
        EXPECT_TRUE(ScreenShows(" 26 WRITE PROTECT ON")) << Screen();
        EXPECT_TRUE(disk->Image().Equals(before));
        EXPECT_FALSE(disk->IsDirty());
    }
}

// A file the drive has just written into the GCR tracks is found by the Super Fast LOAD,
// which reads the sector image: the image is brought up to date from the tracks first.
TEST_P(TrueDriveDisk, SuperFastLoadSeesWhatTheDriveWrote) {
    if (GetParam().fastLoading == 2) GTEST_SKIP() << "written in the other modes";
    ASSERT_NO_FATAL_FAILURE(TakeSectorsAfterAWrite());
    Type("10 REM WRITTEN\n");
    ASSERT_TRUE(Command("SAVE\"FRESH\",8", 60000)) << Screen();
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 2));
    // The image the computer's LOAD trap asks for holds the new file.
    const auto* image = static_cast<const Disk64Dos*>(drive->Medium(ISerial::kMediumImage));
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->FindFile("FRESH"), nullptr);
    ASSERT_TRUE(Command("NEW", 2000));
    ASSERT_TRUE(Command("LOAD\"FRESH\",8", 5000)) << Screen();
    ASSERT_TRUE(Command("LIST", 2000));
    EXPECT_TRUE(ScreenShows("10 REM WRITTEN")) << Screen();
}

// A file read byte by byte through a channel gives its bytes in every mode: BASIC's GET#
// ends the talk after each byte, so the drive must keep the byte it would send next.
TEST_P(TrueDriveDisk, ReadingAFileByteByByteGivesAllItsBytes) {
    EXPECT_EQ(ReadThroughChannel("PROG"), program) << Screen();
}

// A file the drive has just written, read back through a channel in Super Fast mode:
// its blocks come from the drive's own sector traps, which read the sector image; that
// image is brought up to date from the written tracks first.
TEST_P(TrueDriveDisk, SuperFastSectorTrapsSeeWhatTheDriveWrote) {
    if (GetParam().fastLoading == 2) GTEST_SKIP() << "written in the other modes";
    // A program of several blocks in BASIC's memory, saved through the drive.
    const uint16_t end = uint16_t(0x0801 + program.size() - 2);
    for (size_t i = 2; i < program.size(); ++i) {
        tAddress a{uint16_t(0x0801 + i - 2)};
        Memory().Write(&a, program[i]);
    }
    for (uint16_t pointer : {0x2D, 0x2F, 0x31}) {
        tAddress low{pointer}, high{uint16_t(pointer + 1)};
        Memory().Write(&low, uint8_t(end));
        Memory().Write(&high, uint8_t(end >> 8));
    }
    ASSERT_NO_FATAL_FAILURE(TakeSectorsAfterAWrite());
    ASSERT_TRUE(Command("SAVE\"FRESH\",8", 60000)) << Screen();
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 2));
    EXPECT_EQ(ReadThroughChannel("FRESH"), program) << Screen();
}

const tDiskCase kDiskCases[] = {{"d64", 0}, {"d64", 1}, {"d64", 2},
                                {"g64", 0}, {"g64", 1}, {"g64", 2}};

std::string DiskCaseName(const ::testing::TestParamInfo<tDiskCase>& info) {
    static const char* const kModes[] = {"Off", "Compatible", "SuperFast"};
    return std::string(info.param.image) + "_" + kModes[info.param.fastLoading];
}

INSTANTIATE_TEST_SUITE_P(Images, TrueDriveDisk, ::testing::ValuesIn(kDiskCases), DiskCaseName);

// The drive in the middle of a LOAD goes into a snapshot; a fresh machine that loads it
// finishes the LOAD as the first one does.
TEST_F(TrueDriveTest, SnapshotInTheMiddleOfALoadFinishesIt) {
    if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
    TempDir folder;
    const std::vector<uint8_t> program = MarkerProgram();
    folder.Write("prog.prg", program);
    int code = 0;
    RunTool({"cc1541", "-q", "-f", "prog", "-w", "prog.prg", "disk.d64"}, folder.Path(""), &code);
    ASSERT_EQ(code, 0);
    AttachDrive(0);
    RunMs(2000);
    CSFile image(folder.WidePath("disk.d64").c_str());
    ASSERT_TRUE(board->InsertDisk(&image));
    ClearScreen();
    Type("LOAD\"*\",8,1\n");
    ASSERT_TRUE(RunUntilShown("LOADING", 30000));
    RunMs(300); // bytes are on their way
    ASSERT_FALSE(ScreenShows("READY."));
    CSMem snapshot;
    ASSERT_TRUE(board->SaveState(&snapshot));
    snapshot.Flush();

    TFakeWindow otherWindow;
    TFakeLoop otherLoop;
    auto other = std::make_unique<CBoard>(&otherWindow, &otherLoop, false);
    other->Reset(true, nullptr);
    CSMem in(snapshot.ReadAll());
    ASSERT_TRUE(other->LoadState(&in));
    ASSERT_NE(other->GetDevice(8), nullptr);
    EXPECT_EQ(other->GetDevice(8)->GetType(), ISerial::kType1541);

    ASSERT_TRUE(RunUntilShown("READY.", 60000)) << Screen();
    for (uint32_t t = 0; t < 60000; t += 100) {
        bool ready = false;
        for (int r = 0; r < 25 && !ready; ++r)
            ready = other->Memory().Peek(uint16_t(0x0400 + r * 40)) == 18 &&
                    other->Memory().Peek(uint16_t(0x0401 + r * 40)) == 5;
        if (ready) break;
        for (int i = 0; i < 5; ++i)
            other->Run(20);
    }
    // The loaded bytes, the KERNAL's end pointer and status and BASIC's pointers: as the
    // machine that was not interrupted has them.
    for (uint32_t a = 0x0800; a < 0xA000; ++a)
        ASSERT_EQ(other->Memory().Peek(uint16_t(a)), Memory().Peek(uint16_t(a))) << std::hex << a;
    for (uint16_t a : {0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x90, 0xAE, 0xAF})
        EXPECT_EQ(other->Memory().Peek(a), Memory().Peek(a)) << std::hex << a;
    for (size_t i = 2; i < program.size(); ++i)
        ASSERT_EQ(other->Memory().Peek(uint16_t(0x0801 + i - 2)), program[i]) << i;
}

// A true drive behind a device that passes everything through but may not be clocked
// late: the bus clocks it after every step, as before the late clock existed.
class TStepByStepDrive : public ISerial {
public:
    explicit TStepByStepDrive(C1541Board* drive) : drive_(drive) {}
    ~TStepByStepDrive() override { delete drive_; }
    void Clock(uint32_t cycles) override { drive_->Clock(cycles); }
    void Reset(bool hard) override { drive_->Reset(hard); }
    void* Medium(uint32_t index) override { return drive_->Medium(index); }
    uint32_t GetType() override { return drive_->GetType(); }
    bool IsFlagClear() override { return drive_->IsFlagClear(); }
    bool GetFlag() override { return drive_->GetFlag(); }
    bool IsIdle() override { return drive_->IsIdle(); }
    uint32_t StatusWord() override { return drive_->StatusWord(); }
    void SetWriteProtection(uint32_t mode) override { drive_->SetWriteProtection(mode); }
    void SetFlag(uint32_t flag) override { drive_->SetFlag(flag); }
    bool SetRomFile(const tDriveSettings* settings) override {
        return drive_->SetRomFile(settings);
    }
    bool SetFastLoading(uint32_t mode) override { return drive_->SetFastLoading(mode); }
    int32_t TakeEvent() override { return drive_->TakeEvent(); }
    void MediumChanged() override { drive_->MediumChanged(); }
    uint8_t GetLines(uint8_t atnReleased) override { return drive_->GetLines(atnReleased); }
    void SetLines(uint8_t lines) override { drive_->SetLines(lines); }
    void LoadState(ISStream* stream) override { drive_->LoadState(stream); }
    void SaveState(ISStream* stream) override { drive_->SaveState(stream); }
    CProcessor* Cpu() override { return drive_->Cpu(); }
    IMemory* Memory() override { return drive_->Memory(); }
    IUserPort* UserPortDevice() override { return drive_->UserPortDevice(); }

private:
    C1541Board* drive_;
};

std::string ScreenOf(CBoard& board) {
    std::string text;
    for (int r = 0; r < 25; ++r) {
        for (int i = 0; i < 40; ++i) {
            const uint8_t c = board.Memory().Peek(uint16_t(0x0400 + r * 40 + i)) & 0x3F;
            text += char(c < 32 ? c + 64 : c);
        }
        text += '\n';
    }
    return text;
}

// Everything of a machine and its drive that a difference in the drive's clocking would
// move, as text for the failure message.
std::string MachineAndDrive(CBoard& board, C1541Board& drive) {
    std::ostringstream out;
    const tRegisters& c = board.Processor().Registers();
    const tRegisters& d = drive.Processor().Registers();
    out << std::hex << "computer pc " << c.pc << " a " << int(c.a) << " x " << int(c.x) << " y "
        << int(c.y) << " sp " << int(c.sp) << " p " << int(c.p) << " slice "
        << board.Processor().SliceCycles() << "; drive pc " << d.pc << " a " << int(d.a) << " x "
        << int(d.x) << " y " << int(d.y) << " sp " << int(d.sp) << " p " << int(d.p) << " account "
        << drive.CycleAccount() << " head " << drive.Head().Stream().BitPosition() << " bus "
        << int(drive.Vias().Bus()) << " idle " << drive.IdleState();
    return out.str();
}

// The drive's clock may wait for the computer's next CIA 2 access (or a query, or the
// slice's end) and then run the steps it missed: a LOAD through it must go exactly as
// with the drive clocked after every step, at every slice, in every fast-loading mode.
TEST_F(TrueDriveTest, DriveClockedLateRunsExactlyAsStepByStep) {
    constexpr uint32_t kBlocks = 12;
    std::vector<uint8_t> file(kBlocks * Disk64Dos::kDataBytes);
    file[0] = 0x01;
    file[1] = 0x08;
    for (size_t i = 2; i < file.size(); ++i)
        file[i] = uint8_t(i * 13 + (i >> 7));
    Disk64Dos image;
    image.NewFormatted("late");
    ASSERT_NE(image.WriteFile("LATE", file.data(), uint32_t(file.size()), Disk64Dos::kTypePrg),
              nullptr);

    for (uint32_t mode :
         {C1541Board::kFastOff, C1541Board::kFastCompatible, C1541Board::kFastSuper}) {
        SCOPED_TRACE(mode);
        TFakeClock clock; // the drive light's timers: the same in both
        TFakeWindow windows[2];
        TFakeLoop loops[2];
        std::unique_ptr<CBoard> boards[2];
        C1541Board* drives[2] = {};
        for (int b = 0; b < 2; ++b) {
            boards[b] = std::make_unique<CBoard>(&windows[b], &loops[b], false);
            boards[b]->Reset(true, nullptr);
            drives[b] = new C1541Board(8, &clock);
            ISerial* device = drives[b];
            if (b == 1) device = new TStepByStepDrive(drives[b]);
            boards[b]->Cias().SetSerialDevice(device);
            ASSERT_TRUE(boards[b]->SetSetting("disk_fast_loading", int32_t(mode)));
            boards[b]->ApplyDiskSettings(false);
        }
        ASSERT_TRUE(drives[0]->ClocksLate());
        ASSERT_FALSE(boards[1]->GetDevice(8)->ClocksLate());
        const auto runBoth = [&](uint32_t ms) {
            for (uint32_t t = 0; t < ms; t += 20)
                for (auto& b : boards)
                    b->Run(20);
        };
        runBoth(2500); // the computer to READY, the drive past its reset
        for (C1541Board* d : drives)
            ASSERT_TRUE(d->Disk().SetImage(image, -1));
        for (auto& b : boards) {
            for (uint16_t a = 0x0400; a < 0x07E8; ++a)
                b->Memory().WriteByte(a, 32);
            b->Typer().Type("LOAD\"*\",8,1\n", 0);
        }
        bool loaded = false;
        for (uint32_t slice = 0; slice < 3000 && !loaded; ++slice) {
            for (auto& b : boards)
                b->Run(20);
            const std::string late = MachineAndDrive(*boards[0], *drives[0]);
            ASSERT_EQ(late, MachineAndDrive(*boards[1], *drives[1])) << "slice " << slice;
            for (uint32_t a = 0; a < C1541Memory::kRamSize; ++a)
                ASSERT_EQ(drives[0]->DriveMemory().Peek(uint16_t(a)),
                          drives[1]->DriveMemory().Peek(uint16_t(a)))
                    << "drive RAM " << std::hex << a << " slice " << std::dec << slice;
            for (uint32_t a = 0; a < 0x10000; a += 0x100)
                ASSERT_EQ(boards[0]->Memory().Peek(uint16_t(a + (slice & 0xFF))),
                          boards[1]->Memory().Peek(uint16_t(a + (slice & 0xFF))))
                    << "computer RAM " << std::hex << a + (slice & 0xFF);
            for (int r = 1; r < 25 && !loaded; ++r)
                loaded = boards[0]->Memory().Peek(uint16_t(0x0400 + r * 40)) == 18 &&
                         boards[0]->Memory().Peek(uint16_t(0x0401 + r * 40)) == 5;
        }
        ASSERT_TRUE(loaded) << "the LOAD did not finish\n" << ScreenOf(*boards[0]);
        for (size_t i = 2; i < file.size(); ++i)
            ASSERT_EQ(boards[0]->Memory().Peek(uint16_t(0x0801 + i - 2)), file[i]) << i;
    }
}

} // namespace
} // namespace CPU::board_test
