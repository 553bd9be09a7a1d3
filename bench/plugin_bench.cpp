// The machine at the READY prompt with a plugin loaded: every processor step goes through
// the plugin container, which adds the step's cycles to each plugin and calls OBR_Calc
// when an instruction began. The counter "realtime" is the speed-up over a real Commodore
// 64; compare it with BM_BoardAtReadyPrompt's to see what a loaded plugin costs.

#include <benchmark/benchmark.h>

#include "bench/board_at_ready.h"
#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "platform/path.h"

namespace {

void BM_BoardAtReadyWithAPlugin(benchmark::State& state) {
#ifndef OMBREL_TEST_PLUGIN_DIR
    state.SkipWithError("the test plugins are not built (configure with the tests)");
#else
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    // The C sample counts the cycles it is told of, as a plugin that keeps time does.
    CPU::TPlugin plugin(board.get(), &board->Memory(), nullptr);
    const std::string path = std::string(OMBREL_TEST_PLUGIN_DIR) + "/c_sample.so";
    if (!plugin.Load(platform::FromUtf8(path.c_str()).c_str())) {
        state.SkipWithError(("the C sample plugin does not load: " + plugin.LoadError()).c_str());
        return;
    }
    CPU::TPluginContainer& container = CPU::TPluginContainer::Instance();
    board->SetPluginContainer(&container);
    board->Processor().SetListener(&container);
    uint64_t cycles = 0;
    for (auto _ : state) {
        board->Run(20);
        cycles += board->Processor().SliceCycles();
    }
    board->Processor().SetListener(nullptr);
    board->SetPluginContainer(nullptr);
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
#endif
}
BENCHMARK(BM_BoardAtReadyWithAPlugin)->Unit(benchmark::kMillisecond);

} // namespace
