#include "machine/memory/memory.h"

#include "machine/interfaces/rom_module.h"

namespace CPU {

namespace {

// Kind shown by the banked pages under each 5-bit mode (bit 0 LORAM, 1 HIRAM, 2 CHAREN,
// 3 GAME, 4 EXROM; a set line bit is the inactive high level). Pages $0-$7 and $C are
// RAM in every mode. Rows as the PLA decodes them; columns are modes 0..31.
constexpr uint8_t kBankTable[4][32] = {
    // $8000-$9FFF: ROML in 8 KB and 16 KB modes with LORAM and HIRAM, always in Ultimax
    {0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5,
     5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0},
    // $A000-$BFFF: ROMH in 16 KB mode with HIRAM, BASIC with LORAM and HIRAM
    {0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 0, 2, 0, 0, 0, 2,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2},
    // $D000-$DFFF: character ROM or I/O once LORAM or HIRAM is set; Ultimax: I/O
    {0, 0, 3, 3, 0, 1, 1, 1, 0, 3, 3, 3, 0, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 0, 1, 1, 1},
    // $E000-$FFFF: KERNAL with HIRAM; Ultimax: ROMH
    {0, 0, 4, 4, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0, 4, 4,
     6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 4, 4, 0, 0, 4, 4},
};

// Which row of kBankTable a page uses; -1: RAM in every mode.
constexpr int8_t kPageRow[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 1, 1, -1, 2, 3, 3};

// Base address of a kind's block in the CPU's view.
constexpr uint16_t kKindBase[kBankKinds] = {0x0000, 0xD000, 0xA000, 0xD000, 0xE000, 0x8000, 0xE000};

bool IsUltimaxMode(uint32_t mode) {
    return (mode & 0x18) == 0x10;
}

} // namespace

int CMemory::KindAt(uint32_t page, uint32_t mode) {
    const int row = kPageRow[page & 15];
    return row < 0 ? int(kBankRam) : int(kBankTable[row][mode & 31]);
}

uint32_t CMemory::ComputeMode(uint8_t port) const {
    return cartridge_ ? cartridge_->Lines(port & 7) & 31 : (port & 7) | kModeNoCartridge;
}

void CMemory::ClearPages() {
    for (uint32_t p = 0; p < 16; ++p) {
        read_[p] = underRead_[p] = ReadNull;
        write_[p] = underWrite_[p] = WriteNull;
        readBase_[p] = nullptr;
        writeBase_[p] = nullptr;
        pageKind_[p] = kBankRam;
    }
    direct_ = {};
}

void CMemory::InstallPage(uint32_t p, uint32_t mode) {
    const int kind = KindAt(p, mode);
    pageKind_[p] = kind;
    const uint32_t pageAddress = p << 12;

    TReadHandler read;
    const uint8_t* readBase = nullptr;
    if (kind >= kBankCartridge)
        read = ReadCart;
    else if (!block_[kind])
        read = ReadNull;
    else if (kind == kBankIo)
        read = ReadIoPage;
    else {
        read = ReadDirect;
        readBase = block_[kind] + (pageAddress - kKindBase[kind]);
    }

    // Writes under a ROM land in the RAM beneath it.
    const int writeKind = (kind >= kBankBasic && kind <= kBankKernal) ? kBankRam : kind;
    TWriteHandler write;
    uint8_t* writeBase = nullptr;
    if (writeKind >= kBankCartridge)
        write = WriteCart;
    else if (!block_[writeKind])
        write = WriteNull;
    else if (writeKind == kBankIo)
        write = WriteIoPage;
    else {
        write = WriteDirect;
        writeBase = block_[kBankRam] + pageAddress;
    }

    if (p == 0) {
        read = ReadPort;
        write = WritePort;
    }
    if (cartridge_ && IsUltimaxMode(mode) && ((p >= 1 && p <= 7) || (p >= 0xA && p <= 0xC))) {
        // Ultimax: these pages are not decoded at all.
        read = ReadOpen;
        write = WriteNull;
    }
    readBase_[p] = read == ReadDirect ? readBase : nullptr;
    writeBase_[p] = write == WriteDirect ? writeBase : nullptr;

    if (p == 0xD && kind != kBankIo && cartridge_ && cartridge_->IoMask() != 0) {
        // The cartridge wants its I/O1/I/O2 registers visible whatever the banking.
        cartIoRead_ = read;
        cartIoWrite_ = write;
        cartIoMask_ = cartridge_->IoMask();
        read = ReadCartIo;
        write = WriteCartIo;
    }
    underRead_[p] = read;
    underWrite_[p] = write;

    if (!hooks_.IsEmpty() && hooks_.CoversPage(uint16_t(pageAddress))) {
        read = ReadHook;
        write = WriteHook;
    }
    read_[p] = read;
    write_[p] = write;

    // The port handlers treat every byte but $0000 and $0001 as plain RAM, and the
    // accessors send those two to the handlers themselves.
    const uint8_t* readPage = read == ReadDirect ? readBase_[p]
                              : read == ReadPort ? block_[kBankRam]
                                                 : nullptr;
    uint8_t* writePage = write == WriteDirect ? writeBase_[p]
                         : write == WritePort ? block_[kBankRam]
                                              : nullptr;
    for (uint32_t i = 0; i < 16; ++i) {
        direct_.read[p * 16 + i] = readPage ? readPage + i * 256 : nullptr;
        direct_.write[p * 16 + i] = writePage ? writePage + i * 256 : nullptr;
    }
}

void CMemory::UpdateMemoryMap() {
    if (!block_[kBankRam]) {
        // Without RAM every page is inert; no pointer may outlive a freed block.
        ClearPages();
        return;
    }
    portCached_ = PortValue();
    mode_ = ComputeMode(portCached_);
    block_[kBankUltimax] = block_[kBankCartridge] ? block_[kBankCartridge] + 8192 : nullptr;
    for (uint32_t p = 0; p < 16; ++p)
        InstallPage(p, mode_);
}

uint32_t CMemory::Mode(tAddress* a) {
    const uint32_t current = mode_;
    if (a->bank != tAddress::kCurrentBank && block_[kBankRam])
        InstallPage(a->address >> 12, a->bank & 31);
    return current;
}

int CMemory::BankAt(tAddress* a) {
    const uint32_t mode = a->bank != tAddress::kCurrentBank ? a->bank & 31u : mode_;
    const int kind = KindAt(a->address >> 12, mode);
    return kind == kBankUltimax ? kBankCartridge : kind;
}

bool CMemory::IsKernalAt(tAddress* a, bool strict) {
    const uint32_t mode = a->bank != tAddress::kCurrentBank ? a->bank & 31u : mode_;
    if (KindAt(a->address >> 12, mode) != kBankKernal || !block_[kBankKernal]) return false;
    return !strict || fromResource_[kBankKernal];
}

uint8_t* CMemory::GetReadPointer(tAddress* a, uint32_t* count) {
    const uint32_t mode = a->bank != tAddress::kCurrentBank ? a->bank & 31u : mode_;
    const int kind = KindAt(a->address >> 12, mode);
    *count = 0;
    if (!block_[kind]) return nullptr;
    const uint32_t offset = uint32_t(a->address - kKindBase[kind]);
    if (kind == kBankCartridge || kind == kBankUltimax) {
        if (cartridge_) {
            uint8_t ignored = 0;
            cartridge_->Read(a->address, &ignored, &bank_);
            bank_ %= kCartridgeBanks;
        }
        const uint32_t region = kind == kBankCartridge ? kCartridgeBankSize : 8192;
        *count = region - offset;
        return block_[kind] + bank_ * kCartridgeBankSize + offset;
    }
    *count = KindSize(kind) - offset;
    return block_[kind] + offset;
}

uint8_t CMemory::ReadCartridgeRom(tAddress* a, bool raw) {
    uint8_t* rom = block_[kBankCartridge];
    if (!rom || a->address < 0x8000 || a->address >= 0xC000) return 0;
    if (!raw && cartridge_) {
        uint8_t v = 0;
        const bool unhandled = cartridge_->Read(a->address, &v, &bank_);
        bank_ %= kCartridgeBanks;
        if (!unhandled) return v;
    }
    return rom[bank_ * kCartridgeBankSize + (a->address - 0x8000)];
}

void VicUltimaxFold(tAddress* a) {
    const uint16_t page = a->address & 0xF000;
    if (page == 0x3000 || page == 0x7000 || page == 0xB000) {
        a->address = uint16_t(0xF000 | (a->address & 0x0FFF));
        a->bank = tAddress::kCurrentBank;
    } else if (page == 0xF000) {
        a->bank = tAddress::kCurrentBank;
    }
}

// ---- page handlers --------------------------------------------------------------------

int CMemory::ReadNull(CMemory*, tAddress*, uint8_t*, uint32_t) {
    return 0;
}

int CMemory::WriteNull(CMemory*, tAddress*, uint8_t*, uint32_t) {
    return 0;
}

int CMemory::ReadOpen(CMemory*, tAddress*, uint8_t* out, uint32_t) {
    *out = 0xFF;
    return 0;
}

int CMemory::ReadDirect(CMemory* m, tAddress* a, uint8_t* out, uint32_t page) {
    *out = m->readBase_[page][a->address & 0xFFF];
    return 0;
}

int CMemory::WriteDirect(CMemory* m, tAddress* a, uint8_t* value, uint32_t page) {
    m->writeBase_[page][a->address & 0xFFF] = *value;
    return 0;
}

int CMemory::ReadIoPage(CMemory* m, tAddress* a, uint8_t* out, uint32_t) {
    *out = m->ReadIo(a);
    return 0;
}

int CMemory::WriteIoPage(CMemory* m, tAddress* a, uint8_t* value, uint32_t) {
    m->WriteIo(a, *value);
    return 0;
}

int CMemory::ReadCart(CMemory* m, tAddress* a, uint8_t* out, uint32_t page) {
    if (m->cartridge_) {
        const bool unhandled = m->cartridge_->Read(a->address, out, &m->bank_);
        // A module's bank register may hold more bits than the buffer has banks.
        m->bank_ %= kCartridgeBanks;
        if (!unhandled) return 0;
    }
    const uint8_t* rom = m->block_[kBankCartridge];
    if (!rom) return 0;
    const int kind = m->pageKind_[page];
    const uint32_t offset = kind == kBankUltimax ? 8192 + uint32_t(a->address - 0xE000)
                                                 : uint32_t(a->address - 0x8000) & 0x3FFF;
    *out = rom[m->bank_ * kCartridgeBankSize + offset];
    return 0;
}

int CMemory::WriteCart(CMemory* m, tAddress* a, uint8_t* value, uint32_t page) {
    IRomModule* cart = m->cartridge_.get();
    if (cart) {
        const bool unhandled = cart->Write(a->address, value, &m->bank_);
        m->bank_ %= kCartridgeBanks;
        if (!unhandled) return 0;
    }
    uint8_t* rom = m->block_[kBankCartridge];
    if (cart && rom && cart->IsWritable(a->address)) {
        const uint32_t offset = m->pageKind_[page] == kBankUltimax
                                    ? 8192 + uint32_t(a->address - 0xE000)
                                    : uint32_t(a->address - 0x8000) & 0x3FFF;
        rom[m->bank_ * kCartridgeBankSize + offset] = *value;
    } else if (uint8_t* ram = m->block_[kBankRam]) {
        ram[a->address] = *value;
    }
    return 0;
}

int CMemory::ReadCartIo(CMemory* m, tAddress* a, uint8_t* out, uint32_t page) {
    const uint16_t address = a->address;
    if ((address >= 0xDE00 && address < 0xDF00 && (m->cartIoMask_ & 1)) ||
        (address >= 0xDF00 && (m->cartIoMask_ & 2))) {
        *out = m->ReadIo(a);
        return 0;
    }
    return m->cartIoRead_(m, a, out, page);
}

int CMemory::WriteCartIo(CMemory* m, tAddress* a, uint8_t* value, uint32_t page) {
    const uint16_t address = a->address;
    if ((address >= 0xDE00 && address < 0xDF00 && (m->cartIoMask_ & 4)) ||
        (address >= 0xDF00 && (m->cartIoMask_ & 8))) {
        m->WriteIo(a, *value);
        return 0;
    }
    return m->cartIoWrite_(m, a, value, page);
}

int CMemory::ReadHook(CMemory* m, tAddress* a, uint8_t* out, uint32_t page) {
    if (!m->hooks_.Dispatch(a, out, kIoRead, m->flags_)) return 0;
    return m->underRead_[page](m, a, out, page);
}

int CMemory::WriteHook(CMemory* m, tAddress* a, uint8_t* value, uint32_t page) {
    if (!m->hooks_.Dispatch(a, value, kIoWrite, m->flags_)) return 0;
    return m->underWrite_[page](m, a, value, page);
}

} // namespace CPU
