// CRT images from arbitrary bytes: loading must never read or write outside the image
// or the cartridge buffer, and the machine must stay usable afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CPU::CMemory* memory = [] {
        auto* m = new CPU::CMemory;
        m->AllocateRam();
        std::vector<uint8_t> rom(8192, 0xEA);
        m->LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        m->PowerOn();
        return m;
    }();
    if (size > CPU::CMemory::kCartridgeBufferSize * 2) return 0;
    memory->LoadCrt(data, uint32_t(size));
    // Touch every page through the map the image chose.
    for (uint32_t a = 0; a < 0x10000; a += 0x100)
        memory->ReadByte(uint16_t(a));
    memory->WriteByte(0xDE00, 1);
    memory->WriteByte(0xD7FF, 0);
    memory->RemoveCartridge();
    return 0;
}
