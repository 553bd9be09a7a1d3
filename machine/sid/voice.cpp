#include "machine/sid/voice.h"

#include "machine/sid/sid_tables.h"

namespace CPU {

void CGenerator::ResetRegisters() {
    regs_ = tRegisters{};
    env_ = tEnvelope{};
}

void CGenerator::WriteControl(uint8_t value) {
    const uint8_t old = regs_.control;
    if ((value & kSidGate) && !(old & kSidGate)) {
        env_.state = EnvelopeState::Attack;
        env_.ratePeriod = kSidRatePeriods[regs_.attack];
        env_.holdZero = false;
    } else if (!(value & kSidGate) && (old & kSidGate)) {
        env_.state = EnvelopeState::Release;
        env_.ratePeriod = kSidRatePeriods[regs_.release];
    }
    // The rate counter runs on across a gate change: the first step of the new phase
    // comes early or late by what the counter already holds, as on the chip.
    if (((value ^ old) & 0xF0) || (value & kSidTest)) SetControl(value);
    regs_.control = value;
}

void CGenerator::WriteAttackDecay(uint8_t value) {
    regs_.attack = value >> 4;
    regs_.decay = value & 15;
    if (env_.state == EnvelopeState::Attack)
        env_.ratePeriod = kSidRatePeriods[regs_.attack];
    else if (env_.state == EnvelopeState::DecaySustain)
        env_.ratePeriod = kSidRatePeriods[regs_.decay];
}

void CGenerator::WriteSustainRelease(uint8_t value) {
    regs_.sustain = value >> 4;
    regs_.release = value & 15;
    if (env_.state == EnvelopeState::Release) env_.ratePeriod = kSidRatePeriods[regs_.release];
}

void CGenerator::Clock(uint32_t cycles) {
    // A period lowered below the counter makes the 15-bit counter wrap before it
    // matches again: the known ADSR delay bug.
    int32_t d = int32_t(env_.ratePeriod) - int32_t(env_.rateCounter);
    if (d <= 0) d += 32767;
    uint32_t left = cycles;
    while (left > 0) {
        if (left >= uint32_t(d)) {
            env_.rateCounter = 0;
            left -= uint32_t(d);
            EnvelopeStep();
            d = env_.ratePeriod;
        } else {
            uint32_t counter = env_.rateCounter + left;
            if (counter & 0x8000) counter = (counter + 1) & 0x7FFF;
            env_.rateCounter = static_cast<uint16_t>(counter);
            break;
        }
    }
}

void CGenerator::EnvelopeStep() {
    if (env_.state != EnvelopeState::Attack) {
        if (++env_.expCounter != env_.expPeriod) return;
    }
    env_.expCounter = 0;
    if (env_.holdZero) return;
    switch (env_.state) {
    case EnvelopeState::Attack:
        env_.level = static_cast<uint8_t>(env_.level + 1);
        if (env_.level == 255) {
            env_.state = EnvelopeState::DecaySustain;
            env_.ratePeriod = kSidRatePeriods[regs_.decay];
        }
        break;
    case EnvelopeState::DecaySustain:
        if (env_.level != regs_.sustain * 17) --env_.level;
        break;
    case EnvelopeState::Release:
        // 8-bit: a level of 0 without hold-at-zero wraps to 255.
        env_.level = static_cast<uint8_t>(env_.level - 1);
        break;
    }
    // Piecewise-linear approximation of the exponential decay (breakpoints of the
    // 6581's exponential counter).
    switch (env_.level) {
    case 255: env_.expPeriod = 1; break;
    case 93: env_.expPeriod = 2; break;
    case 54: env_.expPeriod = 4; break;
    case 26: env_.expPeriod = 8; break;
    case 14: env_.expPeriod = 16; break;
    case 6: env_.expPeriod = 30; break;
    case 0:
        env_.expPeriod = 1;
        env_.holdZero = true;
        break;
    default: break;
    }
}

CGeneratorWave::Waveform CGeneratorWave::WaveformFor(uint8_t control) {
    switch (control >> 4) {
    case 1: return Waveform::Triangle;
    case 2: return Waveform::Sawtooth;
    case 3: return Waveform::SawTriangle;
    case 4: return Waveform::Pulse;
    case 5:
    case 7: return Waveform::PulseTriangle;
    case 6: return Waveform::PulseSawtooth;
    case 8: return Waveform::Noise;
    default: return Waveform::Silent;
    }
}

void CGeneratorWave::SetControl(uint8_t value) {
    TLock lock(lock_);
    if (value & kSidTest) {
        osc_.accumulator = 0;
        osc_.noise = kNoiseSeed;
        osc_.noiseClock = 0;
    }
    osc_.waveform = WaveformFor(value);
}

template <CGeneratorWave::Waveform W, bool Ring>
void CGeneratorWave::RenderWith(int16_t* out, uint32_t n) {
    const bool test = (regs_.control & kSidTest) != 0;
    const int32_t env = env_.level;
    const uint32_t inc = test ? 0 : SidSamplesToCycles(regs_.frequency);
    const uint32_t pulseWidth = regs_.pulseWidth;
    uint32_t acc = osc_.accumulator;
    const uint32_t before = acc;
    uint32_t source = 0, sourceInc = 0;
    if constexpr (Ring) {
        source = source_->osc_.startCopy;
        sourceInc = source_->IsTestSet() ? 0 : SidSamplesToCycles(source_->regs_.frequency);
    }
    uint32_t noise = osc_.noise;
    uint32_t noiseClock = osc_.noiseClock;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t w = 0;
        if constexpr (W != Waveform::Silent && W != Waveform::Noise) {
            const uint32_t fold = Ring ? (acc ^ source) & kAccumulatorMsb : acc & kAccumulatorMsb;
            const uint32_t x = fold ? ~acc : acc;
            const uint32_t tri = (x >> 11) & 0xFFF;
            const uint32_t saw = acc >> 12;
            const uint32_t pulse = (test || saw >= pulseWidth) ? 0xFFF : 0;
            if constexpr (W == Waveform::Triangle)
                w = tri;
            else if constexpr (W == Waveform::Sawtooth)
                w = saw;
            else if constexpr (W == Waveform::SawTriangle)
                w = saw & tri;
            else if constexpr (W == Waveform::Pulse)
                w = pulse;
            else if constexpr (W == Waveform::PulseTriangle)
                w = tri & pulse;
            else if constexpr (W == Waveform::PulseSawtooth)
                w = saw & pulse;
        } else if constexpr (W == Waveform::Noise) {
            // Shift register taps 22, 20, 16, 13, 11, 7, 4, 2 drive waveform bits 11-4.
            w = ((noise >> 11) & 0x800) | ((noise >> 10) & 0x400) | ((noise >> 7) & 0x200) |
                ((noise >> 5) & 0x100) | ((noise >> 4) & 0x080) | ((noise >> 1) & 0x040) |
                ((noise << 1) & 0x020) | ((noise << 2) & 0x010);
        }
        out[k] = static_cast<int16_t>(((int32_t(w) - 896) * env + 522240) >> 7);
        acc = (acc + inc) & kAccumulatorMask;
        if constexpr (Ring) source = (source + sourceInc) & kAccumulatorMask;
        if constexpr (W == Waveform::Noise) {
            // The register is clocked by accumulator bit 19; bits 20-23 count those
            // clocks, and a wrap of the accumulator clocks nothing in that sample.
            const uint32_t p = acc >> 20;
            for (uint32_t s = noiseClock; s < p; ++s) {
                const uint32_t feedback = ((noise >> 22) ^ (noise >> 17)) & 1;
                noise = ((noise << 1) & 0x7FFFFF) | feedback;
            }
            noiseClock = p;
        }
    }
    osc_.accumulator = acc;
    osc_.noise = noise;
    osc_.noiseClock = static_cast<uint8_t>(noiseClock);
    osc_.msbRose = !(before & kAccumulatorMsb) && (acc & kAccumulatorMsb) ? 1 : 0;
}

