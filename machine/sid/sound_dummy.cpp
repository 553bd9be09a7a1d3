#include "machine/sid/sound_dummy.h"

#include "base/buffer.h"
#include "platform/clock.h"

namespace {

class RealSleeper final : public ISoundSleeper {
public:
    void Sleep(int milliseconds) override { platform::SleepMs(milliseconds); }
};

RealSleeper gRealSleeper;

} // namespace

SoundDummy::SoundDummy(const IClock* clock, ISoundSleeper* sleeper)
    : clock_(clock ? clock : &PerformanceClock()), sleeper_(sleeper ? sleeper : &gRealSleeper) {}

bool SoundDummy::Open(uint32_t rate, uint32_t bits, uint32_t /*ms*/) {
    bytesPerStep_ = (bits / 8) * rate * kStepMs / 1000;
    Reset();
    return true;
}

bool SoundDummy::Reset() {
    byteCount_ = 0;
    mark_ = 0;
    lastSleep_ = 0;
    return true;
}

void SoundDummy::Write(const TBuffer& samples) {
    if (bytesPerStep_ == 0) return;
    byteCount_ += samples.Size();
    while (byteCount_ >= bytesPerStep_) {
        int64_t sleep = kStepMs;
        const int64_t now = clock_->Counter();
        if (mark_ != 0) {
            const int64_t elapsed = static_cast<int64_t>((now - mark_) / clock_->TicksPerMs());
            sleep += lastSleep_ - elapsed;
        }
        mark_ = now;
        // A writer hours behind must not wrap the carried time.
        if (sleep < INT32_MIN / 2) sleep = INT32_MIN / 2;
        if (sleep > 0) sleeper_->Sleep(static_cast<int>(sleep));
        byteCount_ -= bytesPerStep_;
        lastSleep_ = static_cast<int32_t>(sleep);
    }
}
