// The CIA pair through one PAL frame (312 lines of 63 cycles) in processor-sized steps,
// with both timers of both chips running and their interrupts enabled, as a game's
// music and raster timers keep them. Target: at least 2000 frames per second.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/cia/cia.h"
#include "machine/memory/memory.h"

namespace {

constexpr uint32_t kPalFrameCycles = 312 * 63;

void IgnoreLine(void*, CPU::TInterruptSource, bool, int32_t) {}

void BM_CiaPairPalFrame(benchmark::State& state) {
    CPU::CMemory memory;
    memory.AllocateRam();
    memory.PowerOn();
    CPU::CCia cia(&memory);
    cia.SetIrqCallback(CPU::TInterruptLine(nullptr, &IgnoreLine));
    cia.SetNmiCallback(CPU::TInterruptLine(nullptr, &IgnoreLine));
    auto write = [&](uint16_t address, uint8_t value) {
        CPU::tAddress a{address};
        memory.WriteIo(&a, value);
    };
    for (uint16_t base : {uint16_t(0xDC00), uint16_t(0xDD00)}) {
        write(base + 0x0D, 0x83);
        write(base + 0x04, 0x25);
        write(base + 0x05, 0x40); // about 60 Hz
        write(base + 0x06, 0x11);
        write(base + 0x07, 0x01);
        write(base + 0x0E, 0x11);
        write(base + 0x0F, 0x11);
    }
    // Instruction lengths of a typical mix, repeated.
    static constexpr uint8_t kSteps[8] = {2, 3, 4, 2, 6, 3, 5, 4};
    uint64_t frames = 0;
    for (auto _ : state) {
        uint32_t done = 0, i = 0;
        while (done < kPalFrameCycles) {
            const uint32_t n = kSteps[i++ & 7];
            cia.Clock(n);
            done += n;
        }
        // The IRQ handler acknowledges once per frame.
        CPU::tAddress icr{0xDC0D};
        benchmark::DoNotOptimize(memory.ReadIo(&icr));
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CiaPairPalFrame);

} // namespace
