#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/callback.h"
#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

// Most Clock calls reach no cycle at which the chip acts and only move the beam. These
// tests hold such a chip against a twin that is made to evaluate every call in full (a
// write to the unused register $D02F before each call clears its plan): under the same
// program and the same steps both must make the same stall and interrupt requests, in
// the same calls, and draw the same frames.

namespace CPU::test {
namespace {

constexpr uint32_t kFrameCycles = 312 * 63;
// Enough frames for steps to end on every cycle of the few lines where the border flips.
constexpr int kFrames = 16;

// One chip on its own memory, with everything it asks of the processor in order.
struct tRig {
    explicit tRig(bool everyCall) : everyCall(everyCall) {
        memory.AllocateRam();
        memory.PowerOn();
        vic.Init(&memory);
        vic.SetFrameDivisor(1);
        vic.SetIrqCallback(TInterruptLine::Of<&tRig::OnIrq>(this));
        vic.SetStallCallback(TLineCallback::Of<&tRig::OnStall>(this));
    }
    void OnIrq(TInterruptSource source, bool on, int32_t delay) {
        log.push_back({calls, 1, intptr_t(SourceBits(source)), on, delay});
    }
    intptr_t OnStall(intptr_t count, intptr_t first, intptr_t second) {
        log.push_back({calls, 2, count, first, second});
        return 0;
    }
    bool Clock(uint32_t n) {
        if (everyCall) memory.WriteByte(0xD02F, 0);
        ++calls;
        return vic.Clock(n);
    }

