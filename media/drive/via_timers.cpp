// The four interval timers: T1 (one-shot or free-running, optionally on PB7) and T2
// (one-shot, or counting PB6 pulses) of each VIA.
//
// As the 6522 counts: a write of the high counter byte loads the counter on the next
// cycle (N, then N-1, ...). The counter passes 0 to $FFFF: that cycle is the time-out,
// N + 2 cycles after the load (the interrupt flag is set in it). T1 then loads its latch
// in the following cycle, one-shot or not, so it runs with a period of N + 2; a one-shot
// T1 only raises its flag once. T2 goes on counting down from $FFFF.
//
// T1's PB7 output is a flip-flop held high while ACR bit 7 is clear; with the bit set a
// write of the high counter byte takes it low and every time-out that raises the flag
// toggles it (so a one-shot pulse ends high). The reference dumps of the public VIA test
// programs (PB7 read back with the timer output switched on before and after the start)
// show exactly this.
//
// The board ticks the timers after every drive step with the step's cycles. A step
// without a time-out only moves the count; one with a time-out is walked cycle by cycle,
// and the cycles of the step after it give the interrupt its delay.

#include "media/drive/via_pair.h"

namespace CPU {

namespace {
// ACR bits 4-2: the shift register's modes 1, 4 and 5 shift at T2's rate.
bool SrRunsOnT2(uint8_t acr) {
    const uint8_t mode = uint8_t((acr >> 2) & 7);
    return mode == 1 || mode == 4 || mode == 5;
}
} // namespace

void CMOS6522::StartTimer(uint32_t timer, uint8_t high) {
    tTimer& t = timers_[timer];
    tVia& v = via_[timer >> 1];
    (void)high;
    t.load = true;
    t.fired = false;
    t.running = true;
    if (t.isT1) {
        // T1's PB7 output goes low for the count, in either mode.
        if (v.acr & kAcrT1Pb7) {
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
    timer &= 3;
    tTimer& t = timers_[timer];
    if (!t.running) return;
    const uint32_t via = timer >> 1;
    const uint8_t acr = via_[via].acr;
    if (!t.isT1) {
        // A change between timed and pulse counting takes hold one cycle after the ACR
        // write: that cycle still counts the old way.
        if (t.modeDelay) {
            t.modeDelay = 0;
            const uint8_t next = t.mode;
            t.mode = uint8_t(t.mode ^ kAcrT2Pulses);
            TickTimer(timer, 1, portB);
            t.mode = next;
            if (--cycles == 0) return;
        }
        if (t.mode & kAcrT2Pulses) {
            // One count per falling edge of PB6 seen between two ticks; the flag when
            // a pulse brings the count to 0.
            const bool level = (portB & 0x40) != 0;
            const bool edge = t.pb6 && !level;
            t.pb6 = level;
            if (t.load) {
                t.counter = t.latch;
                t.load = false;
            }
            if (!edge) return;
            t.counter = uint16_t(t.counter - 1);
            if (t.counter == 0 && !t.fired) {
                t.fired = true;
                Underflow(timer, 0);
            }
            return;
        }
    }
    if (!t.isT1 && SrRunsOnT2(acr)) {
        // The shift register clocked by T2: T2's low byte counts from its latch over and
        // over, and every pass moves the high byte down; the flag comes when the high
        // byte passes 0 with it.
        for (uint32_t c = 1; c <= cycles; ++c) {
            if (t.load) {
                t.counter = t.latch;
                t.load = false;
                continue;
            }
            uint8_t low = uint8_t(t.counter);
            uint8_t high = uint8_t(t.counter >> 8);
            if (low != 0) {
                t.counter = uint16_t(t.counter - 1);
                continue;
            }
            low = uint8_t(t.latch);
            const bool timeOut = high == 0;
            --high;
            t.counter = uint16_t((high << 8) | low);
            if (timeOut && !t.fired) {
                t.fired = true;
                Underflow(timer, cycles - c);
            }
        }
        return;
    }
    if (!t.load && cycles <= t.counter) {
        t.counter = uint16_t(t.counter - cycles);
        return;
    }
    // Walked event by event: a run of counts, a load, a time-out.
    uint32_t left = cycles;
    while (left > 0) {
        if (t.load) {
            // A T1 that can no longer raise its flag goes round its N + 2 cycles
            // unseen: whole rounds are skipped.
            if (t.isT1 && t.fired) left %= uint32_t(t.latch) + 2;
            if (left == 0) break;
            t.counter = t.latch;
            t.load = false;
            --left;
            continue;
        }
        if (t.counter != 0) {
            const uint32_t run = left < t.counter ? left : t.counter;
            t.counter = uint16_t(t.counter - run);
            left -= run;
            continue;
        }
        // The time-out: 0 becomes $FFFF. Once a one-shot timer has timed out, no later
        // time-out is seen (no flag, no PB7 change) until the counter is written again,
        // even when T1 is switched to free-running meanwhile.
        --left;
        t.counter = 0xFFFF;
        if (t.isT1) t.load = true;
        if (t.fired) continue;
        if (t.isT1) {
            if (!(acr & kAcrT1FreeRun)) t.fired = true;
            if (acr & kAcrT1Pb7) {
                t.pb7 ^= 0x80;
                PortBChanged(via);
            }
        } else {
            t.fired = true;
        }
        Underflow(timer, left);
    }
}

uint32_t CMOS6522::QuietFor(const tTimer& t, uint8_t acr) {
    if (!t.running) return kQuietMax;
    // Counting pulses, clocking the shift register or changing mode: every step counts.
    if (!t.isT1 && (t.modeDelay || (t.mode & kAcrT2Pulses) || SrRunsOnT2(acr))) return 0;
    if (t.fired) return kQuietMax; // no time-out will be seen
    // The next time-out comes after the count (and the load) has run out.
    return t.load ? uint32_t(t.latch) + 2 : uint32_t(t.counter) + 1;
}

void CMOS6522::TickAll(uint32_t cycles) {
    const uint32_t total = pending_ + cycles;
    pending_ = 0;
    for (uint32_t i = 0; i < kTimers; ++i)
        if (timers_[i].running) TickTimer(i, total, via_[i >> 1].orb);
    UpdateQuiet();
}

void CMOS6522::UpdateQuiet() {
    uint32_t quiet = kQuietMax;
    for (uint32_t i = 0; i < kTimers; ++i) {
        const uint32_t q = QuietFor(timers_[i], via_[i >> 1].acr);
        if (q < quiet) quiet = q;
    }
    quiet_ = quiet;
}

} // namespace CPU
