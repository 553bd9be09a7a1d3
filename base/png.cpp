#include "base/png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <zlib.h>

namespace {

// PNG standard (ISO/IEC 15948), section 5.2: the file signature.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kChunkOverhead = 12; // length, type, CRC
constexpr uint32_t kIhdrLength = 13;
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeIndexed = 3;
constexpr uint8_t kFilterNone = 0;
constexpr int kMaxPalette = 256;
// A screen frame only ever uses the 16 colours of the machine's palette.
constexpr int kFrameColours = 16;
// Offsets of the fixed head: signature, IHDR (its width and height), then the next chunk.
constexpr uint32_t kIhdrAt = 8;
constexpr uint32_t kWidthAt = 16;
constexpr uint32_t kHeightAt = 20;
constexpr uint32_t kAfterIhdrAt = kIhdrAt + kChunkOverhead + kIhdrLength; // 33
// Snapshot images are a few hundred pixels wide; anything near this is not ours and
// must not make the reader allocate gigabytes on the word of an untrusted file.
constexpr uint64_t kMaxLoadBytes = 64u << 20;

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes a chunk's length and type; returns the start of its data.
uint8_t* PutChunkHead(uint8_t* chunk, uint32_t length, const char* type) {
    PutBe32(chunk, length);
    std::memcpy(chunk + 4, type, 4);
    return chunk + 8;
}

// First position whose colour is not below `colour`.
int LowerBound(const tPngPaletteMap& map, uint32_t colour) {
    int lo = 0, hi = map.count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (map.entries[mid].colour < colour)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Yields the palette index of each pixel of a row; 32-bit colours go through the map,
// with the last hit cached because screen rows are long runs of one colour.
class TIndexSource {
public:
    TIndexSource(const void* pixels, int bitsPerPixel, const uint32_t* palette, int count)
        : pixels_(static_cast<const uint8_t*>(pixels)), wide_(bitsPerPixel == 32) {
        if (!wide_) return;
        for (int i = 0; i < std::min(count, kFrameColours); ++i)
            PngPaletteInsert(map_, palette[i], static_cast<uint8_t>(i));
    }

    uint8_t At(size_t pixel) {
        if (!wide_) return pixels_[pixel];
        uint32_t colour;
        std::memcpy(&colour, pixels_ + pixel * 4, 4);
        if (colour != lastColour_ || !haveLast_) {
            lastColour_ = colour;
            lastIndex_ = PngPaletteFind(map_, colour);
            haveLast_ = true;
        }
        return lastIndex_;
    }

private:
    const uint8_t* pixels_;
    bool wide_;
    tPngPaletteMap map_;
    uint32_t lastColour_ = 0;
    uint8_t lastIndex_ = 0;
    bool haveLast_ = false;
};

} // namespace

void PngPaletteInsert(tPngPaletteMap& map, uint32_t colour, uint8_t index) {
    const int at = LowerBound(map, colour);
    if (at < map.count && map.entries[at].colour == colour) return;
    if (map.count >= static_cast<int>(map.entries.size())) return;
    std::copy_backward(map.entries.begin() + at, map.entries.begin() + map.count,
                       map.entries.begin() + map.count + 1);
    map.entries[at] = {colour, index};
    ++map.count;
}

uint8_t PngPaletteFind(const tPngPaletteMap& map, uint32_t colour) {
    const int at = LowerBound(map, colour);
    return at < map.count && map.entries[at].colour == colour ? map.entries[at].index : 0;
}

void PngSetChunkCrc(uint8_t* chunk) {
    const uint32_t length = GetBe32(chunk);
    const uLong crc = crc32_z(crc32(0, Z_NULL, 0), chunk + 4, static_cast<z_size_t>(length) + 4);
    PutBe32(chunk + 8 + length, static_cast<uint32_t>(crc));
}

bool SavePng(TBuffer& out, int width, int height, const void* pixels, int bitsPerPixel,
             const uint32_t* palette, int paletteCount, int targetWidth, int targetHeight) {
    if (width <= 0 || height == 0 || !pixels || !palette) return false;
    if (bitsPerPixel != 8 && bitsPerPixel != 32) return false;
    if (paletteCount < 1 || paletteCount > kMaxPalette) return false;
    const bool bottomUp = height < 0;
    const int64_t rows = bottomUp ? -static_cast<int64_t>(height) : height;
    const int64_t tw = targetWidth ? targetWidth : width;
    const int64_t th = targetHeight ? targetHeight : rows;
    // The border grows the image evenly on both sides and at the bottom only.
    if (tw < width || (tw - width) % 2 != 0 || th < rows) return false;
    const uint64_t rawSize = static_cast<uint64_t>(tw + 1) * static_cast<uint64_t>(th);
    if (rawSize > TBuffer::kMaxSize) return false;

    TBuffer raw(static_cast<uint32_t>(rawSize));
    uint8_t* line = raw.Data();
    TIndexSource source(pixels, bitsPerPixel, palette, paletteCount);
    const size_t w = static_cast<size_t>(width);
    const size_t margin = static_cast<size_t>((tw - width) / 2);
    for (int64_t y = 0; y < rows; ++y) {
        const size_t first = static_cast<size_t>(bottomUp ? rows - 1 - y : y) * w;
        const uint8_t edge = source.At(first);
        *line++ = kFilterNone;
        std::memset(line, edge, margin);
        line += margin;
        for (size_t x = 0; x < w; ++x)
            *line++ = source.At(first + x);
        std::memset(line, edge, margin);
        line += margin;
    }
    const uint8_t fill = source.At(0);
    for (int64_t y = rows; y < th; ++y) {
        *line++ = kFilterNone;
        std::memset(line, fill, static_cast<size_t>(tw));
        line += tw;
    }
    if (!raw.CompressInPlace()) return false;

    const uint32_t paletteBytes = 3 * static_cast<uint32_t>(paletteCount);
    // Signature, then IHDR, PLTE, IDAT and IEND, each with its 12 bytes around the data.
    const uint64_t total =
        uint64_t{sizeof kSignature} + 4 * kChunkOverhead + kIhdrLength + paletteBytes + raw.Size();
    if (total > TBuffer::kMaxSize) return false;
    TBuffer file(static_cast<uint32_t>(total));
    uint8_t* p = file.Data();
    std::memcpy(p, kSignature, sizeof kSignature);

    uint8_t* chunk = p + kIhdrAt;
    uint8_t* d = PutChunkHead(chunk, kIhdrLength, "IHDR");
    PutBe32(d, static_cast<uint32_t>(tw));
    PutBe32(d + 4, static_cast<uint32_t>(th));
    d[8] = kBitDepth;
    d[9] = kColourTypeIndexed;
    d[10] = 0; // compression: deflate
    d[11] = 0; // filter method 0
    d[12] = 0; // no interlace
    PngSetChunkCrc(chunk);

    chunk += kChunkOverhead + kIhdrLength;
    d = PutChunkHead(chunk, paletteBytes, "PLTE");
    for (int i = 0; i < paletteCount; ++i) {
        *d++ = static_cast<uint8_t>(palette[i] >> 16);
        *d++ = static_cast<uint8_t>(palette[i] >> 8);
        *d++ = static_cast<uint8_t>(palette[i]);
    }
    PngSetChunkCrc(chunk);

    chunk += kChunkOverhead + paletteBytes;
    d = PutChunkHead(chunk, raw.Size(), "IDAT");
    std::memcpy(d, raw.ConstData(), raw.Size());
    PngSetChunkCrc(chunk);

    chunk += kChunkOverhead + raw.Size();
    PutChunkHead(chunk, 0, "IEND");
    PngSetChunkCrc(chunk);

    out = std::move(file);
    return true;
}

bool LoadPng(const TBuffer& png, int& width, int& height, TBuffer& data) {
    const uint64_t size = png.Size();
    const uint8_t* p = png.ConstData();
    if (size < kAfterIhdrAt + 4 || std::memcmp(p, kSignature, sizeof kSignature) != 0) return false;
    const uint32_t w = GetBe32(p + kWidthAt);
    const uint32_t h = GetBe32(p + kHeightAt);
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    const uint64_t expected = (static_cast<uint64_t>(w) + 1) * h;
    if (expected > kMaxLoadBytes) return false;

    // The chunk behind IHDR (the palette) is skipped by its length; the next is the image.
    // All offsets are 64-bit, so no length read from the file can wrap them around.
    const uint64_t idat = kAfterIhdrAt + kChunkOverhead + uint64_t{GetBe32(p + kAfterIhdrAt)};
    if (idat + 8 > size) return false;
    const uint64_t length = GetBe32(p + idat);
    const uint64_t at = idat + 8;
    if (at + length > size) return false;

    TBuffer image(p + at, static_cast<uint32_t>(length));
    // Inflating more than the header promises is refused before it is allocated.
    if (!image.UncompressInPlace(static_cast<uint32_t>(expected))) return false;
    if (image.Size() != expected) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    data = std::move(image);
    return true;
}
