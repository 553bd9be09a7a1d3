#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/sid/sid_tables.h"
#include "sid_fakes.h"

using CPU::CSid;
using sidtest::Machine;

namespace {

// Volume 15 at master 50: level 178, filter volume 11; three voices at 4080 mix to
// (12240 - 454) x 11 / 11.
constexpr int16_t kLevel15 = 11786;
// Volume 8: level 178 x 8 / 15 = 94, filter volume 5.
constexpr int16_t kLevel8 = 11786 * 5 / 11;

std::vector<int16_t> Samples(const CSid& sid) {
    const auto* p = reinterpret_cast<const int16_t*>(sid.Chunk().ConstData());
    return std::vector<int16_t>(p, p + sid.Chunk().Size() / 2);
}

// Queues a write at an absolute cycle position of the next chunk.
void QueueAt(CSid& sid, uint32_t cycle, uint16_t reg, uint8_t value) {
    auto& q = sid.RenderQueue();
    q.AddCycles(cycle - q.RunningCycles());
    q.Push(&sid, reg, value);
}

size_t FirstIndexOf(const std::vector<int16_t>& s, int16_t value) {
    for (size_t k = 0; k < s.size(); ++k)
        if (s[k] == value) return k;
    return s.size();
}

} // namespace

TEST(SidRender, ChunkOf20MsHas882SamplesAnd19704Cycles) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    sid.Render(20);
    EXPECT_EQ(sid.Chunk().Size(), 882u * 2);
    // Silence at volume 0.
    for (int16_t s : Samples(sid))
        ASSERT_EQ(s, 0);
}

TEST(SidRender, QueuedWritesLandOnTheSampleTheirCycleGives) {
    struct Case {
        const char* name;
        uint32_t first, second; // cycle positions of $D418 = 15 and $D418 = 8
        size_t at15, at8;       // first sample of each level (882: never)
    } cases[] = {
        {"100 cycles apart merge into one sample", 1000, 1100, 882, 45},
        {"300 cycles apart are 13 samples apart", 1000, 1300, 45, 58},
        {"a write before cycle 246 starts the chunk", 100, 5000, 0, 224},
        {"far apart", 2000, 12000, 90, 538},
    };
    for (const auto& c : cases) {
        Machine m;
        CSid sid(&m.memory, false);
        sid.SetPaused(true); // no render thread: the test renders itself
        QueueAt(sid, c.first, 0xD418, 0x0F);
        QueueAt(sid, c.second, 0xD418, 0x08);
        sid.Render(20);
        const auto s = Samples(sid);
        ASSERT_EQ(s.size(), 882u) << c.name;
        EXPECT_EQ(FirstIndexOf(s, kLevel15), c.at15) << c.name;
        EXPECT_EQ(FirstIndexOf(s, kLevel8), c.at8) << c.name;
        const size_t firstSound = std::min(c.at15, c.at8);
        for (size_t k = 0; k < firstSound; ++k)
            ASSERT_EQ(s[k], 0) << c.name << " " << k;
        EXPECT_EQ(s.back(), kLevel8) << c.name;
        EXPECT_EQ(sid.RenderQueue().Count(), 0u) << c.name;
    }
}

TEST(SidRender, AWritePastTheChunkIsRebasedIntoTheNextChunk) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    QueueAt(sid, 19704 + 500, 0xD418, 0x0F);
    sid.Render(20);
    for (int16_t s : Samples(sid))
        ASSERT_EQ(s, 0);
    ASSERT_EQ(sid.RenderQueue().Count(), 1u);
    EXPECT_EQ(sid.RenderQueue().Stamp(0), 500u);
    EXPECT_EQ(sid.RenderQueue().RunningCycles(), 500u);
    sid.Render(20);
    const auto s = Samples(sid);
    EXPECT_EQ(FirstIndexOf(s, kLevel15), 22u); // 500 cycles: 22.4 samples, rounded
    EXPECT_EQ(s[21], 0);
    EXPECT_EQ(sid.RenderQueue().Count(), 0u);
}

