#include "machine/cartridge/freezer.h"

#include "machine/cpu/interrupt.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

// Both freezers take every access of $DE00-$DFFF and decode it themselves; the Final
// Cartridge III's ROM there stays readable with I/O banked out (reads), the Action
// Replay's registers stay writable (writes).
constexpr tBankType kFinalCartridgeIII = {
    CartridgeFinalCartridgeIII::kCrtType, 0, kIoReadWrite, 0x3, nullptr, nullptr};
constexpr tBankType kActionReplay = {
    CartridgeActionReplay::kCrtType, 0, kIoReadWrite, 0xC, nullptr, nullptr};

// A byte of the cartridge buffer at a bank and an offset inside it; 0 without a buffer.
uint8_t RomByte(const CMemory* memory, uint32_t bank, uint32_t offset) {
    const uint8_t* rom = memory ? memory->CartridgeRom() : nullptr;
    if (!rom) return 0;
    return rom[(bank % CMemory::kCartridgeBanks) * CMemory::kCartridgeBankSize + offset];
}

} // namespace

// ---- Final Cartridge III ----------------------------------------------------------------

CartridgeFinalCartridgeIII::CartridgeFinalCartridgeIII() : CartridgeBank(kFinalCartridgeIII) {}

void CartridgeFinalCartridgeIII::Load(const uint8_t* header, const CartridgeBankMap& chips) {
    CartridgeDefault::Load(header, chips);
    bankCount_ = chips_.BankCount(0x4000);
    if (!bankCount_) bankCount_ = chips_.BankCount(0x2000);
    if (!bankCount_) bankCount_ = kDefaultBanks;
    lineBits_ = 0;
}

void CartridgeFinalCartridgeIII::WriteControl(uint8_t v) {
    if (control_ & kControlHidden) return;
    bank_ = v & (bankCount_ - 1);
    SetLineBits(((v & kControlExromHigh) ? kExromHigh : 0) |
                ((v & kControlGameHigh) ? kGameHigh : 0));
    if (interrupt_) {
        // The NMI line follows bit 6: it is pulled when the bit falls, let go when it rises.
        const bool wasReleased = control_ & kControlNmiReleased;
        const bool released = v & kControlNmiReleased;
        if (wasReleased && !released) interrupt_->SetNmi(TInterruptSource::Crt, true, 0);
        if (!wasReleased && released) interrupt_->SetNmi(TInterruptSource::Crt, false, 0);
    }
    control_ = v;
}

bool CartridgeFinalCartridgeIII::WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode,
                                                   uint32_t) {
    if (mode & kIoRead) {
        // $DE00-$DFFF show ROML's last 512 bytes ($9E00-$9FFF) of the current bank.
        *value = RomByte(memory_, bank_, uint32_t(address - 0xC000));
        return false;
    }
    if (address == kControlRegister) WriteControl(*value);
    return true;
}

void CartridgeFinalCartridgeIII::Reset(IInterrupt* interrupt, bool hard) {
    CartridgeBank::Reset(interrupt, hard);
    if (!hard || (control_ & kControlHidden)) return;
    bank_ = 0;
    SetLineBits(0);
    if (!(control_ & kControlNmiReleased) && interrupt_)
        interrupt_->SetNmi(TInterruptSource::Crt, false, 0);
    control_ = kControlReset;
}

void CartridgeFinalCartridgeIII::Freeze(uint32_t) {
    control_ &= uint8_t(~kControlHidden);
    WriteControl(uint8_t((control_ & 3) | kControlExromHigh));
}

void CartridgeFinalCartridgeIII::SaveState(ISStream* s) {
    CartridgeBank::SaveState(s);
    s->WriteU8(control_);
}

void CartridgeFinalCartridgeIII::LoadState(ISStream* s) {
    CartridgeBank::LoadState(s);
    s->ReadU8(&control_);
}

// ---- Action Replay ----------------------------------------------------------------------

