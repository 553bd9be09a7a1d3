// A 64 KB REU stash (length 0, started by its command write) from the whole address space
// with the standard banking: RAM, BASIC, I/O and KERNAL pages. On the machine it takes
// 65536 cycles, 66.5 ms at 985249 Hz; the counter "x_machine" says how many times faster
// than that one stash runs here (it must stay at 1 or more; printed as a rate, "/s").

#include <benchmark/benchmark.h>

#include <vector>

#include "machine/board/board.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/memory/memory.h"

namespace {

void ReuStash64K(benchmark::State& state) {
    CPU::CMemory memory;
    memory.AllocateRam();
    std::vector<uint8_t> rom(8192, 0x60);
    memory.LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
    memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
    memory.PowerOn();
    auto* cart = static_cast<CPU::CartridgeRAM*>(
        memory.AttachCartridge(nullptr, CPU::IRomModule::kTypeRamExpansion, true));
    cart->SetMode(CPU::CartridgeRAM::kKindReu512K, false);
    constexpr uint8_t kStashNow = 0x90;
    for (auto _ : state) {
        // Machine address $0000, expansion address $010000, length 0: 65536 bytes.
        const uint8_t registers[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
        for (uint16_t i = 0; i < sizeof registers; ++i)
            memory.WriteByte(uint16_t(0xDF02 + i), registers[i]);
        memory.WriteByte(0xDF01, kStashNow);
        benchmark::DoNotOptimize(cart->Expansion()[0x1FFFF]);
    }
    constexpr double kMachineSeconds = 65536.0 / CPU::CBoard::kFrequency;
    state.counters["x_machine"] =
        benchmark::Counter(kMachineSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(ReuStash64K)->Unit(benchmark::kMicrosecond);

} // namespace
