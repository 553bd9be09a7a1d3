// The KERNAL LOAD and SAVE traps against a drive that offers whole-file access, typed at
// the READY prompt as a user would, with the KERNAL's own messages on screen.

#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

// 10 PRINT 42, as BASIC stores it at $0801.
const std::vector<uint8_t> kBasicProgram = {0x01, 0x08, 0x0A, 0x08, 0x0A, 0x00, 0x99,
                                            0x20, 0x34, 0x32, 0x00, 0x00, 0x00};
// Ten bytes for $C000.
const std::vector<uint8_t> kMachineCode = {0x00, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class BoardTraps : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        Boot();
        drive = new TFakeDrive;
        drive->data.files["PROG"] = kMachineCode;
        drive->data.files["HELLO"] = kBasicProgram;
        board->Cias().SetSerialDevice(drive); // owned by the CIA pair
    }
    void Type(const std::string& text, uint32_t ms = 2000) {
        board->Typer().Type(text.c_str(), 0);
        RunMs(ms);
    }
    uint16_t Word(uint16_t at) {
        return uint16_t(Memory().Peek(at) | Memory().Peek(uint16_t(at + 1)) << 8);
    }
    bool HasTrapAt(uint16_t address) {
        for (uint32_t i = 0; i < Cpu().TrapCount(); ++i)
            if (Cpu().TrapAt(i)->address == address) return true;
        return false;
    }

public:
    intptr_t OnDriveEvent(intptr_t value) {
        driveEvents.push_back(value);
        return 0;
    }

protected:
    TFakeDrive* drive = nullptr;
    std::vector<intptr_t> driveEvents;
};

TEST_F(BoardTraps, LoadWithSecondaryAddressOneLandsAtTheFilesOwnAddress) {
    drive->Events().Add(TCallback::Of<&BoardTraps::OnDriveEvent>(this));
    Type("LOAD\"PROG\",8,1\n");
    EXPECT_EQ(drive->data.reads, 1);
    EXPECT_EQ(drive->data.lastReadChannel, 0u) << "the KERNAL loads through channel 0";
    for (size_t i = 2; i < kMachineCode.size(); ++i)
        EXPECT_EQ(Memory().Peek(uint16_t(0xC000 + i - 2)), kMachineCode[i]);
    // One past the last byte, as the KERNAL's LOAD leaves it; end of file in the status.
    EXPECT_EQ(Word(0xAE), 0xC00A);
    EXPECT_EQ(Memory().Peek(0x90), 0x40);
    const int row = FindRow("SEARCHING FOR PROG");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, "LOADING"));
    EXPECT_TRUE(RowStartsWith(row + 2, "READY."));
    // 100000 cycles after the load the drive's event list hears of it.
    EXPECT_EQ(driveEvents, std::vector<intptr_t>{1});
    board->Cias().SetSerialDevice(nullptr);
}

TEST_F(BoardTraps, LoadWithSecondaryAddressZeroLandsAtBasicStartAndRuns) {
    Type("LOAD\"HELLO\",8\n");
    EXPECT_EQ(Word(0xAE), 0x0801 + kBasicProgram.size() - 2);
    Type("RUN\n", 1000);
    const int row = FindRow("RUN");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, " 42 "));
}

TEST_F(BoardTraps, MissingFileLoadsNothing) {
    const uint8_t before = Memory().Peek(0xC000);
    Type("LOAD\"NOTHERE\",8,1\n");
    EXPECT_EQ(drive->data.reads, 1);
    EXPECT_EQ(Memory().Peek(0xC000), before);
    EXPECT_GE(FindRow("READY."), 0);
}

TEST_F(BoardTraps, VerifyIsNeverShortcut) {
    Type("VERIFY\"PROG\",8,1\n");
    EXPECT_EQ(drive->data.reads, 0);
}

