#pragma once

// The interrupt unit and the two interval timers of one 6526.
//
// Timing model: the CIA pair is clocked after every processor step with that step's
// cycles. A timer counts the whole step at once; its start/load pipeline and the cycles
// left after an underflow tell where inside the step an event fell, so that the IRQ/NMI
// line gets the right delay whatever the step size (the board, tests and the netplay
// slice all clock with different step lengths).

#include <cstdint>

#include "machine/cpu/interrupt.h"

namespace CPU {

class CiaShiftRegister;

// ICR ($DC0D/$DD0D): the data byte (what happened) and the mask (what drives the line).
class CiaInterrupt {
public:
    // Data and mask bits, as the 6526 data sheet numbers them.
    enum : uint8_t {
        kTimerA = 0x01,
        kTimerB = 0x02,
        kAlarm = 0x04,
        kSerial = 0x08,
        kFlag = 0x10,
        kRequest = 0x80, // data only: the line is pulled
        kSourceMask = 0x1F,
    };

    // The processor's line source the chip drives (CIA 1 on IRQ, CIA 2 on NMI).
    void Bind(TInterruptSource source) { source_ = source; }
    void SetLine(const TInterruptLine& line) { line_ = line; }
    const TInterruptLine& Line() const { return line_; }

    void Reset() {
        data_ = 0;
        mask_ = 0;
        stepDelay_ = kNoRequest;
    }

    // data |= the source's bits; when the mask has them the line is pulled. delay: cycles
    // between the event and the end of the current processor step, less one (THoldOff).
    void Raise(uint8_t sources, int32_t delay) {
        data_ |= sources;
        if (mask_ & sources) Pull(delay);
    }
    // An underflow on the last cycle of a step: the data bit shows at once, the line
    // follows in the next step (and not at all when the program read the ICR between).
    void SetDataBit(uint8_t sources) { data_ |= sources; }
    void RaiseIfSet(uint8_t sources, int32_t delay) {
        if (data_ & sources) Raise(sources, delay);
    }

    // Bit 7 set: set the given mask bits, clear: clear them. A source already present
    // pulls the line at once; clearing a mask bit does not release it.
    void WriteMask(uint8_t value);
    // The data byte; unless inspecting, it clears and the line is released.
    uint8_t Read(bool inspect);

    // While the chip is clocked, line requests of one step are gathered and the earliest
    // event (the largest delay) is passed on once in EndStep: the processor takes the
    // request's timing from the first call that pulls the line.
    void BeginStep() { inStep_ = true; }
    void EndStep() {
        inStep_ = false;
        if (stepDelay_ != kNoRequest) FlushStep();
    }

    uint8_t Data() const { return data_; }
    uint8_t Mask() const { return mask_; }
    void SetState(uint8_t data, uint8_t mask) {
        data_ = data;
        mask_ = mask & kSourceMask;
    }

private:
    static constexpr int32_t kNoRequest = INT32_MIN;

    void Pull(int32_t delay);
    void FlushStep();

    uint8_t data_ = 0;
    uint8_t mask_ = 0;
    bool inStep_ = false;
    int32_t stepDelay_ = kNoRequest;
    TInterruptSource source_ = TInterruptSource::Cia1;
    TInterruptLine line_;
};

// One 16-bit interval timer (timer A or B of a chip).
class CiaTimer {
public:
    // Control register bits ($DC0E / $DC0F).
    enum : uint8_t {
        kStart = 0x01,
        kPbOn = 0x02,   // the underflow appears on PB6 (A) / PB7 (B)
        kToggle = 0x04, // PB output toggles instead of pulsing for one step
        kOneShot = 0x08,
        kForceLoad = 0x10, // strobe, never stored
        kInMode = 0x20,    // A: count CNT edges; B: with bit 6 the input mode field
        kInModeB = 0x60,   // B: 00 clock, 01 CNT, 10 timer A, 11 timer A while CNT high
        kSpOut = 0x40,     // A: the shift register sends
    };
    // Pipeline bits.
    enum : uint8_t {
        kDelay1 = 0x01, // start/load delay: the next counted cycle is absorbed
        kDelay2 = 0x02,
        kDelay3 = 0x04,
        kNoUnderflow = 0x08, // no underflow in the first counted step
        kLoad = 0x10,        // the counter takes the latch
        kIrqPending = 0x80,  // underflow on the last cycle of the step: line next step
    };

    // Links made once by the chip. timerB: the cascade target (timer A only).
    void Link(bool isTimerA, uint8_t* portB, CiaInterrupt* irq, CiaShiftRegister* shift,
              CiaTimer* timerB);

    void Reset();

