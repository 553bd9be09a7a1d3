#include "machine/cartridge/reu.h"

#include <cstring>

#include "machine/cpu/interrupt.h"
#include "machine/memory/imemory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

// What the registers hold after a reset, and what 11-31 (not decoded) always read.
constexpr uint8_t kResetLatches[32] = {
    0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0x1F, 0x3F, //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

enum : int { kStash = 0, kFetch = 1, kSwap = 2, kVerify = 3 };

// One byte of a 16-bit register: the other byte from the latch (a processor write) or
// from the counter itself (a reload from the latches).
uint16_t WithLow(uint16_t counter, uint8_t low, uint8_t highLatch, bool fromLatch) {
    return uint16_t((fromLatch ? highLatch : counter >> 8) << 8 | low);
}
uint16_t WithHigh(uint16_t counter, uint8_t high, uint8_t lowLatch, bool fromLatch) {
    return uint16_t(high << 8 | (fromLatch ? lowLatch : counter & 0xFF));
}

} // namespace

CReu::CReu(uint8_t* expansion, uint32_t options, const IClock* clock)
    : wrap_((options & kOptionWideBank) && !(options & kOptionNarrowWrap) ? kWrapWide
                                                                          : kWrapNarrow),
      options_(options), expansion_(expansion), activityTimer_(clock) {}

void CReu::Reset() {
    std::memcpy(regs_.latch, kResetLatches, sizeof kResetLatches);
    for (uint16_t reg = 0; reg < kWindow; ++reg)
        WriteRegister(reg, regs_.latch[reg], false);
    activity_ = kActivityIdle;
    activityTimer_.Lap();
    activityStamped_ = true;
}

void CReu::WriteRegister(uint16_t reg, uint8_t value, bool fromProcessor) {
    // While a transfer runs the controller drives the bus itself: a transfer whose block
    // covers the registers must neither start another one nor move its own counters.
    if (busy_) return;
    reg &= kWindow - 1;
    if (reg < kLatchedRegisters) regs_.latch[reg] = value;
    tReuRegisters& r = regs_;
    uint16_t low16 = uint16_t(r.expansionAddress);
    switch (reg) {
    case kRegCommand:
        r.command = value;
        if ((value & (kCommandExecute | kCommandNoTrigger)) ==
            (kCommandExecute | kCommandNoTrigger))
            Transfer();
        break;
    case kRegMachineLow:
        r.machineAddress =
            WithLow(r.machineAddress, value, r.latch[kRegMachineHigh], fromProcessor);
        break;
    case kRegMachineHigh:
        r.machineAddress =
            WithHigh(r.machineAddress, value, r.latch[kRegMachineLow], fromProcessor);
        break;
    case kRegExpansionLow:
    case kRegExpansionHigh:
        low16 = reg == kRegExpansionLow
                    ? WithLow(low16, value, r.latch[kRegExpansionHigh], fromProcessor)
                    : WithHigh(low16, value, r.latch[kRegExpansionLow], fromProcessor);
        r.expansionAddress = (r.expansionAddress & ~0xFFFFu) | low16;
        break;
    case kRegBank: r.expansionAddress = uint32_t(value & BankMask()) << 16 | low16; break;
    case kRegLengthLow:
        r.length = WithLow(r.length, value, r.latch[kRegLengthHigh], fromProcessor);
        break;
    case kRegLengthHigh:
        r.length = WithHigh(r.length, value, r.latch[kRegLengthLow], fromProcessor);
        break;
    case kRegInterruptMask:
        r.interruptMask = value;
        // A cause already in the status interrupts as soon as the mask lets it through.
        if (r.status & kStatusEndOfBlock) RaiseInterrupt(0, kMaskEndOfBlock);
        if (r.status & kStatusVerifyError) RaiseInterrupt(0, kMaskVerifyError);
        break;
    case kRegAddressControl: r.addressControl = value; break;
    default: break; // 0 and 11-31 hold nothing
    }
}

uint8_t CReu::ReadRegister(uint16_t reg, uint32_t flags) {
    tReuRegisters& r = regs_;
    switch (reg & (kWindow - 1)) {
    case kRegStatus: {
        const uint8_t value = uint8_t((r.status & 0xF0) | kStatusSize);
        // Reading the status acknowledges it; a monitor's look does not.
        if (!(flags & kAccessInspect)) {
            r.status = 0;
            if (interrupt_) interrupt_->SetIrq(TInterruptSource::Crt, false, 0);
        }
        return value;
    }
    case kRegCommand: return r.command;
    case kRegMachineLow: return uint8_t(r.machineAddress);
    case kRegMachineHigh: return uint8_t(r.machineAddress >> 8);
    case kRegExpansionLow: return uint8_t(r.expansionAddress);
    case kRegExpansionHigh: return uint8_t(r.expansionAddress >> 8);
    case kRegBank: {
        // Unused bank bits read as 1.
        const uint32_t bank = r.expansionAddress >> 16;
        if ((options_ & kOptionWideBank) && !(options_ & kOptionNarrowBankRead))
            return uint8_t((bank & 0x1F) | 0xE0);
        return uint8_t((bank & 0x07) | 0xF8);
    }
    case kRegLengthLow: return uint8_t(r.length);
    case kRegLengthHigh: return uint8_t(r.length >> 8);
    case kRegInterruptMask: return uint8_t(r.interruptMask | 0x1F);
    case kRegAddressControl: return uint8_t(r.addressControl | 0x3F);
    default: return r.latch[reg & (kWindow - 1)];
    }
}

