// The GCR form of a whole disk: building a 35-track G64 from its sectors and decoding it
// back, as a drive's disk does on every insertion and before every save or directory read
// after the drive wrote. Each must stay well below a frame's 20 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"

namespace {

CPU::Disk64Dos RandomDisk() {
    std::mt19937 random(64);
    std::vector<uint8_t> bytes(CPU::Disk64Dos::kImage35);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    CPU::Disk64Dos disk;
    disk.ResetImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPU::Disk64Dos::Format("BENCH", disk.SectorPtrGrow(18, 0));
    return disk;
}

void BM_G64EncodeImage(benchmark::State& state) {
    const CPU::Disk64Dos disk = RandomDisk();
    CPU::G64 gcr;
    for (auto _ : state) {
        gcr.EncodeImage(disk);
        benchmark::DoNotOptimize(gcr.Image().ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * CPU::G64::kImageBytes);
}
BENCHMARK(BM_G64EncodeImage)->Unit(benchmark::kMillisecond);

void BM_G64DecodeImage(benchmark::State& state) {
    CPU::G64 gcr;
    gcr.EncodeImage(RandomDisk());
    CPU::Disk64Dos sectors;
    for (auto _ : state) {
        gcr.DecodeImage(sectors, false);
        benchmark::DoNotOptimize(sectors.Bytes().ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * CPU::G64::kImageBytes);
}
BENCHMARK(BM_G64DecodeImage)->Unit(benchmark::kMillisecond);

} // namespace
