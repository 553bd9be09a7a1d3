// The slice: its budget, the debugger's countdown and breakpoints, a halted processor,
// the plugin container's share, the netplay viewer's chips-only slice.

#include <cstring>
#include <string>

#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

// $C000: INC $D020 / INC $0400,X / INX / JMP $C000.
constexpr uint8_t kLoop[] = {0xEE, 0x20, 0xD0, 0xFE, 0x00, 0x04, 0xE8, 0x4C, 0x00, 0xC0};
constexpr uint16_t kInxAddress = 0xC006;

class BoardRunLoop : public BoardTest {
protected:
    void BootFast() {
        board->Reset(true, nullptr);
        board->SetFastBoot(true);
        board->Run(20);
    }
    void StartLoop() {
        for (size_t i = 0; i < sizeof kLoop; ++i)
            Memory().WriteByte(uint16_t(0xC000 + i), kLoop[i]);
        Cpu().SetPc(0xC000);
    }
    // A step costs at most an interrupt entry plus an instruction's extra cycles.
    static constexpr uint32_t kMaxStepCycles = 16;
};

TEST_F(BoardRunLoop, SliceRunsUntilItsBudgetIsPassed) {
    BootFast();
    struct tCase {
        int32_t speed;
        uint32_t ms;
        uint32_t budget;
    } cases[] = {{1, 20, 19700}, {5, 20, 98500}, {1, 1, 985}, {5, 3, 14775}};
    for (const tCase& c : cases) {
        board->SetSpeedFactor(c.speed);
        board->Run(c.ms);
        EXPECT_GT(Cpu().SliceCycles(), c.budget) << c.speed << " x " << c.ms;
        EXPECT_LE(Cpu().SliceCycles(), c.budget + kMaxStepCycles) << c.speed << " x " << c.ms;
    }
}

TEST_F(BoardRunLoop, HighSpeedRunsFiveTimesTheCyclesAndShowsEverySixthFrame) {
    BootFast();
    board->SetSpeed(5);
    EXPECT_EQ(board->Vic().FrameDivisor(), CBoard::kHighSpeedDivisor);
    int presents = window.presents;
    for (int i = 0; i < 6; ++i)
        board->Run(20);
    // 6 x 98500 cycles are 30 frames of 19656: five of them shown.
    EXPECT_EQ(window.presents - presents, 5);
    board->SetNormalFrameDivisor(1);
    board->SetSpeed(1);
    EXPECT_EQ(board->SpeedFactor(), 1);
    EXPECT_EQ(board->Vic().FrameDivisor(), 1);
    presents = window.presents;
    for (int i = 0; i < 10; ++i)
        board->Run(20);
    EXPECT_GE(window.presents - presents, 9);
    EXPECT_LE(window.presents - presents, 11);
    // Every reset goes back to normal speed.
    board->SetSpeed(5);
    board->Reset(false, nullptr);
    EXPECT_EQ(board->SpeedFactor(), 1);
}

TEST_F(BoardRunLoop, OneFrameModeEndsAtTheFrameEnd) {
    BootFast();
    const int presents = window.presents;
    board->Run(CBoard::kOneFrameMs);
    EXPECT_EQ(window.presents, presents + 1);
    // The divisor shows every second frame: at most two frames of 19656 cycles.
    EXPECT_LE(Cpu().SliceCycles(), 2 * 19656 + kMaxStepCycles);
}

TEST_F(BoardRunLoop, CountdownOfOneRunsOneStepThenStopsAndStillRedraws) {
    BootFast();
    board->SetCountdown(1);
    const int presents = window.presents;
    board->Run(20);
    EXPECT_EQ(board->Countdown(), 0);
    EXPECT_GT(Cpu().SliceCycles(), 0u);
    EXPECT_LE(Cpu().SliceCycles(), kMaxStepCycles);
    EXPECT_EQ(window.presents, presents + 1);
    const uint16_t pc = Cpu().Registers().pc;
    board->Run(20);
    EXPECT_EQ(Cpu().SliceCycles(), 0u);
    EXPECT_EQ(Cpu().Registers().pc, pc);
    EXPECT_EQ(window.presents, presents + 2);
}

TEST_F(BoardRunLoop, BreakpointStopsAfterTheStepThatReachesItsAddress) {
    BootFast();
    StartLoop();
    board->SetBreakpoint(kInxAddress);
    board->Run(20);
    EXPECT_EQ(Cpu().Registers().pc, kInxAddress);
    EXPECT_EQ(board->Breakpoint(), 0);
    EXPECT_EQ(board->Countdown(), 0);
}

TEST_F(BoardRunLoop, NegativeBreakpointStopsOnAnActiveInterruptSource) {
    BootFast();
    StartLoop();
    board->SetBreakpoint(-1); // address $FFFF: never reached by the loop
    board->Run(20);
    EXPECT_EQ(board->Countdown(), 0);
    EXPECT_EQ(board->Breakpoint(), 0);
    // The KERNAL's 60 Hz timer IRQ from CIA 1 is what stopped it.
    EXPECT_NE(Cpu().Line(CProcessor::kLineIrq) & SourceBits(TInterruptSource::Cia1), 0u);
    EXPECT_LT(Cpu().SliceCycles(), 19700u);
}