CartridgeActionReplay::CartridgeActionReplay()
    : CartridgeBank(kActionReplay), ram_(kRamSize, kRamFill) {}

void CartridgeActionReplay::Load(const uint8_t* header, const CartridgeBankMap& chips) {
    CartridgeDefault::Load(header, chips);
    lineBits_ = 0;
}

bool CartridgeActionReplay::RamAt(uint16_t address, uint32_t* offset) const {
    if (!(control_ & kControlRam)) return false;
    if (address >= 0x8000 && address < 0xA000) {
        *offset = address - 0x8000u;
        return true;
    }
    if (address >= 0xE000) {
        *offset = address - 0xE000u;
        return true;
    }
    return false;
}

bool CartridgeActionReplay::Read(uint16_t address, uint8_t* out, uint32_t* bank) {
    *bank = bank_;
    uint32_t offset = 0;
    if (RamAt(address, &offset)) {
        *out = ram_[offset];
        return false;
    }
    if (address >= 0xE000) {
        // ROMH at $E000 is the ROML chip seen again.
        *out = RomByte(memory_, bank_, address - 0xE000u);
        return false;
    }
    return true;
}

bool CartridgeActionReplay::Write(uint16_t address, uint8_t* value, uint32_t* bank) {
    *bank = bank_;
    uint32_t offset = 0;
    if (!RamAt(address, &offset)) return true;
    ram_[offset] = *value;
    return false;
}

void CartridgeActionReplay::WriteControl(uint8_t v) {
    if (control_ & kControlDisabled) return;
    bank_ = (v >> kControlBankShift) & 3;
    SetLineBits(((v & kControlGameHigh) ? kGameHigh : 0) |
                ((v & kControlExromLow) ? 0 : kExromHigh));
    control_ = v;
}

bool CartridgeActionReplay::WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode,
                                              uint32_t) {
    if (control_ & kControlDisabled) return true;
    const bool io2 = address >= 0xDF00;
    const uint32_t ramOffset = 0x1F00u + (address & 0xFF);
    if (mode & kIoRead) {
        if (!io2) return true;
        if (control_ & kControlRam) {
            *value = ram_[ramOffset];
        } else if (memory_) {
            tAddress a{uint16_t(0x8000 + (address & 0xFF))};
            *value = memory_->ReadCartridgeRom(&a, false);
        } else {
            *value = 0;
        }
        return false;
    }
    if (address == kControlRegister) {
        WriteControl(*value);
        return true;
    }
    if (io2 && (control_ & kControlRam)) {
        ram_[ramOffset] = *value;
        return false;
    }
    return true;
}

void CartridgeActionReplay::Reset(IInterrupt* interrupt, bool hard) {
    CartridgeBank::Reset(interrupt, hard);
    if (!hard || (control_ & kControlDisabled)) return;
    bank_ = 0;
    SetLineBits(kGameHigh);
    control_ = kControlReset;
}

void CartridgeActionReplay::Freeze(uint32_t) {
    control_ &= uint8_t(~kControlDisabled);
    bank_ = 0;
    SetLineBits(kExromHigh);
    control_ = kControlRam;
}

void CartridgeActionReplay::SaveState(ISStream* s) {
    CartridgeBank::SaveState(s);
    s->WriteU8(control_);
    s->WriteU32(kRamSize);
    s->WriteBuffer(TBuffer::Wrap(ram_.data(), kRamSize, false));
}

void CartridgeActionReplay::LoadState(ISStream* s) {
    CartridgeBank::LoadState(s);
    uint8_t control = 0;
    uint32_t size = 0;
    s->ReadU8(&control);
    s->ReadU32(&size);
    if (s->Failed() || size != kRamSize) {
        s->MarkFailed();
        return;
    }
    TBuffer bytes;
    if (!s->ReadBuffer(&bytes, size)) return;
    control_ = control;
    ram_.assign(bytes.ConstData(), bytes.ConstData() + size);
}

} // namespace CPU