TEST(SidRender, CyclesClockedWhileTheChunkRendersAreKept) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    QueueAt(sid, 19704 + 500, 0xD418, 0x0F);
    QueueAt(sid, 19704 + 700, 0xD418, 0x08);
    sid.Render(20);
    // Both kept, rebased; the running count continues from the last one.
    ASSERT_EQ(sid.RenderQueue().Count(), 2u);
    EXPECT_EQ(sid.RenderQueue().Stamp(0), 500u);
    EXPECT_EQ(sid.RenderQueue().Stamp(1), 700u);
    EXPECT_EQ(sid.RenderQueue().RunningCycles(), 700u);
}

TEST(SidRender, ABacklogOfTwoChunksIsDiscardedAtTheChunkEnd) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    QueueAt(sid, 30000, 0xD418, 0x0F);
    QueueAt(sid, 30000 + 39409, 0xD418, 0x08);
    sid.Render(20);
    EXPECT_EQ(sid.RenderQueue().Count(), 0u);
    EXPECT_EQ(sid.RenderQueue().RunningCycles(), 0u);
    sid.Render(20);
    for (int16_t s : Samples(sid))
        ASSERT_EQ(s, 0);
}

TEST(SidRender, AFullRenderQueueIsAppliedAtOnceByThe1025thWrite) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    auto& q = sid.RenderQueue();
    for (uint32_t i = 0; i < CPU::TSidWriteQueue::kCapacity; ++i)
        q.Push(&sid, 0xD418, uint8_t(i & 15));
    EXPECT_EQ(sid.VolumeNibble(), 0);
    q.Push(&sid, 0xD418, 0x03);
    EXPECT_EQ(sid.VolumeNibble(), 1023 & 15);
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.Value(0), 0x03);
}

TEST(SidRender, FullNetworkLogIsDroppedNotApplied) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    for (uint32_t i = 0; i < CPU::TSidWriteQueue::kCapacity + 1; ++i)
        m.Poke(uint16_t(0xD400 + (i % 24)), uint8_t(i));
    EXPECT_EQ(sid.NetLog().Count(), 1u);
    EXPECT_EQ(sid.NetLog().Register(0), 0xD400 + (1024 % 24));
}

TEST(SidRender, WriteQueueDropFrontKeepsTheDistancesBetweenStamps) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    QueueAt(sid, 100, 0xD400, 1);
    QueueAt(sid, 250, 0xD401, 2);
    QueueAt(sid, 900, 0xD402, 3);
    auto& q = sid.RenderQueue();
    q.DropFront(1, 40);
    ASSERT_EQ(q.Count(), 2u);
    EXPECT_EQ(q.Register(0), 0xD401);
    EXPECT_EQ(q.Stamp(0), 40u);
    EXPECT_EQ(q.Stamp(1), 690u);
}

TEST(SidRender, NetworkLogReplaysThroughTheMemoryMap) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    auto& log = sid.NetLog();
    {
        TLock lock(log.Lock());
        log.Clear();
        log.PushUnlocked(0xD400, 0x34);
        log.PushUnlocked(0xD401, 0x12);
        log.PushUnlocked(0xD418, 0x0F);
        log.ApplyToMemory(&sid);
        EXPECT_EQ(log.Count(), 0u);
    }
    EXPECT_EQ(sid.Voice(0).Registers().frequency, 0x1234);
    EXPECT_EQ(sid.VolumeNibble(), 15);
    EXPECT_EQ(m.memory.IoStore()[0x401], 0x12);
}

