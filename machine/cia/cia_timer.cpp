#include "machine/cia/cia_timer.h"

#include "machine/cia/cia_shift_register.h"

namespace CPU {

// --- interrupt unit ---------------------------------------------------------------------

void CiaInterrupt::Pull(int32_t delay) {
    data_ |= kRequest;
    if (inStep_) {
        if (delay > stepDelay_) stepDelay_ = delay;
        return;
    }
    line_(source_, true, delay);
}

void CiaInterrupt::FlushStep() {
    const int32_t delay = stepDelay_;
    stepDelay_ = kNoRequest;
    line_(source_, true, delay);
}

void CiaInterrupt::WriteMask(uint8_t value) {
    if (value & 0x80)
        mask_ |= value & kSourceMask;
    else
        mask_ &= uint8_t(~(value & kSourceMask));
    if (data_ & mask_ & kSourceMask) Pull(0);
}

uint8_t CiaInterrupt::Read(bool inspect) {
    const uint8_t value = data_;
    if (!inspect) {
        data_ = 0;
        line_(source_, false, 0);
    }
    return value;
}

// --- timer ------------------------------------------------------------------------------

void CiaTimer::Link(bool isTimerA, uint8_t* portB, CiaInterrupt* irq, CiaShiftRegister* shift,
                    CiaTimer* timerB) {
    isTimerA_ = isTimerA;
    portB_ = portB;
    portBit_ = isTimerA ? 0x40 : 0x80;
    irqBit_ = isTimerA ? CiaInterrupt::kTimerA : CiaInterrupt::kTimerB;
    irq_ = irq;
    shift_ = shift;
    timerB_ = isTimerA ? timerB : nullptr;
    UpdateFast();
}

void CiaTimer::Reset() {
    // Power-up: both registers read $FFFF, the timer is stopped (6526 data sheet).
    latch_ = 0xFFFF;
    counter_ = 0xFFFF;
    running_ = 0;
    control_ = 0;
    pipeline_ = 0;
    pulse_ = 0;
    stepCycles_ = 0;
    absorbAt_ = 0;
    UpdateFast();
}

void CiaTimer::WriteControl(uint8_t value) {
    const bool wasCountingClock = running_ && CountsClock();
    control_ = uint8_t(value & ~kForceLoad);
    absorbAt_ = 0;
    if (value & kStart) {
        // Toggle mode starts high: PB6/PB7 go high when the timer is started.
        if ((value & (kPbOn | kToggle)) == (kPbOn | kToggle)) *portB_ |= portBit_;
        // The clock reaches the counter through a two-stage pipeline that fills when
        // counting starts (or switches from CNT to the clock). A timer that already
        // counts the clock keeps counting: rewriting its control register (to set one-shot
        // mode, say) costs no cycles.
        if (!wasCountingClock || !CountsClock()) pipeline_ |= kDelay1 | kDelay2 | kNoUnderflow;
    } else {
        pipeline_ = uint8_t((pipeline_ & (kLoad | kIrqPending)) | ((pipeline_ >> 2) & kDelay1));
    }
    running_ = value & kStart;
    if (value & kForceLoad) {
        pipeline_ |= kLoad;
        if (value & kStart) pipeline_ |= kDelay3;
    }
    UpdateFast();
}

void CiaTimer::WriteLatchHigh(uint8_t value) {
    latch_ = uint16_t((latch_ & 0x00FF) | (value << 8));
    // A stopped timer takes the new latch value at once (at the next step).
    if (!running_) pipeline_ |= kLoad;
}

void CiaTimer::BeginStepSlow(uint32_t n) {
    if (pulse_) {
        *portB_ &= uint8_t(~portBit_);
        pulse_ = 0;
    }
    if (n == 0) return;
    if (pipeline_ & kIrqPending) {
        pipeline_ &= uint8_t(~kIrqPending);
        irq_->RaiseIfSet(irqBit_, int32_t(n) - 1);
    }
    if (pipeline_ & kLoad) {
        counter_ = latch_;
        pipeline_ = uint8_t((pipeline_ & ~kLoad) | kDelay1 | kDelay2);
    }
}

void CiaTimer::AdvanceSlow(uint32_t n) {
    if (running_ && CountsClock()) {
        stepCycles_ = n;
        Count(n, true);
        stepCycles_ = 0;
    }
    absorbAt_ = 0;
    // The delay bits move on by the step's cycles (three bits: a longer step clears them).
    if (n > 0)
        pipeline_ =
            uint8_t((pipeline_ & (kLoad | kIrqPending)) | (n < 3 ? (pipeline_ & 7) >> n : 0));
    if (pipeline_ & kLoad) {
        // An underflow on the step's last cycle: the reload cycle falls into the next step.
        counter_ = latch_;
        pipeline_ = uint8_t((pipeline_ & ~kLoad) | kDelay1);
    }
}

void CiaTimer::HalfStepCheck(uint32_t m) {
    // A sending serial port puts out one bit per period: CNT falls when the counter
    // passes half the latch (the next bit goes onto SP) and rises at the underflow.
    const uint32_t half = latch_ / 2u;
    if (counter_ - m < half && half <= counter_) shift_->Shift(false);
}

void CiaTimer::Count(uint32_t n, bool withPipeline) {
    uint32_t m = n;
    bool holdOff = withPipeline && (pipeline_ & kNoUnderflow);
    if (withPipeline && m > 0) {
        if (pipeline_ & kDelay1) {
            --m;
            holdOff = false;
        }
        if (m > 0 && counter_ != 0 && (pipeline_ & kDelay2)) --m;
        if (m > 0 && counter_ != 0 && (pipeline_ & kDelay3)) --m;
    }
    if (m < counter_ || holdOff) {
        if (isTimerA_) HalfStepCheck(m);
        counter_ = uint16_t(counter_ - m);
        return;
    }
    // Every underflow that falls into the step is counted, each with its own events.
    for (;;) {
        // The counter reaches 0 on this underflow; passing half the latch on the way
        // down (the count from 1 to 0 is the underflow itself) is a half shift step.
        if (isTimerA_ && latch_ / 2u >= 2 && latch_ / 2u <= counter_) shift_->Shift(false);
        m -= counter_;
        const bool oneShot = (control_ & kOneShot) != 0;
        if (oneShot) {
            pipeline_ |= kLoad;
            control_ &= uint8_t(~kStart);
            running_ = 0;
            counter_ = 0;
            fast_ = false;
        } else if (m > 0) {
            counter_ = latch_;
        } else {
            pipeline_ |= kLoad; // reloaded in the next step
        }
        // The events of this underflow come before those of later ones in the same
        // step: the first one pulling the line sets its timing.
        Underflow(m);
        if (oneShot || m <= 1) return;
        --m; // the reload cycle
        if (m < counter_) {
            if (isTimerA_) HalfStepCheck(m);
            counter_ = uint16_t(counter_ - m);
            return;
        }
    }
}

void CiaTimer::Underflow(uint32_t left) {
    if (control_ & kPbOn) {
        if (control_ & kToggle) {
            *portB_ ^= portBit_;
        } else {
            *portB_ |= portBit_;
            pulse_ = 1;
        }
    }
    if (left >= 1) {
        irq_->Raise(irqBit_, int32_t(left) - 1);
    } else {
        irq_->SetDataBit(irqBit_);
        pipeline_ |= kIrqPending;
    }
    if (timerB_ && timerB_->running_) {
        const uint8_t mode = timerB_->control_ & kInModeB;
        if (mode == 0x40 || (mode == 0x60 && shift_->CntHigh())) {
            if (stepCycles_ != 0 && left < stepCycles_)
                timerB_->CascadePulse(stepCycles_ - left, left);
            else
                timerB_->Count(1, true);
        }
    }
    shift_->Shift(true);
}

void CiaTimer::CascadePulse(uint32_t offset, uint32_t left) {
    // The start/load delay of timer B absorbs timer A's underflows in the cycles it still
    // covers at that point of the step (bit k covers cycle k + 1), and so does the reload
    // cycle after an underflow of timer B earlier in this step.
    if (offset <= 3 && ((pipeline_ & 7) >> (offset - 1)) != 0) return;
    if (offset == absorbAt_) return;
    if (counter_ >= 2) {
        counter_ = uint16_t(counter_ - 1);
        return;
    }
    if (control_ & kOneShot) {
        pipeline_ |= kLoad;
        control_ &= uint8_t(~kStart);
        running_ = 0;
        counter_ = 0;
        fast_ = false;
    } else if (counter_ == 0 || left == 0) {
        // From 0 the reload takes this very pulse; on the step's last cycle the reload
        // falls into the next step as for a counted underflow.
        if (counter_ == 0)
            counter_ = latch_;
        else
            pipeline_ |= kLoad;
    } else {
        counter_ = latch_;
        absorbAt_ = offset + 1;
    }
    Underflow(left);
}

} // namespace CPU
