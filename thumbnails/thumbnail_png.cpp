#include "thumbnails/thumbnail_png.h"

#include "base/png.h"
#include "thumbnails/extract_image.h"

#include <vector>

bool SaveThumbnailPng(const TBitmap& bitmap, TBuffer& out) {
    constexpr int kColourCount = 16;
    uint32_t palette[kColourCount + 1];
    tPngPaletteMap map;
    for (int i = 0; i < kColourCount; ++i) {
        palette[i] = CExtractImageOmbrel::kColours[i];
        PngPaletteInsert(map, palette[i], static_cast<uint8_t>(i));
    }
    palette[kColourCount] = CExtractImageOmbrel::kBackground;
    PngPaletteInsert(map, CExtractImageOmbrel::kBackground, kColourCount);

    const int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> indexes(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint8_t* index = indexes.data();
    // Thumbnails are long runs of one colour: the last lookup is kept.
    uint32_t last = bitmap.Pixel(0, 0);
    uint8_t lastIndex = PngPaletteFind(map, last);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] != last) {
                last = row[x];
                lastIndex = PngPaletteFind(map, last);
            }
            *index++ = lastIndex;
        }
    }
    return SavePng(out, width, height, indexes.data(), 8, palette, kColourCount + 1, 0, 0);
}
