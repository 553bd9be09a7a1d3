#include "machine/memory/memory.h"

#include <algorithm>
#include <cstring>

#include "machine/cpu/processor.h"
#include "machine/interfaces/rom_module.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace CPU {

CMemory::CMemory() {
    ClearPages();
    SetIo2Mode(2);
}

CMemory::~CMemory() {
    UnloadRoms();
}

uint32_t CMemory::KindSize(int kind) {
    switch (kind) {
    case kBankRam: return kRamSize;
    case kBankIo: return kIoSize;
    case kBankBasic: return 8192;
    case kBankCharacters: return 4096;
    case kBankKernal: return 8192;
    case kBankCartridge: return kCartridgeBufferSize;
    default: return 0;
    }
}

void CMemory::SetBlock(int kind, std::unique_ptr<uint8_t[]> block, bool fromResource) {
    owned_[kind] = std::move(block);
    block_[kind] = owned_[kind].get();
    fromResource_[kind] = fromResource;
}

void CMemory::AllocateRam() {
    auto ram = std::make_unique<uint8_t[]>(kRamSize);
    auto io = std::make_unique<uint8_t[]>(kIoSize);
    std::memset(ram.get(), 0, kRamSize);
    std::memset(io.get(), 0, kIoSize);
    SetBlock(kBankRam, std::move(ram), false);
    SetBlock(kBankIo, std::move(io), false);
    UpdateMemoryMap();
}

bool CMemory::LoadRomBytes(int kind, const uint8_t* bytes, uint32_t count) {
    const uint32_t size = KindSize(kind);
    if (size == 0) return false;
    FreeBank(kind);
    // A short image must not let reads run past its end: the unused part of the slot
    // reads $FF, as an EPROM's erased cells do.
    auto block = std::make_unique<uint8_t[]>(size);
    const uint32_t n = std::min(count, size);
    if (n) std::memcpy(block.get(), bytes, n);
    std::memset(block.get() + n, 0xFF, size - n);
    SetBlock(kind, std::move(block), false);
    UpdateMemoryMap();
    return true;
}

int64_t CMemory::LoadRomResource(int kind, const char* type, uint32_t id) {
    if (KindSize(kind) == 0) return -1;
    FreeBank(kind);
    platform::tResource r;
    if (!platform::FindResource(type, id, &r)) return -1;
    const uint32_t n = uint32_t(std::min<size_t>(r.size, KindSize(kind)));
    LoadRomBytes(kind, r.data, n);
    fromResource_[kind] = true;
    return int64_t(r.size);
}

bool CMemory::LoadRomStream(int kind, ISStream* stream) {
    if (KindSize(kind) == 0) return false;
    FreeBank(kind);
    if (!stream || !stream->IsOpen()) return false;
    const TBuffer all = stream->ReadAll();
    return LoadRomBytes(kind, all.ConstData(), all.Size());
}

void CMemory::DetachAndDeleteCartridge() {
    if (!cartridge_) return;
    // The module may unregister windows in Detach, which rebuilds the map: keep it
    // installed until then.
    cartridge_->Detach(this);
    cartridge_.reset();
}

void CMemory::FreeBank(int kind) {
    if (kind < 0 || kind >= kBankUltimax) return;
    if (kind == kBankCartridge) DetachAndDeleteCartridge();
    owned_[kind].reset();
    block_[kind] = nullptr;
    fromResource_[kind] = false;
    if (kind == kBankCartridge) block_[kBankUltimax] = nullptr;
    UpdateMemoryMap();
}

void CMemory::UnloadRoms() {
    DetachAndDeleteCartridge();
    for (int kind = 0; kind < kBankUltimax; ++kind) {
        owned_[kind].reset();
        block_[kind] = nullptr;
        fromResource_[kind] = false;
    }
    block_[kBankUltimax] = nullptr;
    UpdateMemoryMap();
}

// ---- the 6510 port --------------------------------------------------------------------

uint8_t CMemory::PortValue() const {
    const uint8_t* ram = block_[kBankRam];
    if (!ram) return 0;
    const uint8_t ddr = ram[0], data = ram[1];
    // An output pin shows its DATA bit; an input shows the outside level where something
    // drives it, else the level it last drove (the pin capacitance holds it).
    return uint8_t(((portFloat_ & ~portInputMask_) | (portInput_ & portInputMask_) | ddr) &
                   (~ddr | data));
}

void CMemory::ResetPort(bool keep) {
    uint8_t* ram = block_[kBankRam];
    if (!ram) return;
    if (!keep) ram[0] = ram[1] = 0;
    portFloat_ = ram[1];
    portInput_ = kPortInputReset;
    portInputMask_ = kPortInputMask;
}

int CMemory::ReadPort(CMemory* m, tAddress* a, uint8_t* out, uint32_t) {
    const uint8_t* ram = m->block_[kBankRam];
    if (!ram) return 0;
    *out = a->address == 1 ? m->PortValue() : ram[a->address];
    return 0;
}

