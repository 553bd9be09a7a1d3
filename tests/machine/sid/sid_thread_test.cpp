#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/sid/sound_dummy.h"
#include "machine/sid/sound_out.h"
#include "machine/sid/sound_stereo.h"
#include "sid_fakes.h"

using CPU::CSid;
using sidtest::CaptureSound;
using sidtest::Machine;

namespace {

// The machine, an output that records, and the chip on it (destroyed first).
struct Rig {
    Rig() {
        sid.SetOutput(&sound);
        sound.RunFree();
    }
    Machine m;
    CaptureSound sound;
    CSid sid{&m.memory, false};
};

uint32_t QueuedCount(CSid& sid) {
    TLock lock(sid.RenderQueue().Lock());
    return sid.RenderQueue().Count();
}

bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

TEST(SidThread, StartsOnlyWhenAVoiceIsActiveAndTheVolumeIsUp) {
    Rig r;
    EXPECT_FALSE(r.sid.IsRunning());
    // Power-on volume is 0: a sounding voice alone starts nothing.
    r.m.Poke(0xD404, 0x11);
    EXPECT_FALSE(r.sid.IsRunning());
    // All voices in TEST: nothing is active even with the volume up.
    r.m.Poke(0xD404, 0x08);
    r.m.Poke(0xD40B, 0x08);
    r.m.Poke(0xD412, 0x08);
    r.m.Poke(0xD418, 0x0F);
    EXPECT_FALSE(r.sid.IsRunning());
    r.m.Poke(0xD404, 0x10); // voice 1 out of TEST
    EXPECT_TRUE(r.sid.IsRunning());
    EXPECT_TRUE(r.sound.WaitForChunks(2));
    EXPECT_EQ(r.sound.openRate, 44100u);
    EXPECT_EQ(r.sound.openBits, 16u);
    EXPECT_EQ(r.sound.openMs, 20u);
    EXPECT_EQ(r.sound.ChunkAt(0).size(), 882u);
}

TEST(SidThread, StopsForHoldMuteAndResetAndWakesAgain) {
    Rig r;
    r.m.Poke(0xD418, 0x0F);
    ASSERT_TRUE(r.sid.IsRunning());
    ASSERT_TRUE(r.sound.WaitForChunks(1));

    r.sid.SetHeld(true);
    EXPECT_FALSE(r.sid.IsRunning());
    EXPECT_EQ(r.sound.Closes(), 1);
    r.sid.Wake(); // held: stays stopped
    EXPECT_FALSE(r.sid.IsRunning());
    r.sid.SetHeld(false);
    EXPECT_TRUE(r.sid.IsRunning());

    r.sid.SetPaused(true);
    EXPECT_FALSE(r.sid.IsRunning());
    EXPECT_EQ(r.sound.Closes(), 2);
    r.sid.SetPaused(false);
    EXPECT_TRUE(r.sid.IsRunning());

    r.sid.Reset();
    EXPECT_FALSE(r.sid.IsRunning());
    EXPECT_EQ(r.sound.Closes(), 3);
    EXPECT_EQ(r.sound.Opens(), 3);
}

TEST(SidThread, StopsAfter60MillionSilentCyclesOnceWakeFoundItSilent) {
    Rig r;
    r.m.Poke(0xD418, 0x0F);
    ASSERT_TRUE(r.sid.IsRunning());
    r.m.Poke(0xD418, 0x00); // queued: applied by the render thread
    ASSERT_TRUE(WaitUntil([&] { return QueuedCount(r.sid) == 0; }));
    ASSERT_TRUE(r.sound.WaitForChunks(r.sound.ChunkCount() + 1));
    EXPECT_EQ(r.sid.IdleCountdown(), 0u); // a queued write does not wake
    r.sid.Wake();
    EXPECT_EQ(r.sid.IdleCountdown(), CSid::kIdleCycles);
    r.sid.Clock(CSid::kIdleCycles - 1);
    EXPECT_TRUE(r.sid.IsRunning());
    r.sid.Clock(1);
    EXPECT_FALSE(r.sid.IsRunning());
    EXPECT_EQ(r.sound.Closes(), 1);
}

TEST(SidThread, ActivityDisarmsTheIdleStop) {
    Rig r;
    r.m.Poke(0xD418, 0x0F);
    r.m.Poke(0xD418, 0x00);
    ASSERT_TRUE(WaitUntil([&] { return QueuedCount(r.sid) == 0; }));
    r.sid.Wake();
    ASSERT_NE(r.sid.IdleCountdown(), 0u);
    r.m.Poke(0xD418, 0x0F);
    ASSERT_TRUE(WaitUntil([&] { return QueuedCount(r.sid) == 0; }));
    r.sid.Wake();
    EXPECT_EQ(r.sid.IdleCountdown(), 0u);
    r.sid.Clock(CSid::kIdleCycles);
    EXPECT_TRUE(r.sid.IsRunning());
}

TEST(SidThread, KeepRunningStartsTheThreadWhileSilent) {
    Rig r;
    r.sid.SetKeepRunning(true);
    r.sid.Wake();
    EXPECT_TRUE(r.sid.IsRunning());
    r.sid.Wake();
    EXPECT_EQ(r.sid.IdleCountdown(), 0u);
}

TEST(SidThread, AStopRightAfterTheStartIsNeverUndoneByTheThread) {
    Rig r;
    for (int i = 0; i < 100; ++i) {
        r.m.Poke(0xD418, 0x0F);
        ASSERT_TRUE(r.sid.IsRunning());
        if (i % 2)
            r.sid.SetPaused(true);
        else
            r.sid.Reset();
        ASSERT_FALSE(r.sid.IsRunning()) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(r.sid.IsRunning()) << i;
        if (i % 2) {
            r.sid.SetPaused(false); // wakes: the volume is still up
            ASSERT_TRUE(r.sid.IsRunning());
            r.sid.SetPaused(true);
            r.sid.SetPaused(false);
            r.sid.Reset();
        }
        r.m.Poke(0xD418, 0x00);
    }
    EXPECT_EQ(r.sound.Opens(), r.sound.Closes());
}

TEST(SidThread, QueuedWritesTakeEffectInTheRenderedSound) {
    Machine m;
    CaptureSound sound;
    CSid sid(&m.memory, false);
    sid.SetOutput(&sound);
    m.Poke(0xD418, 0x0F); // thread starts; its first chunk waits at the gate
    ASSERT_TRUE(sound.WaitForChunks(1));
    // Written while the thread waits in Write: 1000 cycles into the next chunk.
    sid.Clock(1000);
    m.Poke(0xD418, 0x08);
    sound.Step();
    ASSERT_TRUE(sound.WaitForChunks(2));
    const auto chunk = sound.ChunkAt(1);
    EXPECT_EQ(chunk[44], 11786);
    EXPECT_EQ(chunk[45], 11786 * 5 / 11);
    sound.RunFree();
}

namespace {

struct Listener {
    void Sound(uint32_t count, const int16_t* samples) {
        std::lock_guard<std::mutex> lock(mutex);
        counts.push_back(count);
        first = samples[0];
    }
    std::mutex mutex;
    std::vector<uint32_t> counts;
    int16_t first = 0;
};

} // namespace

TEST(SidThread, TheListenerReceivesEveryChunk) {
    Rig r;
    Listener l;
    r.sid.SetListener(CSid::TSoundListener::Of<&Listener::Sound>(&l));
    r.m.Poke(0xD418, 0x0F);
    ASSERT_TRUE(r.sound.WaitForChunks(3));
    r.sid.SetPaused(true);
    std::lock_guard<std::mutex> lock(l.mutex);
    ASSERT_GE(l.counts.size(), 3u);
    EXPECT_EQ(l.counts[0], 882u);
    EXPECT_EQ(l.first, 11786);
}

TEST(SidStereo, SecondChipAnswersAtD420AndD500AndRecordsItsWindow) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true); // first chip's writes take effect at once too
    sid.SetStereo(true);
    ASSERT_NE(sid.Chained(), nullptr);
    CSid* second = sid.Chained();
    m.Poke(0xD43F, 0x01);
    EXPECT_EQ(second->BaseAddress(), 0xD420);
    m.Poke(0xD420, 0x34);
    m.Poke(0xD421, 0x12);
    EXPECT_EQ(second->Voice(0).Registers().frequency, 0x1234);
    EXPECT_EQ(sid.Voice(0).Registers().frequency, 0);
    m.Poke(0xD51F, 0x01);
    EXPECT_EQ(second->BaseAddress(), 0xD500);
    m.Poke(0xD400, 0x99);
    EXPECT_EQ(sid.Voice(0).Registers().frequency, 0x99);
    EXPECT_TRUE(sid.KeepRunning());
    EXPECT_TRUE(second->IsPaused());
    sid.SetStereo(false);
    EXPECT_EQ(sid.Chained(), nullptr);
    // $D420 no longer reaches a chip: the byte just lands in the I/O image.
    m.Poke(0xD420, 0x55);
    EXPECT_EQ(m.Peek(0xD420), 0x55);
}

