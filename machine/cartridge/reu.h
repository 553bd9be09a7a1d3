#pragma once

// CPU::CReu: the DMA controller of a Commodore 17xx RAM Expansion Unit. Its registers
// appear at $DF00-$DF0A, repeated every 32 bytes over I/O2; a command starts a transfer
// of a block between the machine's memory and the expansion memory (stash, fetch, swap or
// verify), at once or on the next write to $FF00. A transfer runs whole inside the
// register write: the processor loses no cycles and no time passes for the other chips.
//
// Register layout and bits as the 1764/1750 user's guides give them.

#include <cstdint>

#include "base/timer.h"

namespace CPU {

class IInterrupt;
class IMemory;
class ISStream;

// The 44-byte register block, saved verbatim (little-endian) in snapshots.
struct tReuRegisters {
    // The last value written to registers 0-10, and the fixed answers of 11-31.
    uint8_t latch[32];
    uint16_t machineAddress;   // machine address counter
    uint16_t length;           // transfer length counter (0: 65536)
    uint32_t expansionAddress; // expansion address counter; bits 16 and up are the bank
    uint8_t command;
    uint8_t status;
    uint8_t interruptMask;
    uint8_t addressControl;
};

class CReu {
public:
    static constexpr uint32_t kRegisterBlockSize = 44;
    static constexpr uint32_t kWindow = 32; // registers repeat every 32 bytes of I/O2

    // Register numbers.
    enum : uint16_t {
        kRegStatus = 0,
        kRegCommand = 1,
        kRegMachineLow = 2,
        kRegMachineHigh = 3,
        kRegExpansionLow = 4,
        kRegExpansionHigh = 5,
        kRegBank = 6,
        kRegLengthLow = 7,
        kRegLengthHigh = 8,
        kRegInterruptMask = 9,
        kRegAddressControl = 10,
        kLatchedRegisters = 11,
    };
    // Status bits.
    static constexpr uint8_t kStatusInterrupt = 0x80;
    static constexpr uint8_t kStatusEndOfBlock = 0x40;
    static constexpr uint8_t kStatusVerifyError = 0x20;
    static constexpr uint8_t kStatusSize = 0x10; // always read as 1: 256K x 1 RAM chips
    // Command bits.
    static constexpr uint8_t kCommandExecute = 0x80;
    static constexpr uint8_t kCommandAutoload = 0x20;
    static constexpr uint8_t kCommandNoTrigger = 0x10; // start at once, not on a write to $FF00
    static constexpr uint8_t kCommandKind = 0x03;      // 0 stash, 1 fetch, 2 swap, 3 verify
    // Interrupt mask bits.
    static constexpr uint8_t kMaskEnable = 0x80;
    static constexpr uint8_t kMaskEndOfBlock = 0x40;
    static constexpr uint8_t kMaskVerifyError = 0x20;
    // Address control bits.
    static constexpr uint8_t kFixMachineAddress = 0x80;
    static constexpr uint8_t kFixExpansionAddress = 0x40;

    // Options.
    static constexpr uint32_t kOptionWideBank = 0x001;       // 5-bit bank register (2 MB)
    static constexpr uint32_t kOptionNarrowWrap = 0x100;     // keep the 512 KB wrap anyway
    static constexpr uint32_t kOptionNarrowBankRead = 0x200; // bank reads back as 3 bits
    static constexpr uint32_t kWrapNarrow = 524288;
    static constexpr uint32_t kWrapWide = 2097152;

    // Activity states as LedState reports them: the transfer kind's value for a while
    // after a transfer, then idle, then nothing.
    static constexpr uint32_t kActivityByKind[4] = {7, 10, 4, 1};
    static constexpr uint32_t kActivityIdle = 11;
    static constexpr int kActivityShowMs = 700;
    static constexpr int kActivityIdleMs = 3000;

    // expansion: the expansion memory, large enough for the options' bank register
    // (2 MB with kOptionWideBank, else 512 KB); not owned. clock: what the activity
    // state is timed by (null: the performance counter).
    CReu(uint8_t* expansion, uint32_t options, const IClock* clock = nullptr);

    // Latches to their reset values and every register written from them. The status is
    // left alone.
    void Reset();
    void WriteRegister(uint16_t reg, uint8_t value, bool fromProcessor);
    // flags: the memory's access flags; an inspection leaves the status as it is.
    uint8_t ReadRegister(uint16_t reg, uint32_t flags);
    tReuRegisters* Registers() { return &regs_; }
    const tReuRegisters* Registers() const { return &regs_; }
    uint32_t RegisterCount() const { return kRegisterBlockSize; }
    uint32_t ActivityState();

    // The $FF00 trigger: a write there starts a transfer that waits for it.
    void Trigger();
    bool Busy() const { return busy_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    void SetInterrupt(IInterrupt* interrupt) { interrupt_ = interrupt; }
    void SetMemory(IMemory* memory) { memory_ = memory; }
    uint32_t Options() const { return options_; }
    // The largest expansion address the bank register can reach, plus one.
    uint32_t AddressSpace() const { return (options_ & kOptionWideBank) ? kWrapWide : kWrapNarrow; }

    // Writes the register block (44 bytes, little-endian) and reads it back. A read
    // masks the counters to what the registers can hold; false when the stream ended.
    void SaveRegisters(ISStream* stream) const;
    bool LoadRegisters(ISStream* stream);

private:
    template <int Kind> void RunTransfer();
    void Transfer();
    void RaiseInterrupt(uint8_t cause, uint8_t maskBit);
    uint32_t BankMask() const { return (options_ & kOptionWideBank) ? 0x1F : 0x07; }

    IInterrupt* interrupt_ = nullptr;
    IMemory* memory_ = nullptr;
    tReuRegisters regs_{};
    uint32_t wrap_;
    uint32_t options_;
    uint8_t* expansion_;
    bool busy_ = false;
    bool modified_ = false;
    TTimer activityTimer_;
    bool activityStamped_ = false;
    uint32_t activity_ = 0;
};

} // namespace CPU
