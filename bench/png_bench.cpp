#include "base/png.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kPalette[16] = {
    0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43, 0x352879, 0xB8C76F,
    0x6F4F25, 0x433900, 0x9A6759, 0x444444, 0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595,
};

// A screen-like frame: a border colour around a text area of character-sized cells.
std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(368 * 270);
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 368; ++x) {
            const bool inside = x >= 24 && x < 344 && y >= 35 && y < 235;
            pixels[y * 368 + x] = kPalette[inside ? ((x / 8 + y / 8) % 3 == 0 ? 14 : 6) : 14];
        }
    return pixels;
}

void BM_SavePngFrame(benchmark::State& state) {
    const auto frame = Frame();
    const int target = static_cast<int>(state.range(0));
    TBuffer out;
    for (auto _ : state) {
        SavePng(out, 368, -270, frame.data(), 32, kPalette, 16, target ? 384 : 0, target ? 272 : 0);
        benchmark::DoNotOptimize(out.ConstData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SavePngFrame)->Arg(0)->Arg(1)->ArgName("border");

void BM_LoadPngFrame(benchmark::State& state) {
    const auto frame = Frame();
    TBuffer png;
    SavePng(png, 368, -270, frame.data(), 32, kPalette, 16, 384, 272);
    for (auto _ : state) {
        int w, h;
        TBuffer data;
        benchmark::DoNotOptimize(LoadPng(png, w, h, data));
    }
}
BENCHMARK(BM_LoadPngFrame);

} // namespace
