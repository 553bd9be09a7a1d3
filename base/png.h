#pragma once

// PNG images of screenshots, snapshot thumbnails and printer pages: 8-bit indexed images
// with one IDAT chunk, and a reader for exactly that layout.

#include "base/buffer.h"

#include <array>
#include <cstdint>

// A colour -> palette index map, sorted by colour for bisection.
struct tPngColour {
    uint32_t colour;
    uint8_t index;
};
struct tPngPaletteMap {
    std::array<tPngColour, 256> entries;
    int count = 0;
};

// Adds {colour, index} unless the colour is present already (the first index wins).
void PngPaletteInsert(tPngPaletteMap& map, uint32_t colour, uint8_t index);
// The colour's index, or 0 for a colour that is not in the map.
uint8_t PngPaletteFind(const tPngPaletteMap& map, uint32_t colour);

// Stores the CRC-32 of the chunk's type and data big-endian behind its data. `chunk`
// points at the chunk's length field; the chunk's 12 + length bytes must be writable.
void PngSetChunkCrc(uint8_t* chunk);

// Encodes width x |height| pixels (negative height: the rows are stored bottom row
// first). 32 bits per pixel: 0x00RRGGBB colours mapped through the first 16 palette
// entries; 8 bits per pixel: palette indexes as they stand. A target size larger than
// the image adds a border: (target width - width) / 2 columns on either side in the
// colour of the row's first pixel, and rows at the bottom in the colour of the first
// pixel in memory. Target 0 means the image's own size.
// False, and `out` untouched, for a zero size, a depth other than 8 or 32, a palette of
// no or more than 256 entries, or a target size that cannot be reached that way.
bool SavePng(TBuffer& out, int width, int height, const void* pixels, int bitsPerPixel,
             const uint32_t* palette, int paletteCount, int targetWidth, int targetHeight);

// Reads a PNG written by SavePng: `data` receives the raw scanlines, height x (1 + width)
// bytes, each a filter byte followed by one palette index per pixel. The input is
// untrusted: any file that does not hold exactly such an image gives false and leaves
// the outputs untouched.
bool LoadPng(const TBuffer& png, int& width, int& height, TBuffer& data);
