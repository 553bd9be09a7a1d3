#pragma once

// The freezer cartridges: bank-switched ROM with a control register that moves the EXROM
// and GAME lines and can hide the cartridge, and a freeze button (the board's command
// 32781 calls Freeze) that stops the running program and enters the cartridge's code.
//
//   CartridgeFinalCartridgeIII  type 3: control at $DFFF, ROM at $DE00-$DFFF, NMI on freeze
//   CartridgeActionReplay       type 1: control at $DE00, 8 KB RAM, RAM at $DF00-$DFFF

#include <cstdint>
#include <vector>

#include "machine/cartridge/bank.h"

namespace CPU {

class CartridgeFinalCartridgeIII : public CartridgeBank {
public:
    static constexpr uint32_t kCrtType = 3;
    static constexpr uint16_t kControlRegister = 0xDFFF;
    // Control register bits above the bank.
    static constexpr uint8_t kControlExromHigh = 0x10;
    static constexpr uint8_t kControlGameHigh = 0x20;
    static constexpr uint8_t kControlNmiReleased = 0x40; // 0 pulls the processor's NMI
    static constexpr uint8_t kControlHidden = 0x80;      // later writes ignored until a freeze
    // The register after a hard reset: 16 KB mode, bank 0, NMI released.
    static constexpr uint8_t kControlReset = kControlNmiReleased;
    static constexpr uint32_t kDefaultBanks = 4;
    static constexpr uint32_t kLedVisible = 10;
    static constexpr uint32_t kLedHidden = 11;

    CartridgeFinalCartridgeIII();

    // The bank count from the chip list; 16 KB mode whatever the header says.
    void Load(const uint8_t* header, const CartridgeBankMap& chips) override;
    void Reset(IInterrupt* interrupt, bool hard) override;
    // The default block, then u8 control register.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    uint32_t LedState() const override {
        return (control_ & kControlHidden) ? kLedHidden : kLedVisible;
    }
    // Ultimax mode with the bank kept, and the NMI pulled: the processor enters the
    // cartridge's NMI routine through the vectors its ROMH now shows.
    void Freeze(uint32_t argument) override;
    // $DE00-$DFFF read the last 512 bytes of the bank's ROML; $DFFF takes control
    // writes; writes also reach the I/O backing store.
    bool WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode,
                           uint32_t flags) override;

    uint8_t Control() const { return control_; }
    uint32_t BankCount() const { return bankCount_; }

private:
    void WriteControl(uint8_t value);

    uint8_t control_ = 0;
    uint32_t bankCount_ = kDefaultBanks;
};

class CartridgeActionReplay : public CartridgeBank {
public:
    static constexpr uint32_t kCrtType = 1;
    static constexpr uint16_t kControlRegister = 0xDE00;
    static constexpr uint32_t kRamSize = 8192;
    static constexpr uint8_t kRamFill = 0xFF;
    // Control register bits.
    static constexpr uint8_t kControlGameHigh = 0x01;
    static constexpr uint8_t kControlExromLow = 0x02;
    static constexpr uint8_t kControlDisabled = 0x04; // until a freeze
    static constexpr uint8_t kControlBankShift = 3;   // bits 3-4
    static constexpr uint8_t kControlRam = 0x20; // RAM for ROM at $8000 and $E000, and at $DF00
    // After a hard reset: 8 KB mode, bank 0.
    static constexpr uint8_t kControlReset = kControlGameHigh | kControlExromLow;
    static constexpr uint32_t kLedEnabled = 10;
    static constexpr uint32_t kLedDisabled = 11;

    CartridgeActionReplay();

    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
    // 16 KB mode whatever the header says.
    void Load(const uint8_t* header, const CartridgeBankMap& chips) override;
    void Reset(IInterrupt* interrupt, bool hard) override;
    // The default block, then u8 control register, u32 RAM size (exactly kRamSize), RAM.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    uint32_t LedState() const override {
        return (control_ & kControlDisabled) ? kLedDisabled : kLedEnabled;
    }
    // Ultimax mode, bank 0, RAM on. It raises no interrupt: the processor's next one takes
    // its vector from what the cartridge now shows at $FFFA-$FFFF.
    void Freeze(uint32_t argument) override;
    bool WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode,
                           uint32_t flags) override;

    uint8_t Control() const { return control_; }
    const std::vector<uint8_t>& Ram() const { return ram_; }

private:
    void WriteControl(uint8_t value);
    // Whether an address of $8000-$9FFF or $E000-$FFFF shows the RAM, and where.
    bool RamAt(uint16_t address, uint32_t* offset) const;

    uint8_t control_ = 0;
    std::vector<uint8_t> ram_;
};

} // namespace CPU
