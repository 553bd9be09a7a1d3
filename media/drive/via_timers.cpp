// The four interval timers: T1 (one-shot or free-running, optionally on PB7) and T2
// (one-shot, or counting PB6 pulses) of each VIA. The board ticks them after every drive
// step with the step's cycles; an underflow inside the step reports how many of them came
// after it, so that the IRQ reaches the processor with the right delay.

#include "media/drive/via_pair.h"

namespace CPU {

void CMOS6522::StartTimer(uint32_t timer, uint8_t high) {
    tTimer& t = timers_[timer];
    tVia& v = via_[timer >> 1];
    t.counter = uint16_t((high << 8) | (t.latch & 0x00FF));
    t.fired = false;
    t.running = true;
    if (t.isT1) {
        if (!(v.acr & kAcrT1FreeRun) && (v.acr & kAcrT1Pb7)) {
            t.pb7 = 0;
            PortBChanged(timer >> 1);
        }
    } else if (v.acr & kAcrT2Pulses) {
        t.pb6 = (v.orb & 0x40) != 0;
    }
}

void CMOS6522::Underflow(uint32_t timer, uint32_t late) {
    // The processor's delay counts the cycles between the event and the end of the
    // step, less one.
    SetInterruptFlag(timer >> 1, (timer & 1) ? kIrqT2 : kIrqT1, int32_t(late) - 1);
}

void CMOS6522::TickTimer(uint32_t timer, uint32_t cycles, uint8_t portB) {
    tTimer& t = timers_[timer & 3];
    if (!t.running) return;
    const uint32_t via = (timer & 3) >> 1;
    const uint8_t acr = via_[via].acr;
    uint32_t n = cycles;
    if (!t.isT1 && (acr & kAcrT2Pulses)) {
        // One count per falling edge of PB6 seen between two ticks.
        const bool level = (portB & 0x40) != 0;
        n = (t.pb6 && !level) ? 1 : 0;
        t.pb6 = level;
    }
    if (n < t.counter) {
        t.counter = uint16_t(t.counter - n);
        return;
    }
    const uint32_t excess = n - t.counter;
    if (t.isT1 && (acr & kAcrT1FreeRun)) {
        if (acr & kAcrT1Pb7) {
            t.pb7 ^= 0x80;
            PortBChanged(via);
        }
        Underflow(timer & 3, excess);
        t.counter = uint16_t(t.latch - (excess < t.latch ? excess : t.latch));
        return;
    }
    if (!t.fired) {
        if (t.isT1 && (acr & kAcrT1Pb7)) {
            t.pb7 = 0x80;
            PortBChanged(via);
        }
        t.fired = true;
        Underflow(timer & 3, excess);
    }
    t.counter = uint16_t(t.counter - n);
}

} // namespace CPU
