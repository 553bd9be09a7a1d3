#include "media/tape/wave_file.h"

#include <cstring>

namespace CPU {

namespace {

constexpr uint32_t kRateOwn = 44100;
constexpr uint16_t kBitsOwn = 16;
constexpr uint32_t kFmtLength = 16;

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

bool ParseWaveHeader(const uint8_t* bytes, uint32_t size, tWaveFormat* format) {
    if (!bytes || size < tWaveFormat::kHeaderSize) return false;
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0 ||
        std::memcmp(bytes + 36, "data", 4) != 0 || U16(bytes + 20) != tWaveFormat::kFormatPcm)
        return false;
    tWaveFormat f;
    f.channels = U16(bytes + 22);
    f.rate = U32(bytes + 24);
    f.bits = U16(bytes + 34);
    f.dataLength = U32(bytes + 40);
    if (f.channels < 1 || f.channels > 2) return false;
    if (f.rate < tWaveFormat::kMinRate || f.rate > tWaveFormat::kMaxRate) return false;
    if (!f.HasSamples()) return false;
    if (format) *format = f;
    return true;
}

TBuffer MakeWaveHeader(uint32_t dataLength) {
    constexpr uint16_t kBlock = kBitsOwn / 8;
    TBuffer header(tWaveFormat::kHeaderSize);
    uint8_t* p = header.Data();
    std::memcpy(p, "RIFF", 4);
    PutU32(p + 4, dataLength + tWaveFormat::kHeaderSize - 8);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutU32(p + 16, kFmtLength);
    PutU16(p + 20, tWaveFormat::kFormatPcm);
    PutU16(p + 22, 1);
    PutU32(p + 24, kRateOwn);
    PutU32(p + 28, kRateOwn * kBlock);
    PutU16(p + 32, kBlock);
    PutU16(p + 34, kBitsOwn);
    std::memcpy(p + 36, "data", 4);
    PutU32(p + 40, dataLength);
    return header;
}

} // namespace CPU
