// One thumbnail as a file manager asks for it, for every snapshot of a folder: decode the
// picture of a snapshot saved by the board at the READY prompt, draw it at 256 x 256 and
// encode the PNG. The target is under 5 ms.

#include <benchmark/benchmark.h>

#include "bench/board_at_ready.h"
#include "machine/state/stream.h"
#include "thumbnails/extract_image.h"
#include "thumbnails/stream.h"
#include "thumbnails/thumbnail_png.h"

#include <memory>

namespace {

void BM_ThumbnailOfASnapshot(benchmark::State& state) {
    const std::unique_ptr<CPU::CBoard> board = BoardAtReady(state);
    if (!board) return;
    board->Run(20); // one whole frame drawn
    CPU::CSMem saved;
    board->SaveState(&saved);
    const TBuffer snapshot = saved.ReadAll();

    size_t bytes = 0;
    for (auto _ : state) {
        IStream* stream = nullptr;
        CreateMemoryStream(snapshot, &stream);
        IInitializeWithStream* init = nullptr;
        CreateExtractImageInstance(IID_IInitializeWithStream, reinterpret_cast<void**>(&init));
        if (init->Initialize(stream, 0) != S_OK) {
            state.SkipWithError("the board's snapshot did not load");
            break;
        }
        IThumbnailProvider* provider = nullptr;
        init->QueryInterface(IID_IThumbnailProvider, reinterpret_cast<void**>(&provider));
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha;
        provider->GetThumbnail(256, &bitmap, &alpha);
        std::unique_ptr<TBitmap> owned(bitmap);
        TBuffer png;
        SaveThumbnailPng(*owned, png);
        bytes = png.Size();
        provider->Release();
        init->Release();
        stream->Release();
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_ThumbnailOfASnapshot)->Unit(benchmark::kMillisecond);

} // namespace
