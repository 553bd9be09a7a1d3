#include "frontend/window/scale_filter.h"

namespace {

// The weights are single-precision constants, multiplied in double precision.
constexpr double kRedWeight = static_cast<double>(0.51f);
constexpr double kBlueWeight = static_cast<double>(0.19f);

} // namespace

tScaleFilterBrightness ScaleFilterBrightness(uint32_t pixel) {
    tScaleFilterBrightness b;
    b.blue = static_cast<uint8_t>(pixel);
    b.green = static_cast<uint8_t>(pixel >> 8);
    b.red = static_cast<uint8_t>(pixel >> 16);
    double y = b.red * kRedWeight;
    if (b.green > y) y = b.green;
    if (b.blue * kBlueWeight > y) y = b.blue * kBlueWeight;
    b.y = static_cast<uint8_t>(static_cast<uint32_t>(y + 0.5));
    return b;
}

uint32_t ScaleFilterBlend(const tScaleFilterBrightness& p, uint32_t target) {
    if (p.y == 0) {
        const uint32_t g = target & 0xFF;
        return g << 16 | g << 8 | g;
    }
    auto scale = [&](uint32_t channel) {
        const uint32_t v = channel * target / p.y;
        return v > 255 ? 255u : v;
    };
    return scale(p.red) << 16 | scale(p.green) << 8 | scale(p.blue);
}

void ScaleFilter3x(const uint32_t* source, uint32_t* destination, int32_t width, int32_t height) {
    if (width <= 2 || height <= 2 || source == nullptr || destination == nullptr) return;
    const int32_t outWidth = 3 * width;
    for (int32_t y = 1; y <= height - 2; ++y) {
        const uint32_t* row = source + y * width;
        for (int32_t x = 1; x <= width - 2; ++x) {
            const uint32_t centre = row[x];
            const tScaleFilterBrightness c = ScaleFilterBrightness(centre);
            const uint32_t yc = c.y;
            const uint32_t yt = ScaleFilterBrightness(row[x - width]).y;
            const uint32_t yb = ScaleFilterBrightness(row[x + width]).y;
            const uint32_t yl = ScaleFilterBrightness(row[x - 1]).y;
            const uint32_t yr = ScaleFilterBrightness(row[x + 1]).y;
            auto edge = [&](uint32_t n) { return (((n + 3 * yc) >> 2) + yc) >> 1; };
            auto corner = [&](uint32_t a, uint32_t b) {
                return (((a + 2 * yc + b) >> 2) + yc) >> 1;
            };
            uint32_t* top = destination + (3 * y) * outWidth + 3 * x;
            uint32_t* mid = top + outWidth;
            uint32_t* bottom = mid + outWidth;
            top[0] = ScaleFilterBlend(c, corner(yt, yl));
            top[1] = ScaleFilterBlend(c, edge(yt));
            top[2] = ScaleFilterBlend(c, corner(yt, yr));
            mid[0] = ScaleFilterBlend(c, edge(yl));
            mid[1] = centre;
            mid[2] = ScaleFilterBlend(c, edge(yr));
            bottom[0] = ScaleFilterBlend(c, corner(yb, yl));
            bottom[1] = ScaleFilterBlend(c, edge(yb));
            bottom[2] = ScaleFilterBlend(c, corner(yb, yr));
        }
    }
}
