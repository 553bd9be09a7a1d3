// The DOS-level drive on the machine: commands typed at the READY prompt, read by the
// real KERNAL over the serial bus (or through its fast-loading traps), against a CFloppy
// that the board makes for drive 8.

#include "media/serial/dos_drives.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

class BoardDosDrive : public BoardTest {
protected:
    static constexpr uint16_t kKeyboardBuffer = 0x0277;
    static constexpr uint16_t kKeysInBuffer = 0xC6;
    static constexpr uint16_t kBasicEnd = 0x2D; // VARTAB: BASIC takes the LOAD's end
    static constexpr uint8_t kClearScreen = 147;
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        Boot();
        disk = static_cast<Disk64Dos*>(board->MountOnDrive(ISerial::kTypeFloppy, 8));
        ASSERT_NE(disk, nullptr);
        ASSERT_EQ(board->GetDevice(8)->GetType(), ISerial::kTypeFloppy);
        disk->NewFormatted("E2E DISK");
        // A machine-code file for $C000 and a BASIC program.
        program = {0x00, 0xC0};
        for (uint32_t i = 0; i < 700; ++i)
            program.push_back(uint8_t(i * 13 + 5));
        ASSERT_NE(disk->WriteFile("CODE", program.data(), uint32_t(program.size()),
                                  Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed),
                  nullptr);
        const uint8_t basic[] = {0x01, 0x08, 0x0A, 0x08, 0x0A, 0x00, 0x99,
                                 0x20, 0x34, 0x32, 0x00, 0x00, 0x00};
        ASSERT_NE(disk->WriteFile("HELLO", basic, sizeof basic,
                                  Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed),
                  nullptr);
    }
    uint16_t Word(uint16_t at) {
        return uint16_t(Memory().Peek(at) | Memory().Peek(uint16_t(at + 1)) << 8);
    }
    // The last row that starts with the text, or -1.
    int LastRow(const std::string& text) {
        for (int r = 24; r >= 0; --r)
            if (RowStartsWith(r, text)) return r;
        return -1;
    }
    // Clears the screen, types the command and runs until READY. shows below it (at most
    // 30 emulated s) and BASIC is back at its prompt.
    bool Command(const std::string& text) {
        // CLR/HOME through the keyboard buffer: nothing scrolls while the command runs.
        Memory().WriteByte(kKeyboardBuffer, kClearScreen);
        Memory().WriteByte(kKeysInBuffer, 1);
        RunMs(100);
        board->Typer().Type((text + "\n").c_str(), 0);
        for (uint32_t ms = 0; ms < 30000; ms += 100) {
            RunMs(100);
            if (!board->Typer().IsIdle()) continue;
            const int typed = LastRow(text);
            if (typed >= 0 && LastRow("READY.") > typed) {
                RunMs(100);
                return true;
            }
        }
        return false;
    }
    std::vector<uint8_t> Ram(uint16_t from, uint16_t to) {
        std::vector<uint8_t> bytes;
        for (uint32_t a = from; a < to; ++a)
            bytes.push_back(Memory().Peek(uint16_t(a)));
        return bytes;
    }

    Disk64Dos* disk = nullptr;
    std::vector<uint8_t> program;
};

// The listing as BASIC keeps it after LOAD: every line's link points at the next line.
std::vector<uint8_t> Relinked(const TBuffer& listing) {
    std::vector<uint8_t> bytes(listing.ConstData() + 2, listing.ConstData() + listing.Size());
    size_t line = 0;
    while (line + 4 < bytes.size() && (bytes[line] | bytes[line + 1]) != 0) {
        size_t end = line + 4;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        const uint32_t next = 0x0801 + uint32_t(end + 1);
        bytes[line] = uint8_t(next);
        bytes[line + 1] = uint8_t(next >> 8);
        line = end + 1;
    }
    return bytes;
}

