#include "thumbnails/bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr uint16_t kIndexedBits = 8;
} // namespace

bool StretchDibToDC(const tBitmapInfo& info, TBitmap& target, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                    const uint8_t* pixels) {
    const tBitmapInfoHeader& h = info.header;
    if (!pixels || h.bitCount != kIndexedBits || h.width <= 0 || h.height == 0) return false;
    const int64_t rows = std::abs(static_cast<int64_t>(h.height));
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
    if (sourceWidth > h.width || sourceHeight > rows) return false;
    const bool bottomUp = h.height > 0;

    // Each target pixel takes the source pixel under its centre.
    const int32_t x0 = std::max(x, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, target.Width()));
    const int32_t y0 = std::max(y, 0);
    const int32_t y1 =
        static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, target.Height()));
    if (x0 >= x1 || y0 >= y1) return true;
    std::vector<int32_t> column(static_cast<size_t>(x1 - x0));
    for (int32_t tx = x0; tx < x1; ++tx)
        column[tx - x0] =
            static_cast<int32_t>((2 * int64_t{tx - x} + 1) * sourceWidth / (2 * int64_t{width}));
    for (int32_t ty = y0; ty < y1; ++ty) {
        const int64_t sy = (2 * int64_t{ty - y} + 1) * sourceHeight / (2 * int64_t{height});
        const int64_t memoryRow = bottomUp ? rows - 1 - sy : sy;
        const uint8_t* source = pixels + memoryRow * h.width;
        uint32_t* line = target.Row(ty);
        for (int32_t tx = x0; tx < x1; ++tx)
            line[tx] = info.colours[source[column[tx - x0]]];
    }
    return true;
}
