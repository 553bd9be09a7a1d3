#include "machine/sid/sid_tables.h"

namespace CPU {

namespace {

struct tPoint {
    int x;
    double y;
};

// (FC value, Hz); a doubled point marks the end of a run, where the spline takes the
// chord's slope instead of a neighbour's.
constexpr tPoint kCutoffPoints[] = {
    {0, 220},      {0, 220},      {128, 230},    {256, 250},    {384, 300},    {512, 420},
    {640, 780},    {768, 1600},   {832, 2300},   {896, 3200},   {960, 4300},   {992, 5000},
    {1008, 5400},  {1016, 5700},  {1023, 6000},  {1023, 6000},  {1024, 4600},  {1024, 4600},
    {1032, 4800},  {1056, 5300},  {1088, 6000},  {1120, 6600},  {1152, 7200},  {1280, 9500},
    {1408, 12000}, {1536, 14500}, {1664, 16000}, {1792, 17100}, {1920, 17700}, {2047, 18000},
    {2047, 18000}};

constexpr std::array<int16_t, 2048> BuildCutoffTable() {
    std::array<int16_t, 2048> table{};
    constexpr int count = sizeof(kCutoffPoints) / sizeof(kCutoffPoints[0]);
    for (int i = 0; i + 3 < count; ++i) {
        const tPoint p0 = kCutoffPoints[i], p1 = kCutoffPoints[i + 1];
        const tPoint p2 = kCutoffPoints[i + 2], p3 = kCutoffPoints[i + 3];
        if (p1.x == p2.x) continue;
        const double s = (p2.y - p1.y) / (p2.x - p1.x);
        double k1, k2;
        if (p0.x == p1.x && p2.x == p3.x) {
            k1 = k2 = s;
        } else if (p0.x == p1.x) {
            k2 = (p3.y - p1.y) / (p3.x - p1.x);
            k1 = (3 * s - k2) / 2;
        } else if (p2.x == p3.x) {
            k1 = (p2.y - p0.y) / (p2.x - p0.x);
            k2 = (3 * s - k1) / 2;
        } else {
            k1 = (p2.y - p0.y) / (p2.x - p0.x);
            k2 = (p3.y - p1.y) / (p3.x - p1.x);
        }
        const double dx = p2.x - p1.x;
        for (int x = p1.x; x <= p2.x; ++x) {
            const double h = (x - p1.x) / dx;
            const double h2 = h * h, h3 = h2 * h;
            const double y = (2 * h3 - 3 * h2 + 1) * p1.y + (h3 - 2 * h2 + h) * dx * k1 +
                             (-2 * h3 + 3 * h2) * p2.y + (h3 - h2) * dx * k2;
            table[x] = y < 0 ? 0 : static_cast<int16_t>(y);
        }
    }
    table[2047] = 17999;
    return table;
}

// The first eight and the last six bytes are fixed by the sequence that netplay peers
// share; the bytes between come from a 32-bit linear congruential generator (Numerical
// Recipes constants) with a fixed seed.
constexpr std::array<uint8_t, kSidRandomTableSize> BuildRandomTable() {
    std::array<uint8_t, kSidRandomTableSize> table{};
    constexpr uint8_t head[] = {127, 195, 205, 91, 58, 39, 124, 243};
    constexpr uint8_t tail[] = {24, 101, 110, 2, 165, 10};
    uint32_t seed = 0x5EED1021u;
    for (uint32_t i = 0; i < kSidRandomTableSize; ++i) {
        seed = seed * 1664525u + 1013904223u;
        table[i] = static_cast<uint8_t>(seed >> 24);
    }
    for (uint32_t i = 0; i < sizeof(head); ++i)
        table[i] = head[i];
    for (uint32_t i = 0; i < sizeof(tail); ++i)
        table[kSidRandomTableSize - sizeof(tail) + i] = tail[i];
    return table;
}

} // namespace

constexpr std::array<int16_t, 2048> kCutoffTableValue = BuildCutoffTable();
const std::array<int16_t, 2048> kSidCutoffTable = kCutoffTableValue;

constexpr std::array<uint8_t, kSidRandomTableSize> kRandomTableValue = BuildRandomTable();
const std::array<uint8_t, kSidRandomTableSize> kSidRandomTable = kRandomTableValue;

} // namespace CPU
