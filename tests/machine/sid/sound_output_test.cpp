#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/buffer.h"
#include "machine/sid/sound_dummy.h"
#include "machine/sid/sound_out.h"
#include "machine/sid/sound_stereo.h"
#include "platform/sdl/wave_out.h"
#include "sid_fakes.h"

namespace {

TBuffer Bytes(uint32_t n, uint8_t fill = 0) {
    TBuffer b(n);
    for (uint32_t i = 0; i < n; ++i)
        b[i] = fill;
    return b;
}

// A wave device whose buffers finish only when the test says so.
class ManualDevice : public platform::IWaveOut {
public:
    struct State {
        std::mutex mutex;
        std::vector<platform::WaveHeader*> queued;
        platform::WaveFormat format;
        uint32_t volume = 0;
        int writes = 0;
        bool failOpen = false;
        DoneCallback done = nullptr;
        void* instance = nullptr;
    };
    explicit ManualDevice(State* state) : s_(state) {}

    bool Open(const platform::WaveFormat& format, DoneCallback done, void* instance) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->failOpen) return false;
        s_->format = format;
        s_->done = done;
        s_->instance = instance;
        open_ = true;
        return true;
    }
    bool IsOpen() const override { return open_; }
    bool Prepare(platform::WaveHeader* h) override {
        h->flags.fetch_or(platform::kWavePrepared);
        return true;
    }
    bool Unprepare(platform::WaveHeader* h) override {
        h->flags.fetch_and(~uint32_t(platform::kWavePrepared));
        return true;
    }
    bool Write(platform::WaveHeader* h) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        h->flags.store((h->flags.load() & ~uint32_t(platform::kWaveDone)) | platform::kWaveQueued);
        s_->queued.push_back(h);
        ++s_->writes;
        return true;
    }
    void Reset() override {
        while (FinishOne()) {
        }
    }
    void Close() override {
        Reset();
        open_ = false;
    }
    bool SetVolume(uint32_t v) override {
        s_->volume = v;
        return true;
    }
    // Plays the oldest queued buffer; false when none is queued.
    bool FinishOne() {
        platform::WaveHeader* h;
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            if (s_->queued.empty()) return false;
            h = s_->queued.front();
            s_->queued.erase(s_->queued.begin());
        }
        h->flags.store((h->flags.load() & ~uint32_t(platform::kWaveQueued)) | platform::kWaveDone);
        s_->done(s_->instance, h);
        return true;
    }

private:
    State* s_;
    bool open_ = false;
};

} // namespace