void CReu::Trigger() {
    if (!busy_ && (regs_.command & kCommandExecute) && !(regs_.command & kCommandNoTrigger))
        Transfer();
}

void CReu::RaiseInterrupt(uint8_t cause, uint8_t maskBit) {
    regs_.status |= cause;
    if ((regs_.interruptMask & (kMaskEnable | maskBit)) != (kMaskEnable | maskBit)) return;
    regs_.status |= kStatusInterrupt;
    if (interrupt_) interrupt_->SetIrq(TInterruptSource::Crt, true, 0);
}

// One byte at a time through the machine's current banking, until the byte at which the
// length counter is 1; so a length of 0 moves 65536 bytes. The expansion address wraps
// to the start of its segment.
template <int Kind> void CReu::RunTransfer() {
    tReuRegisters& r = regs_;
    const bool stepMachine = !(r.addressControl & kFixMachineAddress);
    const bool stepExpansion = !(r.addressControl & kFixExpansionAddress);
    for (;;) {
        uint8_t& expansion = expansion_[r.expansionAddress];
        bool differs = false;
        tAddress a{r.machineAddress};
        if constexpr (Kind == kStash) {
            uint8_t v = 0;
            memory_->Read(&a, &v);
            expansion = v;
        } else if constexpr (Kind == kFetch) {
            memory_->Write(&a, expansion);
        } else if constexpr (Kind == kSwap) {
            uint8_t v = 0;
            memory_->Read(&a, &v);
            tAddress w{r.machineAddress};
            memory_->Write(&w, expansion);
            expansion = v;
        } else {
            uint8_t v = 0;
            memory_->Read(&a, &v);
            differs = v != expansion;
        }
        if (stepMachine) ++r.machineAddress;
        if (stepExpansion) {
            uint32_t next = r.expansionAddress + 1;
            if (next % wrap_ == 0) next -= wrap_;
            r.expansionAddress = next;
        }
        if (differs) {
            if (r.length != 1) --r.length;
            RaiseInterrupt(kStatusVerifyError, kMaskVerifyError);
            return;
        }
        if (r.length == 1) return;
        --r.length;
    }
}

void CReu::Transfer() {
    if (!memory_ || !expansion_) return;
    static constexpr void (CReu::*kRoutines[4])() = {
        &CReu::RunTransfer<kStash>, &CReu::RunTransfer<kFetch>, &CReu::RunTransfer<kSwap>,
        &CReu::RunTransfer<kVerify>};
    const uint32_t kind = regs_.command & kCommandKind;
    activity_ = kActivityByKind[kind];
    activityTimer_.Lap();
    activityStamped_ = true;
    modified_ = true;
    busy_ = true;
    (this->*kRoutines[kind])();
    busy_ = false;
    const bool endOfBlock = regs_.length == 1;
    if (regs_.command & kCommandAutoload)
        for (uint16_t reg = kRegMachineLow; reg <= kRegLengthHigh; ++reg)
            WriteRegister(reg, regs_.latch[reg], false);
    // The execute bit clears, and the next command needs no $FF00 write unless it asks.
    regs_.command = uint8_t((regs_.command & 0x6F) | kCommandNoTrigger);
    if (endOfBlock) RaiseInterrupt(kStatusEndOfBlock, kMaskEndOfBlock);
}

uint32_t CReu::ActivityState() {
    if (activityStamped_) {
        const int ms = activityTimer_.Elapsed();
        if (ms > kActivityIdleMs) {
            activityStamped_ = false;
            activity_ = 0;
        } else if (ms > kActivityShowMs) {
            activity_ = kActivityIdle;
        }
    }
    return activity_;
}

void CReu::SaveRegisters(ISStream* s) const {
    for (uint8_t latch : regs_.latch)
        s->WriteU8(latch);
    s->WriteU16(regs_.machineAddress);
    s->WriteU16(regs_.length);
    s->WriteU32(regs_.expansionAddress);
    s->WriteU8(regs_.command);
    s->WriteU8(regs_.status);
    s->WriteU8(regs_.interruptMask);
    s->WriteU8(regs_.addressControl);
}

bool CReu::LoadRegisters(ISStream* s) {
    tReuRegisters r{};
    for (uint8_t& latch : r.latch)
        s->ReadU8(&latch);
    s->ReadU16(&r.machineAddress);
    s->ReadU16(&r.length);
    s->ReadU32(&r.expansionAddress);
    s->ReadU8(&r.command);
    s->ReadU8(&r.status);
    s->ReadU8(&r.interruptMask);
    s->ReadU8(&r.addressControl);
    if (s->Failed()) return false;
    // A transfer must stay inside the expansion memory, whatever the snapshot says.
    r.expansionAddress &= AddressSpace() - 1;
    regs_ = r;
    return true;
}

} // namespace CPU
