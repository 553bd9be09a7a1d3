#pragma once

// WAV recordings of cassettes: the canonical 44-byte RIFF header of PCM sound, read from
// the files the tape takes and written in front of the sound Ombrel makes itself.
//
//   0 "RIFF"  4 u32 RIFF length  8 "WAVE"  12 "fmt "  16 u32 16  20 u16 format (1 = PCM)
//  22 u16 channels  24 u32 rate  28 u32 bytes per second  32 u16 block  34 u16 bits
//  36 "data"  40 u32 data length  44 samples (8-bit unsigned, or 16-, 24- or 32-bit signed)

#include <cstdint>

#include "base/buffer.h"

namespace CPU {

struct tWaveFormat {
    static constexpr uint32_t kHeaderSize = 44;
    static constexpr uint16_t kFormatPcm = 1;
    // Rates a cassette recording can have: below 8 kHz the shortest tape pulses (about
    // 2.8 kHz) no longer show as a whole period; above 384 kHz no sound card records.
    static constexpr uint32_t kMinRate = 8000;
    static constexpr uint32_t kMaxRate = 384000;

    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint32_t dataLength = 0;

    // Sample depths that convert: 8-bit unsigned and 16-, 24- and 32-bit signed, of
    // which the top 16 bits are used.
    bool HasSamples() const { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }
    uint32_t BytesPerFrame() const { return channels * ((bits + 7u) / 8u); }
};

// Reads a 44-byte header. False when it is not a PCM WAV in that layout, when its rate or
// channel count is one no recording of a tape can have (0 Hz, 1-2 channels), or when its
// samples have a depth that does not convert (a recording that would give an empty tape).
bool ParseWaveHeader(const uint8_t* bytes, uint32_t size, tWaveFormat* format);

// The header of 16-bit mono sound at 44100 Hz with dataLength bytes of samples.
TBuffer MakeWaveHeader(uint32_t dataLength);

} // namespace CPU
