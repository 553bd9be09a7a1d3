#pragma once

// SoundOutWin: plays sound through the host's wave output with four buffers of one
// chunk each. Write blocks until one of the buffers is free again, which paces the SID's
// render thread to real time with at most four chunks (80 ms at 20 ms) in the device.
// When no device can be opened it paces like SoundDummy and drops the sound, so that its
// writer never waits for a buffer that will never come back.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/buffer.h"
#include "base/sync.h"
#include "machine/interfaces/sound.h"
#include "machine/sid/sound_dummy.h"
#include "platform/wave_out.h"

class SoundOutWin : public CPU::ISound {
public:
    static constexpr uint32_t kBufferCount = 4;
    // A writer further ahead than this many buffers loses the excess.
    static constexpr uint32_t kMaxPendingBuffers = 8;
    // A buffer wait gives up after the whole queue's play time plus this slack: the
    // device has stopped reporting (unplugged, suspended).
    static constexpr uint32_t kWaitSlackMs = 100;

    // Null device: the platform's default wave output.
    explicit SoundOutWin(std::unique_ptr<platform::IWaveOut> device = nullptr);
    ~SoundOutWin() override;
    SoundOutWin(const SoundOutWin&) = delete;
    SoundOutWin& operator=(const SoundOutWin&) = delete;

    static platform::WaveFormat MakeWaveFormat(uint32_t rate, uint32_t bits);

    bool Open(uint32_t rate, uint32_t bits, uint32_t ms) override;
    void Close() override;
    bool Reset() override;
    bool Start() override { return true; }
    void Write(const TBuffer& samples) override;
    uint32_t QueuedBytes() override { return queued_.load(); }
    void SetVolume(uint32_t percent) override;

    bool IsOpen() const { return open_; }
    uint32_t BufferSize() const { return bufferSize_; }
    // Flushes that found every buffer played: the device had run dry.
    uint32_t Underruns() const { return underruns_; }

private:
    bool Flush();
    // Takes one count of the free-buffer semaphore, waiting at most the queue's play time.
    bool WaitForFreeBuffer();
    static void WaveCallback(void* instance, platform::WaveHeader* header);

    std::unique_ptr<platform::IWaveOut> device_;
    bool open_ = false;
    platform::WaveHeader headers_[kBufferCount];
    TBuffer buffers_[kBufferCount];
    TBuffer pending_; // written, not yet given to a header
    std::atomic<bool> resetting_{false};
    uint32_t bits_ = 0;
    uint32_t rate_ = 0;
    uint32_t ms_ = 0;
    uint32_t bufferSize_ = 0;
    std::atomic<uint32_t> queued_{0};
    uint32_t volume_ = 0xFFFFFFFFu; // as last set; applied again at every Open
    uint32_t underruns_ = 0;
    // One count per free header: the completion callback gives one back per played
    // buffer. The event wakes a waiting writer, whose wait thus has a time-out.
    TSemaphore free_{kBufferCount, kBufferCount};
    TEvent freed_{false, true};
    SoundDummy fallback_; // paces Write while no device is open
};
