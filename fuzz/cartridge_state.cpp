// A cartridge's snapshot block from arbitrary bytes, for every cartridge class: the first
// byte picks the class, the rest is its block inside an otherwise plain memory section.
// A block that is refused leaves the memory as it was; one that loads gives a cartridge
// whose registers, ROM windows and transfers stay inside its buffers, and which saves and
// loads again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace {

constexpr uint32_t kTypes[] = {0, 1, 3, 5, 7, 8, 15, 17, 19, 21, 32, 53, 9, 4096, 4097, 4098, 4099};

CPU::CMemory& Memory() {
    static CPU::CMemory* memory = [] {
        auto* m = new CPU::CMemory;
        m->AllocateRam();
        std::vector<uint8_t> rom(8192, 0xEA);
        m->LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
        m->LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        m->PowerOn();
        return m;
    }();
    return *memory;
}

TBuffer Save(CPU::CMemory& m) {
    CPU::CSMem out;
    out.SetVersion(6);
    m.SaveState(&out);
    return out.ReadAll();
}

bool Load(CPU::CMemory& m, const TBuffer& bytes) {
    CPU::CSMem in(bytes);
    in.SetVersion(6);
    return m.LoadState(&in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    CPU::CMemory& m = Memory();
    m.RemoveCartridge();
    const TBuffer before = Save(m);

    // The memory section's head (block version 2, no ROM, a cartridge, bank 0, latch),
    // RAM and I/O store, the type; then the fuzzer's bytes as the cartridge's block.
    CPU::CSMem section;
    section.SetVersion(6);
    section.WriteU16(2);
    section.WriteU8(uint8_t(0));
    section.WriteU8(uint8_t(1));
    section.WriteU32(0);
    section.WriteU8(uint8_t(0));
    TBuffer blank(CPU::CMemory::kRamSize);
    blank.ZeroFill();
    section.WriteBuffer(blank);
    section.WriteBuffer(TBuffer(blank.ConstData(), CPU::CMemory::kIoSize));
    section.WriteU32(kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])]);
    section.WriteBuffer(TBuffer(data + 1, uint32_t(size - 1)));
    if (!Load(m, section.ReadAll())) {
        if (!before.Equals(Save(m))) std::abort();
        return 0;
    }
    // Every byte of the expansion port read, its registers written (the REU's included,
    // so transfers run), the ROM windows read, the $FF00 trigger and the freeze button.
    for (uint32_t a = 0xDE00; a < 0xE000; ++a) {
        m.ReadByte(uint16_t(a));
        const bool reu = a >= 0xDF00 && a < 0xDF0B;
        if ((a & 0x7F) < 4 || reu || a >= 0xDFFE) m.WriteByte(uint16_t(a), uint8_t(a * 7));
    }
    for (uint32_t a = 0x8000; a < 0x10000; a += 0x100)
        m.ReadByte(uint16_t(a));
    m.WriteByte(0xFF00, 0);
    if (m.Cartridge()) m.Cartridge()->Freeze(0);
    const TBuffer saved = Save(m);
    if (!Load(m, saved)) std::abort();
    return 0;
}
