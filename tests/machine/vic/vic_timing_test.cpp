#include <algorithm>
#include <map>
#include <random>

#include "tests/machine/vic/vic_fixture.h"

namespace CPU::test {
namespace {

using VicTiming = VicTest;

// A register program: writes at fixed absolute cycles.
struct tWrite {
    uint64_t cycle;
    uint16_t address;
    uint8_t value;
};

// Runs the program for `cycles`, stepping 1 cycle at a time or in random steps of 2 to
// 8 (shortened only to land on the next write), and returns the IRQ calls as (cycle the
// event belongs to, on) and the stall per (frame, line).
struct tTrace {
    std::vector<std::pair<uint64_t, intptr_t>> irqs;
    std::map<std::pair<int, int32_t>, int64_t> stallPerLine;
};

class StepIndependence : public VicTest {
protected:
    tTrace Run(const std::vector<tWrite>& program, uint64_t cycles, bool randomSteps) {
        std::mt19937 random(1234);
        std::uniform_int_distribution<uint32_t> pick(2, 8);
        size_t next = 0;
        size_t irqSeen = 0, stallSeen = 0;
        tTrace trace;
        int frame = 0;
        while (now < cycles) {
            while (next < program.size() && program[next].cycle <= now) {
                if (program[next].address == 0xD01E)
                    Read(0xD01E);
                else
                    Write(program[next].address, program[next].value);
                ++next;
            }
            uint32_t step = randomSteps ? pick(random) : 1;
            if (next < program.size() && now + step > program[next].cycle)
                step = static_cast<uint32_t>(program[next].cycle - now);
            if (step == 0) step = 1;
            Clock(step);
            for (; irqSeen < irqs.size(); ++irqSeen) {
                const tLineCall& c = irqs[irqSeen];
                trace.irqs.emplace_back(c.cycle - static_cast<uint64_t>(c.c), c.b);
            }
            for (; stallSeen < stalls.size(); ++stallSeen) {
                const tLineCall& c = stalls[stallSeen];
                trace.stallPerLine[{frame, c.line}] += c.a + (c.c < 0 ? -c.c : 0);
            }
            frame = static_cast<int>(vic.FrameCounter());
        }
        return trace;
    }
};

TEST_F(StepIndependence, InterruptsAndStallsDoNotDependOnTheStepSize) {
    // Raster interrupts, sprites on bad lines that collide with each other and with
    // text, acknowledges and collision reads scheduled in the middle of lines.
    for (uint16_t a = 0x0400; a < 0x0800; ++a)
        Ram(a) = 0xA0;
    for (uint16_t k = 0; k < 63; ++k)
        Ram(0x3000 + k) = 0xF0;
    std::vector<tWrite> program = {
        {0, 0xD01A, 0x07},
        {0, 0xD012, 60},
        {0, 0xD015, 0xFF},
    };
    for (uint16_t i = 0; i < 8; ++i) {
        program.push_back(
            {0, static_cast<uint16_t>(0xD000 + 2 * i), static_cast<uint8_t>(40 + 6 * i)});
        program.push_back(
            {0, static_cast<uint16_t>(0xD001 + 2 * i), static_cast<uint8_t>(70 + 3 * i)});
        program.push_back({0, static_cast<uint16_t>(0x07F8 + i), 0xC0});
    }
    for (uint64_t f = 0; f < 3; ++f) {
        const uint64_t base = f * kFrameCycles;
        program.push_back({base + 61 * 63 + 20, 0xD019, 0xFF});
        program.push_back({base + 80 * 63 + 47, 0xD01E, 0});
        program.push_back({base + 81 * 63 + 5, 0xD019, 0xFF});
        program.push_back({base + 120 * 63 + 33, 0xD012, 200});
        program.push_back({base + 201 * 63 + 40, 0xD019, 0xFF});
        program.push_back({base + 250 * 63, 0xD012, 60});
    }
    std::sort(program.begin(), program.end(),
              [](const tWrite& a, const tWrite& b) { return a.cycle < b.cycle; });
    const uint64_t cycles = 3 * kFrameCycles;
    const tTrace single = Run(program, cycles, false);

    // Start over with the same memory and chip.
    SetUp();
    now = 0;
    irqs.clear();
    stalls.clear();
    const tTrace random = Run(program, cycles, true);

    EXPECT_GE(single.irqs.size(), 12u);
    // No request for no cycles: the processor would charge its 2-cycle minimum for it.
    for (const tLineCall& s : stalls)
        ASSERT_FALSE(s.a == 0 && s.c >= 0) << s.line;
    EXPECT_EQ(single.irqs, random.irqs);
    EXPECT_EQ(single.stallPerLine, random.stallPerLine);
    // A bad line takes 43 cycles; each sprite fetched on a line 2 more.
    EXPECT_EQ(single.stallPerLine.at({1, 59}), 43);
    EXPECT_EQ(single.stallPerLine.at({1, 75}), 43 + 2 * 2);
}

TEST_F(VicTiming, FrameIsReportedOncePerDivisorFrames) {
    for (int32_t divisor : {1, 2, 6}) {
        vic.SetFrameDivisor(divisor);
        frames = 0;
        vic.Reset();
        RunCycles(12 * kFrameCycles, 7);
        EXPECT_EQ(frames, 12 / divisor) << divisor;
        EXPECT_EQ(vic.FrameCounter(), 12u);
    }
}

TEST_F(VicTiming, BadLinesOnRowsOfTheDisplayWindowOnly) {
    RunFrame();
    std::vector<int32_t> badLines;
    for (const tLineCall& s : stalls)
        if (badLines.empty() || badLines.back() != s.line) badLines.push_back(s.line);
    // YSCROLL 3 after power-on: lines 51, 59, ..., 243.
    ASSERT_EQ(badLines.size(), 25u);
    for (size_t r = 0; r < badLines.size(); ++r)
        EXPECT_EQ(badLines[r], 51 + 8 * static_cast<int32_t>(r));
    // With YSCROLL 0 the first bad line is 48 and the last 240.
    stalls.clear();
    Write(0xD011, 0x18);
    RunFrame();
    ASSERT_FALSE(stalls.empty());
    EXPECT_EQ(stalls.front().line, 48);
    EXPECT_EQ(stalls.back().line, 240);
}

TEST_F(VicTiming, DenSetAfterLine48LeavesTheFrameBlank) {
    for (uint16_t a = 0x0400; a < 0x0800; ++a)
        Ram(a) = 32;
    Write(0xD011, 0x0B); // DEN off
    RunTo(49, 0);
    Write(0xD011, 0x1B);
    RunTo(300, 0);
    EXPECT_TRUE(stalls.empty());
    EXPECT_EQ(vic.LineStateWord() >> 16 & CVic::kLineDen, 0u);
    EXPECT_EQ(Pixel(100, 150), Colour(Io(0x20)));
    // The next frame latches DEN again on line 48.
    RunFrame();
    EXPECT_FALSE(stalls.empty());
    EXPECT_EQ(Pixel(100, 150), Colour(Io(0x21)));
}

TEST_F(VicTiming, SpriteDmaStartsAtTheYLineAndShowsFromTheNext) {
    for (uint16_t k = 0; k < 63; ++k)
        Ram(0x3000 + k) = 0xFF;
    Ram(0x07FB) = 0xC0; // sprite 3
    Write(0xD006, 100);
    Write(0xD007, 120);
    Write(0xD02A, 2); // red
    Write(0xD015, 0x08);
    RunFrame();
    RunFrame();
    EXPECT_NE(Pixel(100, 120), Colour(2));
    EXPECT_EQ(Pixel(100, 121), Colour(2));
    EXPECT_EQ(Pixel(100, 141), Colour(2));
    EXPECT_NE(Pixel(100, 142), Colour(2));
    // With Y expansion each sprite line shows on two raster lines.
    Write(0xD017, 0x08);
    RunFrame();
    EXPECT_EQ(Pixel(100, 162), Colour(2));
    EXPECT_NE(Pixel(100, 163), Colour(2));
    // The sprite fetch costs 2 cycles on each line it is shown on.
    int fetchLines = 0;
    for (const tLineCall& s : stalls)
        if (s.a == 2 && s.c == 0 && s.cycle >= now - kFrameCycles) ++fetchLines;
    EXPECT_EQ(fetchLines, 42);
}

} // namespace
} // namespace CPU::test

namespace CPU::test {
namespace {

TEST(VicWithoutMemory, ClocksDrawsAndReportsFramesSafely) {
    // Before the board powers the memory on the chip has no register bytes to read.
    CVic vic;
    vic.SetFrameDivisor(0); // taken as 1
    int frames = 0;
    for (uint32_t k = 0; k < 2 * 312 * 63 / 5; ++k)
        frames += vic.Clock(5) ? 1 : 0;
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(vic.FrameDivisor(), 1);
    vic.FillScreen(1);
    vic.DrawText("NO ROM", 0, 0, 1, 0, false); // no glyphs: nothing drawn, no fault
    EXPECT_NE(vic.GetScreenBuffer(), nullptr);
    EXPECT_FALSE(vic.EncodeScreenImage(0, 0).IsEmpty());
}

} // namespace
} // namespace CPU::test
