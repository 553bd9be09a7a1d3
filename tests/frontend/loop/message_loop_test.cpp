#include "frontend/loop/message_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/interfaces/board.h"
#include "machine/interfaces/window.h"

namespace Ombrel {
namespace {

// A clock that moves only when the test moves it.
class TManualClock : public IClock {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1000.0; }
    void AdvanceMs(int64_t ms) { now += ms * 1000; }
    int64_t now = 1000000;
};

// A page that records its calls; each Run and Sleep costs the clock what the test says.
class TPage : public CPU::IBoard {
public:
    explicit TPage(TManualClock* clock) : clock_(clock) {}
    bool Run(uint32_t ms) override {
        runs.push_back(ms);
        events.push_back('r');
        if (clock_ && !workMs.empty()) {
            clock_->AdvanceMs(workMs.front());
            workMs.erase(workMs.begin());
        }
        if (onRun) onRun(static_cast<uint32_t>(runs.size()));
        return runs.size() != stopAfterRun;
    }
    uint32_t Kind() override { return kKindMachine; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        if (clock_) clock_->AdvanceMs(ms);
        events.push_back('s');
    }

    std::vector<uint32_t> runs;
    std::vector<uint32_t> sleeps;
    std::vector<int64_t> workMs; // clock cost of each Run, in order
    std::string events;
    size_t stopAfterRun = 0; // Run returns false at this call (0: never)
    void (*onRun)(uint32_t) = nullptr;

private:
    TManualClock* clock_;
};

class TLink : public ILoopBoard {
public:
    explicit TLink(CPU::IBoard* page) : page_(page) {}
    CPU::IBoard* ActiveBoard() override { return page_; }
    CPU::IWindow* Window() override { return &window_; }
    void ShowStatus(const char* text) override { status.push_back(text); }
    bool FrameTick() override {
        ++frameTicks;
        return false;
    }
    void FrameDone() override { ++framesDone; }
    TBuffer ScreenImage(int32_t width, int32_t height) override {
        screenshotSize = {width, height};
        const uint8_t png[] = {0x89, 'P', 'N', 'G'};
        return TBuffer(png, sizeof(png));
    }

    std::vector<std::string> status;
    int frameTicks = 0;
    int framesDone = 0;
    std::pair<int32_t, int32_t> screenshotSize{0, 0};

private:
    CPU::IBoard* page_;
    CPU::IWindow window_;
};

TQuitQueue* gQueue = nullptr;

TEST(RealTimeLoop, FirstPassSleepsTwentyThenSleepsWhatThePeriodLeaves) {
    TManualClock clock;
    TPage page(&clock);
    TLink link(&page);
    TQuitQueue queue;
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump, &clock);
    // Work per pass: 5 ms, then 30 ms (late: the next pass has no sleep), then 4 ms.
    page.workMs = {5, 30, 4, 4, 4};
    page.stopAfterRun = 5;
    EXPECT_EQ(loop.RunOn(link), 0);
    ASSERT_EQ(page.runs.size(), 5u);
    for (uint32_t ms : page.runs)
        EXPECT_EQ(ms, 20u);
    // Pass 1 sleeps the initial 20 ms before any emulation; pass 2 the period less 5 ms
    // of work; pass 3, after the 30 ms pass, not at all; then the period less 4 ms.
    const std::vector<uint32_t> expected = {20, 15, 16, 16};
    EXPECT_EQ(page.sleeps, expected);
    EXPECT_EQ(page.events, "srsrrsrsr") << "s: sleep, r: slice";
}

TEST(RealTimeLoop, SleepIsCappedAtFortyMilliseconds) {
    // A clock that never moves makes every answer of the pacer grow past the period.
    TManualClock clock;
    TPage page(nullptr);
    TLink link(&page);
    TQuitQueue queue;
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump, &clock);
    page.stopAfterRun = 6;
    loop.RunOn(link);
    ASSERT_EQ(page.sleeps.size(), 6u);
    EXPECT_EQ(page.sleeps[0], 20u);
    for (size_t i = 1; i < page.sleeps.size(); ++i)
        EXPECT_EQ(page.sleeps[i], 40u) << i;
}

TEST(RealTimeLoop, QuitIsHonouredAfterOneMoreSlice) {
    TManualClock clock;
    TPage page(&clock);
    TLink link(&page);
    TQuitQueue queue;
    gQueue = &queue;
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump, &clock);
    page.onRun = [](uint32_t n) {
        if (n == 3) gQueue->Post(7);
    };
    EXPECT_EQ(loop.RunOn(link), 7);
    // The request posted during slice 3 is seen by pump 4; slice 4 still runs.
    EXPECT_EQ(page.runs.size(), 4u);
}

TEST(RealTimeLoop, APageThatEndsTheLoopGivesZero) {
    TManualClock clock;
    TPage page(&clock);
    TLink link(&page);
    TQuitQueue queue;
    queue.Post(9); // waiting, but the page ends the loop first
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump, &clock);
    page.stopAfterRun = 1;
    EXPECT_EQ(loop.RunOn(link), 0);
}

struct tWarpCase {
    uint32_t limit;
    uint64_t expectedRuns;
};

