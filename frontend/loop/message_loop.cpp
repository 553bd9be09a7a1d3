#include "frontend/loop/message_loop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "machine/interfaces/board.h"
#include "platform/path.h"

namespace Ombrel {

CMessageLoopWindows::CMessageLoopWindows(IMessagePump* pump, const IClock* clock)
    : pump_(pump), clock_(clock) {}

CMessageLoopWindows::~CMessageLoopWindows() = default;

bool CMessageLoopWindows::Attach(CPU::CBoard* board, void* instance) {
    (void)instance;
    attachedLink_ = MakeLoopBoard(board);
    attached_ = attachedLink_.get();
    return true;
}

int32_t CMessageLoopWindows::Run(CPU::CBoard* board) {
    std::unique_ptr<ILoopBoard> link = MakeLoopBoard(board);
    if (!link) return 0;
    return RunOn(*link);
}

int32_t CMessageLoopWindows::RunOn(ILoopBoard& board) {
    TTickPacer pacer(clock_);
    int32_t delay = static_cast<int32_t>(kSliceMs);
    pacer.Start(1, static_cast<int32_t>(kSliceMs));
    uint32_t passes = 0;
    bool quit = false;
    int32_t quitCode = 0;
    for (;;) {
        if (quit) return quitCode;
        // The first pass keeps the initial delay: the machine starts one period late.
        if (passes >= 1) {
            delay = pacer.Remaining();
            passes = 0;
        }
        if (delay > 0)
            board.ActiveBoard()->Sleep(static_cast<uint32_t>(std::min(delay, kMaxSleepMs)));
        quit = pump_->PumpAll(board.Window(), true, &quitCode);
        // A quit request still lets the page run one more slice.
        if (!board.ActiveBoard()->Run(kSliceMs)) return 0;
        ++passes;
    }
}

uint32_t CMessageLoopWindows::Percent(uint32_t done, uint32_t total) {
    if (total == 0) return 100;
    const uint64_t scaled = uint64_t{done} * 100;
    uint64_t percent = scaled / total;
    if (scaled % total != 0) ++percent;
    return static_cast<uint32_t>(std::min<uint64_t>(percent, 0xFFFFFFFFu));
}

bool CMessageLoopWindows::Progress(const char* text, uint32_t done, uint32_t total) {
    char line[512];
    std::snprintf(line, sizeof(line), "%s: %u%%", text ? text : "", Percent(done, total));
    CPU::IWindow* window = nullptr;
    if (attached_) {
        attached_->ShowStatus(line);
        if (!attached_->FrameTick()) attached_->FrameDone();
        window = attached_->Window();
    }
    return !pump_->PumpPaint(window);
}

CMessageLoopWindowsWarp::CMessageLoopWindowsWarp(IMessagePump* pump, TEntryValues* values)
    : CMessageLoopWindows(pump), values_(values ? values : &ProcessEntryValues()) {}

int32_t CMessageLoopWindowsWarp::RunOn(ILoopBoard& board) {
    // 64-bit sums: near 2^32 the 32-bit ones wrap, ending the run early or never.
    const uint64_t limit =
        values_->cycleLimit != 0 ? uint64_t{values_->cycleLimit} + kLimitHeadroom : 0;
    uint64_t cycles = 0;
    bool quit = false;
    int32_t quitCode = 0;
    int32_t result = 1;
    for (;;) {
        if (quit) {
            result = quitCode;
            break;
        }
        quit = pump_->PumpAll(board.Window(), false, &quitCode);
        if (!board.ActiveBoard()->Run(kSliceMs)) break;
        if (limit != 0 && cycles >= limit) break;
        // Counted, not measured: a pass stands for 20 ms whatever the page really ran.
        cycles += kCyclesPerPass;
    }
    if (!values_->exitScreenshotPath.empty()) {
        const TBuffer png = board.ScreenImage(kScreenshotWidth, kScreenshotHeight);
        if (png.IsEmpty() || !png.SaveToFile(values_->exitScreenshotPath.c_str())) {
            std::fprintf(stderr, "Ombrel: could not write the exit screenshot %s\n",
                         platform::ToUtf8(values_->exitScreenshotPath.c_str()).c_str());
            // A script that asked for the picture must not take the run for a success; a
            // program's own nonzero code says more and stays.
            if (result == 0) result = kExitScreenshotFailed;
        }
    }
    return result;
}

} // namespace Ombrel
