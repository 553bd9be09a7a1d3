#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "machine/sid/sid_tables.h"
#include "machine/sid/voice.h"

using CPU::CGeneratorWave;

namespace {

// The sample a 12-bit waveform value gives at envelope level env.
int16_t SampleFor(int w, int env) {
    return int16_t(((w - 896) * env + 522240) >> 7);
}

// A voice gated with attack 0 and sustain 15, clocked to the top of its attack.
void GateToFullLevel(CGeneratorWave& v, uint8_t waveform) {
    v.WriteSustainRelease(0xF0);
    v.WriteAttackDecay(0x00);
    v.WriteControl(uint8_t(waveform | CPU::kSidGate));
    v.Clock(9 * 255);
}

std::vector<int16_t> Render(CGeneratorWave& v, uint32_t n) {
    std::vector<int16_t> out(n);
    v.Render(out.data(), n);
    return out;
}

} // namespace

TEST(SidEnvelope, AttackStepsOncePerRatePeriodAndTurnsToDecayAtTheTop) {
    CGeneratorWave v(0);
    v.WriteAttackDecay(0x20); // attack 2: 63 cycles per step
    v.WriteSustainRelease(0x80);
    v.WriteControl(CPU::kSidGate);
    v.Clock(63 * 10 - 1);
    EXPECT_EQ(v.Level(), 9);
    v.Clock(1);
    EXPECT_EQ(v.Level(), 10);
    v.Clock(63 * 245);
    EXPECT_EQ(v.Level(), 255);
    EXPECT_EQ(v.Envelope().state, CPU::CGenerator::EnvelopeState::DecaySustain);
}

// The envelope rates of the 6581 data sheet ("Envelope rates", for a 1 MHz clock): the
// time of a full attack from 0 to 255, and of a full decay or release from 255 to 0.
struct tDatasheetRate {
    uint32_t attackMs;
    uint32_t releaseMs;
};
constexpr tDatasheetRate kDatasheetRates[16] = {
    {2, 6},       {8, 24},      {16, 48},      {24, 72},      {38, 114},   {56, 168},
    {68, 204},    {80, 240},    {100, 300},    {250, 750},    {500, 1500}, {800, 2400},
    {1000, 3000}, {3000, 9000}, {5000, 15000}, {8000, 24000},
};

// Cycles until the level is `target`, clocked in steps of 16 cycles (far below 1% of the
// shortest rate); the voice is gated as given beforehand.
uint32_t CyclesUntil(CGeneratorWave& v, int target, uint32_t limit) {
    constexpr uint32_t kStep = 16;
    uint32_t cycles = 0;
    while (v.Level() != target && cycles < limit) {
        v.Clock(kStep);
        cycles += kStep;
    }
    return cycles;
}

TEST(SidEnvelope, AttackAndReleaseTimesFollowTheDatasheet) {
    for (uint8_t rate = 0; rate < 16; ++rate) {
        SCOPED_TRACE(int(rate));
        const tDatasheetRate& sheet = kDatasheetRates[rate];
        // The fastest rate is measured on the chip at 9 cycles a step (2.3 ms, 6.8 ms for a
        // release), well off the sheet's rounded figures; every other one lies within 3%.
        const double tolerance = rate == 0 ? 0.16 : 0.03;

        CGeneratorWave attack(0);
        attack.WriteAttackDecay(uint8_t(rate << 4));
        attack.WriteSustainRelease(0xF0);
        attack.WriteControl(CPU::kSidGate);
        const double attackUs = CyclesUntil(attack, 255, 20000000);
        EXPECT_NEAR(attackUs, sheet.attackMs * 1000.0, sheet.attackMs * 1000.0 * tolerance);

        CGeneratorWave release(0);
        release.WriteAttackDecay(0x00);
        release.WriteSustainRelease(uint8_t(0xF0 | rate));
        release.WriteControl(CPU::kSidGate);
        ASSERT_LT(CyclesUntil(release, 255, 10000), 10000u);
        release.WriteControl(0);
        const double releaseUs = CyclesUntil(release, 0, 60000000);
        EXPECT_NEAR(releaseUs, sheet.releaseMs * 1000.0, sheet.releaseMs * 1000.0 * tolerance);
    }
}

TEST(SidEnvelope, DecayStopsAtTheSustainLevel) {
    for (uint8_t sustain : {0, 5, 8, 15}) {
        CGeneratorWave v(0);
        v.WriteAttackDecay(0x00);
        v.WriteSustainRelease(uint8_t(sustain << 4));
        v.WriteControl(CPU::kSidGate);
        v.Clock(2000000);
        EXPECT_EQ(v.Level(), sustain * 17) << "sustain " << int(sustain);
    }
}