TEST_F(BoardRunLoop, HaltedProcessorEndsEverySliceWithoutAReset) {
    BootFast();
    Memory().WriteByte(0xC000, 0x5A);
    Cpu().Halt();
    for (int i = 0; i < 3; ++i) {
        board->Run(20);
        EXPECT_EQ(Cpu().SliceCycles(), 0u);
    }
    EXPECT_EQ(Memory().Peek(0xC000), 0x5A); // no reset refilled RAM
    board->Reset(false, nullptr);
    board->Run(20);
    EXPECT_GT(Cpu().SliceCycles(), 19700u);
}

TEST_F(BoardRunLoop, PluginContainerIsClockedWithEveryStepsCycles) {
    BootFast();
    TFakePlugins plugins;
    board->SetPluginContainer(&plugins);
    board->Run(20);
    EXPECT_EQ(plugins.cycleSum, Cpu().SliceCycles());
    EXPECT_GT(plugins.calcs, 19700u / 8);
    board->Reset(false, nullptr);
    EXPECT_EQ(plugins.resets, 1);
    board->SetPluginContainer(nullptr);
}

TEST_F(BoardRunLoop, ChipsOnlySliceClocksTheCiasAndNeverTheProcessor) {
    BootFast();
    // CIA 2 timer A free-running from $FFFF.
    Memory().WriteByte(0xDD04, 0xFF);
    Memory().WriteByte(0xDD05, 0xFF);
    Memory().WriteByte(0xDD0E, 0x11);
    board->RunChipsOnly(20);
    EXPECT_EQ(Cpu().Registers().pc, 0x1000);
    const uint16_t t1 = uint16_t(Memory().Peek(0xDD04) | Memory().Peek(0xDD05) << 8);
    board->RunChipsOnly(20);
    const uint16_t t2 = uint16_t(Memory().Peek(0xDD04) | Memory().Peek(0xDD05) << 8);
    EXPECT_EQ(uint32_t(t1 - t2), 3284u * 6);
    EXPECT_EQ(Cpu().Registers().pc, 0x1000);
    // Both interrupt masks were cleared through the memory map.
    EXPECT_EQ(board->Cias().Chip(0).irq.Mask(), 0u);
}

TEST_F(BoardRunLoop, StatusTextIsCutToItsLineAndNullIsIgnored) {
    const std::string longText(200, 'A');
    board->ShowStatus(longText.c_str());
    EXPECT_EQ(std::strlen(board->StatusText()), 79u);
    board->ShowStatus(nullptr);
    EXPECT_EQ(std::strlen(board->StatusText()), 79u);
    board->ShowStatus("High Speed");
    EXPECT_STREQ(board->StatusText(), "High Speed");
}

TEST_F(BoardRunLoop, StatusTextStaysForThreeSecondsOfRealTimeWhateverTheSpeed) {
    TFakeClock clock;
    board = std::make_unique<CBoard>(&window, &loop, false, &clock);
    BootFast();
    board->SetSpeed(5);
    board->ShowStatus("Snapshot Saved");
    // Two slices at high speed hold ten frames, at least one of them shown.
    clock.now += 2999;
    board->Run(20);
    board->Run(20);
    EXPECT_STREQ(board->StatusText(), "Snapshot Saved");
    clock.now += 1;
    board->Run(20);
    board->Run(20);
    EXPECT_STREQ(board->StatusText(), "");
}

TEST_F(BoardRunLoop, PointerHidesAfterFiveSecondsOnAMaximisedWindow) {
    TFakeClock clock;
    board = std::make_unique<CBoard>(&window, &loop, false, &clock);
    board->Attach(nullptr);
    BootFast(); // the reset starts the pointer timer
    ASSERT_TRUE(board->ToolbarShown());
    board->Run(20);
    clock.now += 10000;
    EXPECT_EQ(window.cursorCalls, 0); // not maximised
    board->Run(20);
    EXPECT_EQ(window.cursorCalls, 0);
    window.maximised = true;
    board->Reset(false, nullptr);
    clock.now += 4999;
    board->Run(20);
    EXPECT_EQ(window.cursorCalls, 0);
    clock.now += 1;
    const int presents = window.presents;
    board->Run(1);
    EXPECT_EQ(window.cursorCalls, 1);
    EXPECT_TRUE(window.cursorHidden);
    EXPECT_FALSE(board->ToolbarShown());
    EXPECT_GE(window.presents, presents + 1); // redrawn at once
    board->Run(20);
    EXPECT_EQ(window.cursorCalls, 1); // the timer stopped
}

} // namespace
} // namespace CPU::board_test
