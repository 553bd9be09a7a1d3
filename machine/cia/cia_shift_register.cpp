#include "machine/cia/cia_shift_register.h"

#include "machine/cia/cia_timer.h"

namespace CPU {

bool CiaShiftRegister::OutputMode() const {
    return (timerA_->Control() & CiaTimer::kSpOut) != 0;
}

void CiaShiftRegister::Write(uint8_t value) {
    if (OutputMode()) {
        if (BitCounter() >= 9)
            data_ = uint16_t(0x0800 | value);
        else
            queued_ = uint16_t(0x0800 | value); // sent right after the byte in progress
    } else {
        data_ = kIdle;
    }
}

void CiaShiftRegister::Shift(bool full) {
    if (!OutputMode()) return;
    uint32_t c = BitCounter();
    if (full) {
        if (c >= 1 && c <= 8) {
            data_ = uint16_t(((c - 1) << 8) | (data_ & 0xFF));
            lines_ |= kCnt;
        } else if (c == 0) {
            lines_ |= kCnt;
            data_ = uint16_t(kIdle | (data_ & 0xFF));
            onBit_(chip_, 1);
        }
        return;
    }
    if (c < 8) {
        lines_ &= uint8_t(~kCnt);
        lines_ = uint8_t((lines_ & ~kSp) | ((data_ >> c) & 1));
        if (c == 0 && queued_ != 0) {
            data_ = queued_;
            queued_ = 0;
        }
        onBit_(chip_, 0);
    }
}

void CiaShiftRegister::SetLines(uint8_t lines) {
    lines &= kSp | kCnt;
    const uint8_t old = lines_;
    const bool rising = !(old & kCnt) && (lines & kCnt);
    const bool falling = (old & kCnt) && !(lines & kCnt);
    lines_ = uint8_t((lines_ & ~(kSp | kCnt)) | lines);
    if (!rising && !falling) return;
    const bool input = !OutputMode();
    uint32_t c = BitCounter();
    if (rising) {
        // Only a started timer counts (the start bit gates the count input).
        if (timerA_->Running() && (timerA_->Control() & CiaTimer::kInMode)) timerA_->CountPulse();
        if (timerB_->Running() && (timerB_->Control() & CiaTimer::kInModeB) == 0x20)
            timerB_->CountPulse();
        if (input && c < 8) {
            const uint8_t bit = uint8_t(1u << (7 - c));
            uint8_t byte = uint8_t(data_ & 0xFF);
            byte = (lines & kSp) ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
            data_ = uint16_t((c << 8) | byte);
            if (c == 7) {
                data_ = uint16_t(kIdle | byte);
                onComplete_(chip_, byte);
            }
        }
    } else if (input) {
        c = c >= 8 ? 0 : c + 1;
        data_ = uint16_t((c << 8) | (data_ & 0xFF));
    }
}

} // namespace CPU
