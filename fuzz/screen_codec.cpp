// Decoding untrusted host-stream frames. The input is taken as the zlib-compressed frame
// and, on a second pass, as the frame itself (with the frame size set) compressed first,
// so that the decoder's record checks are reached too.
#include "net/screen_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPalette[16] = {0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43,
                                   0x352879, 0xB8C76F, 0x6F4F25, 0x433900, 0x9A6759, 0x444444,
                                   0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595};
constexpr size_t kPixels = TScreenCodec::kFrameWidth * TScreenCodec::kFrameHeight;

void Check(TScreenCodec& codec, const TBuffer& input, std::vector<uint32_t>& picture) {
    const std::vector<uint32_t> before = picture;
    if (!codec.Decode(input, picture.data())) {
        // A refused frame leaves the picture as it was.
        if (picture != before) std::abort();
        return;
    }
    for (uint32_t p : picture)
        if (std::find(std::begin(kPalette), std::end(kPalette), p) == std::end(kPalette))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    static TScreenCodec codec;
    static std::vector<uint32_t> picture(kPixels, kPalette[0]);
    static bool ready = false;
    if (!ready) {
        codec.Reset(kPalette);
        ready = true;
    }
    const TBuffer raw(data, static_cast<uint32_t>(size));
    Check(codec, raw, picture);
    // The frame size is the one thing a stream must match before its records are read.
    TBuffer frame(raw);
    if (frame.Size() >= 6) {
        uint8_t* p = frame.Data();
        p[2] = TScreenCodec::kFrameWidth & 0xFF;
        p[3] = TScreenCodec::kFrameWidth >> 8;
        p[4] = TScreenCodec::kFrameHeight & 0xFF;
        p[5] = TScreenCodec::kFrameHeight >> 8;
    }
    Check(codec, frame.Compress(), picture);
    return 0;
}
