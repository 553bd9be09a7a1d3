#pragma once

// SoundStereo: joins the sound of two SID chips into one interleaved stereo stream. A
// pair shares one inner output: the first half owns the real output and forwards to it;
// the second half's inner output is the first half. The first chip writes its chunk
// first (kept as the left channel), the second chip's chunk completes the frame.

#include <cstdint>

#include "base/buffer.h"
#include "machine/interfaces/sound.h"

class SoundStereo : public CPU::ISound {
public:
    SoundStereo(CPU::ISound* inner, bool firstHalf) : inner_(inner), firstHalf_(firstHalf) {}
    ~SoundStereo() override;
    SoundStereo(const SoundStereo&) = delete;
    SoundStereo& operator=(const SoundStereo&) = delete;

    bool Open(uint32_t rate, uint32_t bits, uint32_t ms) override;
    void Close() override;
    bool Reset() override;
    bool Start() override;
    void Write(const TBuffer& samples) override;
    uint32_t QueuedBytes() override;
    void SetVolume(uint32_t percent) override;
    uint32_t ChunkMs(uint32_t requestedMs) override;
    void Release() override;

    bool IsFirstHalf() const { return firstHalf_; }
    bool HasPendingHalf() const { return pending_.Size() != 0; }
    CPU::ISound* Inner() const { return inner_; }

private:
    CPU::ISound* inner_;
    bool firstHalf_;
    int32_t references_ = 1;
    TBuffer pending_;     // the left channel waiting for its right half
    TBuffer interleaved_; // working buffer of the joined frames
    uint32_t cachedQueued_ = 0;
    uint32_t cachedChunkMs_ = 0; // 0 = not asked since the last Write
    bool queuedCached_ = false;
};
