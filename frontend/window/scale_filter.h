#pragma once

// ScaleFilter3x: a frame enlarged three times in each direction. Each source pixel
// becomes a 3 x 3 block of its own colour whose eight outer pixels are lightened or
// darkened towards the brightness of the neighbouring source pixels, so edges between
// light and dark areas soften while every block keeps its hue.

#include <cstdint>

// One pixel being worked on: its channels and its brightness.
struct tScaleFilterBrightness {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t y = 0;
};

// Brightness: the largest of red x 0.51, green and blue x 0.19, rounded.
tScaleFilterBrightness ScaleFilterBrightness(uint32_t pixel);
// The pixel's colour scaled to the target brightness (grey of that level for black).
uint32_t ScaleFilterBlend(const tScaleFilterBrightness& pixel, uint32_t target);
// Writes the blocks of every source pixel that has four neighbours; the outermost rows
// and columns of blocks are left as they were. The destination holds 3W x 3H pixels.
void ScaleFilter3x(const uint32_t* source, uint32_t* destination, int32_t width, int32_t height);
