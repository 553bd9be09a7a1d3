#include "machine/sid/sound_out.h"

#include <cstdio>

#include "base/timer.h"

SoundOutWin::SoundOutWin(std::unique_ptr<platform::IWaveOut> device)
    : device_(device ? std::move(device) : platform::CreateWaveOut()) {}

SoundOutWin::~SoundOutWin() {
    Close();
}

platform::WaveFormat SoundOutWin::MakeWaveFormat(uint32_t rate, uint32_t bits) {
    platform::WaveFormat f;
    f.channels = bits >= 32 ? 2 : 1;
    f.bitsPerSample = static_cast<uint16_t>(f.channels == 2 ? bits / 2 : bits);
    f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
    f.rate = rate;
    f.byteRate = f.blockAlign * rate;
    return f;
}

bool SoundOutWin::Open(uint32_t rate, uint32_t bits, uint32_t ms) {
    Close();
    bits_ = bits;
    rate_ = rate;
    ms_ = ms;
    bufferSize_ = (bits / 8) * rate * ms / 1000;
    fallback_.Open(rate, bits, ms);
    if (bufferSize_ == 0 || !device_->Open(MakeWaveFormat(rate, bits), &WaveCallback, this))
        return false;
    open_ = true;
    free_.Create(kBufferCount, kBufferCount);
    freed_.Create();
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        buffers_[i].Reserve(bufferSize_);
        buffers_[i].SetSize(0);
        headers_[i].data = buffers_[i].ConstData();
        headers_[i].length = bufferSize_;
        headers_[i].user = i;
        headers_[i].flags.store(0);
        if (!device_->Prepare(&headers_[i])) {
            Close();
            return false;
        }
    }
    if (volume_ != 0xFFFFFFFFu) device_->SetVolume(volume_);
    return true;
}

void SoundOutWin::Close() {
    fallback_.Close();
    if (!open_) return;
    Reset();
    for (auto& h : headers_)
        if (h.length != 0) device_->Unprepare(&h);
    device_->Close();
    for (auto& h : headers_)
        h.length = 0;
    open_ = false;
}

bool SoundOutWin::Reset() {
    fallback_.Reset();
    if (!open_) return true;
    resetting_.store(true);
    device_->Reset(); // every queued header comes back, each giving its count back
    pending_.SetSize(0);
    for (auto& b : buffers_)
        b.SetSize(0);
    queued_.store(0);
    resetting_.store(false);
    return true;
}

void SoundOutWin::SetVolume(uint32_t percent) {
    if (percent > 100) percent = 100;
    const uint32_t v = percent * 65535 / 100;
    volume_ = v | (v << 16);
    if (open_) device_->SetVolume(volume_);
}

void SoundOutWin::Write(const TBuffer& samples) {
    if (!open_) {
        fallback_.Write(samples);
        return;
    }
    if (pending_.Size() < kMaxPendingBuffers * bufferSize_) {
        pending_.Append(samples);
        queued_.fetch_add(samples.Size());
    }
    if (pending_.Size() >= bufferSize_) Flush();
}

bool SoundOutWin::WaitForFreeBuffer() {
    const uint32_t limitMs = kBufferCount * ms_ + kWaitSlackMs;
    TTimer timer;
    timer.Lap();
    while (!free_.TryWait()) {
        const int elapsed = timer.Elapsed();
        if (elapsed >= int(limitMs)) return false;
        // A release between TryWait and Wait leaves the auto-reset event set.
        if (freed_.Wait(limitMs - uint32_t(elapsed)) == TEvent::kFailed) return false;
    }
    return true;
}

bool SoundOutWin::Flush() {
    if (resetting_.load()) return false;
    if (!WaitForFreeBuffer()) return false;
    if (resetting_.load()) return false;
    uint32_t done = 0;
    bool found = false;
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        platform::WaveHeader& h = headers_[i];
        const bool isDone = (h.flags.load() & platform::kWaveDone) != 0;
        if (isDone) ++done;
        if (!isDone && buffers_[i].Size() != 0) continue;
        found = true;
        queued_.fetch_sub(buffers_[i].Size());
        buffers_[i].SetSize(0);
        if (pending_.Size() < bufferSize_) continue;
        buffers_[i].Assign(pending_.ConstData(), bufferSize_);
        pending_.Erase(0, bufferSize_);
        h.data = buffers_[i].ConstData();
        h.length = bufferSize_;
        h.flags.fetch_and(~uint32_t(platform::kWaveDone));
        if (!device_->Write(&h)) {
            // Never queued, so never returned: free the buffer at once.
            queued_.fetch_sub(buffers_[i].Size());
            buffers_[i].SetSize(0);
        }
    }
    if (done == kBufferCount) {
        ++underruns_;
#ifndef NDEBUG
        std::fputs("=== BUMP buffer ===\n", stderr);
#endif
    }
    return found;
}

void SoundOutWin::WaveCallback(void* instance, platform::WaveHeader* header) {
    if (instance == nullptr || header == nullptr) return;
    auto* self = static_cast<SoundOutWin*>(instance);
    self->free_.Release();
    self->freed_.Set();
}