TEST(SidRegisters, DirectWritesCombineTheOtherByteFromTheImage) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true);      // no render thread: the test renders itself
    m.Poke(0xD407 + 1, 0xAB); // voice 2 FREQ HI
    m.Poke(0xD407 + 0, 0xCD);
    m.Poke(0xD40E + 3, 0xF7); // voice 3 PW HI: 4 bits
    m.Poke(0xD40E + 2, 0x21);
    EXPECT_EQ(sid.Voice(1).Registers().frequency, 0xABCD);
    EXPECT_EQ(sid.Voice(2).Registers().pulseWidth, 0x721);
    m.Poke(0xD40E + 4, 0x41);
    EXPECT_EQ(sid.Voice(2).Registers().control, 0x41);
    EXPECT_EQ(sid.Voice(2).Oscillator().waveform, CPU::CGeneratorWave::Waveform::Pulse);
    // Unclaimed reads come from the I/O image.
    EXPECT_EQ(m.Peek(0xD407), 0xCD);
}

TEST(SidRegisters, Osc3AndEnv3ReadTheRandomTableInOrder) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    CSid::RandomIndex = 0;
    EXPECT_EQ(m.Peek(0xD41B), 127);
    EXPECT_EQ(m.Peek(0xD41C), 195);
    EXPECT_EQ(m.Peek(0xD41B), 205);
    EXPECT_EQ(CSid::RandomIndex.load(), 3u);
    // An inspecting read gives 0 and leaves the counter alone.
    m.memory.SetWatchMask(CPU::kAccessInspect, true);
    EXPECT_EQ(m.Peek(0xD41B), 0);
    m.memory.SetWatchMask(CPU::kAccessInspect, false);
    EXPECT_EQ(CSid::RandomIndex.load(), 3u);
    // The counter runs modulo the table's 1021 bytes.
    CSid::RandomIndex = 1020;
    EXPECT_EQ(m.Peek(0xD41B), 10);
    EXPECT_EQ(m.Peek(0xD41B), 127);
}

namespace {

struct Paddles {
    void Read(uint8_t* x, uint8_t* y) {
        *x = 0x11;
        *y = 0x22;
        ++calls;
    }
    int calls = 0;
};

} // namespace

TEST(SidRegisters, PotentiometersAskThePaddleReader) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    EXPECT_EQ(m.Peek(0xD419), 0xFF);
    EXPECT_EQ(m.Peek(0xD41A), 0xFF);
    Paddles p;
    sid.SetPaddleReader(CSid::TPaddleReader::Of<&Paddles::Read>(&p));
    EXPECT_EQ(m.Peek(0xD419), 0x11);
    EXPECT_EQ(m.Peek(0xD41A), 0x22);
    EXPECT_EQ(p.calls, 2);
}

TEST(SidRegisters, ResetClearsVoicesAndFilterButKeepsVolume) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    m.Poke(0xD400, 0x55);
    m.Poke(0xD404, 0x21);
    m.Poke(0xD417, 0xF1);
    m.Poke(0xD418, 0x0F);
    sid.SetVolume(80);
    sid.Reset();
    EXPECT_EQ(sid.Voice(0).Registers().frequency, 0);
    EXPECT_EQ(sid.Voice(0).Registers().control, 0);
    EXPECT_EQ(sid.Voice(0).Envelope().ratePeriod, 9);
    EXPECT_TRUE(sid.Voice(0).Envelope().holdZero);
    EXPECT_EQ(sid.Filter().Routing(), 0);
    EXPECT_EQ(sid.VolumeNibble(), 15);
    EXPECT_EQ(sid.MasterVolume(), 80);
}

TEST(SidLevels, MasterLevelFollowsTheVolumeCurveAndTheFade) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // no render thread: the test renders itself
    m.Poke(0xD418, 0x0F);
    const struct {
        int percent, level;
    } cases[] = {{0, 0}, {10, 25}, {50, 178}, {95, 242}, {100, 255}, {150, 255}, {-5, 0}};
    for (const auto& c : cases) {
        sid.SetVolume(c.percent);
        EXPECT_EQ(sid.MasterLevel(), c.level) << c.percent;
    }
    sid.SetVolume(100);
    sid.StartFadeIn();
    EXPECT_EQ(sid.MasterLevel(), 0);
    EXPECT_EQ(sid.Filter().OutputVolume(), 0);
    sid.Clock(CSid::kFadeCycles / 2); // half-way: 50 of 100 steps left
    EXPECT_EQ(sid.MasterLevel(), 127);
    EXPECT_EQ(sid.Filter().OutputVolume(), 7);
    sid.Clock(CSid::kFadeCycles / 2);
    EXPECT_EQ(sid.FadeCountdown(), 0u);
    EXPECT_EQ(sid.MasterLevel(), 255);
    EXPECT_EQ(sid.Filter().OutputVolume(), 15);
}

