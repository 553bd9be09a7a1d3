#include "base/png.h"
#include "machine/vic/vic.h"
#include "machine/vic/vic_io.h"

// The current screen (the overlay while a menu shows, else the machine's frame), its
// visible rectangle, the mapping between window and screen coordinates, and the screen
// image that screenshots and snapshots store.

namespace CPU {
namespace {

// The overlay's 40 x 25 text area sits where the display window would.
constexpr int32_t kOverlayTextLeft = 24;
constexpr int32_t kOverlayTextTop = 43;
constexpr int32_t kTextWidth = 320;
constexpr int32_t kTextHeight = 200;

} // namespace

void CVic::EnableOverlay(bool on) {
    if (on && !overlay_) {
        overlay_ = std::make_unique<uint32_t[]>(kWidth * kOverlayHeight);
        visibleWidth_ = kWidth;
        visibleHeight_ = kOverlayHeight;
    } else if (!on && overlay_) {
        overlay_.reset();
        visibleWidth_ = recordedWidth_;
        visibleHeight_ = recordedHeight_;
    }
}

uint32_t* CVic::GetScreenBuffer() {
    return CurrentScreen();
}

uint32_t CVic::GetBorderColor() const {
    if (!geometry_.valid) return palette_[0];
    return palette_[Io()[kVicBorderColour] & 15];
}

bool CVic::GetVisibleRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (overlay_) {
        *x = 0, *y = 0, *w = kWidth, *h = kOverlayHeight;
        crop_ = 0;
        return true;
    }
    *x = geometry_.left;
    *y = visible_.top - visible_.first;
    *w = geometry_.width;
    *h = visible_.bottom - visible_.top + 1;
    crop_ = 1;
    return true;
}

void CVic::WindowToScreen(int32_t clientLeft, int32_t clientTop, int32_t clientWidth,
                          int32_t clientHeight, int32_t* x, int32_t* y, int32_t* column,
                          int32_t* row) {
    if (visibleWidth_ == 0 || !geometry_.valid) UpdateGeometry(false);
    if (clientWidth == 0 || clientHeight == 0) {
        *x = *y = 0;
        *column = *row = -1;
        return;
    }
    int32_t areaLeft, areaTop, areaWidth, areaHeight;
    if (overlay_) {
        areaLeft = kOverlayTextLeft, areaTop = kOverlayTextTop;
        areaWidth = kTextWidth, areaHeight = kTextHeight;
    } else {
        areaLeft = geometry_.left, areaTop = visible_.top - visible_.first;
        areaWidth = geometry_.width, areaHeight = visible_.bottom - visible_.top + 1;
    }
    // The picture shows the whole buffer, or only the text area while cropped.
    int32_t x0 = 0, y0 = 0, w = visibleWidth_, h = visibleHeight_;
    if (crop_ && !overlay_) x0 = areaLeft, y0 = areaTop, w = areaWidth, h = areaHeight;
    const int64_t sx = int64_t(*x - clientLeft) * w / clientWidth + x0;
    const int64_t sy = int64_t(*y - clientTop) * h / clientHeight + y0;
    *x = static_cast<int32_t>(sx);
    *y = static_cast<int32_t>(sy);
    *column = (*x >= areaLeft && *x < areaLeft + areaWidth) ? (*x - areaLeft) / 8 : -1;
    *row = (*y >= areaTop && *y < areaTop + areaHeight) ? (*y - areaTop) / 8 : -1;
}

void CVic::ScreenToWindow(int32_t clientLeft, int32_t clientTop, int32_t clientWidth,
                          int32_t clientHeight, int32_t* x, int32_t* y) const {
    int32_t x0 = 0, y0 = 0, w = visibleWidth_, h = visibleHeight_;
    if (crop_ && !overlay_) {
        x0 = geometry_.left, y0 = visible_.top - visible_.first;
        w = geometry_.width, h = visible_.bottom - visible_.top + 1;
    }
    if (w <= 0 || h <= 0) {
        *x = *y = 0;
        return;
    }
    *x = static_cast<int32_t>(int64_t(*x - x0) * clientWidth / w + clientLeft);
    *y = static_cast<int32_t>(int64_t(*y - y0) * clientHeight / h + clientTop);
}

TBuffer CVic::EncodeScreenImage(int32_t width, int32_t height) const {
    TBuffer out;
    const uint32_t* screen = overlay_ ? overlay_.get() : frame_.get();
    if (screen == nullptr || visibleWidth_ <= 0 || visibleHeight_ <= 0) return out;
    int32_t rows = visibleHeight_;
    // A target lower than the screen (the overlay's 284 lines in a 272-line screenshot)
    // takes the screen's middle lines, where the pages draw: the encoder only adds rows.
    if (height > 0 && height < rows) {
        screen += size_t((rows - height) / 2) * kWidth;
        rows = height;
    }
    // The buffer is stored bottom row first: a negative height tells the encoder.
    SavePng(out, kWidth, -rows, screen, 32, palette_, 16, width, height);
    return out;
}

// ---- overlay drawing: forwards to the painter ----

tOverlayScreen CVic::OverlayScreen() {
    tOverlayScreen screen;
    screen.pixels = CurrentScreen();
    screen.width = kWidth;
    screen.height = screen.pixels != nullptr ? ScreenHeight() : 0;
    if (overlay_) {
        screen.textLeft = screen.barsLeft = kOverlayTextLeft;
        screen.textTop = screen.barsTop = kOverlayTextTop;
    } else {
        screen.textLeft = screen.barsLeft = geometry_.left;
        screen.textTop = visible_.top - visible_.first;
        screen.barsTop = geometry_.top - 16;
    }
    screen.lightsRow = crop_ ? geometry_.rows - 1 : 27;
    // Upper case and graphics at $D000, lower and upper case at $D800.
    constexpr uint32_t kSetBytes = 2048;
    screen.upperGlyphs = FetchPointer(0xD000, kVicModeCharacterRom, kSetBytes);
    screen.lowerGlyphs = FetchPointer(0xD800, kVicModeCharacterRom, kSetBytes);
    screen.palette = palette_;
    return screen;
}

void CVic::FillScreen(int32_t colour) {
    if (CurrentScreen() == nullptr || ScreenHeight() == 0) UpdateGeometry(false);
    TOverlayPainter(OverlayScreen()).Fill(colour);
}

void CVic::DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                    int32_t background, bool upperCase) {
    TOverlayPainter(OverlayScreen()).Text(text, column, row, foreground, background, upperCase);
}

void CVic::DrawLevelBars(const uint8_t* levels, int32_t column, int32_t row) {
    TOverlayPainter(OverlayScreen()).LevelBars(levels, column, row);
}

void CVic::DrawBitmap(int32_t x, const uint8_t* pixels, int32_t width, int32_t height, int32_t y,
                      int32_t factor, int32_t frameColour) {
    TOverlayPainter(OverlayScreen()).Bitmap(x, pixels, width, height, y, factor, frameColour);
}

void CVic::DrawCpuState(CProcessor& processor, int32_t panel) {
    TOverlayPainter(OverlayScreen()).CpuState(processor, panel);
}

void CVic::DrawMemoryDump(CProcessor& processor, IMemory& memory, int32_t address) {
    TOverlayPainter(OverlayScreen()).MemoryDump(processor, memory, address);
}

void CVic::DrawDeviceLights(uint32_t lights) {
    TOverlayPainter(OverlayScreen()).DeviceLights(lights);
}

void CVic::DrawDriveLight(bool shown, uint32_t state) {
    TOverlayPainter(OverlayScreen()).DriveLight(shown, state, driveLight_);
}

} // namespace CPU
