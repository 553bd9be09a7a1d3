#pragma once

// The edge detector that finds tape pulses in recorded sound. It follows the signal's
// upper and lower envelopes (fast attack, slow decay), takes their middle as the zero
// line and needs the signal to pass a band of 1/16 of the swing around it before an edge
// counts, so that hiss on a flat stretch finds no pulses. A falling detector measures
// from one falling crossing to the next, a rising one between rising crossings; the
// recording's polarity decides which one sees the pulses the datasette saw.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace CPU {

// The samples of one channel, consumed from the front; dropping is an index move, so a
// pulse taken costs nothing however many samples wait behind it.
class TSampleQueue {
public:
    size_t Size() const { return samples_.size() - head_; }
    const int16_t* Data() const { return samples_.data() + head_; }
    void Push(int16_t sample) { samples_.push_back(sample); }
    void DropFront(size_t count);
    void Clear();

private:
    std::vector<int16_t> samples_;
    size_t head_ = 0;
};

class TEdgeDetector {
public:
    enum : uint32_t { kFalling = 0, kRising = 1 };
    // The envelopes' start: a signal within this of zero has not been heard yet.
    static constexpr int32_t kStartEnvelope = 40;
    // Pulses of this length are what a Commodore tape holds (short 352, medium 512, long
    // 672 cycles, with the speed variation of real drives).
    static constexpr uint32_t kValidMin = 288;
    static constexpr uint32_t kValidMax = 768;
    static constexpr uint32_t kCyclesPerSecond = 985249;

    explicit TEdgeDetector(uint32_t polarity) : polarity_(polarity) {}

    void Reset();
    // Scans the channel from the detector's position up to the next pulse; the pulse in
    // cycles, or 0 when the samples ran out first. take clear: the pulse is also queued
    // and the samples stay (the other polarity reads them too). take set: a queued pulse
    // comes first; the samples examined leave the channel and the position goes to 0.
    uint32_t Feed(TSampleQueue& channel, uint32_t rate, bool take);

    // A sample distance in cycles, to the nearest cycle (64-bit: hours of samples fit).
    static uint32_t SamplesToCycles(uint64_t samples, uint32_t rate);

    uint32_t Valid() const { return valid_; }
    void AddValid(uint32_t bonus) { valid_ += bonus; }
    uint32_t Position() const { return position_; }
    void SetPosition(uint32_t position) { position_ = position; }
    uint32_t Polarity() const { return polarity_; }
    bool HasQueued() const { return !queue_.empty(); }

private:
    enum : uint32_t { kHighSeen = 1, kLowSeen = 2 };
    void FollowEnvelope(int32_t sample, int32_t attack, int32_t decay);

    uint32_t state_ = 0;
    uint32_t samplesSincePulse_ = 0;
    int32_t upper_ = kStartEnvelope;
    int32_t lower_ = -kStartEnvelope;
    uint32_t valid_ = 0; // pulses of a valid length found so far
    uint32_t polarity_;
    uint32_t position_ = 0; // samples of the channel already examined
    std::deque<uint32_t> queue_;
};

} // namespace CPU
