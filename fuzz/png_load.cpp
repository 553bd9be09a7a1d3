// LoadPng reads the screen image of untrusted snapshot files.
#include "base/png.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const TBuffer png(data, static_cast<uint32_t>(size));
    int width = -1, height = -1;
    TBuffer image;
    if (LoadPng(png, width, height, image)) {
        // What the caller relies on: the data holds every scanline the size promises.
        if (width <= 0 || height <= 0 ||
            image.Size() != static_cast<uint64_t>(width + 1ull) * static_cast<uint64_t>(height))
            std::abort();
    }
    return 0;
}