TEST(SidEnvelope, DecayIsExponentialBelowTheBreakpoints) {
    // From 255 to 93 one step per level; from 93 to 54 every second step.
    CGeneratorWave v(0);
    v.WriteAttackDecay(0x00);
    v.WriteControl(CPU::kSidGate);
    v.Clock(9 * 255);
    ASSERT_EQ(v.Level(), 255);
    v.Clock(9 * (255 - 93));
    EXPECT_EQ(v.Level(), 93);
    v.Clock(9 * 2 * 10);
    EXPECT_EQ(v.Level(), 83);
}

TEST(SidEnvelope, ReleaseEndsAtZeroAndHoldsThereUntilTheNextGate) {
    CGeneratorWave v(0);
    GateToFullLevel(v, 0);
    v.WriteControl(0); // gate off, release 0
    v.Clock(3000000);
    EXPECT_EQ(v.Level(), 0);
    EXPECT_TRUE(v.Envelope().holdZero);
    v.Clock(3000000);
    EXPECT_EQ(v.Level(), 0);
    v.WriteControl(CPU::kSidGate);
    v.Clock(9);
    EXPECT_EQ(v.Level(), 1);
}

TEST(SidEnvelope, GateClosedBeforeTheFirstAttackStepWrapsTheLevelTo255) {
    CGeneratorWave v(0);
    v.WriteControl(CPU::kSidGate);
    v.WriteControl(0);
    v.Clock(9);
    EXPECT_EQ(v.Level(), 255);
}

TEST(SidEnvelope, LoweringTheRateBelowTheCounterDelaysTheNextStepByAWrap) {
    CGeneratorWave v(0);
    v.WriteAttackDecay(0xF0); // attack 15: 31251 cycles per step
    v.WriteControl(CPU::kSidGate);
    v.Clock(10000);
    v.WriteAttackDecay(0x00); // period 9, below the counter of 10000
    const uint32_t delay = 9 - 10000 + 32767;
    v.Clock(delay - 1);
    EXPECT_EQ(v.Level(), 0);
    v.Clock(1);
    EXPECT_EQ(v.Level(), 1);
}

TEST(SidWaveform, SilentVoiceGivesTheMidLevelAtEnvelopeZero) {
    for (uint8_t waveform : {0x00, 0x10, 0x20, 0x40, 0x80}) {
        CGeneratorWave v(0);
        v.SetFrequency(5000);
        v.SetPulseWidth(0x800);
        v.WriteControl(waveform);
        for (int16_t s : Render(v, 64))
            ASSERT_EQ(s, 4080) << "control " << int(waveform);
    }
}

TEST(SidWaveform, TestBitFreezesTheAccumulatorAndHoldsPulseHigh) {
    CGeneratorWave v(0);
    GateToFullLevel(v, CPU::kSidPulse);
    v.SetFrequency(30000);
    v.SetPulseWidth(0xFFF);
    Render(v, 100);
    v.WriteControl(CPU::kSidPulse | CPU::kSidTest | CPU::kSidGate);
    const auto out = Render(v, 100);
    EXPECT_EQ(v.Oscillator().accumulator, 0u);
    for (int16_t s : out)
        ASSERT_EQ(s, SampleFor(0xFFF, 255));
}

TEST(SidWaveform, ShapesOverOnePeriod) {
    // Frequency 4096 advances the accumulator by 91510 per sample: about 183 samples per
    // period. Check each waveform's value against its definition at every sample.
    struct Case {
        uint8_t control;
        const char* name;
    } cases[] = {{0x10, "triangle"},  {0x20, "sawtooth"},  {0x30, "saw+tri"},      {0x40, "pulse"},
                 {0x50, "pulse+tri"}, {0x60, "pulse+saw"}, {0x70, "pulse+saw+tri"}};
    const uint16_t pw = 0x600;
    for (const auto& c : cases) {
        CGeneratorWave v(0);
        GateToFullLevel(v, 0);
        v.SetFrequency(4096);
        v.SetPulseWidth(pw);
        v.WriteControl(uint8_t(c.control | CPU::kSidTest | CPU::kSidGate));
        v.WriteControl(uint8_t(c.control | CPU::kSidGate));
        const uint32_t inc = SidSamplesToCycles(4096);
        const auto out = Render(v, 400);
        uint32_t acc = 0;
        for (size_t k = 0; k < out.size(); ++k) {
            const uint32_t x = (acc & 0x800000) ? ~acc : acc;
            const uint32_t tri = (x >> 11) & 0xFFF, saw = acc >> 12;
            const uint32_t pulse = saw >= pw ? 0xFFF : 0;
            uint32_t w = 0;
            switch (c.control >> 4) {
            case 1: w = tri; break;
            case 2: w = saw; break;
            case 3: w = saw & tri; break;
            case 4: w = pulse; break;
            case 5:
            case 7: w = tri & pulse; break;
            case 6: w = saw & pulse; break;
            }
            ASSERT_EQ(out[k], SampleFor(int(w), 255)) << c.name << " sample " << k;
            acc = (acc + inc) & 0xFFFFFF;
        }
    }
}

