// A snapshot of the machine at the READY prompt whose disk box holds eight D64 disks,
// each two thirds full of files that do not compress (as packed games are): saved to
// memory and loaded back. The target is under 100 ms each way.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/board_at_ready.h"
#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"

namespace {

constexpr int kDisks = 8;
constexpr uint32_t kFilesPerDisk = 4;
constexpr uint32_t kFileBytes = 28000; // 4 x 111 blocks of the 664 free

void FillBox(CPU::CBoard& board) {
    std::mt19937 random(64);
    for (int d = 0; d < kDisks; ++d) {
        CPU::Disk64Dos disk;
        disk.NewFormatted("BENCH DISK");
        for (uint32_t f = 0; f < kFilesPerDisk; ++f) {
            std::vector<uint8_t> data(kFileBytes);
            for (uint8_t& b : data)
                b = uint8_t(random());
            const char name[] = {char('A' + d), char('0' + f), 0};
            disk.WriteFile(name, data.data(), kFileBytes,
                           CPU::Disk64Dos::kTypePrg | CPU::Disk64Dos::kTypeClosed);
        }
        const std::u16string path = u"/bench/disk" + std::u16string(1, char16_t('1' + d)) + u".d64";
        board.DiskBox().AddDiskImage(disk, path.c_str());
    }
}

TBuffer Save(CPU::CBoard& board) {
    CPU::CSMem out;
    board.SaveState(&out);
    return out.ReadAll();
}

void BM_SnapshotWithEightDisksSave(benchmark::State& state) {
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    FillBox(*board);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = Save(*board).Size();
    state.counters["snapshot_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_SnapshotWithEightDisksSave)->Unit(benchmark::kMillisecond);

void BM_SnapshotWithEightDisksLoad(benchmark::State& state) {
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    FillBox(*board);
    const TBuffer snapshot = Save(*board);
    for (auto _ : state) {
        CPU::CSMem in(snapshot);
        if (!board->LoadState(&in)) state.SkipWithError("the snapshot did not load");
    }
    state.counters["entries"] = double(board->DiskBox().EntryCount());
}
BENCHMARK(BM_SnapshotWithEightDisksLoad)->Unit(benchmark::kMillisecond);

} // namespace
