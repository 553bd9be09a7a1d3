// The datasette: converting a five-minute cassette recording into tape pulses, with a
// progress display that counts its reports, and playing a TAP image through the port.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "machine/interfaces/imessage_loop.h"
#include "machine/state/stream.h"
#include "media/tape/tape_sound.h"
#include "media/tape/wave_file.h"

namespace {

constexpr uint32_t kClock = 985249;
constexpr uint32_t kRate = 44100;

// Five minutes of a saved program: short, medium and long pulses, as a square wave with
// a little noise on it.
TBuffer FiveMinuteRecording() {
    std::vector<int16_t> samples;
    samples.reserve(size_t(kRate) * 300);
    uint32_t seed = 1;
    uint64_t t = 0;
    const uint64_t end = uint64_t(kClock) * 300;
    static constexpr uint32_t kKinds[] = {352, 512, 672};
    while (t < end) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t p = kKinds[(seed >> 16) % 3];
        const size_t half = size_t((t + p / 2) * kRate / kClock);
        const size_t stop = size_t((t + p) * kRate / kClock);
        while (samples.size() < half)
            samples.push_back(int16_t(-12000 + int(samples.size() * 7919 % 600)));
        while (samples.size() < stop)
            samples.push_back(int16_t(12000 - int(samples.size() * 7919 % 600)));
        t += p;
    }
    TBuffer file = CPU::MakeWaveHeader(uint32_t(samples.size() * 2));
    file.AppendBytes(samples.data(), uint32_t(samples.size() * 2));
    return file;
}

class TCountingProgress : public CPU::IProgress {
public:
    bool Progress(const char*, uint32_t done, uint32_t total) override {
        ++reports;
        last = total ? done * 100 / total : 0;
        return true;
    }
    uint32_t reports = 0;
    uint32_t last = 0;
};

void BM_ConvertFiveMinuteWave(benchmark::State& state) {
    const TBuffer file = FiveMinuteRecording();
    uint32_t pulses = 0, reports = 0;
    for (auto _ : state) {
        CPU::CTapeSound tape(false);
        CPU::CSMem stream(file, u"five-minutes.wav");
        TCountingProgress progress;
        if (!tape.Open(&stream, &progress)) state.SkipWithError("conversion failed");
        pulses = tape.Image().Size();
        reports = progress.reports;
    }
    state.counters["pulse_bytes"] = pulses;
    state.counters["progress_reports"] = reports;
    state.SetBytesProcessed(int64_t(state.iterations()) * file.Size());
}
BENCHMARK(BM_ConvertFiveMinuteWave)->Unit(benchmark::kMillisecond);

// One emulated second of playing: a processor step of 4 cycles at a time.
void BM_PlayTapeSecond(benchmark::State& state) {
    TBuffer image = CPU::CTapeFile::BlankImage();
    for (int i = 0; i < 4000; ++i)
        image.AppendByte(uint8_t(44 + (i % 3) * 20));
    for (auto _ : state) {
        CPU::CTapeFile tape;
        CPU::CSMem stream(image, u"bench.tap");
        tape.Load(&stream, nullptr);
        tape.Play();
        uint32_t edges = 0;
        for (uint32_t c = 0; c < kClock; c += 4)
            edges += tape.Clock(4, 0, nullptr) != -1;
        benchmark::DoNotOptimize(edges);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kClock / 4));
}
BENCHMARK(BM_PlayTapeSecond)->Unit(benchmark::kMillisecond);

} // namespace
