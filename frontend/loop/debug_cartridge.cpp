#include "frontend/loop/debug_cartridge.h"

#include "machine/interfaces/rom_module.h"

namespace Ombrel {

std::unique_ptr<CPU::CSMem> MakeDebugCartridge() {
    constexpr uint32_t kHeaderLength = 64;
    constexpr uint32_t kTypeDebug = CPU::IRomModule::kTypeDebug;
    uint8_t head[kHeaderLength] = {};
    head[19] = static_cast<uint8_t>(kHeaderLength);
    head[22] = static_cast<uint8_t>(kTypeDebug >> 8);
    head[23] = static_cast<uint8_t>(kTypeDebug & 0xFF);
    head[24] = 1; // EXROM
    head[25] = 1; // GAME
    return std::make_unique<CPU::CSMem>(TBuffer(head, kHeaderLength));
}

} // namespace Ombrel
