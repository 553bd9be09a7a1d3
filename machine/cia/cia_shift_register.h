#pragma once

// The serial shift register of one 6526 ($DC0C/$DD0C with the SP and CNT pins).
//
// Output mode (timer A control bit 6): a written byte goes out most significant bit
// first, one bit per timer A period: CNT falls when timer A passes half its latch (SP
// then shows the next bit) and rises at the underflow. Input mode: bits arrive on SP
// and are taken at each rising CNT edge that the user port brings.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class CiaTimer;

class CiaShiftRegister {
public:
    // Line state bits.
    enum : uint8_t { kSp = 0x01, kCnt = 0x02 };
    // Bit counter of an idle register (bits 8-15 of the data word).
    static constexpr uint16_t kIdle = 0x0900;
    // (chip, complete): a bit went out; complete on the last one.
    using TBitCallback = TCallbackFor<intptr_t(intptr_t, intptr_t)>;
    // (chip, byte): a byte has arrived in input mode.
    using TByteCallback = TCallbackFor<intptr_t(intptr_t, intptr_t)>;

    void Link(uint32_t chip, CiaTimer* timerA, CiaTimer* timerB) {
        chip_ = chip;
        timerA_ = timerA;
        timerB_ = timerB;
    }
    void SetCallbacks(const TBitCallback& onBit, const TByteCallback& onComplete) {
        onBit_ = onBit;
        onComplete_ = onComplete;
    }

    void Reset() {
        data_ = kIdle;
        queued_ = 0;
        lines_ = 0x0F;
    }

    // A program write of the serial data register.
    void Write(uint8_t value);
    // A timer step: full at an underflow, half when timer A passes half its latch.
    void Shift(bool full);
    // The SP/CNT pins as the user port sees them now (bit 0 SP, bit 1 CNT).
    void SetLines(uint8_t lines);

    bool OutputMode() const;
    bool CntHigh() const { return (lines_ & kCnt) != 0; }
    uint8_t Lines() const { return lines_; }
    uint16_t DataWord() const { return data_; }
    uint16_t QueuedWord() const { return queued_; }
    uint8_t BitCounter() const { return uint8_t(data_ >> 8); }

    void SetState(uint16_t data, uint16_t queued, uint8_t lines) {
        data_ = data;
        queued_ = queued;
        lines_ = lines;
    }

private:
    uint16_t data_ = kIdle; // bits 0-7 the byte, bits 8-15 the bit counter (9 = idle)
    uint16_t queued_ = 0;   // a byte written while shifting, with counter 8; 0 = none
    uint8_t lines_ = 0x0F;  // bit 0 SP, bit 1 CNT
    uint32_t chip_ = 0;
    CiaTimer* timerA_ = nullptr;
    CiaTimer* timerB_ = nullptr;
    TBitCallback onBit_;
    TByteCallback onComplete_;
};

} // namespace CPU