TEST(SidWaveform, PulseSawTriangleSoundsLikePulseTriangle) {
    CGeneratorWave a(0), b(0);
    for (CGeneratorWave* v : {&a, &b}) {
        GateToFullLevel(*v, 0);
        v->SetFrequency(2500);
        v->SetPulseWidth(0x900);
    }
    a.WriteControl(0x71);
    b.WriteControl(0x51);
    EXPECT_EQ(Render(a, 2000), Render(b, 2000));
}

TEST(SidWaveform, TriangleRisesAndFallsSymmetrically) {
    CGeneratorWave v(0);
    GateToFullLevel(v, CPU::kSidTriangle);
    v.WriteControl(CPU::kSidTriangle | CPU::kSidTest | CPU::kSidGate);
    v.WriteControl(CPU::kSidTriangle | CPU::kSidGate);
    v.SetFrequency(1 << 10); // 22877 per sample: 733 samples per period
    const auto out = Render(v, 733);
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_NEAR(double(peak), 366.5, 2.0);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), SampleFor(0, 255));
    EXPECT_GE(out[size_t(peak)], SampleFor(4085, 255));
}

TEST(SidWaveform, NoiseUsesOnlyTheTopEightBitsAndDoesNotRepeat) {
    CGeneratorWave v(0);
    GateToFullLevel(v, CPU::kSidNoise);
    v.WriteControl(CPU::kSidNoise | CPU::kSidTest | CPU::kSidGate);
    v.WriteControl(CPU::kSidNoise | CPU::kSidGate);
    v.SetFrequency(20000);
    const auto out = Render(v, 4000);
    std::set<int16_t> levels(out.begin(), out.end());
    EXPECT_GT(levels.size(), 200u); // close to all 256 levels
    for (int16_t s : levels) {
        // Invert the sample formula: w = ((s << 7) - 522240) / 255 + 896, w's low 4 bits 0.
        bool found = false;
        for (int w = 0; w < 4096 && !found; w += 16)
            found = SampleFor(w, 255) == s;
        ASSERT_TRUE(found) << s;
    }
}

TEST(SidWaveform, NoiseRegisterShiftsOnlyWhenAccumulatorBits20To23Advance) {
    CGeneratorWave v(0);
    v.WriteControl(CPU::kSidNoise | CPU::kSidTest);
    v.WriteControl(CPU::kSidNoise);
    v.SetFrequency(1); // 22 per sample: bit 20 is reached after about 47663 samples
    std::vector<int16_t> out(1000);
    v.Render(out.data(), 1000);
    EXPECT_EQ(v.Oscillator().noise, CGeneratorWave::kNoiseSeed);
}

TEST(SidWaveform, RingModulationInvertsTheTriangleWhileTheSourceMsbIsSet) {
    CGeneratorWave v1(0), v2(1), v3(2);
    v1.Link(&v3, &v2);
    v2.Link(&v1, &v3);
    v3.Link(&v2, &v1);
    CGeneratorWave plain(0);
    for (CGeneratorWave* v : {&v1, &plain}) {
        GateToFullLevel(*v, CPU::kSidTriangle);
        v->SetFrequency(3000);
    }
    v1.WriteControl(CPU::kSidTriangle | CPU::kSidRingMod | CPU::kSidGate);
    v3.WriteControl(CPU::kSidTest); // source frozen
    v3.SetStartCopy(0x800000);      // with its MSB set
    const auto ring = Render(v1, 200);
    const auto ref = Render(plain, 200);
    for (size_t k = 0; k < ring.size(); ++k) {
        // w' = 4095 - w: the two samples mirror each other (up to the shift's rounding).
        ASSERT_NEAR(ring[k] + ref[k], SampleFor(0, 255) + SampleFor(4095, 255), 1) << k;
    }
    v3.SetStartCopy(0);
    const auto same = Render(v1, 200);
    const auto ref2 = Render(plain, 200);
    EXPECT_EQ(same, ref2);
}

TEST(SidWaveform, MsbRoseMarkFollowsBit23AcrossASlice) {
    CGeneratorWave v(0);
    v.WriteControl(CPU::kSidSawtooth);
    v.SetFrequency(10000);                         // 223412 per sample
    v.Render(std::vector<int16_t>(30).data(), 30); // 6.7 M: bit 23 still clear
    EXPECT_EQ(v.Oscillator().msbRose, 0);
    v.Render(std::vector<int16_t>(10).data(), 10); // 8.9 M: set
    EXPECT_EQ(v.Oscillator().msbRose, 1);
    v.Render(std::vector<int16_t>(5).data(), 5);
    EXPECT_EQ(v.Oscillator().msbRose, 0);
}

TEST(SidWaveform, SamplesToCyclesUsesThePalClockPerSample) {
    EXPECT_EQ(SidSamplesToCycles(0), 0u);
    EXPECT_EQ(SidSamplesToCycles(1), 22u);
    EXPECT_EQ(SidSamplesToCycles(1000), 22341u);
    EXPECT_EQ(SidSamplesToCycles(65535), 1464134u);
}
