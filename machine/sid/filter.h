#pragma once

// CSidFilter: the SID's state-variable filter and output mixer. It takes the three voice
// streams (and an external input), routes the selected ones through a two-integrator
// filter whose low-, band- and high-pass outputs the mode bits pick, adds the direct
// voices and scales the sum by the 4-bit output volume.

#include <cstdint>

#include "base/buffer.h"

class CSidFilter {
public:
    // Register codes of WriteRegister: the chip's register offsets $15-$18, and the
    // chip's mixer level 0-255 (volume nibble, master volume and fade-in combined).
    enum : uint32_t {
        kLevel = 1,
        kCutoffLow = 0x15,
        kCutoffHigh = 0x16,
        kResonanceRouting = 0x17,
        kModeVolume = 0x18,
    };
    // w0 at and above a 4 kHz cutoff: the fixed-point integrators become unstable
    // beyond it at 44.1 kHz with three steps per sample.
    static constexpr int32_t kMaxW0 = 26353;
    // The DC level of the mixer input that the output stage removes.
    static constexpr int32_t kMixerOffset = 454;

    CSidFilter();

    void Reset();
    void WriteRegister(uint32_t reg, uint8_t value);
    // Mixes n samples of the four inputs (a null or empty fourth input is silence) into
    // output, which must hold n samples.
    void Render(const int16_t* const inputs[4], int16_t* output, uint32_t n);

    uint16_t Cutoff() const { return cutoff_; }
    int32_t W0() const { return w0_; }
    int32_t ResonanceFactor() const { return resonanceFactor_; }
    uint8_t Routing() const { return routing_; }
    uint8_t Mode() const { return mode_; }
    bool Voice3Off() const { return voice3Off_ != 0; }
    int32_t OutputVolume() const { return volume_; }

private:
    void UpdateCutoff();
    const int16_t* Zeros(uint32_t n);

    uint16_t cutoff_ = 0;   // 11 bits
    uint8_t resonance_ = 0; // 0-15
    uint8_t routing_ = 0;   // bit 0 voice 1, 1 voice 2, 2 voice 3, 3 external input
    uint8_t voice3Off_ = 0;
    uint8_t mode_ = 0;   // bit 0 low-pass, 1 band-pass, 2 high-pass
    int32_t volume_ = 0; // 0-15
    // Integrator states, carried from sample to sample and slice to slice.
    int32_t highPass_ = 0;
    int32_t bandPass_ = 0;
    int32_t lowPass_ = 0;
    int32_t w0_ = 1449;              // 2 pi f in the integrators' fixed point, capped
    int32_t resonanceFactor_ = 1448; // 1024 / Q
    TBuffer zeros_;                  // stands in for a silent input
};