TEST_F(BoardDosDrive, LoadDirectoryAndFileGiveTheSameMemoryInEveryFastMode) {
    const TBuffer listing = static_cast<CFloppy*>(board->GetDevice(8))->Listing();
    const std::vector<uint8_t> directory = Relinked(listing);
    for (int32_t mode : {0, 1, 2}) {
        // The commands start at other places of the raster each time: the handshakes
        // meet VIC-II DMA at other moments.
        for (uint32_t offset : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", offset " + std::to_string(offset));
            ASSERT_TRUE(board->SetSetting("disk_fast_loading", mode));
            for (uint32_t i = 0; i < offset; ++i)
                board->Run(1);
            ASSERT_TRUE(Command("LOAD\"$\",8"));
            EXPECT_EQ(Memory().Peek(0x90), 0x40) << "end of file, nothing else";
            EXPECT_EQ(Word(kBasicEnd), 0x0801 + directory.size()) << "the end the LOAD gave";
            EXPECT_EQ(Ram(0x0801, uint16_t(0x0801 + directory.size())), directory);

            for (uint16_t a = 0xC000; a < 0xC000 + 700; ++a)
                Memory().WriteByte(a, 0);
            ASSERT_TRUE(Command("LOAD\"*\",8,1"));
            EXPECT_EQ(Memory().Peek(0x90), 0x40);
            EXPECT_EQ(Word(kBasicEnd), 0xC000 + program.size() - 2);
            EXPECT_EQ(Ram(0xC000, uint16_t(0xC000 + program.size() - 2)),
                      std::vector<uint8_t>(program.begin() + 2, program.end()));
            // BASIC's end of program now lies at $C2BC, past its memory, as on a C64.
            ASSERT_TRUE(Command("NEW"));
        }
    }
}

TEST_F(BoardDosDrive, ProgramLoadedFromTheDriveRuns) {
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    ASSERT_TRUE(Command("LOAD\"HELLO\",8"));
    ASSERT_TRUE(Command("RUN"));
    const int row = LastRow("RUN");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, " 42 "));
}

TEST_F(BoardDosDrive, FileNotFoundIsReported) {
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    ASSERT_TRUE(Command("LOAD\"NOTHERE\",8"));
    EXPECT_GE(LastRow("?FILE NOT FOUND"), 0);
}

TEST_F(BoardDosDrive, ReadingAFileByteByByteKeepsTheStatusClear) {
    // GET# talks one byte at a time and ends each with UNTALK: the drive acknowledges it,
    // so ST stays 0 until the end of the file. The program, as BASIC stores it:
    //   10 OPEN2,8,2,"HELLO":GET#2,A$,B$:S=ST:CLOSE2
    //   20 PRINT S;ASC(A$);ASC(B$)
    constexpr uint8_t kOpen = 0x9F, kGet = 0xA1, kClose = 0xA0, kEquals = 0xB2, kPrint = 0x99,
                      kAsc = 0xC6;
    const std::vector<std::vector<uint8_t>> lines = {
        {10,  0,   kOpen, '2', ',',     '8',  ',', '2', ',',    '"', 'H', 'E',
         'L', 'L', 'O',   '"', ':',     kGet, '#', '2', ',',    'A', '$', ',',
         'B', '$', ':',   'S', kEquals, 'S',  'T', ':', kClose, '2'},
        {20, 0, kPrint, 'S', ';', kAsc, '(', 'A', '$', ')', ';', kAsc, '(', 'B', '$', ')'},
    };
    uint16_t at = 0x0801;
    for (const std::vector<uint8_t>& line : lines) {
        const uint16_t next = uint16_t(at + 2 + line.size() + 1);
        Memory().WriteByte(at, uint8_t(next));
        Memory().WriteByte(uint16_t(at + 1), uint8_t(next >> 8));
        for (size_t i = 0; i < line.size(); ++i)
            Memory().WriteByte(uint16_t(at + 2 + i), line[i]);
        Memory().WriteByte(uint16_t(next - 1), 0);
        at = next;
    }
    Memory().WriteByte(at, 0);
    Memory().WriteByte(uint16_t(at + 1), 0);
    const uint16_t end = uint16_t(at + 2);
    for (uint16_t pointer : {0x2D, 0x2F, 0x31}) {
        Memory().WriteByte(pointer, uint8_t(end));
        Memory().WriteByte(uint16_t(pointer + 1), uint8_t(end >> 8));
    }
    ASSERT_TRUE(board->SetSetting("disk_fast_loading", 0));
    ASSERT_TRUE(Command("RUN"));
    const int row = LastRow("RUN");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, " 0  1  8 ")) << "ST 0, then the load address";
}

} // namespace
} // namespace CPU::board_test
