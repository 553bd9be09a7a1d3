// Program files from arbitrary bytes through the media loader, mounted and started:
// every failure must be reported, and nothing read or written outside the file or the
// 64 KB of memory. The first byte picks the name's kind and the entry number.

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

    CPU::CMemory memory;
    CPU::CProcessor5610 cpu;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TMachine* machine = new TMachine;
    if (size < 1) return 0;
    static const char16_t* const kNames[] = {u"/f/game.prg", u"/f/GAME.P00", u"/f/x.s00",
                                             u"/f/notes.txt"};
    const char16_t* name = kNames[data[0] & 3];
    const int32_t entry = (data[0] >> 2) & 3;
    const bool start = (data[0] & 0x10) != 0;
    CPU::MediaLoader loader(machine);
    CPU::CSMem file(TBuffer(data + 1, uint32_t(size - 1)), name);
    loader.LoadFile(file, entry, start);
    // Fire the pending start and all its typing.
    CPU::CProcessor::tOneShot& timer = machine->cpu.OneShot();
    for (int i = 0; i < 64 && timer.remaining != 0; ++i) {
        timer.remaining = 0;
        timer.callback(0);
    }
    return 0;
}
