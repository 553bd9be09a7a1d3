#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

namespace {

// One PAL frame (312 lines of 63 cycles) of the video chip's work for a text screen,
// clocked the way the board does: after every processor step, here steps of 2 to 7
// cycles. 50 frames a second are real time.
void RunTextFrames(benchmark::State& state, bool sprites) {
    CPU::CMemory memory;
    memory.AllocateRam();
    memory.PowerOn();
    CPU::CVic vic(&memory);
    uint8_t* ram = memory.Ram();
    uint8_t* io = memory.IoStore();
    // Bank 1: text at $4400 with a character set in RAM at $7000.
    memory.WriteByte(0xDD00, 0x02);
    memory.WriteByte(0xD018, 0x1C);
    for (uint32_t k = 0; k < 1000; ++k) {
        ram[0x4400 + k] = static_cast<uint8_t>(k * 7);
        io[0x800 + k] = static_cast<uint8_t>(k);
    }
    for (uint32_t k = 0; k < 2048; ++k)
        ram[0x7000 + k] = static_cast<uint8_t>(k * 13 + 5);
    if (sprites) {
        // Eight sprites spread over the screen, partly overlapping (collisions each line).
        for (uint32_t i = 0; i < 8; ++i) {
            for (uint32_t k = 0; k < 63; ++k)
                ram[0x4000 + (0x20 + i) * 64 + k] = static_cast<uint8_t>(0x5A ^ (k * 3));
            ram[0x4400 + 0x3F8 + i] = static_cast<uint8_t>(0x20 + i);
            memory.WriteByte(static_cast<uint16_t>(0xD000 + 2 * i),
                             static_cast<uint8_t>(40 + 30 * i));
            memory.WriteByte(static_cast<uint16_t>(0xD001 + 2 * i),
                             static_cast<uint8_t>(60 + 20 * i));
            memory.WriteByte(static_cast<uint16_t>(0xD027 + i), static_cast<uint8_t>(i + 1));
        }
        memory.WriteByte(0xD015, 0xFF);
        memory.WriteByte(0xD017, 0x0F);
        memory.WriteByte(0xD01D, 0xF0);
        memory.WriteByte(0xD01C, 0x55);
    }
    constexpr uint32_t kFrame = 312 * 63;
    uint32_t pattern = 0;
    for (auto _ : state) {
        uint32_t cycles = 0;
        while (cycles < kFrame) {
            const uint32_t step = 2 + pattern++ % 6;
            benchmark::DoNotOptimize(vic.Clock(step));
            cycles += step;
        }
        // Collisions would otherwise stay latched from the first frame on.
        memory.ReadByte(0xD01E);
        memory.ReadByte(0xD01F);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// All eight sprites on, as in a game.
void BM_VicPalFrameTextWithSprites(benchmark::State& state) {
    RunTextFrames(state, true);
}
BENCHMARK(BM_VicPalFrameTextWithSprites);

// No sprites, as at the READY prompt.
void BM_VicPalFrameText(benchmark::State& state) {
    RunTextFrames(state, false);
}
BENCHMARK(BM_VicPalFrameText);

} // namespace
