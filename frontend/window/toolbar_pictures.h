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

// The BMP file of toolbar image 1-8 (empty for any other index).
std::vector<uint8_t> DrawToolbarImage(uint32_t index);
// Registers the eight images under their resource ids unless a resource of that id is
// already there (a game executable may bring its own). Once per process.
void RegisterToolbarPictures();

// The icon of resource id 2 as a new 32 x 32 surface (the caller frees it); null for
// other ids.
SDL_Surface* MakeIconSurface(int32_t id);
