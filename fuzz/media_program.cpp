// Files of every kind from arbitrary bytes through the media loader, mounted and started:
// every failure must be reported, and nothing read or written outside the file or the
// 64 KB of memory. The first byte picks the name's kind, the second the entry number and
// whether it is started.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"
#include "media/loader/media_loader.h"

namespace {

class TMachine : public CPU::IMediaMachine {
public:
    TMachine() : cpu(&memory) {
        memory.AllocateRam();
        std::vector<uint8_t> rom(8192, 0xEA);
        memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        memory.PowerOn();
    }
    void KeyDown(uint32_t) override {}
    void KeyUp(uint32_t) override {}
    void ShowStatus(const char*) override {}
    bool Command(uint32_t) override { return true; }
    CPU::CMemory& Memory() override { return memory; }
    CPU::CProcessor& Processor() override { return cpu; }
    bool ResetWithCartridge(CPU::ISStream* cartridge) override {
        return memory.LoadCrtStream(cartridge);
    }

    CPU::CMemory memory;
    CPU::CProcessor5610 cpu;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TMachine* machine = new TMachine;
    if (size < 2) return 0;
    static const char16_t* const kNames[] = {
        u"/f/game.prg", u"/f/GAME.P00", u"/f/x.s00",  u"/f/notes.txt", u"/f/disk.d64",
        u"/f/disk.g64", u"/f/disk.x64", u"/f/tape.t64", u"/f/game.zip", u"/f/file.seq",
        u"/f/file.usr", u"/f/src.asm",  u"/f/game.crt", u"/f/tune.sid", u"/f/game.tap",
        u"/f/snap.s64"};
    const char16_t* name = kNames[data[0] & 15];
    const int32_t entry = int32_t(data[1] & 7) - 2;
    const bool start = (data[1] & 0x08) != 0;
    CPU::MediaLoader loader(machine);
    CPU::CSMem file(TBuffer(data + 2, uint32_t(size - 2)), name);
    loader.LoadFile(file, entry, start);
    // The pending start and all its typing.
    CPU::TCycleTimers& timers = machine->cpu.Timers();
    for (int i = 0; i < 64 && timers.Due() != 0; ++i)
        timers.Elapse(timers.Due());
    return 0;
}
