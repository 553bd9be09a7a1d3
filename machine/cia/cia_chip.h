#pragma once

// One 6526 as the CIA pair holds it: interrupt unit, timers A and B, the serial shift
// register, the time-of-day clock and the two port output registers. The pair adds what
// differs between the chips (ports, lines, devices) around two of these.

#include <cstdint>

#include "machine/cia/cia_shift_register.h"
#include "machine/cia/cia_timer.h"
#include "machine/cia/cia_tod.h"

namespace CPU {

// Register numbers of a 6526 (offsets in its 16-byte window).
enum : uint32_t {
    kCiaPra = 0x0,
    kCiaPrb = 0x1,
    kCiaDdra = 0x2,
    kCiaDdrb = 0x3,
    kCiaTaLo = 0x4,
    kCiaTaHi = 0x5,
    kCiaTbLo = 0x6,
    kCiaTbHi = 0x7,
    kCiaTodTenths = 0x8,
    kCiaTodSeconds = 0x9,
    kCiaTodMinutes = 0xA,
    kCiaTodHours = 0xB,
    kCiaSdr = 0xC,
    kCiaIcr = 0xD,
    kCiaCra = 0xE,
    kCiaCrb = 0xF,
};

class CiaChip {
public:
    // index 0 = CIA 1, 1 = CIA 2; source: the processor line source it drives.
    CiaChip(uint32_t index, TInterruptSource source) : index_(index) {
        irq.Bind(source);
        timerA.Link(true, &prb, &irq, &shift, &timerB);
        timerB.Link(false, &prb, &irq, &shift, nullptr);
        shift.Link(index, &timerA, &timerB);
    }
    CiaChip(const CiaChip&) = delete;
    CiaChip& operator=(const CiaChip&) = delete;

    void Reset() {
        pra = 0;
        prb = 0;
        irq.Reset();
        timerA.Reset();
        timerB.Reset();
        shift.Reset();
        tod.Reset();
    }

    // One step of n cycles for both timers; the start-of-step work of both comes first
    // (see CiaTimer::BeginStep).
    void StepTimers(uint32_t n) {
        timerA.BeginStep(n);
        timerB.BeginStep(n);
        timerA.Advance(n);
        timerB.Advance(n);
    }

    // The smaller QuietCycles of the two timers, and SkipQuiet for both.
    uint32_t QuietCycles() const {
        const uint32_t a = timerA.QuietCycles(), b = timerB.QuietCycles();
        return a < b ? a : b;
    }
    void SkipQuiet(uint32_t n) {
        timerA.SkipQuiet(n);
        timerB.SkipQuiet(n);
    }

    // Registers $04-$0F. raw: the chip's 16 bytes in the I/O backing store, which keep
    // the data direction, serial data and control registers as written. The port
    // registers $00-$03 belong to the pair.
    uint8_t ReadRegister(uint32_t reg, const uint8_t* raw, bool inspect);
    void WriteRegister(uint32_t reg, uint8_t value, uint8_t* raw);

    uint32_t Index() const { return index_; }

    uint8_t pra = 0; // port A output register
    uint8_t prb = 0; // port B output register (timers drive PB6/PB7 here)
    CiaInterrupt irq;
    CiaTimer timerA;
    CiaTimer timerB;
    CiaShiftRegister shift;
    CiaTod tod;

private:
    uint32_t index_;
};

} // namespace CPU
