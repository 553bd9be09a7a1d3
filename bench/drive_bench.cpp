// The whole machine with a true 1541 on device 8, headless, in warp mode as the message
// loop's warp slices run it: LOAD"*",8,1 of a 200-block file typed at the READY prompt
// and served by the drive's own DOS, once per fast-loading mode. The counter "realtime"
// is emulated seconds per wall-clock second over the whole LOAD (the drive reading GCR
// and talking on the bus all the time); the target is 50 or more.

#include <benchmark/benchmark.h>

#include <vector>

#include "machine/board/board.h"
#include "machine/state/stream.h"
#include "media/disk/disk64.h"
#include "media/drive/drive_board.h"
#include "platform/resources.h"

namespace {

constexpr uint32_t kBlocks = 200;
constexpr uint32_t kMaxLoadMs = 600000;

bool HaveRoms() {
    for (uint32_t id : {platform::kRomKernal, platform::kRomBasic, platform::kRomCharacters,
                        platform::kRomDos1541})
        if (!platform::HasBuiltinRom(id)) return false;
    return true;
}

// A disk whose only file is a program of kBlocks blocks loading at $0801 (it ends below
// the I/O area).
CPU::Disk64Dos BigFileDisk() {
    CPU::Disk64Dos image;
    image.NewFormatted("bench");
    std::vector<uint8_t> file(kBlocks * CPU::Disk64Dos::kDataBytes);
    file[0] = 0x01;
    file[1] = 0x08;
    for (size_t i = 2; i < file.size(); ++i)
        file[i] = uint8_t(i * 7 + (i >> 8));
    image.WriteFile("BIG", file.data(), uint32_t(file.size()), CPU::Disk64Dos::kTypePrg);
    return image;
}

// The screen row that begins with READY. below the one the LOAD was typed on.
bool LoadFinished(CPU::CBoard& board) {
    static const uint8_t kReady[] = {18, 5, 1, 4, 25, 46}; // "READY." in screen codes
    for (int row = 3; row < 25; ++row) {
        bool match = true;
        for (int i = 0; i < 6 && match; ++i)
            match = board.Memory().Peek(uint16_t(0x0400 + row * 40 + i)) == kReady[i];
        if (match) return true;
    }
    return false;
}

void BM_TrueDriveLoad200Blocks(benchmark::State& state) {
    if (!HaveRoms()) {
        state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
        return;
    }
    const CPU::Disk64Dos image = BigFileDisk();
    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CPU::CBoard board(nullptr, nullptr, false);
        board.Reset(true, nullptr);
        board.SetFastBoot(true);
        board.Run(20); // to the READY prompt
        board.SetSetting("disk_fast_loading", int32_t(state.range(0)));
        board.MountOnDrive(CPU::ISerial::kType1541, 8);
        auto* disk = static_cast<CPU::Disk64*>(board.GetDevice(8)->Medium(0));
        disk->SetImage(image, -1);
        for (int i = 0; i < 150; ++i) // the drive's own reset, 3 s
            board.Run(20);
        // Clear the screen, then type the LOAD.
        for (uint16_t a = 0x0400; a < 0x07E8; ++a)
            board.Memory().WriteByte(a, 32);
        board.Typer().Type("LOAD\"*\",8,1\n", 0);
        state.ResumeTiming();
        uint32_t ms = 0;
        for (; ms < kMaxLoadMs && !LoadFinished(board); ms += 20) {
            board.Run(20);
            cycles += board.Processor().SliceCycles();
        }
        if (ms >= kMaxLoadMs) state.SkipWithError("the LOAD did not finish");
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrueDriveLoad200Blocks)
    ->ArgName("fast")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

namespace {

// The drive alone, awake in its DOS idle loop (idle mode 0: it never sleeps), clocked as
// the bus hub clocks it after each computer step of about 4 cycles, with the line
// exchange of every step: the cost a busy drive adds to every emulated second.
void BM_DriveAwakeInIdleLoop(benchmark::State& state) {
    if (!platform::HasBuiltinRom(platform::kRomDos1541)) {
        state.SkipWithError("1541 DOS ROM not built in (configure with OMBREL_ROM_DIR)");
        return;
    }
    CPU::C1541Board drive(8);
    CPU::tDriveSettings settings;
    settings.idleMode = 0;
    drive.SetRomFile(&settings);
    constexpr uint32_t kStep = 4;
    constexpr uint32_t kSlice = 19700; // one 20 ms slice
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (uint32_t c = 0; c < kSlice; c += kStep) {
            drive.SetLines(drive.GetLines(1));
            drive.Clock(kStep);
        }
        cycles += kSlice;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DriveAwakeInIdleLoop)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The whole machine at the READY prompt with drive 8 a true 1541 that never sleeps (idle
// mode 0): both processors run every cycle, as with any awake drive.
void BM_MachineWithAwakeDrive(benchmark::State& state) {
    if (!HaveRoms()) {
        state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
        return;
    }
    CPU::CBoard board(nullptr, nullptr, false);
    board.Reset(true, nullptr);
    board.SetFastBoot(true);
    board.Run(20);
    board.MountOnDrive(CPU::ISerial::kType1541, 8);
    CPU::tDriveSettings settings;
    settings.idleMode = 0;
    board.GetDevice(8)->SetRomFile(&settings);
    for (int i = 0; i < 150; ++i) // past the drive's own reset
        board.Run(20);
    uint64_t cycles = 0;
    for (auto _ : state) {
        board.Run(20);
        cycles += board.Processor().SliceCycles();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineWithAwakeDrive)->Unit(benchmark::kMillisecond);

} // namespace
