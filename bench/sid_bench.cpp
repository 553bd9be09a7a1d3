// Rendering one 20 ms chunk (882 samples) of three sounding voices through the filter:
// the render thread's work per chunk. Target: at least 2000 chunks per second on one core.

#include <benchmark/benchmark.h>

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"

namespace {

void Poke(CPU::CMemory& memory, uint16_t address, uint8_t value) {
    CPU::tAddress a{address};
    memory.WriteIo(&a, value);
}

void BM_SidRenderChunkThreeVoicesFiltered(benchmark::State& state) {
    CPU::CMemory memory;
    memory.AllocateRam();
    CPU::CSid sid(&memory, false);
    sid.SetPaused(true);                            // the benchmark renders on its own thread
    const uint8_t controls[3] = {0x41, 0x21, 0x11}; // pulse, sawtooth, triangle, gated
    const uint16_t freqs[3] = {4000, 7382, 11000};
    for (int v = 0; v < 3; ++v) {
        const uint16_t base = uint16_t(0xD400 + 7 * v);
        Poke(memory, base + 0, uint8_t(freqs[v] & 0xFF));
        Poke(memory, base + 1, uint8_t(freqs[v] >> 8));
        Poke(memory, base + 2, 0x00);
        Poke(memory, base + 3, 0x08);
        Poke(memory, base + 5, 0x22);
        Poke(memory, base + 6, 0xA4);
        Poke(memory, base + 4, controls[v]);
    }
    Poke(memory, 0xD415, 0x05);
    Poke(memory, 0xD416, 0x40);
    Poke(memory, 0xD417, 0xA7); // resonance 10, all three voices through the filter
    Poke(memory, 0xD418, 0x3F); // low- and band-pass, volume 15
    // A few queued writes per chunk, as a tune's player routine makes them.
    auto& queue = sid.RenderQueue();
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            queue.AddCycles(4000);
            queue.Push(&sid, 0xD416, uint8_t(0x30 + k * 8));
        }
        queue.AddCycles(19704 - 16000);
        sid.Render(20);
        benchmark::DoNotOptimize(sid.Chunk().ConstData());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SidRenderChunkThreeVoicesFiltered);

} // namespace
