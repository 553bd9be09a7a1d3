#pragma once

// CPU::IUserPort: a device on the user port. Bits 0-7 of the port word are CIA 2's port B
// data lines; the higher bits are settled between the CIA pair and the device (the 1541's
// parallel cable uses them).

#include <cstdint>

namespace CPU {

class IUserPort {
public:
    static constexpr uint16_t kUndriven = 0xFFFF;

    virtual ~IUserPort() = default;

    // The lines the device drives; kUndriven when it drives none.
    virtual uint16_t GetUserPort() { return kUndriven; }
    // The computer's side: the port word and a second word (the cycle count or a
    // handshake, by device).
    virtual void SetUserPort(uint32_t word, uint32_t second) { (void)word, (void)second; }
};

} // namespace CPU
