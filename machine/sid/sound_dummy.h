#pragma once

// SoundDummy: the sound output that plays nothing. It paces its writer to real time by
// sleeping once per 40 ms of samples, and takes the time a step overran from the next
// sleep, so that on average 40 ms of sound take 40 ms.

#include <cstdint>

#include "base/timer.h"
#include "machine/interfaces/sound.h"

// Where SoundDummy sleeps; tests pass one that moves their own clock instead.
class ISoundSleeper {
public:
    virtual void Sleep(int milliseconds) = 0;

protected:
    ~ISoundSleeper() = default;
};

class SoundDummy : public CPU::ISound {
public:
    static constexpr int32_t kStepMs = 40;

    // Null clock and sleeper: the performance counter and a real sleep.
    explicit SoundDummy(const IClock* clock = nullptr, ISoundSleeper* sleeper = nullptr);

    bool Open(uint32_t rate, uint32_t bits, uint32_t ms) override;
    void Close() override { Reset(); }
    bool Reset() override;
    bool Start() override { return true; }
    void Write(const TBuffer& samples) override;
    uint32_t QueuedBytes() override { return 0; }
    void SetVolume(uint32_t /*percent*/) override {}

    uint32_t BytesPerStep() const { return bytesPerStep_; }

private:
    const IClock* clock_;
    ISoundSleeper* sleeper_;
    uint32_t bytesPerStep_ = 0;
    uint64_t byteCount_ = 0;
    int32_t lastSleep_ = 0; // ms; negative when the writer is behind
    int64_t mark_ = 0;      // counter value of the previous step, 0 = none
};
