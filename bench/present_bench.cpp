// Presenting one frame through the main window: the copy into the window's buffer, and
// the copy plus the drawing through each output at a full-HD client area. The drawing
// benchmarks need an X display (run under xvfb-run -s "-screen 0 2048x1536x24"); the
// copy runs on SDL's dummy driver anywhere.
//
// Where a frame's time goes: the CPU column is this thread's own work; process_cpu_ms
// adds the OpenGL driver's threads (Mesa's llvmpipe rasterizes on threads of its own) and
// x_server_ms is the CPU the X server spent meanwhile (taking the swapped frame), both per
// frame. BM_SwapUnchangedOpenGl swaps a frame that was drawn already: the cost of the
// swap alone. BM_PresentStillFrameOpenGl presents the frame the window shows already, as
// the pump paints it (nothing is drawn).

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The X server's CPU time so far, from the pid in its lock file; -1 when not known.
double ServerCpuSeconds() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') return -1;
    const std::string number(display + 1, display + 1 + std::strspn(display + 1, "0123456789"));
    std::ifstream lock("/tmp/.X" + number + "-lock");
    long pid = 0;
    if (!(lock >> pid) || pid <= 0) return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(line.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Per-frame CPU of the driver's threads and of the X server over a run of frames.
struct tCpuMeter {
    double process = ProcessCpuSeconds();
    double server = ServerCpuSeconds();
    void Report(benchmark::State& state) const {
        const double frames = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - process) * 1e3 / frames;
        if (server >= 0)
            state.counters["x_server_ms"] = (ServerCpuSeconds() - server) * 1e3 / frames;
    }
};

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

enum class Work { PresentAndDraw, SwapOnly, StillFrame };

void PresentAndDraw(benchmark::State& state, bool openGl, Work work = Work::PresentAndDraw) {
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
    main.Present(1);
    main.Draw();
    main.Draw();
    const tCpuMeter meter;
    for (auto _ : state) {
        if (work == Work::SwapOnly) {
            SDL_GL_SwapWindow(window);
            continue;
        }
        if (work == Work::StillFrame) {
            // As the pump paints it: the window shows this frame already.
            main.Present(1);
            TGlWindow::PaintInvalid();
            continue;
        }
        main.Present(1);
        main.Draw();
    }
    meter.Report(state);
    state.counters["client_w"] = main.ClientWidth();
    state.counters["client_h"] = main.ClientHeight();
}

void BM_PresentDrawOpenGl(benchmark::State& state) {
    PresentAndDraw(state, true);
}
BENCHMARK(BM_PresentDrawOpenGl)->Unit(benchmark::kMillisecond);

void BM_SwapUnchangedOpenGl(benchmark::State& state) {
    PresentAndDraw(state, true, Work::SwapOnly);
}
BENCHMARK(BM_SwapUnchangedOpenGl)->Unit(benchmark::kMillisecond);

void BM_PresentStillFrameOpenGl(benchmark::State& state) {
    PresentAndDraw(state, true, Work::StillFrame);
}
BENCHMARK(BM_PresentStillFrameOpenGl)->Unit(benchmark::kMicrosecond);

void BM_PresentDrawSoftware(benchmark::State& state) {
    PresentAndDraw(state, false);
}
BENCHMARK(BM_PresentDrawSoftware)->Unit(benchmark::kMillisecond);

} // namespace
