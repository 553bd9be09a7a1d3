// Pictures that are not the emulator's: every one is refused without reading outside the
// picture, allocating on its word or inflating without end.

#include "tests/thumbnails/thumbnail_rig.h"

#include <functional>

namespace thumbnail_test {
namespace {

void PutBe32(tBytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

// A PNG of the emulator's form from its parts: signature, IHDR (width, height),
// PLTE (16 colours), IDAT (the given zlib data), IEND.
tBytes PngOf(uint32_t width, uint32_t height, const TBuffer& zlib) {
    tBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&png](const char* type, const tBytes& data) {
        const size_t at = png.size();
        png.resize(at + 12 + data.size());
        PutBe32(png, at, uint32_t(data.size()));
        std::memcpy(&png[at + 4], type, 4);
        if (!data.empty()) std::memcpy(&png[at + 8], data.data(), data.size());
        PngSetChunkCrc(&png[at]);
    };
    tBytes ihdr(13);
    PutBe32(ihdr, 0, width);
    PutBe32(ihdr, 4, height);
    ihdr[8] = 8;
    ihdr[9] = 3;
    chunk("IHDR", ihdr);
    chunk("PLTE", tBytes(48, 0x40));
    chunk("IDAT", tBytes(zlib.ConstData(), zlib.ConstData() + zlib.Size()));
    chunk("IEND", {});
    return png;
}

// Scanlines of width x height pixels, each row behind its filter byte.
TBuffer Scanlines(uint32_t width, uint32_t height, uint8_t filter = 0) {
    tBytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(filter);
        for (uint32_t x = 0; x < width; ++x)
            raw.push_back(uint8_t((x + y) % 16));
    }
    return TBuffer(raw.data(), uint32_t(raw.size()));
}

constexpr uint32_t kW = 16, kH = 4;
// Offsets in the PNG: first length, width, height, second length, third length, data.
constexpr size_t kL1 = 8, kWidth = 16, kHeight = 20, kL2 = 33, kL3 = 33 + 12 + 48;

struct tHostileCase {
    const char* name;
    std::function<tBytes()> picture;
};

TEST(ThumbnailHostile, BrokenPicturesAreRefusedSafely) {
    const TBuffer good = Scanlines(kW, kH).Compress();
    const auto patched = [good](size_t at, uint32_t value) {
        return [good, at, value] {
            tBytes png = PngOf(kW, kH, good);
            PutBe32(png, at, value);
            return png;
        };
    };
    // 48 MB of zeros deflate to about 48 KB: under the 51199-byte limit of a picture.
    TBuffer zeros(48u << 20);
    zeros.ZeroFill();
    const TBuffer bomb = zeros.Compress();
    ASSERT_LT(bomb.Size(), 51000u);
    // The controls: the untouched picture, and the largest sides, are drawn.
    for (const tBytes& picture :
         {PngOf(kW, kH, good), PngOf(1024, 2, Scanlines(1024, 2).Compress()),
          PngOf(2, 1024, Scanlines(2, 1024).Compress())}) {
        TThumbnail thumbnail;
        ASSERT_EQ(thumbnail.Load(Snapshot(picture)), S_OK);
        ASSERT_NE(thumbnail.Render(32, 32), nullptr);
    }
    const tHostileCase cases[] = {
        {"first length negative", patched(kL1, 0xFFFFFFF0u)},
        {"first length huge", patched(kL1, 0x7FFFFFF0u)},
        {"first length past the picture", patched(kL1, 400)},
        {"second length negative", patched(kL2, 0x80000000u)},
        {"second length huge", patched(kL2, 0x7FFFFFFFu)},
        {"third length negative", patched(kL3, 0xFFFFFFFFu)},
        {"third length past the picture", patched(kL3, 0x00010000u)},
        {"width 0", patched(kWidth, 0)},
        {"height 0", patched(kHeight, 0)},
        {"width negative", patched(kWidth, 0xFFFFFFF0u)},
        {"height negative", patched(kHeight, 0x80000000u)},
        // Whole pictures, correct but for being larger than any screen.
        {"width 1025", [] { return PngOf(1025, 2, Scanlines(1025, 2).Compress()); }},
        {"height 1025", [] { return PngOf(2, 1025, Scanlines(2, 1025).Compress()); }},
        {"width x height overflowing", [good] { return PngOf(0xFFFFu, 0x10001u, good); }},
        {"a larger image than the data", patched(kHeight, kH + 1)},
        {"a smaller image than the data", patched(kHeight, kH - 1)},
        {"scanlines cut short",
         [] {
             TBuffer z = Scanlines(kW, kH).Compress();
             return PngOf(kW, kH, z.Mid(0, z.Size() - 6));
         }},
        {"corrupt zlib data",
         [] {
             TBuffer z = Scanlines(kW, kH).Compress();
             z.Data()[2] ^= 0xFF;
             z.Data()[3] ^= 0xFF;
             return PngOf(kW, kH, z);
         }},
        {"no zlib data", [] { return PngOf(kW, kH, TBuffer()); }},
        {"a zlib bomb", [bomb] { return PngOf(1024, 1024, bomb); }},
        {"filter type 1", [] { return PngOf(kW, kH, Scanlines(kW, kH, 1).Compress()); }},
        {"only the signature and the first chunk",
         [good] {
             tBytes png = PngOf(kW, kH, good);
             png.resize(8 + 12 + 13);
             return png;
         }},
        {"eleven bytes", [] { return tBytes(11, 0x00); }},
    };
    for (const tHostileCase& c : cases) {
        TThumbnail thumbnail;
        EXPECT_EQ(thumbnail.Load(Snapshot(c.picture())), E_FAIL) << c.name;
        EXPECT_EQ(thumbnail.Object()->PictureHeader(), nullptr) << c.name;
        EXPECT_EQ(thumbnail.Render(32, 32), nullptr) << c.name;
    }
}

} // namespace
} // namespace thumbnail_test
