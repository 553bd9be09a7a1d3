#include "machine/sid/filter.h"

#include <cstring>

#include "machine/sid/sid_tables.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The integrators' fixed point: 2^20 / 10^6, cycles of a 1 MHz clock in 20-bit units.
constexpr double kW0Scale = 1.048576;

int16_t Clamp16(int64_t v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<int16_t>(v);
}

// The products of the integration steps wrap like the 32-bit arithmetic they model;
// int64 keeps them defined where an extreme input would overflow.
int32_t MulShift(int32_t a, int32_t b, int shift) {
    return static_cast<int32_t>((int64_t(a) * b) >> shift);
}

} // namespace

CSidFilter::CSidFilter() {
    Reset();
}

void CSidFilter::Reset() {
    cutoff_ = 0;
    resonance_ = 0;
    routing_ = 0;
    voice3Off_ = 0;
    mode_ = 0;
    volume_ = 0;
    highPass_ = bandPass_ = lowPass_ = 0;
    w0_ = 1449;
    resonanceFactor_ = 1448;
}

void CSidFilter::WriteRegister(uint32_t reg, uint8_t value) {
    switch (reg) {
    case kCutoffLow:
        cutoff_ = static_cast<uint16_t>((cutoff_ & 0x7F8) | (value & 7));
        UpdateCutoff();
        break;
    case kCutoffHigh:
        cutoff_ = static_cast<uint16_t>((value << 3) | (cutoff_ & 7));
        UpdateCutoff();
        break;
    case kResonanceRouting:
        resonance_ = value >> 4;
        resonanceFactor_ = static_cast<int32_t>(1024.0 / (resonance_ / 15.0 + 0.707));
        routing_ = value & 15;
        break;
    case kModeVolume:
        voice3Off_ = value >> 7;
        mode_ = (value >> 4) & 7;
        break;
    case kLevel:
        volume_ = value >> 4;
        if (volume_ == 0 && value != 0) volume_ = 1;
        break;
    default: break;
    }
}

void CSidFilter::UpdateCutoff() {
    const int32_t w0 = static_cast<int32_t>(CPU::kSidCutoffTable[cutoff_] * kTwoPi * kW0Scale);
    w0_ = w0 > kMaxW0 ? kMaxW0 : w0;
}

const int16_t* CSidFilter::Zeros(uint32_t n) {
    const uint32_t bytes = n * 2;
    if (zeros_.Size() < bytes) {
        zeros_.Reserve(bytes);
        std::memset(zeros_.Data(), 0, bytes);
    }
    return reinterpret_cast<const int16_t*>(zeros_.ConstData());
}

void CSidFilter::Render(const int16_t* const inputs[4], int16_t* output, uint32_t n) {
    if (n == 0) return;
    const int16_t* zeros = Zeros(n);
    const int16_t* in[4] = {inputs[0], inputs[1], inputs[2], inputs[3] ? inputs[3] : zeros};
    if (voice3Off_ && !(routing_ & 4)) in[2] = zeros;
    const int64_t volume = volume_;

    if (routing_ == 0 && mode_ == 0) {
        for (uint32_t k = 0; k < n; ++k) {
            const int64_t sum = int64_t(in[0][k]) + in[1][k] + in[2][k] + in[3][k];
            output[k] = Clamp16((sum - kMixerOffset) * volume / 11);
        }
        return;
    }

    // A sample spans 22 whole cycles; three steps of 8 cycles cover them.
    const int32_t w = (w0_ * 8) >> 6;
    const int32_t q = resonanceFactor_;
    const uint32_t routing = routing_, mode = mode_;
    int32_t hp = highPass_, bp = bandPass_, lp = lowPass_;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t filtered = 0, direct = 0;
        for (uint32_t j = 0; j < 4; ++j) {
            if (routing & (1u << j))
                filtered += in[j][k];
            else
                direct += in[j][k];
        }
        for (int step = 0; step < 3; ++step) {
            bp = static_cast<int32_t>(int64_t(bp) - MulShift(hp, w, 14));
            lp = static_cast<int32_t>(int64_t(lp) - MulShift(bp, w, 14));
            hp = static_cast<int32_t>(int64_t(MulShift(bp, q, 10)) - lp - filtered);
        }
        int64_t selected = 0;
        if (mode & 1) selected += lp;
        if (mode & 2) selected += bp;
        if (mode & 4) selected += hp;
        output[k] = Clamp16((selected + direct - kMixerOffset) * volume / 11);
    }
    highPass_ = hp;
    bandPass_ = bp;
    lowPass_ = lp;
}
