// LOAD of a 200-block file from the DOS-level drive 8, the machine running as fast as it
// can (warp): bytes per second of wall-clock time, in each fast-loading mode (0 off: the
// KERNAL clocks every bit over the bus; 1 compatible; 2 super fast). Every byte crosses
// between the emulation thread and the drive's thread several times, so this measures the
// hand-over through the gate as much as the protocol. The counter "realtime" is the
// emulated time the LOAD took over its wall-clock time.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/board_at_ready.h"
#include "media/disk/disk64_dos.h"

namespace {

constexpr uint32_t kBlocks = 200;
constexpr uint32_t kFileBytes = kBlocks * CPU::Disk64Dos::kDataBytes; // load address included
constexpr uint16_t kBasicStart = 0x0801;
constexpr uint16_t kBasicEnd = 0x2D; // VARTAB: BASIC takes the LOAD's end address
// VARTAB, ARYTAB and STREND: an empty program (a LOAD leaves them past BASIC's memory,
// and the next command would find no room for its strings).
constexpr uint16_t kProgramPointers[] = {0x2D, 0x2F, 0x31};
constexpr uint32_t kMaxSlices = 20000; // 400 emulated seconds
constexpr uint32_t kSettleSlices = 10;

uint16_t Word(CPU::CMemory& memory, uint16_t at) {
    return uint16_t(memory.Peek(at) | memory.Peek(uint16_t(at + 1)) << 8);
}

void BM_FloppyLoad200Blocks(benchmark::State& state) {
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    auto* disk = static_cast<CPU::Disk64Dos*>(board->MountOnDrive(CPU::ISerial::kTypeFloppy, 8));
    if (!disk) {
        state.SkipWithError("no DOS-level drive 8");
        return;
    }
    disk->NewFormatted("BENCH");
    std::vector<uint8_t> file(kFileBytes);
    file[0] = uint8_t(kBasicStart);
    file[1] = uint8_t(kBasicStart >> 8);
    for (uint32_t i = 2; i < kFileBytes; ++i)
        file[i] = uint8_t(i * 29 + 7);
    // The first line's link is 0: BASIC, relinking the program after the LOAD, finds its
    // end at once instead of walking the bytes as lines.
    file[2] = 0;
    file[3] = 0;
    if (!disk->WriteFile("BIG", file.data(), kFileBytes,
                         CPU::Disk64Dos::kTypePrg | CPU::Disk64Dos::kTypeClosed)) {
        state.SkipWithError("the file does not fit");
        return;
    }
    const uint16_t end = uint16_t(kBasicStart + kFileBytes - 2);
    board->SetSetting("disk_fast_loading", int32_t(state.range(0)));
    CPU::CMemory& memory = board->Memory();

    uint64_t cycles = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An empty program, then the command typed.
        for (uint16_t pointer : kProgramPointers) {
            memory.WriteByte(pointer, uint8_t(kBasicStart + 2));
            memory.WriteByte(uint16_t(pointer + 1), uint8_t((kBasicStart + 2) >> 8));
        }
        board->Typer().Type("LOAD\"BIG\",8\n", 0);
        while (!board->Typer().IsIdle())
            board->Run(20);
        state.ResumeTiming();
        uint32_t slices = 0;
        while (Word(memory, kBasicEnd) != end && slices++ < kMaxSlices) {
            board->Run(20);
            cycles += board->Processor().SliceCycles();
        }
        if (Word(memory, kBasicEnd) != end) {
            state.SkipWithError("the LOAD did not end");
            return;
        }
        bytes += kFileBytes;
        state.PauseTiming();
        for (uint32_t i = 0; i < kSettleSlices; ++i)
            board->Run(20); // BASIC prints READY. and relinks
        state.ResumeTiming();
    }
    state.counters["bytes_per_second"] =
        benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloppyLoad200Blocks)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