TEST(SidStereo, InterleavesBothChipsLeftFirstOnTheFirstChipsThread) {
    Machine m;
    CaptureSound sound;
    CSid sid(&m.memory, false);
    sid.SetOutput(&sound);
    sound.RunFree();
    sid.SetStereo(true);
    m.Poke(0xD418, 0x0F); // left audible, right at volume 0
    ASSERT_TRUE(sid.IsRunning());
    // The second chip's writes take effect at once, while the thread renders it.
    for (int i = 0; i < 200; ++i)
        m.Poke(0xD420 + (i % 21), uint8_t(i));
    ASSERT_TRUE(sound.WaitForChunks(3));
    sid.SetPaused(true);
    EXPECT_EQ(sound.openBits, 32u);
    const auto frames = sound.ChunkAt(sound.ChunkCount() - 1);
    ASSERT_EQ(frames.size(), 2u * 882);
    EXPECT_EQ(frames[0], 11786);
    EXPECT_EQ(frames[1], 0);
    EXPECT_EQ(frames[2 * 881], 11786);
    EXPECT_EQ(frames[2 * 881 + 1], 0);
}

TEST(SidStereo, RemovingTheSecondChipRestoresTheOutputKindTheChipWasBuiltWith) {
    {
        Machine m;
        CSid sid(&m.memory, false);
        sid.SetPaused(true);
        sid.SetStereo(true);
        EXPECT_NE(dynamic_cast<SoundStereo*>(sid.Output()), nullptr);
        sid.SetStereo(false);
        EXPECT_NE(dynamic_cast<SoundDummy*>(sid.Output()), nullptr);
    }
    {
        Machine m;
        CSid sid(&m.memory, true);
        sid.SetPaused(true);
        EXPECT_NE(dynamic_cast<SoundOutWin*>(sid.Output()), nullptr);
        sid.SetStereo(true);
        sid.SetStereo(false);
        EXPECT_NE(dynamic_cast<SoundOutWin*>(sid.Output()), nullptr);
    }
}