TEST(WarpLoop, RunsCeilOfLimitPlusHeadroomOverAPassPlusOneSlices) {
    const tWarpCase cases[] = {
        {1, 151},              // ceil(2950521 / 19700) + 1
        {1000000, 202},        // ceil(3950520 / 19700) + 1
        {19700 * 10, 161},     // ceil(3147520 / 19700) + 1
        {0xFFFFFFFFu, 218170}, // near 2^32: the 32-bit sum would wrap and end at once
        {0xFFFFFFFFu - 2950520u + 1, 218020}, // the raised limit is exactly 2^32
    };
    for (const tWarpCase& c : cases) {
        SCOPED_TRACE(c.limit);
        TPage page(nullptr);
        TLink link(&page);
        TQuitQueue queue;
        THeadlessPump pump(&queue);
        TEntryValues values;
        values.cycleLimit = c.limit;
        CMessageLoopWindowsWarp loop(&pump, &values);
        EXPECT_EQ(loop.RunOn(link), 1);
        const uint64_t raised = uint64_t{c.limit} + 2950520;
        EXPECT_EQ(page.runs.size(), (raised + 19699) / 19700 + 1);
        EXPECT_EQ(page.runs.size(), c.expectedRuns);
        EXPECT_TRUE(page.sleeps.empty());
    }
}

TEST(WarpLoop, WithoutALimitEndsByQuitWithItsCodeAndSavesTheScreen) {
    TPage page(nullptr);
    TLink link(&page);
    TQuitQueue queue;
    gQueue = &queue;
    THeadlessPump pump(&queue);
    TEntryValues values;
    const std::string path = ::testing::TempDir() + "warp_exit.png";
    values.exitScreenshotPath = std::u16string(path.begin(), path.end());
    std::remove(path.c_str());
    CMessageLoopWindowsWarp loop(&pump, &values);
    page.onRun = [](uint32_t n) {
        if (n == 500) gQueue->Post(42);
    };
    EXPECT_EQ(loop.RunOn(link), 42);
    EXPECT_EQ(page.runs.size(), 501u);
    EXPECT_EQ(link.screenshotSize, std::make_pair(384, 272));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[4] = {};
    EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(head[0], 0x89);
    EXPECT_EQ(head[1], 'P');
    std::remove(path.c_str());
}

// A screenshot that was asked for and could not be written is a failure: a run that
// would end with 0 ends with 2 instead; any other code is the program's own and stays.
int32_t gQuitCode = 0;

TEST(WarpLoop, AnExitScreenshotThatCannotBeWrittenTurnsSuccessIntoFailure) {
    struct tCase {
        int32_t quitCode;
        int32_t expected;
    };
    const tCase cases[] = {{0, 2}, {42, 42}, {1, 1}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.quitCode);
        TPage page(nullptr);
        TLink link(&page);
        TQuitQueue queue;
        gQueue = &queue;
        THeadlessPump pump(&queue);
        TEntryValues values;
        const std::string path = ::testing::TempDir() + "no_such_folder/warp_exit.png";
        values.exitScreenshotPath = std::u16string(path.begin(), path.end());
        CMessageLoopWindowsWarp loop(&pump, &values);
        gQuitCode = c.quitCode;
        page.onRun = [](uint32_t n) {
            if (n == 3) gQueue->Post(gQuitCode);
        };
        EXPECT_EQ(loop.RunOn(link), c.expected);
        EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    }
}

TEST(WarpLoop, APageThatEndsTheLoopGivesOne) {
    TPage page(nullptr);
    TLink link(&page);
    TQuitQueue queue;
    THeadlessPump pump(&queue);
    TEntryValues values;
    CMessageLoopWindowsWarp loop(&pump, &values);
    page.stopAfterRun = 3;
    EXPECT_EQ(loop.RunOn(link), 1);
    EXPECT_EQ(page.runs.size(), 3u);
    EXPECT_EQ(link.screenshotSize, std::make_pair(0, 0)) << "no path: no screenshot";
}

TEST(Progress, ShowsRoundedUpPercentAndDrawsTheFrame) {
    TPage page(nullptr);
    TLink link(&page);
    TQuitQueue queue;
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump);
    loop.AttachLink(&link);
    EXPECT_TRUE(loop.Progress("Loading", 1, 3));
    EXPECT_TRUE(loop.Progress("Loading", 0, 0));
    EXPECT_TRUE(loop.Progress("Big", 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_TRUE(loop.Progress("Half", 50, 100));
    const std::vector<std::string> expected = {"Loading: 34%", "Loading: 100%", "Big: 100%",
                                               "Half: 50%"};
    EXPECT_EQ(link.status, expected);
    EXPECT_EQ(link.frameTicks, 4);
    EXPECT_EQ(link.framesDone, 4);
}

TEST(Progress, AQuitRequestStopsTheOperationAndStaysForTheLoop) {
    TManualClock clock;
    TPage page(&clock);
    TLink link(&page);
    TQuitQueue queue;
    THeadlessPump pump(&queue);
    CMessageLoopWindows loop(&pump, &clock);
    loop.AttachLink(&link);
    queue.Post(3);
    EXPECT_FALSE(loop.Progress("Loading", 1, 2));
    EXPECT_FALSE(loop.Progress("Loading", 2, 2)) << "still waiting";
    EXPECT_EQ(loop.RunOn(link), 3);
    EXPECT_EQ(page.runs.size(), 1u);
}

TEST(QuitSignals, SigtermEndsTheRunAsClosingTheWindowDoes) {
    InstallQuitSignals();
    int32_t code = -1;
    while (ProcessQuitQueue().Take(&code)) {
    }
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessQuitQueue().Take(&code));
    EXPECT_EQ(code, 0);
    std::raise(SIGINT);
    EXPECT_TRUE(ProcessQuitQueue().Pending());
    EXPECT_TRUE(ProcessQuitQueue().Take(&code));
    EXPECT_FALSE(ProcessQuitQueue().Take(&code));
    RemoveQuitSignals();
}

} // namespace
} // namespace Ombrel