int CMemory::WritePort(CMemory* m, tAddress* a, uint8_t* value, uint32_t) {
    uint8_t* ram = m->block_[kBankRam];
    if (!ram) return 0;
    ram[a->address] = *value;
    if (a->address > 1) return 0;
    const uint8_t ddr = ram[0], data = ram[1];
    m->portFloat_ = uint8_t((data & ddr) | (m->portFloat_ & ~ddr));
    if (m->PortValue() != m->portCached_) m->UpdateMemoryMap();
    return 0;
}

// ---- power-on -------------------------------------------------------------------------

namespace {

// What the KERNAL's reset routine would have left, so that a program started straight
// into memory finds a booted machine: zero page and page 2/3 variables, the vectors.
struct tPreset {
    uint16_t address;
    uint8_t value;
};
constexpr tPreset kRamPresets[] = {
    {0x0003, 0xAA}, {0x0004, 0xB1}, {0x0005, 0x91}, {0x0006, 0xB3}, {0x0013, 0x00}, {0x0016, 0x19},
    {0x002B, 0x01}, {0x002C, 0x08}, {0x0037, 0x00}, {0x0038, 0xA0}, {0x0099, 0x00}, {0x009A, 0x03},
    {0x00B2, 0x3C}, {0x00B3, 0x03}, {0x00C6, 0x01}, {0x0281, 0x00}, {0x0282, 0x08}, {0x0283, 0x00},
    {0x0284, 0xA0}, {0x0288, 0x04}, {0x0289, 0x10}, {0x028F, 0x48}, {0x0290, 0xEB}, {0x030F, 0x20},
    {0xD011, 0x1B}, {0xD016, 0xC8}, {0xD018, 0x15}, {0xDD00, 0x03}, {0xFFFA, 0x43}, {0xFFFB, 0xFE},
    {0xFFFC, 0xE2}, {0xFFFD, 0xFC}, {0xFFFE, 0x48}, {0xFFFF, 0xFF},
};
// BASIC's vectors at $0300.
constexpr uint8_t kBasicVectors[12] = {0x8B, 0xE3, 0x83, 0xA4, 0x7C, 0xA5,
                                       0x1A, 0xA7, 0xE4, 0xA7, 0x86, 0xA3};
// The KERNAL's RAM vectors at $0314 (IRQ, BRK, NMI, OPEN ... USRCMD, LOAD, SAVE).
constexpr uint16_t kKernalVectors[16] = {0xEA31, 0xFE66, 0xFE47, 0xF34A, 0xF291, 0xF20E,
                                         0xF250, 0xF333, 0xF157, 0xF1CA, 0xF6ED, 0xF13E,
                                         0xF32F, 0xFE66, 0xF4A5, 0xF5ED};
// Chip registers in the I/O backing store as the chips come out of reset: VIC-II
// control, border and background colour, CIA data directions.
constexpr tPreset kIoPresets[] = {
    {0xD011, 0x1B}, {0xD016, 0xC8}, {0xD018, 0x15}, {0xD019, 0x00}, {0xD01A, 0x00},
    {0xD020, 0x0D}, {0xD021, 0x03}, {0xDC01, 0x01}, {0xDC02, 0xFF}, {0xDC03, 0x00},
    {0xDD00, 0x03}, {0xDD02, 0xFF}, {0xDD03, 0x00},
};

} // namespace

void CMemory::PowerOn() {
    bank_ = 0;
    portCached_ = 0;
    idState_ = 0;
    if (uint8_t* ram = block_[kBankRam]) {
        // DRAM powers up in runs of equal bytes; 64-byte blocks of $FF and $00 are the
        // pattern most C64s show, and some programs depend on it.
        for (uint32_t i = 0; i < kRamSize; i += 64)
            std::memset(ram + i, (i & 64) ? 0 : 0xFF, 64);
    }
    if (uint8_t* io = block_[kBankIo]) std::memset(io, 0, kIoSize);
    ResetPort(false);
    if (uint8_t* ram = block_[kBankRam]) {
        for (const tPreset& p : kRamPresets)
            ram[p.address] = p.value;
        std::memcpy(ram + 0x0300, kBasicVectors, sizeof kBasicVectors);
        for (int i = 0; i < 16; ++i) {
            ram[0x0314 + 2 * i] = uint8_t(kKernalVectors[i]);
            ram[0x0315 + 2 * i] = uint8_t(kKernalVectors[i] >> 8);
        }
    }
    if (uint8_t* io = block_[kBankIo])
        for (const tPreset& p : kIoPresets)
            io[p.address - 0xD000] = p.value;
    UpdateMemoryMap();
}

void CMemory::PostQuit(int exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
    if (quitHandler_) quitHandler_(quitContext_, exitCode);
}

uint8_t CMemory::Peek(uint16_t address) {
    const uint32_t saved = flags_;
    flags_ |= kAccessInspect;
    const uint8_t v = ReadByte(address);
    flags_ = saved;
    return v;
}

} // namespace CPU
