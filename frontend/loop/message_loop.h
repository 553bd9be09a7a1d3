#pragma once

// The message loops: the emulator's heartbeat on the process's first thread.
//
// CMessageLoopWindows gives the active page 20 ms of emulated time per pass and paces
// the passes to real time; CMessageLoopWindowsWarp ("-warp") runs them back to back, can
// stop after a number of emulated cycles and saves the last frame on leaving. Both pump
// the thread's messages once per pass and report progress of long operations.

#include <cstdint>
#include <memory>

#include "base/timer.h"
#include "frontend/entry/entry_values.h"
#include "frontend/loop/loop_board.h"
#include "frontend/loop/message_pump.h"
#include "machine/interfaces/imessage_loop.h"

namespace Ombrel {

class CMessageLoopWindows : public CPU::IMessageLoop, public CPU::IProgress {
public:
    // One pass: the active page runs this many milliseconds of emulated time.
    static constexpr uint32_t kSliceMs = 20;
    // The longest sleep of one pass; a late pass is made up by a shorter one.
    static constexpr int32_t kMaxSleepMs = 40;

    // pump and clock are not owned; a null clock is the performance counter.
    explicit CMessageLoopWindows(IMessagePump* pump, const IClock* clock = nullptr);
    ~CMessageLoopWindows() override;

    // CPU::IMessageLoop.
    bool Attach(CPU::CBoard* board, void* instance) override;
    int32_t Run(CPU::CBoard* board) override;
    CPU::IProgress* Progress() override { return this; }

    // CPU::IProgress: shows "text: n%" on the attached board's status line, draws the
    // frame and handles paint requests; false when the application is asked to quit.
    bool Progress(const char* text, uint32_t done, uint32_t total) override;

    // The same two on a link of one's own (the board's is made by Attach and Run).
    void AttachLink(ILoopBoard* board) { attached_ = board; }
    virtual int32_t RunOn(ILoopBoard& board);

    // The percentage Progress shows: rounded up, 100 for an empty total.
    static uint32_t Percent(uint32_t done, uint32_t total);

protected:
    IMessagePump* pump_;
    const IClock* clock_;

private:
    ILoopBoard* attached_ = nullptr;
    std::unique_ptr<ILoopBoard> attachedLink_;
};

class CMessageLoopWindowsWarp : public CMessageLoopWindows {
public:
    // The cycles the count starts behind the limit: the machine's boot and the start of
    // a program file (2390520 cycles to the start, then the typed RUN) come on top.
    static constexpr uint64_t kLimitHeadroom = 2950520;
    // The cycles one pass counts: 20 ms at 985 cycles a millisecond.
    static constexpr uint64_t kCyclesPerPass = 19700;
    // The size of the exit screenshot.
    static constexpr int32_t kScreenshotWidth = 384;
    static constexpr int32_t kScreenshotHeight = 272;
    // The exit code of a run that would have ended with 0 but could not write its exit
    // screenshot (the code of a run that cannot do what it was asked).
    static constexpr int32_t kExitScreenshotFailed = 2;

    // values: cycle limit and screenshot path (the process's by default).
    explicit CMessageLoopWindowsWarp(IMessagePump* pump, TEntryValues* values = nullptr);

    int32_t RunOn(ILoopBoard& board) override;

private:
    TEntryValues* values_;
};

} // namespace Ombrel
