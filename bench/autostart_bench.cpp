// From the start of a file to its program's first instruction: a program, a disk in the
// true drive in each fast-loading mode, and a ZIP archive of the disk, started as the
// command line starts them on a machine just switched on. The counter "cycles" is the
// emulated time (deterministic); the benchmark's own time is what one start costs on the
// host. bench/start_to_run.sh prints the table.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <memory>
#include <vector>

#include "machine/board/board.h"
#include "machine/interfaces/rom_module.h"
#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"
#include "platform/resources.h"

namespace {

// 10 SYS2061; the first instruction at $080D writes the debug cartridge's exit register.
// 40 blocks in all, as a small game has: the data behind the code is loaded, never run.
constexpr uint32_t kProgramBytes = 40 * 254;
std::vector<uint8_t> Program() {
    std::vector<uint8_t> p = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2',  '0',  '6',
                              '1',  0x00, 0x00, 0x00, 0x8D, 0xFF, 0xD7, 0x4C, 0x10, 0x08};
    for (uint32_t i = 0; p.size() < kProgramBytes; ++i)
        p.push_back(uint8_t(i * 7));
    return p;
}
const std::vector<uint8_t> kProgram = Program();

TBuffer DiskImage() {
    CPU::Disk64Dos disk;
    disk.NewFormatted("BENCH");
    disk.WriteFile("BENCH", kProgram.data(), uint32_t(kProgram.size()), CPU::Disk64Dos::kTypePrg);
    return disk.Bytes();
}

void PutLe(TBuffer& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.AppendByte(uint8_t(value >> (8 * i)));
}

// A ZIP archive of one stored member: local header, data, central record, end record.
TBuffer ZipOf(const TBuffer& member, const char* name) {
    const uint32_t nameLength = uint32_t(strlen(name));
    const uint32_t crc = uint32_t(crc32(0, member.ConstData(), member.Size()));
    TBuffer zip;
    PutLe(zip, 0x04034B50, 4);
    for (uint32_t v : {20u, 0u, 0u, 0u, 0u})
        PutLe(zip, v, 2);
    PutLe(zip, crc, 4);
    PutLe(zip, member.Size(), 4);
    PutLe(zip, member.Size(), 4);
    PutLe(zip, nameLength, 2);
    PutLe(zip, 0, 2);
    zip.AppendBytes(name, nameLength);
    zip.AppendBytes(member.ConstData(), member.Size());
    const uint32_t central = zip.Size();
    PutLe(zip, 0x02014B50, 4);
    for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u})
        PutLe(zip, v, 2);
    PutLe(zip, crc, 4);
    PutLe(zip, member.Size(), 4);
    PutLe(zip, member.Size(), 4);
    for (uint32_t v : {nameLength, 0u, 0u, 0u, 0u})
        PutLe(zip, v, 2);
    PutLe(zip, 0, 4);
    PutLe(zip, 0, 4); // the local header's offset
    zip.AppendBytes(name, nameLength);
    const uint32_t size = zip.Size() - central;
    PutLe(zip, 0x06054B50, 4);
    for (uint32_t v : {0u, 0u, 1u, 1u})
        PutLe(zip, v, 2);
    PutLe(zip, size, 4);
    PutLe(zip, central, 4);
    PutLe(zip, 0, 2);
    return zip;
}

struct tStart {
    uint64_t cycles = 0;
    int quits = 0;
    CPU::CBoard* board = nullptr;
    static void OnQuit(void* self, int) {
        auto* s = static_cast<tStart*>(self);
        if (s->quits++ == 0) s->cycles += s->board->Processor().SliceCycles();
    }
};

// Emulated cycles from LoadFile to the program's first instruction; 0 when it did not
// come within two emulated minutes.
uint64_t StartToFirstInstruction(const TBuffer& file, const char16_t* name, int32_t fastLoading) {
    auto board = std::make_unique<CPU::CBoard>(nullptr, nullptr, false);
    board->SetSetting("disk_fast_loading", fastLoading);
    board->Reset(true, nullptr);
    uint32_t lines = CPU::IRomModule::kExromHigh | CPU::IRomModule::kGameHigh;
    board->Memory().AttachCartridge(&lines, CPU::IRomModule::kTypeDebug, false);
    tStart start;
    start.board = board.get();
    board->Memory().SetQuitHandler(&tStart::OnQuit, &start);
    CPU::CSMem stream(file, name);
    board->LoadFile(&stream, 0, true);
    constexpr uint32_t kSliceMs = 20;
    constexpr uint32_t kLimitMs = 120000;
    for (uint32_t ms = 0; ms < kLimitMs && start.quits == 0; ms += kSliceMs) {
        board->Run(kSliceMs);
        if (start.quits == 0) start.cycles += board->Processor().SliceCycles();
    }
    return start.quits ? start.cycles : 0;
}

bool HaveRoms(benchmark::State& state, bool drive) {
    using namespace platform;
    if (HasBuiltinRom(kRomKernal) && HasBuiltinRom(kRomBasic) && HasBuiltinRom(kRomCharacters) &&
        (!drive || HasBuiltinRom(kRomDos1541)))
        return true;
    state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
    return false;
}

void Report(benchmark::State& state, const TBuffer& file, const char16_t* name, int32_t mode,
            bool drive) {
    if (!HaveRoms(state, drive)) return;
    uint64_t cycles = 0;
    for (auto _ : state)
        cycles = StartToFirstInstruction(file, name, mode);
    if (cycles == 0) state.SkipWithError("the program never started");
    state.counters["cycles"] = double(cycles);
    state.counters["seconds"] = double(cycles) / CPU::CBoard::kFrequency;
}

void BM_StartProgram(benchmark::State& state) {
    Report(state, TBuffer(kProgram.data(), uint32_t(kProgram.size())), u"bench.prg", 1, false);
}
BENCHMARK(BM_StartProgram)->Unit(benchmark::kMillisecond)->Iterations(1);

// Argument: the fast-loading mode (0 off, 1 compatible, 2 super fast).
void BM_StartDisk(benchmark::State& state) {
    Report(state, DiskImage(), u"bench.d64", int32_t(state.range(0)), true);
}
BENCHMARK(BM_StartDisk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartZipOfDisk(benchmark::State& state) {
    Report(state, ZipOf(DiskImage(), "bench.d64"), u"bench.zip", int32_t(state.range(0)), true);
}
BENCHMARK(BM_StartZipOfDisk)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
