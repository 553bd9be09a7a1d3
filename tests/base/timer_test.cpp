#include "base/timer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// A clock the test moves by hand, counting microseconds.
class TFakeClock final : public IClock {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1000.0; }
    void Advance(double ms) { now += std::llround(ms * 1000.0); }
    int64_t now = 0;
};

} // namespace

TEST(Timer, LapAndElapsedMeasureFromTheMark) {
    TFakeClock clock;
    clock.now = 5'500; // 5.5 ms after counter 0, the mark of a new timer
    TTimer timer(&clock);
    EXPECT_EQ(timer.Elapsed(), 5);
    EXPECT_EQ(timer.Elapsed(), 5); // Elapsed leaves the mark
    EXPECT_EQ(timer.Lap(), 5);     // truncated; the mark moves to 5.5 ms
    clock.Advance(0.75);
    EXPECT_DOUBLE_EQ(timer.LapPrecise(), 0.75);
    clock.Advance(2.999);
    EXPECT_EQ(timer.Elapsed(), 2);
    timer.Reset(); // back to mark 0
    EXPECT_EQ(timer.Elapsed(), 9);
}

TEST(Timer, PausedTimeDoesNotCount) {
    TFakeClock clock;
    clock.now = 1'000'000;
    TTimer timer(&clock);
    timer.Lap();
    clock.Advance(10);
    timer.Pause();
    clock.Advance(100);
    timer.Pause(); // still the first pause
    clock.Advance(50);
    timer.Resume();
    EXPECT_EQ(timer.Elapsed(), 10);
    clock.Advance(5);
    timer.Resume(); // no pause to end
    EXPECT_EQ(timer.Elapsed(), 15);
}

TEST(Timer, FarMarksSaturateInsteadOfWrapping) {
    TFakeClock clock;
    clock.now = int64_t{1} << 50; // 35 years of microseconds since mark 0
    TTimer timer(&clock);
    EXPECT_EQ(timer.Elapsed(), INT_MAX);
    EXPECT_EQ(timer.Lap(), INT_MAX);
    EXPECT_EQ(timer.Lap(), 0);
}

TEST(Timer, PerformanceClockAdvancesInMilliseconds) {
    TTimer timer;
    timer.Lap();
    const double first = timer.LapPrecise();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1000.0);
    EXPECT_GT(PerformanceClock().TicksPerMs(), 0.0);
}

TEST(TickPacer, SleepAndWorkFillOnePeriod) {
    struct Step {
        double advance; // the sleep actually taken plus the work of the iteration
        int expected;
    };
    // Scale 1, period 20. The first call right after Start has worked -20 ms beside the
    // period counted as its last sleep, so it sleeps a whole extra period.
    const Step steps[] = {
        {0, 40},          // 20 - (0 - 20)
        {40 + 7, 13},     // 7 ms of work
        {13 + 25, 0},     // work longer than the period: no sleep
        {0 + 3, 17},      // 3 ms of work
        {17 + 2 + 7, 11}, // the sleep overran by 2 ms: 9 ms beside the sleep asked for
        {11 + 6.6, 13},   // fractions of a millisecond are cut off
        {13 + 19.9, 0},   // 0.1 ms left truncates to 0
    };
    TFakeClock clock;
    clock.now = 123'456;
    TTickPacer pacer(&clock);
    pacer.Start(1, 20);
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        clock.Advance(step.advance);
        EXPECT_EQ(pacer.Remaining(), step.expected);
    }
}

TEST(TickPacer, SteadyLoopSleepsThePeriodLessItsWork) {
    TFakeClock clock;
    TTickPacer pacer(&clock);
    pacer.Start(1, 20);
    int sleep = pacer.Remaining();
    for (int work = 0; work < 20; ++work) {
        clock.Advance(sleep + work);
        sleep = pacer.Remaining();
        EXPECT_EQ(sleep + work, 20) << "work " << work;
    }
}

TEST(TickPacer, LoopSlowerThanThePeriodRunsUnpaced) {
    TFakeClock clock;
    TTickPacer pacer(&clock);
    pacer.Start(1, 20);
    int sleep = pacer.Remaining();
    for (int i = 0; i < 5; ++i) {
        clock.Advance(sleep + 30); // every pass works 30 ms
        sleep = pacer.Remaining();
        EXPECT_EQ(sleep, 0);
    }
}

TEST(TickPacer, StartOverBeginsWithAWholeExtraPeriodAgain) {
    TFakeClock clock;
    TTickPacer pacer(&clock);
    pacer.Start(1, 20);
    clock.Advance(500);
    pacer.Start(0, 10); // a scale below 1 counts as 1
    EXPECT_EQ(pacer.Remaining(), 20);
    clock.Advance(20 + 4);
    EXPECT_EQ(pacer.Remaining(), 6);
}