namespace {

// Rising zero crossings of the AC part, per second.
double MeasuredPitch(const std::vector<int16_t>& s) {
    double mean = 0;
    for (int16_t v : s)
        mean += v;
    mean /= double(s.size());
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t k = 1; k < s.size(); ++k) {
        if (s[k - 1] < mean && s[k] >= mean) {
            if (crossings == 0) first = k;
            last = k;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * 44100.0 / double(last - first);
}

} // namespace

TEST(SidSound, ToneHasThePitchThePalClockGivesAndTheExpectedLevel) {
    struct Case {
        uint16_t freq;
        uint8_t waveform;
    } cases[] = {{7382, 0x10}, {7382, 0x20}, {2000, 0x40}, {20000, 0x20}, {1100, 0x10}};
    for (const auto& c : cases) {
        Machine m;
        CSid sid(&m.memory, false);
        sid.SetPaused(true); // no render thread: the test renders itself
        sid.SetVolume(100);
        m.Poke(0xD400, uint8_t(c.freq & 0xFF));
        m.Poke(0xD401, uint8_t(c.freq >> 8));
        m.Poke(0xD402, 0x00);
        m.Poke(0xD403, 0x08); // pulse width 50 %
        m.Poke(0xD405, 0x00);
        m.Poke(0xD406, 0xF0);
        // Voices 2 and 3 off the sound: TEST holds them at a constant.
        m.Poke(0xD40B, 0x08);
        m.Poke(0xD412, 0x08);
        m.Poke(0xD404, uint8_t(c.waveform | 1));
        m.Poke(0xD418, 0x0F);
        std::vector<int16_t> all;
        for (int chunk = 0; chunk < 150; ++chunk) { // 3 s
            sid.Render(20);
            const auto s = Samples(sid);
            if (chunk >= 50) all.insert(all.end(), s.begin(), s.end());
        }
        const double expected = c.freq * 985249.0 / 16777216.0;
        EXPECT_NEAR(MeasuredPitch(all), expected, expected * 0.005) << c.freq;
        // Full envelope, volume 15: one voice spans 2295..10453 before the mixer.
        const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
        const double span = (10453 - 2295) * 15 / 11.0;
        EXPECT_NEAR(double(*hi - *lo), span, span * 0.05) << c.freq;
    }
}

TEST(SidSound, HardSyncResetsTheTargetWhenTheSourceMsbRises) {
    struct Case {
        const char* name;
        uint8_t voice1Control, voice2Control;
        bool reset;
    } cases[] = {
        {"sync on voice 2", 0x20, 0x22, true},
        {"no sync bit", 0x20, 0x20, false},
        {"voice 1 itself synced by a rising voice 3", 0x22, 0x22, false},
    };
    for (const auto& c : cases) {
        Machine m;
        CSid sid(&m.memory, false);
        sid.SetPaused(true);  // no render thread: the test renders itself
        m.Poke(0xD400, 0x73); // voice 1: 627, bit 23 sets within one chunk
        m.Poke(0xD401, 0x02);
        m.Poke(0xD407, 100);  // voice 2: slow
        m.Poke(0xD40E, 0x73); // voice 3 like voice 1
        m.Poke(0xD40F, 0x02);
        m.Poke(0xD404, c.voice1Control);
        m.Poke(0xD40B, c.voice2Control);
        m.Poke(0xD412, 0x20);
        sid.Render(20);
        const uint32_t acc = sid.Voice(1).Oscillator().accumulator;
        if (c.reset)
            EXPECT_EQ(acc, 0u) << c.name;
        else
            EXPECT_NE(acc, 0u) << c.name;
    }
}
