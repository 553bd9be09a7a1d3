// The cost of one byte through the memory map: a RAM page (direct array access), a ROM
// page (direct), and a chip register (one I/O table index and one handler call), read
// through the IMemory interface as the processor does and written back.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/memory/memory.h"

namespace {

struct Register {
    uint8_t value = 0;
    static bool Handle(void* self, uint16_t, uint8_t* v, uint32_t mode, uint32_t) {
        auto* r = static_cast<Register*>(self);
        if (mode == kIoRead)
            *v = r->value;
        else
            r->value = *v;
        return false;
    }
};

struct Machine {
    CPU::CMemory memory;
    Register chip;
    Machine() {
        memory.AllocateRam();
        std::vector<uint8_t> rom(8192, 0x60);
        memory.LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
        memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        memory.PowerOn();
        TIoRange r;
        r.base = 0xD000;
        r.size = 0x40;
        r.mask = kIoReadWrite;
        r.object = &chip;
        r.handler = Register::Handle;
        memory.MapIoArea(r, false);
    }
};

// Reads 256 consecutive addresses from base per iteration through the interface.
void ReadLoop(benchmark::State& state, uint16_t base) {
    Machine m;
    CPU::IMemory* memory = &m.memory;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            CPU::tAddress a{uint16_t(base + (i & 0x3F))};
            uint8_t v = 0;
            memory->Read(&a, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

void WriteLoop(benchmark::State& state, uint16_t base) {
    Machine m;
    CPU::IMemory* memory = &m.memory;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 256; ++i) {
            CPU::tAddress a{uint16_t(base + (i & 0x3F))};
            memory->Write(&a, uint8_t(i));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

void BM_ReadRamPage(benchmark::State& state) {
    ReadLoop(state, 0x4000);
}
void BM_ReadRomPage(benchmark::State& state) {
    ReadLoop(state, 0xA000);
}
void BM_ReadIoRegister(benchmark::State& state) {
    ReadLoop(state, 0xD000);
}
void BM_WriteRamPage(benchmark::State& state) {
    WriteLoop(state, 0x4000);
}
void BM_WriteUnderRomPage(benchmark::State& state) {
    WriteLoop(state, 0xE000);
}
void BM_WriteIoRegister(benchmark::State& state) {
    WriteLoop(state, 0xD000);
}

// A RAM page that a hook range overlaps leaves the fast path.
void BM_ReadHookedRamPage(benchmark::State& state) {
    Machine m;
    Register watch;
    TIoRange r;
    r.base = 0x4F00;
    r.size = 0x10;
    r.mask = kIoReadWrite;
    r.object = &watch;
    r.handler = Register::Handle;
    m.memory.MapIoArea(r, true);
    CPU::IMemory* memory = &m.memory;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            CPU::tAddress a{uint16_t(0x4000 + (i & 0x3F))};
            uint8_t v = 0;
            memory->Read(&a, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

BENCHMARK(BM_ReadRamPage);
BENCHMARK(BM_ReadRomPage);
BENCHMARK(BM_ReadIoRegister);
BENCHMARK(BM_WriteRamPage);
BENCHMARK(BM_WriteUnderRomPage);
BENCHMARK(BM_WriteIoRegister);
BENCHMARK(BM_ReadHookedRamPage);

} // namespace
