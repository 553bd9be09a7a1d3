#pragma once

// The pictures of the thumbnailer: the 8-bit indexed picture decoded from a snapshot,
// described by a device-independent bitmap header with its palette, and the 32-bit
// bitmap a thumbnail is drawn into and handed over in.

#include <cstddef>
#include <cstdint>
#include <vector>

// The 40-byte header of a device-independent bitmap (the BMP format's info header).
struct tBitmapInfoHeader {
    uint32_t size;        // 40, the header's own size
    int32_t width;        // pixels
    int32_t height;       // rows; positive: the bottom row comes first in memory
    uint16_t planes;      // 1
    uint16_t bitCount;    // bits per pixel
    uint32_t compression; // 0: none
    uint32_t imageSize;
    int32_t xPixelsPerMetre;
    int32_t yPixelsPerMetre;
    uint32_t coloursUsed;
    uint32_t coloursImportant;
};
static_assert(sizeof(tBitmapInfoHeader) == 40);

// The header and a palette of 256 entries (1064 bytes). Each entry is 0x00RRGGBB, which
// in memory is the format's blue, green, red, reserved order.
struct tBitmapInfo {
    static constexpr int kPaletteSize = 256;
    tBitmapInfoHeader header;
    uint32_t colours[kPaletteSize];
};
static_assert(sizeof(tBitmapInfo) == 40 + 4 * tBitmapInfo::kPaletteSize);

// A 32-bit picture, 0x00RRGGBB per pixel, row 0 at the top. The memory comes from the
// general heap, so a bitmap may outlive the library that drew it.
class TBitmap {
public:
    TBitmap(int32_t width, int32_t height)
        : width_(width), height_(height),
          pixels_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Row(int32_t y) const {
        return pixels_.data() + static_cast<size_t>(y) * width_;
    }
    uint32_t Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }
    void Fill(uint32_t colour) { pixels_.assign(pixels_.size(), colour); }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
};

// Draws an 8-bit picture of sourceWidth x sourceHeight pixels, laid out as `info` says
// (rows of info.header.width bytes, no padding), stretched nearest-neighbour into the
// rectangle {x, y, width, height} of `target`; what falls outside the target is cut
// away. False, with nothing drawn, when the picture or the rectangle is empty, the
// header is not an 8-bit one, or the source is larger than the header's picture.
bool StretchDibToDC(const tBitmapInfo& info, TBitmap& target, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                    const uint8_t* pixels);