TEST(SidStereo, VolumeAndFadeReachTheSecondChip) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true);
    sid.SetStereo(true);
    EXPECT_EQ(sid.Chained()->MasterVolume(), 50);
    sid.SetVolume(90);
    EXPECT_EQ(sid.Chained()->MasterVolume(), 90);
    sid.StartFadeIn();
    EXPECT_EQ(sid.Chained()->FadeCountdown(), CSid::kFadeCycles);
    sid.Clock(CSid::kFadeCycles);
    EXPECT_EQ(sid.Chained()->FadeCountdown(), 0u);
}

TEST(SidScope, BarsRiseToTheVoiceLevelsAtTheirFrequencies) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true);
    // Voice 1 at 440 Hz (7493), voice 2 below the range, voice 3 above it.
    m.Poke(0xD400, 7493 & 0xFF);
    m.Poke(0xD401, 7493 >> 8);
    m.Poke(0xD408, 0x00);
    m.Poke(0xD40F, 0xFF);
    for (uint16_t base : {0xD400, 0xD407, 0xD40E}) {
        m.Poke(uint16_t(base + 5), 0x00);
        m.Poke(uint16_t(base + 6), 0xF0);
        m.Poke(uint16_t(base + 4), 0x21);
    }
    sid.Render(20); // the envelopes reach 255
    uint8_t bars[20] = {};
    sid.DrawScope(bars, 20, 10, 1500, -1);
    // (440 - 10) x 20 / 1490 = 5.
    EXPECT_EQ(bars[5], 255);
    EXPECT_EQ(bars[0], 255); // voice 2 at 0 Hz lies below: clamped to bar 0 ...
    EXPECT_EQ(bars[1], 0);
    EXPECT_EQ(bars[19], 255); // ... voice 3 at 3.8 kHz above: the last bar
    // Not running and not asked for this chip explicitly: all bars 0.
    uint8_t off[20];
    std::fill(off, off + 20, 7);
    sid.DrawScope(off, 20, 10, 1500, 0);
    for (uint8_t b : off)
        EXPECT_EQ(b, 0);
}