void CGeneratorWave::Render(int16_t* out, uint32_t n) {
    TLock lock(lock_);
    const bool ring = (regs_.control & kSidRingMod) != 0 && source_ != nullptr;
    switch (osc_.waveform) {
    case Waveform::Silent: RenderWith<Waveform::Silent, false>(out, n); break;
    case Waveform::Triangle:
        ring ? RenderWith<Waveform::Triangle, true>(out, n)
             : RenderWith<Waveform::Triangle, false>(out, n);
        break;
    case Waveform::Sawtooth: RenderWith<Waveform::Sawtooth, false>(out, n); break;
    case Waveform::SawTriangle:
        ring ? RenderWith<Waveform::SawTriangle, true>(out, n)
             : RenderWith<Waveform::SawTriangle, false>(out, n);
        break;
    case Waveform::Pulse: RenderWith<Waveform::Pulse, false>(out, n); break;
    case Waveform::PulseTriangle:
        ring ? RenderWith<Waveform::PulseTriangle, true>(out, n)
             : RenderWith<Waveform::PulseTriangle, false>(out, n);
        break;
    case Waveform::PulseSawtooth: RenderWith<Waveform::PulseSawtooth, false>(out, n); break;
    case Waveform::Noise: RenderWith<Waveform::Noise, false>(out, n); break;
    }
}

} // namespace CPU
