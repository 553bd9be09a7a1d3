// Presenting one frame through the main window: the copy into the window's buffer, and
// the copy plus the drawing through each output at a full-HD client area. The drawing
// benchmarks need an X display (run under xvfb-run -s "-screen 0 2048x1536x24"); the
// copy runs on SDL's dummy driver anywhere.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "frontend/window/gl_main.h"
#include "frontend/window/window_pump.h"
#include "machine/memory/memory.h"
#include "machine/vic/vic.h"

namespace {

struct tBenchScreen {
    CPU::CMemory memory;
    CPU::CVic vic;
    tBenchScreen() {
        memory.AllocateRam();
        memory.PowerOn();
        vic.Init(&memory);
        vic.UpdateGeometry(false);
        uint32_t* px = vic.GetScreenBuffer();
        for (int32_t i = 0; i < vic.GetWidth() * vic.GetHeight(); ++i)
            px[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
};

// One video driver for the whole run: the display's when there is one, else the dummy.
bool StartVideo(benchmark::State& state) {
    if (platform::IsVideoStarted()) return true;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("DISPLAY") ? "x11" : "dummy");
    std::string error;
    if (!platform::StartVideo(&error)) {
        state.SkipWithError(("no video: " + error).c_str());
        return false;
    }
    return true;
}

void BM_PresentCopy(benchmark::State& state) {
    if (!StartVideo(state)) return;
    tBenchScreen screen;
    TGlMain main;
    main.SetOpenGlAllowed(false);
    if (!main.Open(nullptr)) return state.SkipWithError("no window");
    main.SetScreen(&screen.vic);
    for (auto _ : state) {
        main.Present(1);
        benchmark::DoNotOptimize(main.PixelBuffer());
    }
}
BENCHMARK(BM_PresentCopy);

void PresentAndDraw(benchmark::State& state, bool openGl) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs DISPLAY (xvfb-run)");
    if (!StartVideo(state)) return;
    tBenchScreen screen;
    TGlMain main;
    main.SetOpenGlAllowed(openGl);
    if (!main.Open(nullptr) || main.IsOpenGl() != openGl)
        return state.SkipWithError(openGl ? "no OpenGL window" : "no window");
    main.SetScreen(&screen.vic);
    main.SetKeepAspect(true);
    SDL_Window* window = static_cast<SDL_Window*>(main.Handle());
    SDL_SetWindowPosition(window, 0, 0);
    SDL_SetWindowSize(window, 1920, 1080);
    TWindowPump pump(nullptr);
    int32_t code = 0;
    for (int i = 0; i < 200 && main.ClientWidth() != 1920; ++i) {
        pump.PumpAll(&main, false, &code);
        SDL_Delay(5);
    }
    if (main.ClientWidth() != 1920) return state.SkipWithError("the window was not resized");
    for (auto _ : state) {
        main.Present(1);
        main.Draw();
    }
    state.counters["client_w"] = main.ClientWidth();
    state.counters["client_h"] = main.ClientHeight();
}

void BM_PresentDrawOpenGl(benchmark::State& state) {
    PresentAndDraw(state, true);
}
BENCHMARK(BM_PresentDrawOpenGl)->Unit(benchmark::kMillisecond);

void BM_PresentDrawSoftware(benchmark::State& state) {
    PresentAndDraw(state, false);
}
BENCHMARK(BM_PresentDrawSoftware)->Unit(benchmark::kMillisecond);

} // namespace