    // Start of a step (pulse end, deferred interrupt, pending load). The chip runs it for
    // both timers before either counts, so that timer A's underflows counted by timer B
    // land after timer B's own pending load.
    void BeginStep(uint32_t n) {
        if ((pipeline_ & (kLoad | kIrqPending)) == 0 && !pulse_) return;
        BeginStepSlow(n);
    }
    // The counting part of the step: a single subtraction when nothing happens (inline:
    // it runs four times after every processor instruction).
    void Advance(uint32_t n) {
        if (fast_ && pipeline_ == 0 && n < counter_) {
            counter_ = uint16_t(counter_ - n);
            return;
        }
        if (!running_ && pipeline_ == 0) return;
        AdvanceSlow(n);
    }

    // Cycles for which the steps of this timer do nothing but count its counter down
    // (without reaching 0): 0 when the next step may bring an event, UINT32_MAX for a
    // timer that stands still or only counts CNT edges or timer A's underflows.
    uint32_t QuietCycles() const {
        if (pipeline_ != 0 || pulse_ != 0) return 0;
        if (!running_ || !CountsClock()) return UINT32_MAX;
        return fast_ ? counter_ : 0;
    }
    // n quiet cycles at once (n below QuietCycles): the same as any steps adding up to n.
    void SkipQuiet(uint32_t n) {
        if (fast_) counter_ = uint16_t(counter_ - n);
    }

    void WriteControl(uint8_t value);
    void WriteLatchLow(uint8_t value) { latch_ = uint16_t((latch_ & 0xFF00) | value); }
    void WriteLatchHigh(uint8_t value);

    // One count from the CNT pin (A with control bit 5; B in input mode 01).
    void CountPulse() { Count(1, true); }

    uint16_t Latch() const { return latch_; }
    uint16_t Counter() const { return counter_; }
    uint8_t Control() const { return control_; }
    uint8_t Pipeline() const { return pipeline_; }
    bool Running() const { return running_ != 0; }
    uint8_t Pulse() const { return pulse_; }
    // Whether this timer's underflows show on its port B bit.
    bool DrivesPortB() const { return (control_ & kPbOn) != 0; }
    uint8_t PortBit() const { return portBit_; }

    // Snapshot fields, in block order.
    void SetState(uint16_t latch, uint16_t counter, uint8_t running, uint8_t control, uint8_t pulse,
                  uint8_t pipeline) {
        latch_ = latch;
        counter_ = counter;
        running_ = running ? 1 : 0;
        control_ = uint8_t(control & ~kForceLoad);
        pulse_ = pulse;
        pipeline_ = pipeline;
        UpdateFast();
    }

private:
    // The input mode selects the clock (not CNT edges or timer A's underflows).
    bool CountsClock() const {
        return isTimerA_ ? (control_ & kInMode) == 0 : (control_ & kInModeB) == 0;
    }
    // Running, counting the clock and not watched by a sending shift register: a step
    // without underflow is then only a subtraction.
    void UpdateFast() { fast_ = running_ && CountsClock() && !(isTimerA_ && (control_ & kSpOut)); }
    void BeginStepSlow(uint32_t n);
    void AdvanceSlow(uint32_t n);
    // Counts n cycles (or CNT pulses), all underflows among them included.
    void Count(uint32_t n, bool withPipeline);
    // Port B, interrupt, cascade and shift register of one underflow; left: cycles of the
    // step after the underflow cycle.
    void Underflow(uint32_t left);
    // One underflow of timer A counted by timer B (input modes 10 and 11) at cycle
    // `offset` (1-based) of a step with `left` cycles after it.
    void CascadePulse(uint32_t offset, uint32_t left);
    void HalfStepCheck(uint32_t m);

    uint16_t latch_ = 0xFFFF;
    uint16_t counter_ = 0xFFFF;
    uint8_t running_ = 0;
    uint8_t control_ = 0;
    uint8_t pipeline_ = 0;
    uint8_t pulse_ = 0;
    bool fast_ = false;

    bool isTimerA_ = true;
    uint8_t* portB_ = nullptr; // the chip's port B output register
    uint8_t portBit_ = 0x40;   // PB6 for A, PB7 for B
    uint8_t irqBit_ = CiaInterrupt::kTimerA;
    CiaInterrupt* irq_ = nullptr;
    CiaShiftRegister* shift_ = nullptr;
    CiaTimer* timerB_ = nullptr;
    // Step length and cycles counted so far, for the position of cascade pulses.
    uint32_t stepCycles_ = 0;
    // Timer B: the cycle of this step whose cascade pulse the reload cycle takes (0: none).
    uint32_t absorbAt_ = 0;
};

} // namespace CPU
