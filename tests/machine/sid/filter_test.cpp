/*
 * Checks the SID filter at three levels: the cutoff table, the values derived from register
 * writes, and the samples that Render produces. The register cases write a value and read back the
 * derived coefficient, with expected numbers worked out in integer arithmetic. The render cases
 * pass four input pointers, the last one null, and set the level first, because a filter at
 * power-up has volume 0 and would give silence. Mixed output follows (sum - 454) x volume / 11,
 * clipped to 16 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/sid/filter.h"
#include "machine/sid/sid_tables.h"

TEST(SidCutoffTable, MatchesTheMeasuredCurveAtTheReferenceRows) {
    // The rows cover both ends, the drop from 6000 to 4600 Hz at FC 1024, and FC 943 and 944,
    // which lie on either side of 4000 Hz.
    const struct {
        int fc, hz;
    } rows[] = {{0, 220},     {1, 220},      {864, 2725},  {928, 3725},  {943, 3988},
                {944, 4006},  {1021, 5911},  {1023, 6000}, {1024, 4600}, {1025, 4626},
                {1216, 8340}, {2046, 17998}, {2047, 17999}};
    for (const auto& r : rows)
        EXPECT_EQ(CPU::kSidCutoffTable[r.fc], r.hz) << "FC " << r.fc;
}

TEST(SidCutoffTable, RisesOnBothSidesOfTheStepAtBit10) {
    for (int fc = 1; fc < 2048; ++fc) {
        // The curve falls here, so this one step is left out and checked on its own below. Equal
        // neighbours are allowed, as FC 0 and 1 both give 220 Hz.
        if (fc == 1024) continue;
        ASSERT_GE(CPU::kSidCutoffTable[fc], CPU::kSidCutoffTable[fc - 1]) << fc;
    }
    EXPECT_LT(CPU::kSidCutoffTable[1024], CPU::kSidCutoffTable[1023]);
}

namespace {

// Splits an 11-bit cutoff over the two registers: 1500 becomes 4 in the low one and 187 in the
// high one. Values above 2047 would lose their top bits in the cast.
void SetCutoff(CSidFilter& f, int fc) {
    f.WriteRegister(CSidFilter::kCutoffLow, uint8_t(fc & 7));
    f.WriteRegister(CSidFilter::kCutoffHigh, uint8_t(fc >> 3));
}

} // namespace

TEST(SidFilter, W0FollowsTheCutoffUpToThe4kHzCap) {
    CSidFilter f;
    EXPECT_EQ(f.W0(), 1449);
    // The numbers fit 2 pi x Hz x 1.048576, rounded down: 3988 Hz gives 26274. FC 944 is 4006 Hz
    // and would give 26393, but the cap holds it at the 4000 Hz value, 26353. The table stays
    // above 4000 Hz from there on, even after the drop at 1024.
    const struct {
        int fc;
        int32_t w0;
    } cases[] = {{0, 1449}, {943, 26274}, {944, 26353}, {1500, 26353}, {2047, 26353}};
    for (const auto& c : cases) {
        SetCutoff(f, c.fc);
        EXPECT_EQ(f.Cutoff(), c.fc);
        EXPECT_EQ(f.W0(), c.w0) << "FC " << c.fc;
    }
}

TEST(SidFilter, CutoffRegistersSplitEightHighAndThreeLowBits) {
    CSidFilter f;
    f.WriteRegister(CSidFilter::kCutoffHigh, 0xFF);
    EXPECT_EQ(f.Cutoff(), 0x7F8);
    f.WriteRegister(CSidFilter::kCutoffLow, 0xFD); // only bits 0-2
    EXPECT_EQ(f.Cutoff(), 0x7FD);
    // Only the upper eight bits are replaced; the 5 written to the low register stays, giving 8 +
    // 5.
    f.WriteRegister(CSidFilter::kCutoffHigh, 0x01);
    EXPECT_EQ(f.Cutoff(), 0x00D);
}

TEST(SidFilter, ResonanceFactorIs1024OverQ) {
    CSidFilter f;
    EXPECT_EQ(f.ResonanceFactor(), 1448);
    // The high nibble sets Q, which fits 0.707 + nibble / 15: nibble 8 gives 1.240 and 1024 /
    // 1.240 rounds down to 825. The low nibble is the routing and leaves the factor alone.
    const struct {
        uint8_t value;
        int32_t factor;
    } cases[] = {{0x00, 1448}, {0xF0, 599}, {0x80, 825}, {0x7F, 872}};
    for (const auto& c : cases) {
        f.WriteRegister(CSidFilter::kResonanceRouting, c.value);
        EXPECT_EQ(f.ResonanceFactor(), c.factor) << int(c.value);
        EXPECT_EQ(f.Routing(), c.value & 15);
    }
}

TEST(SidFilter, MixerLevelBecomesAFourBitVolumeThatIsNeverZeroForSound) {
    CSidFilter f;
    // The volume is the level's high nibble, raised to 1 when a nonzero level would give 0: 178
    // gives 11, while 15 gives 1.
    const struct {
        uint8_t level;
        int32_t volume;
    } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 1}, {178, 11}, {255, 15}};
    for (const auto& c : cases) {
        f.WriteRegister(CSidFilter::kLevel, c.level);
        EXPECT_EQ(f.OutputVolume(), c.volume) << int(c.level);
    }
}

TEST(SidFilter, ThreeSilentVoicesAtFullVolumeMixTo16071) {
    CSidFilter f;
    f.WriteRegister(CSidFilter::kLevel, 255);
    // Nothing is routed to the filter, so the voices are simply summed: (3 x 4080 - 454) x 15 / 11
    // = 16071.
    std::vector<int16_t> voice(50, 4080), out(50);
    const int16_t* in[4] = {voice.data(), voice.data(), voice.data(), nullptr};
    f.Render(in, out.data(), 50);
    for (int16_t s : out)
        ASSERT_EQ(s, 16071);
}

TEST(SidFilter, Voice3OffMutesVoice3OnlyWhenItBypassesTheFilter) {
    CSidFilter f;
    f.WriteRegister(CSidFilter::kLevel, 255);
    // Bit 7 switches voice 3 off. Routing is still 0, so voice 3 bypasses the filter and only two
    // voices remain: 2 x 4080 = 8160.
    f.WriteRegister(CSidFilter::kModeVolume, 0x80);
    std::vector<int16_t> voice(8, 4080), out(8);
    const int16_t* in[4] = {voice.data(), voice.data(), voice.data(), nullptr};
    f.Render(in, out.data(), 8);
    EXPECT_EQ(out[0], (8160 - 454) * 15 / 11);
}

namespace {

// RMS of the output's AC part for a square wave of the given period through the filter.
double SquareResponse(CSidFilter& f, int period) {
    // One second of samples. Only the second half is measured, which leaves the filter half a
    // second to settle. The half period is an integer division, so 441 gives 220 samples a half,
    // and a period below 2 would divide by zero.
    const int n = 44100;
    std::vector<int16_t> square(n), silent(n, 0), out(n);
    for (int k = 0; k < n; ++k)
        square[k] = (k / (period / 2)) % 2 ? 6000 : 2000;
    const int16_t* in[4] = {square.data(), silent.data(), silent.data(), nullptr};
    f.Render(in, out.data(), n);
    double mean = 0;
    for (int k = n / 2; k < n; ++k)
        mean += out[k];
    // Taking the mean out removes the wave's own offset of 4000 and the mixer's constant, leaving
    // only what the filter lets through of the swing.
    mean /= (n / 2);
    double rms = 0;
    for (int k = n / 2; k < n; ++k)
        rms += (out[k] - mean) * (out[k] - mean);
    return std::sqrt(rms / (n / 2));
}

} // namespace

TEST(SidFilter, LowPassPassesLowAndDampsHighFrequencies) {
    CSidFilter f;
    f.WriteRegister(CSidFilter::kLevel, 255);
    f.WriteRegister(CSidFilter::kResonanceRouting, 0x01); // voice 1 through the filter
    f.WriteRegister(CSidFilter::kModeVolume, 0x10);       // low-pass
    SetCutoff(f, 200);                                    // a few hundred Hz
    const double low = SquareResponse(f, 441);            // 100 Hz
    // The filter still holds the state of the first run; the skipped half second hides that.
    const double high = SquareResponse(f, 8);             // 5.5 kHz
    EXPECT_GT(low, 4 * high);
}

TEST(SidFilter, HighPassRemovesTheDcOfAConstantInput) {
    CSidFilter f;
    f.WriteRegister(CSidFilter::kLevel, 255);
    f.WriteRegister(CSidFilter::kResonanceRouting, 0x07);
    f.WriteRegister(CSidFilter::kModeVolume, 0x40); // high-pass
    SetCutoff(f, 600);
    std::vector<int16_t> voice(20000, 8000), out(20000);
    // All three voices are routed into the filter, so its input is a constant 3 x 8000. With that
    // removed, only the mixer's -454 x 15 / 11 = -619 should be left.
    const int16_t* in[4] = {voice.data(), voice.data(), voice.data(), nullptr};
    f.Render(in, out.data(), 20000);
    // 24000 in, what is left is the integrators' dead band (|hp| x w below 2^14).
    EXPECT_NEAR(out.back(), -454 * 15 / 11, 60);
    // Low-pass of the same input keeps it.
    f.Reset();
    // Reset also clears the level, routing, mode and cutoff, so each is written again. The result
    // would be (-24000 - 454) x 15 / 11 = -33346, which is below the 16-bit range.
    f.WriteRegister(CSidFilter::kLevel, 255);
    f.WriteRegister(CSidFilter::kResonanceRouting, 0x07);
    f.WriteRegister(CSidFilter::kModeVolume, 0x10);
    SetCutoff(f, 600);
    f.Render(in, out.data(), 20000);
    // The integrators invert: the low-pass output settles at minus the input (clipped).
    EXPECT_EQ(out.back(), -32768);
}

TEST(SidFilter, ResetRestoresPowerUpValues) {
    CSidFilter f;
    // Every register is moved away from its power-up value first, so no check below can pass on a
    // value that was never changed.
    SetCutoff(f, 1500);
    f.WriteRegister(CSidFilter::kResonanceRouting, 0xF7);
    f.WriteRegister(CSidFilter::kModeVolume, 0xF0);
    f.WriteRegister(CSidFilter::kLevel, 255);
    f.Reset();
    EXPECT_EQ(f.Cutoff(), 0);
    // Cutoff 0 still means 220 Hz, so the coefficient is 1449 and not 0.
    EXPECT_EQ(f.W0(), 1449);
    EXPECT_EQ(f.ResonanceFactor(), 1448);
    EXPECT_EQ(f.Routing(), 0);
    EXPECT_EQ(f.Mode(), 0);
    EXPECT_FALSE(f.Voice3Off());
    EXPECT_EQ(f.OutputVolume(), 0);
}
