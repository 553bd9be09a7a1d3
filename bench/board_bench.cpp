// The whole machine at the READY prompt, headless (no window, the silent sound output):
// emulated seconds per wall-clock second. Every step clocks the VIC-II, the CIA pair and
// the SID, as the message loop's slices do. The counter "realtime" is the speed-up over
// a real Commodore 64; the target is 100 or more on one core.

#include <benchmark/benchmark.h>

#include "bench/board_at_ready.h"

namespace {

void BM_BoardAtReadyPrompt(benchmark::State& state) {
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    uint64_t cycles = 0;
    for (auto _ : state) {
        board->Run(20);
        cycles += board->Processor().SliceCycles();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
    state.counters["cycles"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardAtReadyPrompt)->Unit(benchmark::kMillisecond);

} // namespace
