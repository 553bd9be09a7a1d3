#include "frontend/window/toolbar_pictures.h"

#include <cstring>
#include <mutex>

#include "platform/resources.h"

namespace {

constexpr tToolbarImageInfo kImages[8] = {
    {158, 140}, {160, 168}, {161, 168}, {162, 188}, {165, 168}, {166, 188}, {167, 188}, {168, 212},
};

// The palette of every image: blue, green, red, reserved.
enum : uint8_t { kBack, kFace, kGlyph, kCloseFace, kEdge, kColours };
constexpr uint8_t kPalette[kColours][4] = {
    {0x30, 0x24, 0x20, 0}, // background: dark slate
    {0x5A, 0x4A, 0x44, 0}, // button face
    {0xF0, 0xF0, 0xF0, 0}, // glyph: near white
    {0x30, 0x30, 0xB8, 0}, // close button face: red
    {0x80, 0x70, 0x6A, 0}, // lit top edge of a button
};

// Glyphs of 9 x 9 cells, top row first.
using tGlyph = const char* [9];
constexpr tGlyph kHelp = {"..#####..", ".##...##.", ".......##", "......##.", "....##...",
                          "....##...", ".........", "....##...", "....##..."};
constexpr tGlyph kConfig = {"....#....", ".#.###.#.", "..#####..", ".##...##.", "###...###",
                            ".##...##.", "..#####..", ".#.###.#.", "....#...."};
constexpr tGlyph kReset = {"...####..", "..#....##", ".#....###", "#........", "#........",
                           "#.......#", ".#.....#.", "..#...#..", "...###..."};
constexpr tGlyph kMinimise = {".........", ".........", ".........", ".........", ".........",
                              ".........", ".........", ".#######.", ".#######."};
constexpr tGlyph kMaximise = {"#########", "#########", "#.......#", "#.......#", "#.......#",
                              "#.......#", "#.......#", "#.......#", "#########"};
constexpr tGlyph kClose = {"##.....##", ".##...##.", "..##.##..", "...###...", "...###...",
                           "..##.##..", ".##...##.", "##.....##", "........."};
constexpr tGlyph kDisk = {"#########", "#.#####.#", "#.#####.#", "#.......#", "#.......#",
                          "#.#####.#", "#.#...#.#", "#.#...#.#", "#########"};
constexpr tGlyph kNet = {"###...###", "#.#...#.#", "###...###", ".#.....#.", ".#######.",
                         "....#....", "....#....", "...###...", "........."};
constexpr tGlyph kPlugin = {"..#...#..", "..#...#..", ".#######.", ".#######.", ".#######.",
                            "..#####..", "...###...", "....#....", "....#...."};

class TCanvas {
public:
    explicit TCanvas(int32_t width) : width_(width), pixels_(width * kToolbarImageHeight, kBack) {}

