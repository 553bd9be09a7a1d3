#pragma once

// TTimer: a millisecond stopwatch on the performance counter. TTickPacer: tells a loop
// how long to sleep so that its work and its sleep fill one period.
// Both read time through an IClock; the default is the platform's performance counter,
// and tests pass a clock of their own so that nothing needs to sleep.

#include <cstdint>

class IClock {
public:
    virtual int64_t Counter() const = 0;
    virtual double TicksPerMs() const = 0;

protected:
    ~IClock() = default;
};

// The platform performance counter. Its ticks per millisecond are read once per process.
const IClock& PerformanceClock();

class TTimer {
public:
    // A timer starts with mark 0 (not started).
    explicit TTimer(const IClock* clock = nullptr);

    // Mark = 0.
    void Reset() { mark_ = 0; }
    // Milliseconds since the mark; the mark moves to now.
    double LapPrecise();
    // The same, truncated towards zero.
    int Lap();
    // Whole milliseconds since the mark; the mark stays.
    int Elapsed() const;
    // Time between Pause and Resume does not count. A second Pause while paused, and a
    // Resume without a Pause, change nothing.
    void Pause();
    void Resume();

private:
    const IClock* clock_;
    int64_t mark_ = 0;
    int64_t pauseMark_ = 0;
    bool paused_ = false;
};

class TTickPacer {
public:
    explicit TTickPacer(const IClock* clock = nullptr) : timer_(clock) {}

    // Marks now; the period counts as the last sleep. A scale below 1 counts as 1.
    void Start(int32_t scale, int32_t period);
    // The sleep for this iteration: the period less the work done since the previous
    // call beside the sleep asked for then, at least 0. Right after Start the work
    // counts as minus one period, so the first answer is two periods.
    int Remaining();

private:
    TTimer timer_;
    int32_t scale_ = 1;
    int32_t period_ = 0;
    int32_t lastSleep_ = 0;
};
