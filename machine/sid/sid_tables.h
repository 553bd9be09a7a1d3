#pragma once

// Constant tables of the SID emulation: envelope rates, the filter's cutoff curve, the
// mixer's volume curve and the byte sequence that OSC3 and ENV3 read back.

#include <array>
#include <cstdint>

namespace CPU {

// Cycles per envelope step for a 4-bit attack, decay or release value (MOS 6581 data
// sheet: 2 ms .. 8 s attack at 1 MHz, divided by 256 steps).
inline constexpr std::array<uint16_t, 16> kSidRatePeriods = {
    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

// Master volume 0-100 % in steps of 10, to a perceived loudness in percent.
inline constexpr std::array<int32_t, 11> kSidVolumeCurve = {0,  10, 25, 35, 55, 70,
                                                            80, 82, 90, 95, 100};

// Filter cutoff in Hz for every 11-bit FC value: a cubic Hermite spline through points
// measured on a 6581 (flat 220 Hz at the bottom, the step at FC 1024 where the
// resistor ladder's top bit switches in).
extern const std::array<int16_t, 2048> kSidCutoffTable;

// OSC3 and ENV3 read back a fixed pseudo-random sequence instead of the voice-3 state;
// every machine of a netplay game has to read the same bytes.
inline constexpr uint32_t kSidRandomTableSize = 1021;
extern const std::array<uint8_t, kSidRandomTableSize> kSidRandomTable;

} // namespace CPU
