#include "machine/sid/sound_stereo.h"

#include <cstring>

SoundStereo::~SoundStereo() {
    if (firstHalf_ && inner_) inner_->Release();
}

// The pending left half belongs to the stream that was open before: a new stream, a
// reset or a close must not pair it with the next chip's chunk.
bool SoundStereo::Open(uint32_t rate, uint32_t bits, uint32_t ms) {
    if (!firstHalf_) return true;
    pending_.SetSize(0);
    return inner_->Open(rate, 2 * bits, ms);
}

void SoundStereo::Close() {
    if (!firstHalf_) return;
    pending_.SetSize(0);
    inner_->Close();
}

bool SoundStereo::Reset() {
    if (!firstHalf_) return true;
    pending_.SetSize(0);
    return inner_->Reset();
}

bool SoundStereo::Start() {
    return firstHalf_ ? inner_->Start() : true;
}

void SoundStereo::SetVolume(uint32_t percent) {
    if (firstHalf_) inner_->SetVolume(percent);
}

void SoundStereo::Write(const TBuffer& samples) {
    if (!firstHalf_) {
        inner_->Write(samples);
    } else if (pending_.Size() == 0) {
        // A copy of the bytes, not a share: the chip reuses its chunk buffer.
        pending_.Assign(samples.ConstData(), samples.Size());
    } else {
        const uint32_t left = pending_.Size() / 2, right = samples.Size() / 2;
        const uint32_t n = left < right ? left : right;
        interleaved_.Reserve(n * 4);
        const uint8_t* l = pending_.ConstData();
        const uint8_t* r = samples.ConstData();
        uint8_t* out = interleaved_.Data();
        for (uint32_t k = 0; k < n; ++k) {
            std::memcpy(out + 4 * k, l + 2 * k, 2);
            std::memcpy(out + 4 * k + 2, r + 2 * k, 2);
        }
        inner_->Write(interleaved_);
        pending_.SetSize(0);
    }
    queuedCached_ = false;
    cachedChunkMs_ = 0;
}

uint32_t SoundStereo::QueuedBytes() {
    if (!queuedCached_) {
        cachedQueued_ = inner_->QueuedBytes();
        queuedCached_ = true;
    }
    return cachedQueued_;
}

uint32_t SoundStereo::ChunkMs(uint32_t requestedMs) {
    if (cachedChunkMs_ == 0) cachedChunkMs_ = inner_->ChunkMs(requestedMs);
    return cachedChunkMs_;
}

void SoundStereo::Release() {
    if (--references_ <= 0) delete this;
}
