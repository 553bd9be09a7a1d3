#pragma once

// One SID voice: the register file and ADSR envelope (CPU::CGenerator) and the
// oscillator with its waveform renderers (CPU::CGeneratorWave).
//
// Sound is made per output sample at 44100 Hz, not per machine cycle: the render thread
// cuts each chunk into slices at the cycle positions of register writes, clocks the
// envelope by a slice's cycles and then renders the slice with the level held constant.

#include <cstdint>

#include "base/sync.h"

// The accumulator increment per output sample for a 16-bit frequency register value:
// 985249 / 44100 PAL cycles per sample, as the single-precision constant.
inline uint32_t SidSamplesToCycles(uint16_t frequency) {
    return static_cast<uint32_t>(static_cast<float>(frequency) * 22.34124755859375f + 0.5f);
}

namespace CPU {

// CONTROL register bits.
enum : uint8_t {
    kSidGate = 0x01,
    kSidSync = 0x02,
    kSidRingMod = 0x04,
    kSidTest = 0x08,
    kSidTriangle = 0x10,
    kSidSawtooth = 0x20,
    kSidPulse = 0x40,
    kSidNoise = 0x80,
};

class CGenerator {
public:
    enum class EnvelopeState : uint8_t { Attack = 0, DecaySustain = 1, Release = 2 };

    // The voice's register values.
    struct tRegisters {
        uint16_t frequency = 0;  // 16 bits
        uint16_t pulseWidth = 0; // 12 bits
        uint8_t control = 0;     // last CONTROL write
        uint8_t attack = 0;      // nibbles
        uint8_t decay = 0;
        uint8_t sustain = 0;
        uint8_t release = 0;
    };

    // The envelope generator.
    struct tEnvelope {
        EnvelopeState state = EnvelopeState::Release;
        uint16_t ratePeriod = 9;  // cycles per step
        uint16_t rateCounter = 0; // 15 bits
        uint8_t expCounter = 0;   // steps since the last level change (decay, release)
        uint8_t expPeriod = 1;    // steps per level change: the exponential curve
        uint8_t level = 0;        // 0-255
        bool holdZero = true;     // the level stays at 0 until the next gate
    };

    explicit CGenerator(uint8_t index) : index_(index) {}
    virtual ~CGenerator() = default;
    CGenerator(const CGenerator&) = delete;
    CGenerator& operator=(const CGenerator&) = delete;

    // Power-up and reset values of registers and envelope. The oscillator keeps its
    // state until the next CONTROL write.
    void ResetRegisters();

    void SetFrequency(uint16_t frequency) { regs_.frequency = frequency; }
    void SetPulseWidth(uint16_t width) { regs_.pulseWidth = width & 0xFFF; }
    void WriteControl(uint8_t value);
    void WriteAttackDecay(uint8_t value);
    void WriteSustainRelease(uint8_t value);

    // Advances the envelope by a slice's cycles.
    void Clock(uint32_t cycles);

    uint8_t Index() const { return index_; }
    const tRegisters& Registers() const { return regs_; }
    const tEnvelope& Envelope() const { return env_; }
    uint8_t Level() const { return env_.level; }
    bool IsTestSet() const { return (regs_.control & kSidTest) != 0; }

protected:
    // Runs when the waveform bits change or TEST is written set.
    virtual void SetControl(uint8_t value) = 0;

    tRegisters regs_;
    tEnvelope env_;
    // Taken by the control hook and around each rendered slice, so that a waveform
    // change never lands inside a slice.
    TCriticalSection lock_;

private:
    void EnvelopeStep();

    uint8_t index_;
};

class CGeneratorWave : public CGenerator {
public:
    // The renderer that CONTROL bits 4-7 select.
    enum class Waveform : uint8_t {
        Silent,
        Triangle,
        Sawtooth,
        SawTriangle,
        Pulse,
        PulseTriangle, // also pulse + sawtooth + triangle
        PulseSawtooth,
        Noise,
    };

    static constexpr uint32_t kNoiseSeed = 8388600; // bits 3-22 set
    static constexpr uint32_t kAccumulatorMask = 0xFFFFFF;
    static constexpr uint32_t kAccumulatorMsb = 0x800000;

    struct tOscillator {
        uint32_t accumulator = 0;    // 24 bits
        uint32_t startCopy = 0;      // accumulator at the start of the slice
        uint32_t noise = kNoiseSeed; // 23-bit shift register
        uint8_t noiseClock = 0;      // accumulator bits 20-23 at the previous sample
        uint8_t msbRose = 0;         // bit 23 rose during the last slice
        Waveform waveform = Waveform::Silent;
    };

    explicit CGeneratorWave(uint8_t index) : CGenerator(index) {}

    // Source: the voice whose MSB syncs and ring-modulates this one; target: the voice
    // this one syncs.
    void Link(CGeneratorWave* source, CGeneratorWave* target) {
        source_ = source;
        target_ = target;
    }
    CGeneratorWave* Source() const { return source_; }
    CGeneratorWave* Target() const { return target_; }

    // Fills n samples of the current slice (takes the voice lock).
    void Render(int16_t* out, uint32_t n);

    const tOscillator& Oscillator() const { return osc_; }
    // Hard sync and slice bookkeeping, done by the chip at slice ends.
    void SetAccumulator(uint32_t value) { osc_.accumulator = value & kAccumulatorMask; }
    void SetStartCopy(uint32_t value) { osc_.startCopy = value & kAccumulatorMask; }
    void ClearMsbRose() { osc_.msbRose = 0; }

    static Waveform WaveformFor(uint8_t control);

protected:
    void SetControl(uint8_t value) override;

private:
    template <Waveform W, bool Ring> void RenderWith(int16_t* out, uint32_t n);

    tOscillator osc_;
    CGeneratorWave* source_ = nullptr;
    CGeneratorWave* target_ = nullptr;
};

} // namespace CPU
