#include <new>

#include "machine/cartridge/bank.h"
#include "machine/cartridge/cartridge.h"
#include "machine/cartridge/freezer.h"
#include "machine/cartridge/ram_expansion.h"

CPU::IRomModule* CreateSpecialCartridge(uint32_t type) {
    switch (type) {
    case CPU::CartridgeActionReplay::kCrtType: return new (std::nothrow) CPU::CartridgeActionReplay;
    case CPU::CartridgeFinalCartridgeIII::kCrtType:
        return new (std::nothrow) CPU::CartridgeFinalCartridgeIII;
    case CPU::IRomModule::kTypeSid: return new (std::nothrow) CPU::CartridgeSID;
    case CPU::IRomModule::kTypePlugin: return new (std::nothrow) CPU::CartridgePLUGIN;
    case CPU::IRomModule::kTypeRamExpansion: return new (std::nothrow) CPU::CartridgeRAM;
    case CPU::IRomModule::kTypeDebug: return new (std::nothrow) CPU::CartridgeDEBUG;
    default: return nullptr;
    }
}

CPU::IRomModule* CreateCartridge(uint32_t type) {
    if (type == 0) return new (std::nothrow) CPU::CartridgeDefault;
    if (type == CPU::CartridgeDoubleBank::kCrtType)
        return new (std::nothrow) CPU::CartridgeDoubleBank;
    if (type == CPU::CartridgeRamBank::kCrtType) return new (std::nothrow) CPU::CartridgeRamBank;
    if (CPU::HasBankType(type)) return new (std::nothrow) CPU::CartridgeBank(CPU::BankTypeOf(type));
    if (CPU::IRomModule* special = CreateSpecialCartridge(type)) return special;
    // Hardware without a class of its own still runs: a bank register at $DE00 whose
    // writes pick the bank, under the lines the image asks for.
    return new (std::nothrow) CPU::CartridgeBank(CPU::BankTypeOf(type));
}
