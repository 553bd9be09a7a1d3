#pragma once

// What the menus, the status line and the monitor draw over the chip's current screen
// (the overlay, or the finished frame): fills, text in the character ROM's glyphs on an
// 8 x 8 grid, level bars, scaled pictures, the monitor's register and memory panels and
// the status lights. The painter holds no state of its own: CVic hands it the screen as
// it is at each call (its Draw* methods are short forwards to one).
//
//   overlay_painter.cpp   fills, text, level bars and pictures
//   overlay_panels.cpp    register and memory panels, drive and cartridge lights
//
// Everything is clipped to the screen; callers' texts (disk names, chat lines) are cut
// at kMaxText characters.

#include <cstdint>

namespace CPU {

class CProcessor;
class IMemory;

// The screen a painter draws on.
struct tOverlayScreen {
    uint32_t* pixels = nullptr; // width x height, bottom row first
    int32_t width = 0;
    int32_t height = 0;
    int32_t textLeft = 0, textTop = 0; // the pixel of text column 0, row 0
    int32_t barsLeft = 0, barsTop = 0; // the pixel of level-bar column 0, row 0
    int32_t lightsRow = 0;             // the text row of the status lights
    // The character ROM's sets (2048 bytes each: upper case and graphics, lower and
    // upper case), or null when the memory has none.
    const uint8_t* upperGlyphs = nullptr;
    const uint8_t* lowerGlyphs = nullptr;
    const uint32_t* palette = nullptr; // 16 colours
};

class TOverlayPainter {
public:
    static constexpr uint32_t kMaxText = 511;

    explicit TOverlayPainter(const tOverlayScreen& screen) : screen_(screen) {}

    void Fill(int32_t colour);
    // An 8-bit text in the glyphs of one set.
    void Text(const char* text, int32_t column, int32_t row, int32_t foreground, int32_t background,
              bool upperCase);
    // 20 level bars from 20 bytes.
    void LevelBars(const uint8_t* levels, int32_t column, int32_t row);
    // A picture of 4-bit colour indices, rows of width + 1 bytes, reduced by an integer
    // factor; frame -1 draws no rectangle around it.
    void Bitmap(int32_t x, const uint8_t* pixels, int32_t width, int32_t height, int32_t y,
                int32_t factor, int32_t frameColour);

    // Monitor panels (overlay_panels.cpp). Memory is read with the inspection flag set,
    // so that showing an I/O register never clears it.
    void CpuState(CProcessor& processor, int32_t panel);
    void MemoryDump(CProcessor& processor, IMemory& memory, int32_t address);
    void DeviceLights(uint32_t lights);
    // remembered: the drive light's state between calls (the track number stays shown
    // while the drive reports none).
    void DriveLight(bool shown, uint32_t state, uint32_t& remembered);

private:
    // One pixel (top-down y); outside pixels are dropped.
    void Plot(int32_t x, int32_t y, uint32_t colour);
    uint32_t Colour(int32_t index) const { return screen_.palette[index & 15]; }

    tOverlayScreen screen_;
};

} // namespace CPU
