// The whole machine at the READY prompt, headless (no window, the silent sound output):
// emulated seconds per wall-clock second. Every step clocks the VIC-II, the CIA pair and
// the SID, as the message loop's slices do. The counter "realtime" is the speed-up over
// a real Commodore 64; the target is 100 or more on one core.

#include <benchmark/benchmark.h>

#include "machine/board/board.h"
#include "platform/resources.h"

namespace {

void BM_BoardAtReadyPrompt(benchmark::State& state) {
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic) ||
        !platform::HasBuiltinRom(platform::kRomCharacters)) {
        state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
        return;
    }
    CPU::CBoard board(nullptr, nullptr, false);
    board.Reset(true, nullptr);
    board.SetFastBoot(true);
    board.Run(20); // to the READY prompt
    uint64_t cycles = 0;
    for (auto _ : state) {
        board.Run(20);
        cycles += board.Processor().SliceCycles();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
    state.counters["cycles"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardAtReadyPrompt)->Unit(benchmark::kMillisecond);

} // namespace