    // (x, y) from the top-left corner.
    void Set(int32_t x, int32_t y, uint8_t colour) {
        if (x < 0 || y < 0 || x >= width_ || y >= kToolbarImageHeight) return;
        pixels_[y * width_ + x] = colour;
    }
    void Button(int32_t left, int32_t width, const tGlyph& glyph, uint8_t face) {
        for (int32_t y = 2; y < kToolbarImageHeight - 2; ++y)
            for (int32_t x = left + 1; x < left + width - 1; ++x)
                Set(x, y, y == 2 ? static_cast<uint8_t>(kEdge) : face);
        const int32_t gx = left + (width - 9) / 2;
        const int32_t gy = (kToolbarImageHeight - 9) / 2;
        for (int32_t r = 0; r < 9; ++r)
            for (int32_t c = 0; c < 9; ++c)
                if (glyph[r][c] == '#') Set(gx + c, gy + r, kGlyph);
    }
    // The BMP file: headers, palette, rows bottom first (no padding: widths are
    // multiples of 4).
    std::vector<uint8_t> Bmp() const {
        const uint32_t paletteBytes = kColours * 4;
        const uint32_t offset = 14 + 40 + paletteBytes;
        const uint32_t size = offset + static_cast<uint32_t>(pixels_.size());
        std::vector<uint8_t> out(size, 0);
        auto put16 = [&](uint32_t at, uint32_t v) {
            out[at] = static_cast<uint8_t>(v), out[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        auto put32 = [&](uint32_t at, uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        out[0] = 'B', out[1] = 'M';
        put32(2, size);
        put32(10, offset);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(width_));
        put32(22, kToolbarImageHeight);
        put16(26, 1);
        put16(28, 8);
        put32(34, static_cast<uint32_t>(pixels_.size()));
        put32(46, kColours);
        std::memcpy(&out[54], kPalette, paletteBytes);
        for (int32_t row = 0; row < kToolbarImageHeight; ++row) {
            const uint8_t* src = &pixels_[(kToolbarImageHeight - 1 - row) * width_];
            std::memcpy(&out[offset + row * width_], src, width_);
        }
        return out;
    }

private:
    int32_t width_;
    std::vector<uint8_t> pixels_;
};

} // namespace

const tToolbarImageInfo* ToolbarImageInfo(uint32_t index) {
    if (index < 1 || index > 8) return nullptr;
    return &kImages[index - 1];
}

TCaptionPart CaptionPartAt(int32_t x, int32_t width) {
    // 64 bits: a captured pointer may report columns far outside the window.
    const int64_t fromRight = int64_t{width} - x;
    for (const tCaptionSpan& span : kCaptionSpans)
        if (fromRight <= span.left) return span.part;
    return TCaptionPart::Caption;
}

uint32_t OptionalButtons(uint32_t index) {
    if (ToolbarImageInfo(index) == nullptr) return 0;
    const uint32_t parts = index - 1;
    return (parts & 1) + (parts >> 1 & 1) + (parts >> 2 & 1);
}

std::vector<uint8_t> DrawToolbarImage(uint32_t index) {
    const tToolbarImageInfo* info = ToolbarImageInfo(index);
    if (info == nullptr) return {};
    TCanvas canvas(info->width);
    // The optional buttons, first present first: disk box, netplay, plugins.
    const uint32_t parts = index - 1;
    std::vector<const tGlyph*> optional;
    if (parts & 1) optional.push_back(&kDisk);
    if (parts & 2) optional.push_back(&kNet);
    if (parts & 4) optional.push_back(&kPlugin);
    for (const tCaptionSpan& span : kCaptionSpans) {
        const tGlyph* glyph = nullptr;
        switch (span.part) {
        case TCaptionPart::Close: glyph = &kClose; break;
        case TCaptionPart::Maximise: glyph = &kMaximise; break;
        case TCaptionPart::Minimise: glyph = &kMinimise; break;
        case TCaptionPart::Reset: glyph = &kReset; break;
        case TCaptionPart::Configuration: glyph = &kConfig; break;
        case TCaptionPart::Help: glyph = &kHelp; break;
        case TCaptionPart::Optional1:
        case TCaptionPart::Optional2:
        case TCaptionPart::Optional3: {
            const size_t n = size_t(span.part) - size_t(TCaptionPart::Optional1);
            if (n < optional.size()) glyph = optional[n];
            break;
        }
        default: break; // the gaps show the background
        }
        if (glyph)
            canvas.Button(info->width - span.left, span.left - span.right + 1, *glyph,
                          span.part == TCaptionPart::Close ? kCloseFace : kFace);
    }
    return canvas.Bmp();
}

void RegisterToolbarPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t index = 1; index <= 8; ++index) {
            const tToolbarImageInfo* info = ToolbarImageInfo(index);
            platform::tResource existing;
            if (platform::FindResource("RCDATA", info->resourceId, &existing)) continue;
            const std::vector<uint8_t> bmp = DrawToolbarImage(index);
            platform::RegisterResource("RCDATA", info->resourceId, bmp.data(), bmp.size());
        }
    });
}

SDL_Surface* MakeIconSurface(int32_t id) {
    if (id != 2) return nullptr;
    constexpr int32_t kSize = 32;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return nullptr;
    // A blue screen in a light-blue frame with the rainbow stripes of the machine's badge.
    constexpr uint32_t kStripes[5] = {0xFFE04040, 0xFFF08830, 0xFFF0E040, 0xFF50C050, 0xFF4070E0};
    auto* px = static_cast<uint32_t*>(icon->pixels);
    const int32_t pitch = icon->pitch / 4;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            uint32_t c = 0xFF4040C0;
            if (x < 3 || y < 3 || x >= kSize - 3 || y >= kSize - 3) c = 0xFF8080F0;
            const int32_t d = x - y + 8; // diagonal bands in the lower right
            if (x >= 3 && y >= 3 && x < kSize - 3 && y < kSize - 3 && d >= 0 && d < 15 && y > 12)
                c = kStripes[d / 3];
            px[y * pitch + x] = c;
        }
    }
    return icon;
}
