#pragma once

// A video chip whose screen holds a known picture, for presenting it through the main
// window: four quadrants of distinct colours, so that any point of the drawn picture
// tells which part of the source it came from.

#include <cstdint>

#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

namespace window_test {

// Quadrant colours by (right half, top half) of the picture as seen.
constexpr uint32_t kQuadrant[2][2] = {{0x00FF8000, 0x0000C0FF}, {0x0040FF40, 0x00FF40C0}};

inline uint32_t QuadrantColour(int32_t x, int32_t yFromTop, int32_t width, int32_t height) {
    return kQuadrant[x >= width / 2][yFromTop < height / 2];
}

struct tScreen {
    CPU::CMemory memory;
    CPU::CVic vic;

    tScreen() {
        memory.AllocateRam();
        memory.PowerOn();
        vic.Init(&memory);
    }
    // The menu screen (368 x 284) or the machine's frame (368 x 270).
    void UseOverlay(bool on) {
        vic.EnableOverlay(on);
        if (!on) vic.UpdateGeometry(false);
    }
    // Fills the current screen with the quadrants; rows are stored bottom line first.
    void Paint() {
        uint32_t* px = vic.GetScreenBuffer();
        const int32_t w = vic.GetWidth(), h = vic.GetHeight();
        for (int32_t row = 0; row < h; ++row)
            for (int32_t x = 0; x < w; ++x)
                px[row * w + x] = QuadrantColour(x, h - 1 - row, w, h);
    }
};

} // namespace window_test
