// Power-on from the ROM images to the READY prompt, typing into BASIC, soft reset and
// RESTORE, through the board's public surface only.

#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

class BoardBoot : public BoardTest {};

// The 8 x 8 cell (column, row) of the text screen in the frame buffer matches the glyph of
// the screen code in the character ROM, in the cell's colour over the background.
void ExpectCellShowsGlyph(CBoard& b, const std::vector<uint8_t>& chargen, int column, int row) {
    CVic& vic = b.Vic();
    const uint32_t* frame = vic.GetScreenBuffer();
    ASSERT_NE(frame, nullptr);
    const uint16_t offset = uint16_t(row * 40 + column);
    const uint8_t code = b.Memory().Peek(uint16_t(0x0400 + offset));
    const uint32_t fg = vic.Palette()[b.Memory().Peek(uint16_t(0xD800 + offset)) & 15];
    const uint32_t bg = vic.Palette()[b.Memory().Peek(0xD021) & 15];
    // Display window at frame x 24 and raster line 51 (frame row 35, stored bottom-up).
    for (int y = 0; y < 8; ++y) {
        const uint8_t bits = chargen[code * 8 + y];
        const int frameRow = 35 + row * 8 + y;
        const uint32_t* line = frame + (CVic::kFrameHeight - 1 - frameRow) * CVic::kWidth;
        for (int x = 0; x < 8; ++x) {
            const uint32_t want = (bits & (0x80 >> x)) ? fg : bg;
            ASSERT_EQ(line[24 + column * 8 + x], want)
                << "cell " << column << "," << row << " pixel " << x << "," << y;
        }
    }
}

TEST_F(BoardBoot, PowerOnReachesReadyWithBannerAndCursorBelow) {
    Boot();
    EXPECT_TRUE(RowStartsWith(1, "    **** COMMODORE 64 BASIC V2 ****"));
    EXPECT_TRUE(RowStartsWith(3, " 64K RAM SYSTEM  38911 BASIC BYTES FREE"));
    EXPECT_TRUE(RowStartsWith(5, "READY."));
    // Cursor row and column of the screen editor.
    EXPECT_EQ(Memory().Peek(0xD6), 6);
    EXPECT_EQ(Memory().Peek(0xD3), 0);
    // The frame buffer shows the same text in the character ROM's glyphs.
    for (int column : {0, 1, 4, 5})
        ExpectCellShowsGlyph(*board, chargen, column, 5);
    ExpectCellShowsGlyph(*board, chargen, 9, 1);
    EXPECT_GE(window.presents, 60); // 125 frames at the reset's divisor of 2
    EXPECT_GE(loop.resets, 1);
    EXPECT_EQ(loop.notified, &board->Cias());
    // 800000 cycles in the KERNAL's input loop later the machine counts as idle.
    EXPECT_FALSE(Cpu().IsIdleInRom());
    RunMs(1000);
    EXPECT_TRUE(Cpu().IsIdleInRom());
}

TEST_F(BoardBoot, TypedLineReachesBasicThroughTheWindowKeys) {
    Boot();
    TypeKeys("PRINT 6*7\n");
    RunMs(200);
    const int row = FindRow("PRINT 6*7");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, " 42 "));
    EXPECT_TRUE(RowStartsWith(row + 3, "READY."));
}

TEST_F(BoardBoot, AutoTyperTypesTheQuoteWithShift) {
    Boot();
    board->Typer().Type("PRINT \"HI\"\n", 0);
    RunMs(2000);
    EXPECT_TRUE(board->Typer().IsIdle());
    const int row = FindRow("PRINT \"HI\"");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, "HI "));
}

TEST_F(BoardBoot, FunctionKeyAtReadyTypesTheDirectoryLoad) {
    Boot();
    RunMs(1000); // idle at the prompt
    TapKey(112); // F1
    RunMs(1500);
    EXPECT_GE(FindRow("LOAD\"$\",8"), 0);
    // No drive on the bus: the KERNAL answers as a real machine would.
    EXPECT_GE(FindRow("?DEVICE NOT PRESENT  ERROR"), 0);
}

TEST_F(BoardBoot, FunctionKeyWhileAProgramRunsGoesToTheMatrix) {
    Boot();
    // 10 GOTO 10, typed: the machine leaves the KERNAL's idle loop.
    TypeKeys("10 GOTO 10\nRUN\n");
    RunMs(100);
    ASSERT_FALSE(Cpu().IsIdleInRom());
    board->KeyDown(112);
    // F1 is row 0, column 4 of the keyboard matrix; nothing is typed.
    EXPECT_TRUE(board->Cias().Matrix().IsDown(0, 4));
    EXPECT_TRUE(board->Typer().IsIdle());
    board->KeyUp(112);
    EXPECT_FALSE(board->Cias().Matrix().IsDown(0, 4));
}

TEST_F(BoardBoot, SoftResetRefillsRamAndBootsAgainWithTheRomsKept) {
    Boot();
    Memory().WriteByte(0xC000, 0x5A);
    board->Reset(false, nullptr);
    // The power-on pattern: 64-byte runs of $FF and $00.
    EXPECT_EQ(Memory().Peek(0xC000), 0xFF);
    EXPECT_EQ(Memory().Peek(0xC040), 0x00);
    EXPECT_FALSE(RowStartsWith(5, "READY."));
    RunMs(2500);
    EXPECT_TRUE(RowStartsWith(5, "READY."));
}

TEST_F(BoardBoot, HardResetCommandStartsOver) {
    Boot();
    TypeKeys("NEW\n");
    board->ShowStatus("Snapshot Saved");
    EXPECT_TRUE(board->Command(CBoard::kCommandHardReset));
    EXPECT_STREQ(board->StatusText(), "");
    EXPECT_EQ(board->SpeedFactor(), 1);
    EXPECT_EQ(board->Countdown(), CBoard::kCountdownFree);
    RunMs(2500);
    EXPECT_TRUE(RowStartsWith(5, "READY."));
}

TEST_F(BoardBoot, RestoreKeyRaisesAndDropsItsNmiSource) {
    Boot();
    const uint32_t restoreBit = SourceBits(TInterruptSource::Res);
    board->KeyDown(46);
    EXPECT_NE(Cpu().Line(CProcessor::kLineNmi) & restoreBit, 0u);
    board->KeyUp(46);
    EXPECT_EQ(Cpu().Line(CProcessor::kLineNmi) & restoreBit, 0u);
}

TEST_F(BoardBoot, FastBootReachesReadyInOneSliceWithoutFrames) {
    board->Reset(true, nullptr);
    board->SetFastBoot(true);
    const int presents = window.presents;
    board->Run(20);
    EXPECT_GE(Cpu().SliceCycles(), CBoard::kFastBootCycles);
    EXPECT_EQ(window.presents, presents);
    EXPECT_FALSE(board->FastBoot());
    EXPECT_TRUE(RowStartsWith(5, "READY."));
}

} // namespace
} // namespace CPU::board_test
