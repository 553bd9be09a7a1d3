#include "media/tape/edge_detector.h"

#include <algorithm>

namespace CPU {

namespace {

// Dropped samples are given back once they are this many and half of the storage.
constexpr size_t kCompactAt = 4096;

} // namespace

void TSampleQueue::DropFront(size_t count) {
    head_ += std::min(count, Size());
    if (head_ == samples_.size()) {
        Clear();
    } else if (head_ >= kCompactAt && head_ * 2 >= samples_.size()) {
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

void TSampleQueue::Clear() {
    samples_.clear();
    head_ = 0;
}

void TEdgeDetector::Reset() {
    *this = TEdgeDetector(polarity_);
}

uint32_t TEdgeDetector::SamplesToCycles(uint64_t samples, uint32_t rate) {
    const uint64_t product = samples * kCyclesPerSecond;
    uint64_t cycles = product / rate;
    if (product % rate >= rate / 2) ++cycles;
    return uint32_t(std::min<uint64_t>(cycles, UINT32_MAX));
}

inline void TEdgeDetector::FollowEnvelope(int32_t s, int32_t attack, int32_t decay) {
    if (s > upper_)
        upper_ += std::min(s - upper_, attack);
    else if (s > 0)
        upper_ -= std::min(upper_ - s, decay);
    if (s < lower_)
        lower_ -= std::min(lower_ - s, attack);
    else if (s < 0)
        lower_ += std::min(s - lower_, decay);
}

uint32_t TEdgeDetector::Feed(TSampleQueue& channel, uint32_t rate, bool take) {
    if (take && !queue_.empty()) {
        const uint32_t pulse = queue_.front();
        queue_.pop_front();
        return pulse;
    }
    // An envelope rises from silence to full swing in about a tenth of a second and
    // falls back in about a second (32768 over 0.1 s and 1 s, rounded).
    const int32_t attack = int32_t((32768000u + 5u * rate) / (10u * rate));
    const int32_t decay = int32_t((32768000u + 50u * rate) / (100u * rate));
    const int16_t* samples = channel.Data();
    const size_t end = channel.Size();
    size_t i = std::min<size_t>(position_, end);

    if (upper_ <= kStartEnvelope || lower_ >= -kStartEnvelope) {
        // Nothing heard yet: learn the swing of what is there before judging edges.
        for (size_t j = i; j < end; ++j)
            FollowEnvelope(samples[j], attack, decay);
    }

    uint32_t pulse = 0;
    const bool falling = polarity_ == kFalling;
    for (; i < end; ++i) {
        const int32_t s = samples[i];
        FollowEnvelope(s, attack, decay);
        const int32_t half = (upper_ - lower_) / 2;
        const int32_t mid = lower_ + half;
        const int32_t band = half / 8;
        const uint32_t before = state_;
        if (s >= mid + band)
            state_ = kHighSeen;
        else if (s <= mid - band)
            state_ = kLowSeen;
        const bool edge =
            falling ? (before & kHighSeen) && s <= mid : (before & kLowSeen) && s >= mid;
        if (edge) {
            state_ = 0;
            pulse = SamplesToCycles(samplesSincePulse_, rate);
            if (pulse >= kValidMin && pulse <= kValidMax) ++valid_;
            samplesSincePulse_ = 0;
            break; // the next scan starts with this sample
        }
        ++samplesSincePulse_;
    }
    position_ = uint32_t(i);
    if (!take) {
        if (pulse) queue_.push_back(pulse);
        return pulse;
    }
    channel.DropFront(position_);
    position_ = 0;
    return pulse;
}

} // namespace CPU
