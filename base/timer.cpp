#include "base/timer.h"

#include "platform/clock.h"

#include <climits>
#include <cmath>

namespace {

class TPerformanceClock final : public IClock {
public:
    TPerformanceClock()
        : ticksPerMs_(static_cast<double>(platform::PerformanceFrequency()) / 1000.0) {}
    int64_t Counter() const override { return platform::PerformanceCounter(); }
    double TicksPerMs() const override { return ticksPerMs_; }

private:
    double ticksPerMs_;
};

// Truncates towards zero; values beyond int (a timer that was never started on a
// machine that has been up for weeks) saturate instead of being undefined.
int ToInt(double ms) {
    if (std::isnan(ms)) return 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (ms <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(ms);
}

} // namespace

const IClock& PerformanceClock() {
    static const TPerformanceClock clock;
    return clock;
}

TTimer::TTimer(const IClock* clock) : clock_(clock != nullptr ? clock : &PerformanceClock()) {}

double TTimer::LapPrecise() {
    const int64_t now = clock_->Counter();
    const double ms = static_cast<double>(now - mark_) / clock_->TicksPerMs();
    mark_ = now;
    return ms;
}

int TTimer::Lap() {
    return ToInt(LapPrecise());
}

int TTimer::Elapsed() const {
    return ToInt(static_cast<double>(clock_->Counter() - mark_) / clock_->TicksPerMs());
}

void TTimer::Pause() {
    if (paused_) return;
    pauseMark_ = clock_->Counter();
    paused_ = true;
}

void TTimer::Resume() {
    if (!paused_) return;
    mark_ += clock_->Counter() - pauseMark_;
    paused_ = false;
}

void TTickPacer::Start(int32_t scale, int32_t period) {
    timer_.LapPrecise(); // mark = now
    scale_ = scale > 0 ? scale : 1;
    period_ = period;
    lastSleep_ = period;
}

int TTickPacer::Remaining() {
    const float elapsed = static_cast<float>(timer_.LapPrecise());
    // The time spent working beside the sleep asked for last time.
    const float work = elapsed - static_cast<float>(static_cast<int64_t>(lastSleep_) * scale_);
    const float sleep = static_cast<float>(period_) - work / static_cast<float>(scale_);
    int result = 0;
    if (sleep >= static_cast<float>(INT_MAX))
        result = INT_MAX;
    else if (sleep > 0) // also false for NaN
        result = static_cast<int>(sleep);
    lastSleep_ = result;
    return result;
}
