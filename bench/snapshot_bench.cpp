// Snapshots of the front end's board at the READY prompt: to memory and back in the
// netplay form (mode bits set, no picture; targets under 2 ms each way), the quick save
// with its picture to the quick snapshot file (under 20 ms), and one redraw of the
// snapshot browser's full 4 x 4 grid (under 20 ms).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/board_at_ready.h"
#include "frontend/app/board_screen.h"
#include "machine/state/stream.h"

namespace {

std::unique_ptr<CPU::CBoardScreen> FrontAtReady(benchmark::State& state) {
    auto board = BoardAtReady<CPU::CBoardScreen>(state);
    if (board) board->Run(20); // a frame to picture
    return board;
}

TBuffer NetSnapshot(CPU::CBoard& board) {
    CPU::CSMem out;
    out.SetMode(true, 0);
    board.SaveState(&out);
    return out.ReadAll();
}

void BM_SnapshotToMemory(benchmark::State& state) {
    const auto board = FrontAtReady(state);
    if (!board) return;
    size_t bytes = 0;
    for (auto _ : state)
        bytes = NetSnapshot(*board).Size();
    state.counters["snapshot_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_SnapshotToMemory)->Unit(benchmark::kMillisecond);

void BM_SnapshotFromMemory(benchmark::State& state) {
    const auto board = FrontAtReady(state);
    if (!board) return;
    const TBuffer snapshot = NetSnapshot(*board);
    for (auto _ : state) {
        CPU::CSMem in(snapshot);
        in.SetMode(true, 0);
        if (!board->LoadState(&in)) state.SkipWithError("the snapshot did not load");
    }
}
BENCHMARK(BM_SnapshotFromMemory)->Unit(benchmark::kMillisecond);

// The documents folder of the run's own: the home folder, when the desktop names none.
class TBenchHome {
public:
    TBenchHome() {
        char pattern[] = "/tmp/ombrel-bench-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = getenv(name);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            if (!path_.empty()) setenv(name, path_.c_str(), 1);
        }
    }
    ~TBenchHome() {
        const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
    std::vector<std::optional<std::string>> saved_;
};

void BM_QuickSaveWithPicture(benchmark::State& state) {
    TBenchHome home;
    if (!home.Ok()) {
        state.SkipWithError("no folder for the quick snapshot");
        return;
    }
    const auto board = FrontAtReady(state);
    if (!board) return;
    for (auto _ : state)
        if (!board->QuickSave()) state.SkipWithError("the quick save failed");
}
BENCHMARK(BM_QuickSaveWithPicture)->Unit(benchmark::kMillisecond);

// A container of 16 snapshots of the machine, each with its picture.
class TSixteen : public CPU::CSMem {
public:
    explicit TSixteen(const TBuffer& snapshot) : snapshot_(snapshot) {}
    int EntryCount() override { return 16; }
    std::unique_ptr<CPU::ISStream> OpenEntry(int i) override {
        char16_t name[] = u"sa.s64";
        name[1] = char16_t(u'a' + i);
        return std::make_unique<CPU::CSMem>(snapshot_, name);
    }

private:
    TBuffer snapshot_;
};

void BM_BrowserRedrawOfAFullGrid(benchmark::State& state) {
    const auto board = FrontAtReady(state);
    if (!board) return;
    CPU::CSMem out;
    board->SaveState(&out);
    TSixteen container(out.ReadAll());
    board->SelectSnapshot(container, false);
    CPU::TSnapshotSelect& page = board->SnapshotBrowser();
    if (page.Count() != 16 || page.GridSize() != 4) {
        state.SkipWithError("the browser did not list the 16 snapshots");
        return;
    }
    int32_t n = 0;
    for (auto _ : state) {
        page.Select(n);
        n = (n + 1) % 16;
    }
}
BENCHMARK(BM_BrowserRedrawOfAFullGrid)->Unit(benchmark::kMillisecond);

} // namespace
