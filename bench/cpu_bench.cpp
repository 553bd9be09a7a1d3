// Processor throughput: emulated cycles per second of one core stepping a loop of mixed
// instructions (loads, stores, arithmetic, read-modify-write, indexed and indirect modes,
// branches, a subroutine call) over a flat 64 KiB memory, the way a board steps it.

#include <benchmark/benchmark.h>

#include <cstring>

#include "machine/cpu/processor.h"

namespace {

// direct: the pages are offered for in-place access, as the board's memory map offers its
// RAM and ROM pages; without, every access is a virtual call (the drive's memory).
class TFlatRam final : public CPU::IMemory {
public:
    explicit TFlatRam(bool direct) : direct_(direct) {
        std::memset(ram, 0, sizeof(ram));
        for (uint32_t page = 0; page < 256; ++page) {
            pages_.read[page] = &ram[page << 8];
            pages_.write[page] = &ram[page << 8];
        }
    }
    const CPU::tDirectPages* DirectPages() override { return direct_ ? &pages_ : nullptr; }
    int Write(CPU::tAddress* a, uint8_t value) override {
        ram[a->address] = value;
        return 0;
    }
    int Read(CPU::tAddress* a, uint8_t* out) override {
        *out = ram[a->address];
        return 0;
    }
    bool IsKernalAt(CPU::tAddress* a, bool) override { return a->address >= 0xE000; }
    int BankAt(CPU::tAddress*) override { return 0; }
    void SetWatchMask(uint32_t, bool) override {}
    uint32_t Mode(CPU::tAddress*) override { return 0x1F; }
    bool IsUltimax() override { return false; }

    // ($22) points at $10FE: the indirect read crosses a page.
    void SetPointer() {
        ram[0x22] = 0xFE;
        ram[0x23] = 0x10;
    }

    uint8_t ram[65536];

private:
    bool direct_;
    CPU::tDirectPages pages_;
};

// clang-format off
constexpr uint8_t kLoop[] = {
    0xA2, 0x00,             // $0200 LDX #$00
    0xBD, 0x80, 0x10,       // $0202 LDA $1080,X   crosses a page for X >= $80
    0x69, 0x01,             //       ADC #$01
    0x9D, 0x00, 0x11,       //       STA $1100,X
    0xE6, 0x20,             //       INC $20
    0xA4, 0x21,             //       LDY $21
    0x31, 0x22,             //       AND ($22),Y
    0x45, 0x23,             //       EOR $23
    0x0A,                   //       ASL A
    0x66, 0x24,             //       ROR $24
    0xC9, 0x80,             //       CMP #$80
    0x90, 0x01,             //       BCC +1
    0xEA,                   //       NOP
    0x20, 0x40, 0x02,       //       JSR $0240
    0xE8,                   //       INX
    0xD0, 0xE2,             //       BNE $0202
    0x4C, 0x00, 0x02,       //       JMP $0200
};
constexpr uint8_t kSubroutine[] = {
    0x48,                   // $0240 PHA
    0xB5, 0x30,             //       LDA $30,X
    0x68,                   //       PLA
    0x60,                   //       RTS
};
// clang-format on

void MixedLoop(benchmark::State& state, bool direct) {
    TFlatRam mem(direct);
    std::memcpy(&mem.ram[0x0200], kLoop, sizeof(kLoop));
    std::memcpy(&mem.ram[0x0240], kSubroutine, sizeof(kSubroutine));
    mem.ram[0x21] = 0x03; // Y for the indirect read
    mem.SetPointer();
    CPU::CProcessor5610 cpu(&mem);
    cpu.ResetRegisters();
    cpu.SetPc(0x0200);

    uint64_t cycles = 0;
    for (auto _ : state) {
        // One PAL frame's worth of cycles per iteration, as a board slice runs them.
        uint32_t slice = 0;
        while (slice < 19656) {
            benchmark::DoNotOptimize(cpu.Step());
            slice += cpu.TakeStepCycles();
        }
        cycles += slice;
    }
    state.counters["cycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(cycles));
}
void BM_ProcessorMixedLoop(benchmark::State& state) {
    MixedLoop(state, true);
}
void BM_ProcessorMixedLoopVirtualMemory(benchmark::State& state) {
    MixedLoop(state, false);
}
BENCHMARK(BM_ProcessorMixedLoop);
BENCHMARK(BM_ProcessorMixedLoopVirtualMemory);

} // namespace