    struct tRequest {
        uint64_t call;
        int kind;
        intptr_t a, b, c;
        bool operator==(const tRequest&) const = default;
    };
    bool everyCall;
    uint64_t calls = 0;
    std::vector<tRequest> log;
    CMemory memory;
    CVic vic;
};

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A program: what it writes between steps, drawn from a seed.
struct tProgram {
    const char* name;
    uint32_t seed;
    // Per mille of steps followed by a write.
    uint32_t writeRate;
    // The registers it writes, with a mask and bits forced on for the values.
    struct tTarget {
        uint16_t address;
        uint8_t mask, on;
    };
    std::vector<tTarget> targets;
    bool sprites;
};

const tProgram kPrograms[] = {
    // YSCROLL moves bad lines in and out of the line being fetched; RSEL moves the
    // vertical border; DEN goes off and on around line 48.
    {"BadLinesAndBorderMoveMidLine",
     7,
     60,
     {{0xD011, 0x7F, 0x10}, {0xD011, 0x7F, 0x00}, {0xD016, 0xFF, 0x00}},
     false},
    // DEN, RSEL and CSEL written every few cycles: the border flip-flop's lines change
    // and it flips at the left edge or at cycle 62.
    {"BorderFlipsAfterDenAndRselWrites",
     5,
     400,
     {{0xD011, 0x78, 0x03}, {0xD016, 0x08, 0x00}},
     false},
    // Sprites switched, moved onto the current line around cycles 54-55, expanded and
    // prioritised while their DMA runs.
    {"SpriteDmaFollowsWritesAtAnyCycle",
     11,
     40,
     {{0xD015, 0xFF, 0x00},
      {0xD001, 0xFF, 0x00},
      {0xD007, 0xFF, 0x00},
      {0xD00F, 0xFF, 0x00},
      {0xD017, 0xFF, 0x00},
      {0xD01B, 0xFF, 0x00},
      {0xD01C, 0xFF, 0x00},
      {0xD01D, 0xFF, 0x00},
      {0xD011, 0x7F, 0x10}},
     true},
    // Raster compares, masks and acknowledges, and the modes of the picture.
    {"InterruptsAndModes",
     23,
     30,
     {{0xD012, 0xFF, 0x00},
      {0xD01A, 0x0F, 0x00},
      {0xD019, 0xFF, 0x00},
      {0xD011, 0x7F, 0x10},
      {0xD016, 0xFF, 0x00},
      {0xD018, 0xFF, 0x00}},
     true},
};

class VicEvents : public ::testing::TestWithParam<tProgram> {};

TEST_P(VicEvents, SkippedStepsActLikeFullyEvaluatedOnes) {
    const tProgram& program = GetParam();
    auto fast = std::make_unique<tRig>(false);
    auto full = std::make_unique<tRig>(true);
    for (tRig* rig : {fast.get(), full.get()}) {
        uint32_t fill = 99;
        uint8_t* ram = rig->memory.Ram();
        for (uint32_t a = 0x0400; a < 0x10000; ++a)
            ram[a] = static_cast<uint8_t>(Next(fill));
        for (uint16_t k = 0; k < 1024; ++k)
            rig->memory.WriteByte(static_cast<uint16_t>(0xD800 + k), static_cast<uint8_t>(k));
        if (program.sprites) {
            rig->memory.WriteByte(0xD015, 0xFF);
            for (uint16_t i = 0; i < 8; ++i) {
                rig->memory.WriteByte(static_cast<uint16_t>(0xD000 + 2 * i),
                                      static_cast<uint8_t>(30 + 37 * i));
                rig->memory.WriteByte(static_cast<uint16_t>(0xD001 + 2 * i),
                                      static_cast<uint8_t>(45 + 23 * i));
            }
        }
    }
    uint32_t random = program.seed;
    int frames = 0;
    for (uint64_t cycles = 0; cycles < kFrames * kFrameCycles;) {
        const uint32_t r = Next(random);
        // Mostly instruction-sized steps; now and then a long one (stall, interrupt).
        const uint32_t step = (r & 63) == 0 ? 10 + (r >> 8) % 40 : 1 + (r >> 8) % 8;
        cycles += step;
        const bool frameFast = fast->Clock(step);
        const bool frameFull = full->Clock(step);
        ASSERT_EQ(frameFast, frameFull) << cycles;
        ASSERT_EQ(fast->vic.LineStateWord(), full->vic.LineStateWord()) << cycles;
        ASSERT_EQ(fast->vic.SpriteWord(), full->vic.SpriteWord()) << cycles;
        ASSERT_EQ(fast->log.size(), full->log.size()) << cycles;
        if (frameFast) {
            ++frames;
            ASSERT_EQ(0, std::memcmp(fast->vic.GetScreenBuffer(), full->vic.GetScreenBuffer(),
                                     sizeof(uint32_t) * CVic::kWidth * CVic::kFrameHeight))
                << "frame " << frames;
        }
        if ((Next(random) % 1000) < program.writeRate) {
            const uint32_t w = Next(random);
            const tProgram::tTarget& t = program.targets[w % program.targets.size()];
            const uint8_t value = static_cast<uint8_t>(((w >> 8) & t.mask) | t.on);
            fast->memory.WriteByte(t.address, value);
            full->memory.WriteByte(t.address, value);
        }
        if ((r >> 24) == 0) {
            // Collision reads release the latch and re-arm the collision interrupts.
            for (tRig* rig : {fast.get(), full.get()}) {
                rig->memory.ReadByte(0xD01E);
                rig->memory.ReadByte(0xD01F);
            }
        }
    }
    EXPECT_EQ(frames, kFrames);
    EXPECT_TRUE(fast->log == full->log);
    // The programs keep the chip busy: bad lines and, with sprites, their fetches.
    EXPECT_GT(fast->log.size(), kFrames * 25u);
}

INSTANTIATE_TEST_SUITE_P(Programs, VicEvents, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<tProgram>& info) {
                             return std::string(info.param.name);
                         });

// A write between two steps may turn the current line into a bad line: the next step
// must request the stall of the character fetch, however far it goes. The fetch covers
// cycles 11-53, or what is left of them after the write.
TEST(VicEventsWrites, YscrollWriteMakesTheCurrentLineBadFromTheNextStep) {
    struct tCase {
        uint32_t writeAt, step;
    };
    const tCase cases[] = {{2, 5}, {8, 4}, {10, 30}, {20, 7}};
    for (const tCase& c : cases) {
        tRig rig(false);
        // Line 100 is no bad line with YSCROLL 3 (100 & 7 = 4).
        rig.memory.WriteByte(0xD011, 0x1B);
        while (rig.vic.RasterLine() != 100)
            rig.Clock(1);
        while (rig.vic.Cycle() < c.writeAt)
            rig.Clock(1);
        rig.log.clear();
        rig.memory.WriteByte(0xD011, 0x1C);
        int64_t stalled = 0;
        while (rig.vic.RasterLine() == 100) {
            rig.Clock(c.step);
            for (const tRig::tRequest& q : rig.log)
                if (q.kind == 2) stalled += q.a + (q.c < 0 ? -q.c : 0);
            rig.log.clear();
        }
        const int64_t expected = 54 - std::max<int64_t>(11, c.writeAt);
        EXPECT_EQ(stalled, expected) << "write at " << c.writeAt << ", steps of " << c.step;
    }
}

} // namespace
} // namespace CPU::test