TEST_F(BoardTraps, FastLoadingModesInstallTheirTraps) {
    struct tCase {
        int32_t mode;
        bool load, acptr, receive;
    } cases[] = {{0, false, false, false}, {1, true, false, true}, {2, true, true, false}};
    for (const tCase& c : cases) {
        ASSERT_TRUE(board->SetSetting("disk_fast_loading", c.mode));
        EXPECT_EQ(HasTrapAt(0xF4A5), c.load) << c.mode;
        EXPECT_EQ(HasTrapAt(0xF4A6), c.load) << c.mode;
        EXPECT_EQ(HasTrapAt(0xF5ED), c.load) << c.mode;
        EXPECT_EQ(HasTrapAt(0xF5EE), c.load) << c.mode;
        EXPECT_EQ(HasTrapAt(0xEE14), c.acptr) << c.mode;
        EXPECT_EQ(HasTrapAt(0xEE5A), c.receive) << c.mode;
        EXPECT_EQ(drive->fastLoading, c.mode);
    }
    // Mode 0: the KERNAL's serial LOAD runs and finds no device answering on the bus.
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    Type("LOAD\"PROG\",8,1\n", 3000);
    EXPECT_EQ(drive->data.reads, 0);
}

TEST_F(BoardTraps, SaveWritesTheLoadAddressAndTheProgram) {
    Type("10 PRINT 42\n", 1500);
    Type("SAVE\"OUT\",8\n");
    ASSERT_EQ(drive->data.saved.count("OUT"), 1u);
    EXPECT_EQ(drive->data.saved["OUT"], kBasicProgram);
    EXPECT_EQ(drive->data.lastChannel, 1u);
    const int row = FindRow("SAVING OUT");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, "READY."));
}

TEST_F(BoardTraps, SaveToTheKeyboardGetsTheKernalsDeviceError) {
    Type("SAVE\"X\",0\n");
    EXPECT_GE(FindRow("?ILLEGAL DEVICE NUMBER  ERROR"), 0);
    EXPECT_TRUE(drive->data.saved.empty());
}

// The trap's first visit stands in for LDA $BA: when it lets the KERNAL go on, the BNE
// that follows must see N and Z of the device number, not of the instruction before.
class TTrapBoard : public CBoard {
public:
    using CBoard::CBoard;
    using CBoard::SaveTrap;
};

TEST_F(BoardTraps, SaveTrapSetsNegativeAndZeroFromTheDeviceNumber) {
    TTrapBoard trapBoard(nullptr, nullptr, false);
    trapBoard.Reset(true, nullptr);
    CProcessor& cpu = trapBoard.Processor();
    struct tCase {
        uint8_t device;
        uint8_t before; // P before the trap
        bool n, z;
    } cases[] = {{0, 0x00, false, true},
                 {1, CProcessor::kFlagZ, false, false},
                 {0x80, CProcessor::kFlagZ, true, false},
                 {8, CProcessor::kFlagN, false, false}};
    for (const tCase& c : cases) {
        trapBoard.Memory().WriteByte(0xBA, c.device);
        trapBoard.Memory().WriteByte(0xB7, 0); // no name: the KERNAL goes on
        cpu.SetStatus(c.before);
        tContext context;
        context.address = 0xF5ED;
        trapBoard.SaveTrap(cpu, *TInstructionTable().ByOpcode(256), context);
        EXPECT_EQ(cpu.Registers().a, c.device);
        EXPECT_EQ((cpu.Registers().p & CProcessor::kFlagN) != 0, c.n) << int(c.device);
        EXPECT_EQ((cpu.Registers().p & CProcessor::kFlagZ) != 0, c.z) << int(c.device);
        EXPECT_EQ(cpu.Registers().pc, 0xF5EF);
        EXPECT_EQ(context.extra, 3u);
    }
}

TEST_F(BoardTraps, KernalLoadPointersEndOnePastTheLastByte) {
    board->SetKernalLoadPointers(kBasicProgram.data(), uint32_t(kBasicProgram.size()));
    EXPECT_EQ(Memory().Peek(0xBA), 8);
    EXPECT_EQ(Word(0xC3), 0x0801);
    EXPECT_EQ(Word(0xAE), 0x0801 + kBasicProgram.size() - 2);
}

} // namespace
} // namespace CPU::board_test
