#pragma once

// Bank-switching cartridges. Most CRT hardware types differ only in how an access of the
// I/O1/I/O2 area ($DE00-$DFFF) picks the 16 KB bank the ROM window shows and moves the
// EXROM and GAME lines, so one class takes the whole area and hands each access to a
// small decoder per type.
//
//   CartridgeBank          the I/O window, the decoder, the blanking hard reset
//   ├ CartridgeDoubleBank  type 5: separate ROML and ROMH banks
//   └ CartridgeRamBank     type 53: two 16 KB RAM banks beside the ROM banks
//
// The freezers (freezer.h) build on CartridgeBank with I/O handlers of their own.

#include <cstdint>
#include <vector>

#include "machine/cartridge/cartridge.h"

namespace CPU {

// What a decoder sees and may change. CartridgeDoubleBank and CartridgeRamBank keep the
// ROML bank in the low 16 bits of the bank and the ROMH bank in the high 16 bits.
struct tBankSwitch {
    uint32_t bank;
    uint32_t lines; // IRomModule::kExromHigh | kGameHigh
    bool locked;    // type 8: the register ignores writes until a hard reset
};

// Returns true when the bank in s is to be taken; lines and the lock are taken as left.
using TBankDecoder = bool (*)(tBankSwitch& s, uint16_t address, uint8_t value);
// Run on every hard reset, with the cartridge's window already in the I/O map.
using TBankInit = void (*)(CMemory& memory);

// The parameters of one CRT hardware type.
struct tBankType {
    uint16_t type;
    uint16_t registerAddress; // the one address the decoder sees; 0: all of $DE00-$DFFF
    uint32_t access;          // kIoWrite, kIoRead: which accesses reach the decoder
    uint32_t ioMask;          // IRomModule::IoMask
    TBankDecoder decoder;     // null: bank = value & $3F
    TBankInit init;           // null: none
};

// The parameters of a type, or those of the generic cartridge (register $DE00, writes,
// bank = value & $3F) for a type without a decoder of its own.
tBankType BankTypeOf(uint32_t type);
// Whether the type has an entry of its own in the parameter table.
bool HasBankType(uint32_t type);

class CartridgeBank : public CartridgeDefault {
public:
    static constexpr uint16_t kIoBase = 0xDE00; // I/O1 $DE00-$DEFF, I/O2 $DF00-$DFFF
    static constexpr uint16_t kIoSize = 0x200;
    static constexpr uint32_t kBankMask = 0x3F;
    // Bit 31 of the saved bank word carries the type 8 lock, which the snapshot layout
    // has no field of its own for (banks never come near it).
    static constexpr uint32_t kSavedLockBit = 0x80000000u;

    explicit CartridgeBank(const tBankType& params);

    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
    void Attach(CMemory* memory) override;
    void Detach(CMemory* memory) override;
    // Hard: the init function, the register lock cleared, and $D011 cut to its bit 7,
    // which blanks the screen until the program sets it again; then the base reset.
    void Reset(IInterrupt* interrupt, bool hard) override;
    uint32_t IoMask() const override { return params_.ioMask; }
    uint32_t Type() const override { return params_.type; }
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    // The handler of the $DE00-$DFFF window: bank and lines through the decoder. Every
    // access is left not handled, so it also reaches the I/O backing store.
    virtual bool WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);

    const tBankType& Params() const { return params_; }
    bool Locked() const { return locked_; }
    CMemory* AttachedMemory() const { return memory_; }

protected:
    // Stores the line bits and rebuilds the memory map when they changed.
    void SetLineBits(uint32_t lines);
    // The ROMH half of a split bank for addresses from $A000, else the ROML half.
    static uint32_t HalfBank(uint32_t bank, uint16_t address) {
        return address >= 0xA000 ? bank >> 16 : bank & 0xFFFF;
    }

    tBankType params_;
    CMemory* memory_ = nullptr;
    bool locked_ = false;

private:
    static bool OnIo(void* self, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    TIoRange Window();
};

// Type 5: ROML and ROMH switch apart (ROMH also at $E000 in Ultimax mode).
class CartridgeDoubleBank : public CartridgeBank {
public:
    static constexpr uint32_t kCrtType = 5;
    CartridgeDoubleBank() : CartridgeBank(BankTypeOf(kCrtType)) {}
    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
};

// Type 53: banks 256 and 257 are 16 KB of RAM each. The RAM grows as it is written; a
// byte written there also lands in the machine's RAM beneath.
class CartridgeRamBank : public CartridgeBank {
public:
    static constexpr uint32_t kCrtType = 53;
    static constexpr uint32_t kFirstRamBank = 256;
    static constexpr uint32_t kMaxRam = 2 * 16384;
    static constexpr uint8_t kFill = 0xFF;

    CartridgeRamBank() : CartridgeBank(BankTypeOf(kCrtType)) {}
    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
    // The default block, then u8 1, u32 RAM size (at most kMaxRam), the RAM.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    const std::vector<uint8_t>& Ram() const { return ram_; }

private:
    // Sets the memory's bank for the address; true, with the RAM offset, when the half
    // the address lies in shows a RAM bank.
    bool RamAt(uint16_t address, uint32_t* bank, uint32_t* offset) const;
    // The RAM offset of an address in RAM bank 256 + r. ROMH seen at $E000 (an image
    // whose header asks for Ultimax mode) is the same half as at $A000, so the RAM stays
    // within its two banks.
    static uint32_t RamOffset(uint16_t address, uint32_t r) {
        if (address >= 0xE000) address = uint16_t(address - 0x4000);
        return uint16_t(address - 0x8000 + r * 0x4000);
    }

    std::vector<uint8_t> ram_;
    // Whether a RAM bank write is also passed on to the machine's RAM.
    bool writeThrough_ = true;
};

} // namespace CPU
