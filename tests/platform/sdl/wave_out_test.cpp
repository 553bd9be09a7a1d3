#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sdl/wave_out.h"

namespace {

struct Completions {
    static void Done(void* instance, platform::WaveHeader* header) {
        auto* self = static_cast<Completions*>(instance);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->order.push_back(header->user);
        self->wake.notify_all();
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, limit, [&] { return order.size() >= n; });
    }
    std::vector<uintptr_t> Order() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uintptr_t> order;
};

platform::WaveFormat Mono16() {
    platform::WaveFormat f;
    f.rate = 44100;
    f.channels = 1;
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.byteRate = 88200;
    return f;
}

// SDL's dummy driver plays nothing but consumes the stream at the device's pace, so the
// whole path runs without sound hardware.
std::unique_ptr<platform::IWaveOut> OpenDummy(Completions* c) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto out = platform::CreateSdlWaveOut();
    if (!out->Open(Mono16(), &Completions::Done, c)) return nullptr;
    return out;
}

} // namespace

TEST(WaveOut, BuffersComeBackDoneInTheOrderTheyWereWritten) {
    Completions c;
    auto out = OpenDummy(&c);
    if (!out) GTEST_SKIP() << "SDL has no dummy audio driver here";
    std::vector<uint8_t> bytes(1764, 0);
    platform::WaveHeader headers[3];
    for (uintptr_t i = 0; i < 3; ++i) {
        headers[i].data = bytes.data();
        headers[i].length = 1764;
        headers[i].user = i;
        ASSERT_TRUE(out->Prepare(&headers[i]));
        ASSERT_TRUE(out->Write(&headers[i]));
    }
    EXPECT_FALSE(out->Write(&headers[0])); // still queued
    ASSERT_TRUE(c.WaitFor(3, std::chrono::seconds(5)));
    EXPECT_EQ(c.Order(), (std::vector<uintptr_t>{0, 1, 2}));
    for (auto& h : headers) {
        EXPECT_TRUE(h.flags.load() & platform::kWaveDone);
        EXPECT_FALSE(h.flags.load() & platform::kWaveQueued);
        EXPECT_TRUE(out->Unprepare(&h));
    }
    out->Close();
    EXPECT_FALSE(out->IsOpen());
}

TEST(WaveOut, ResetAndCloseReturnEveryQueuedBuffer) {
    for (bool close : {false, true}) {
        Completions c;
        auto out = OpenDummy(&c);
        if (!out) GTEST_SKIP() << "SDL has no dummy audio driver here";
        std::vector<uint8_t> bytes(44100 * 2, 0); // a second each: still playing
        platform::WaveHeader headers[2];
        for (uintptr_t i = 0; i < 2; ++i) {
            headers[i].data = bytes.data();
            headers[i].length = uint32_t(bytes.size());
            headers[i].user = i;
            out->Prepare(&headers[i]);
            ASSERT_TRUE(out->Write(&headers[i]));
        }
        EXPECT_FALSE(out->Unprepare(&headers[1]));
        if (close)
            out->Close();
        else
            out->Reset();
        EXPECT_EQ(c.Order().size(), 2u) << close;
        for (auto& h : headers)
            EXPECT_TRUE(h.flags.load() & platform::kWaveDone);
    }
}

TEST(WaveOut, RefusesUnpreparedHeadersClosedDevicesAndOddFormats) {
    Completions c;
    auto out = platform::CreateSdlWaveOut();
    platform::WaveHeader h;
    std::vector<uint8_t> bytes(64);
    h.data = bytes.data();
    h.length = 64;
    out->Prepare(&h);
    EXPECT_FALSE(out->Write(&h)); // not open
    platform::WaveFormat odd = Mono16();
    odd.channels = 3;
    EXPECT_FALSE(out->Open(odd, &Completions::Done, &c));
    auto open = OpenDummy(&c);
    if (!open) GTEST_SKIP() << "SDL has no dummy audio driver here";
    platform::WaveHeader unprepared;
    unprepared.data = bytes.data();
    unprepared.length = 64;
    EXPECT_FALSE(open->Write(&unprepared));
    EXPECT_TRUE(open->SetVolume(0x80008000u));
}
