#include "machine/cartridge/cartridge.h"

#include <new>

CPU::IRomModule* CreateSpecialCartridge(uint32_t type) {
    switch (type) {
    case CPU::IRomModule::kTypeSid: return new (std::nothrow) CPU::CartridgeSID;
    case CPU::IRomModule::kTypePlugin: return new (std::nothrow) CPU::CartridgePLUGIN;
    case CPU::IRomModule::kTypeDebug: return new (std::nothrow) CPU::CartridgeDEBUG;
    default: return nullptr;
    }
}

CPU::IRomModule* CreateCartridge(uint32_t type) {
    if (type == 0) return new (std::nothrow) CPU::CartridgeDefault;
    if (CPU::IRomModule* special = CreateSpecialCartridge(type)) return special;
    // Hardware without a class of its own still runs as a plain cartridge: the ROM of
    // bank 0 is visible under the lines the image asks for.
    return new (std::nothrow) CPU::CartridgeDefault;
}
