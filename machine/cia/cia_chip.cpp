#include "machine/cia/cia_chip.h"

namespace CPU {

uint8_t CiaChip::ReadRegister(uint32_t reg, const uint8_t* raw, bool inspect) {
    uint8_t value = 0;
    switch (reg & 0x0F) {
    case kCiaTaLo: return uint8_t(timerA.Counter());
    case kCiaTaHi: return uint8_t(timerA.Counter() >> 8);
    case kCiaTbLo: return uint8_t(timerB.Counter());
    case kCiaTbHi: return uint8_t(timerB.Counter() >> 8);
    case kCiaTodTenths:
    case kCiaTodSeconds:
    case kCiaTodMinutes:
    case kCiaTodHours:
        // The monitor looks without moving the latch.
        if (inspect) {
            CiaTod copy = tod;
            copy.ReadRegister(reg - kCiaTodTenths, &value);
        } else {
            tod.ReadRegister(reg - kCiaTodTenths, &value);
        }
        return value;
    case kCiaIcr: return irq.Read(inspect);
    case kCiaCra: return timerA.Control();
    case kCiaCrb: return timerB.Control();
    default: return raw[reg & 0x0F];
    }
}

void CiaChip::WriteRegister(uint32_t reg, uint8_t value, uint8_t* raw) {
    reg &= 0x0F;
    switch (reg) {
    case kCiaTaLo: timerA.WriteLatchLow(value); break;
    case kCiaTaHi: timerA.WriteLatchHigh(value); break;
    case kCiaTbLo: timerB.WriteLatchLow(value); break;
    case kCiaTbHi: timerB.WriteLatchHigh(value); break;
    case kCiaTodTenths:
    case kCiaTodSeconds:
    case kCiaTodMinutes:
    case kCiaTodHours:
        // CRB bit 7 routes the writes to the alarm.
        tod.WriteRegister(reg - kCiaTodTenths, &value, (raw[kCiaCrb] & 0x80) != 0);
        break;
    case kCiaSdr:
        raw[reg] = value;
        shift.Write(value);
        break;
    case kCiaIcr: irq.WriteMask(value); break;
    case kCiaCra:
        raw[reg] = value;
        timerA.WriteControl(value);
        break;
    case kCiaCrb:
        raw[reg] = value;
        timerB.WriteControl(value);
        break;
    default: raw[reg] = value; break;
    }
}

} // namespace CPU
