#pragma once

// The pictures of the borderless window's caption: the eight toolbar images (8-bit BMP
// files, 23 pixels high, widths that are multiples of 4) and the window icon. They are
// drawn here and handed out as built-in resources of type "RCDATA".

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

struct tToolbarImageInfo {
    uint32_t resourceId;
    int32_t width;
};
// Toolbar image 1-8: its resource and width; null for any other index.
const tToolbarImageInfo* ToolbarImageInfo(uint32_t index);
constexpr int32_t kToolbarImageHeight = 23;

// The caption strip: the top rows of the client area. Its buttons sit at fixed columns
// counted from the window's right edge w; left of them the strip moves the window.
constexpr int32_t kCaptionHeight = 23;
enum class TCaptionPart : uint8_t {
    Close,
    Maximise,
    Minimise,
    Gap,
    Reset,
    Configuration,
    Help,
    Optional1, // the pages attached: disk box, netplay, plugins, first present first
    Optional2,
    Optional3,
    Caption,
};
struct tCaptionSpan {
    int32_t left;  // the span's columns are w - left ..
    int32_t right; // .. w - right
    TCaptionPart part;
};
// Right to left.
inline constexpr tCaptionSpan kCaptionSpans[] = {
    {23, 1, TCaptionPart::Close},        {45, 24, TCaptionPart::Maximise},
    {67, 46, TCaptionPart::Minimise},    {73, 68, TCaptionPart::Gap},
    {94, 74, TCaptionPart::Reset},       {116, 95, TCaptionPart::Configuration},
    {138, 117, TCaptionPart::Help},      {144, 139, TCaptionPart::Gap},
    {165, 145, TCaptionPart::Optional1}, {187, 166, TCaptionPart::Optional2},
    {209, 188, TCaptionPart::Optional3},
};
// What the strip holds at client column x of a window `width` pixels wide.
TCaptionPart CaptionPartAt(int32_t x, int32_t width);
// How many optional buttons toolbar image 1-8 shows (0 for any other index).
uint32_t OptionalButtons(uint32_t index);
// The bottom-right corner that sizes the window: the pointer shows the sizing shape in
// the inner square, a press anywhere in the outer one sizes.
constexpr int32_t kSizeGripShape = 32;
constexpr int32_t kSizeGripPress = 64;

// The BMP file of toolbar image 1-8 (empty for any other index).
std::vector<uint8_t> DrawToolbarImage(uint32_t index);
// Registers the eight images under their resource ids unless a resource of that id is
// already there (a game executable may bring its own). Once per process.
void RegisterToolbarPictures();

// The icon of resource id 2 as a new 32 x 32 surface (the caller frees it); null for
// other ids.
SDL_Surface* MakeIconSurface(int32_t id);