TEST(SoundOutWin, BufferSizeAndFormatFollowRateBitsAndChunk) {
    ManualDevice::State state;
    SoundOutWin mono(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(mono.Open(44100, 16, 20));
    EXPECT_EQ(mono.BufferSize(), 1764u);
    EXPECT_EQ(state.format.channels, 1);
    EXPECT_EQ(state.format.bitsPerSample, 16);
    EXPECT_EQ(state.format.blockAlign, 2);
    EXPECT_EQ(state.format.byteRate, 88200u);
    SoundOutWin stereo(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(stereo.Open(44100, 32, 20));
    EXPECT_EQ(stereo.BufferSize(), 3528u);
    EXPECT_EQ(state.format.channels, 2);
    EXPECT_EQ(state.format.bitsPerSample, 16);
    EXPECT_EQ(state.format.blockAlign, 4);
}

TEST(SoundOutWin, FirstFourWritesReturnAtOnceAndTheFifthWaitsForTheFirstBuffer) {
    ManualDevice::State state;
    auto device = std::make_unique<ManualDevice>(&state);
    ManualDevice* dev = device.get();
    SoundOutWin out(std::move(device));
    ASSERT_TRUE(out.Open(44100, 16, 20));
    for (int i = 0; i < 4; ++i)
        out.Write(Bytes(1764, uint8_t(i)));
    EXPECT_EQ(state.writes, 4);
    EXPECT_EQ(out.QueuedBytes(), 4u * 1764);

    std::atomic<bool> returned{false};
    std::thread writer([&] {
        out.Write(Bytes(1764, 9));
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load());
    dev->FinishOne();
    writer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(state.writes, 5);
    // The finished buffer's bytes left the count; the fifth chunk took its place.
    EXPECT_EQ(out.QueuedBytes(), 4u * 1764);
    EXPECT_EQ(state.queued.back()->data[0], 9);
}

TEST(SoundOutWin, AStalledDeviceNeverBlocksTheWriterForLong) {
    ManualDevice::State state;
    SoundOutWin out(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(out.Open(44100, 16, 20));
    for (int i = 0; i < 4; ++i)
        out.Write(Bytes(1764));
    const auto t0 = std::chrono::steady_clock::now();
    out.Write(Bytes(1764)); // no buffer ever comes back
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_GE(waited, std::chrono::milliseconds(4 * 20));
}

TEST(SoundOutWin, AWriterFarAheadLosesTheExcess) {
    ManualDevice::State state;
    SoundOutWin out(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(out.Open(44100, 16, 20));
    // One large write is taken whole; with eight buffers still pending the next one is
    // dropped.
    out.Write(Bytes(1764 * 12));
    EXPECT_EQ(out.QueuedBytes(), 1764u * 12);
    out.Write(Bytes(1764));
    EXPECT_EQ(out.QueuedBytes(), 1764u * 12);
}

TEST(SoundOutWin, ResetReturnsEveryBufferAndEmptiesTheQueue) {
    ManualDevice::State state;
    SoundOutWin out(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(out.Open(44100, 16, 20));
    for (int i = 0; i < 4; ++i)
        out.Write(Bytes(1764));
    out.Write(Bytes(100)); // pending, below one buffer
    EXPECT_TRUE(out.Reset());
    EXPECT_TRUE(state.queued.empty());
    EXPECT_EQ(out.QueuedBytes(), 0u);
    // All four buffers are free again: four writes go through without waiting.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        out.Write(Bytes(1764));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_EQ(state.writes, 8);
    // Every buffer had played when the flush after the reset looked: the device ran dry.
    EXPECT_EQ(out.Underruns(), 1u);
}

TEST(SoundOutWin, VolumeGoesToBothChannels) {
    ManualDevice::State state;
    SoundOutWin out(std::make_unique<ManualDevice>(&state));
    ASSERT_TRUE(out.Open(44100, 16, 20));
    out.SetVolume(50);
    EXPECT_EQ(state.volume, (32767u << 16) | 32767u);
    out.SetVolume(100);
    EXPECT_EQ(state.volume, 0xFFFFFFFFu);
}

TEST(SoundOutWin, WithoutADeviceItPacesInsteadOfWaitingForEver) {
    ManualDevice::State state;
    state.failOpen = true;
    SoundOutWin out(std::make_unique<ManualDevice>(&state));
    EXPECT_FALSE(out.Open(44100, 16, 20));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        out.Write(Bytes(1764)); // 120 ms of sound
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(60));
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(state.writes, 0);
}

namespace {

// A clock that only moves when the sleeper sleeps (or the test advances it).
class FakeTime : public IClock, public ISoundSleeper {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1000.0; }
    void Sleep(int ms) override {
        sleeps.push_back(ms);
        now += int64_t(ms) * 1000;
    }
    int64_t now = 5000000;
    std::vector<int> sleeps;
};

} // namespace

TEST(SoundDummy, SleepsOncePer40MsOfSamples) {
    FakeTime t;
    SoundDummy d(&t, &t);
    ASSERT_TRUE(d.Open(44100, 16, 20));
    EXPECT_EQ(d.BytesPerStep(), 3528u);
    d.Write(Bytes(1764));
    EXPECT_TRUE(t.sleeps.empty());
    d.Write(Bytes(1764));
    ASSERT_EQ(t.sleeps.size(), 1u);
    EXPECT_EQ(t.sleeps[0], 40);
    d.Write(Bytes(3528 * 3));
    EXPECT_EQ(t.sleeps, (std::vector<int>{40, 40, 40, 40}));
}

TEST(SoundDummy, CarriesLostTimeIntoTheNextSleep) {
    FakeTime t;
    SoundDummy d(&t, &t);
    d.Open(44100, 16, 20);
    d.Write(Bytes(3528)); // 40
    t.now += 15 * 1000;   // the writer worked 15 ms
    d.Write(Bytes(3528)); // 40 - 15
    t.now += 60 * 1000;   // 60 ms lost: 20 more than a step
    d.Write(Bytes(3528)); // 40 - 60 = -20: no sleep
    d.Write(Bytes(3528)); // 40 - 20 = 20
    EXPECT_EQ(t.sleeps, (std::vector<int>{40, 25, 20}));
    d.Reset();
    d.Write(Bytes(3528));
    EXPECT_EQ(t.sleeps.back(), 40);
}

TEST(SoundDummy, StereoStepsAreTwiceAsLong) {
    FakeTime t;
    SoundDummy d(&t, &t);
    d.Open(44100, 32, 20);
    EXPECT_EQ(d.BytesPerStep(), 7056u);
}

namespace {

TBuffer Samples(std::initializer_list<int16_t> values) {
    TBuffer b(uint32_t(values.size() * 2));
    uint32_t i = 0;
    for (int16_t v : values) {
        b[i++] = uint8_t(v & 0xFF);
        b[i++] = uint8_t((uint16_t(v) >> 8) & 0xFF);
    }
    return b;
}

} // namespace

TEST(SoundStereo, InterleavesFirstChipLeftAndSecondChipRight) {
    sidtest::CaptureSound inner;
    inner.RunFree(false);
    auto* left = new SoundStereo(&inner, true);
    auto* right = new SoundStereo(left, false);
    ASSERT_TRUE(left->Open(44100, 16, 20));
    EXPECT_EQ(inner.openBits, 32u);
    EXPECT_TRUE(right->Open(44100, 16, 20));
    EXPECT_EQ(inner.Opens(), 1);

    left->Write(Samples({1, 2, 3}));
    EXPECT_EQ(inner.ChunkCount(), 0u);
    right->Write(Samples({-1, -2, -3}));
    ASSERT_EQ(inner.ChunkCount(), 1u);
    EXPECT_EQ(inner.ChunkAt(0), (std::vector<int16_t>{1, -1, 2, -2, 3, -3}));

    // Different lengths: the shorter one, twice over.
    left->Write(Samples({7, 8, 9, 10}));
    right->Write(Samples({-7, -8}));
    EXPECT_EQ(inner.ChunkAt(1), (std::vector<int16_t>{7, -7, 8, -8}));

    right->Release();
    EXPECT_FALSE(inner.released);
    left->Release();
    EXPECT_TRUE(inner.released);
}

TEST(SoundStereo, ResetCloseAndOpenDropAPendingLeftHalf) {
    for (int how = 0; how < 3; ++how) {
        sidtest::CaptureSound inner;
        inner.RunFree(false);
        auto* left = new SoundStereo(&inner, true);
        auto* right = new SoundStereo(left, false);
        left->Open(44100, 16, 20);
        left->Write(Samples({5, 5}));
        ASSERT_TRUE(left->HasPendingHalf());
        if (how == 0)
            left->Reset();
        else if (how == 1)
            left->Close();
        else
            left->Open(44100, 16, 20);
        EXPECT_FALSE(left->HasPendingHalf()) << how;
        // The next pair is not shifted by the stale half.
        left->Write(Samples({1}));
        right->Write(Samples({2}));
        EXPECT_EQ(inner.ChunkAt(inner.ChunkCount() - 1), (std::vector<int16_t>{1, 2})) << how;
        right->Release();
        left->Release();
    }
}

TEST(SoundStereo, SecondHalfForwardsNoControlToTheDevice) {
    sidtest::CaptureSound inner;
    inner.RunFree(false);
    auto* left = new SoundStereo(&inner, true);
    auto* right = new SoundStereo(left, false);
    EXPECT_TRUE(right->Open(44100, 16, 20));
    EXPECT_TRUE(right->Reset());
    EXPECT_TRUE(right->Start());
    right->Close();
    EXPECT_EQ(inner.Opens(), 0);
    EXPECT_EQ(inner.Closes(), 0);
    right->Release();
    left->Release();
}

TEST(SoundOutWin, OverTheHostDevicePacesToRealTimeWithFourBuffersAhead) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SoundOutWin out(platform::CreateSdlWaveOut());
    if (!out.Open(44100, 16, 20)) GTEST_SKIP() << "no SDL audio driver to open";
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 14; ++i)
        out.Write(Bytes(1764)); // 280 ms of sound
    const auto took = std::chrono::steady_clock::now() - t0;
    // Ten of them had to wait for a played buffer; none waited for more than one.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    out.Close();
    EXPECT_EQ(out.QueuedBytes(), 0u);
}
