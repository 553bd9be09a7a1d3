#include "platform/sdl/wave_out.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

namespace platform {

namespace {

class SdlWaveOut final : public IWaveOut {
public:
    ~SdlWaveOut() override { Close(); }

    bool Open(const WaveFormat& format, DoneCallback done, void* instance) override {
        Close();
        if (format.rate == 0 || (format.channels != 1 && format.channels != 2)) return false;
        if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.rate);
        want.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.channels);
        // About 11 ms at 44.1 kHz: well below one 20 ms buffer, so buffers finish on time.
        want.samples = 512;
        want.callback = &SdlWaveOut::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = done;
            instance_ = instance;
            format_ = format;
            head_ = count_ = 0;
            offset_ = 0;
        }
        // No changes allowed: SDL converts to whatever the hardware plays.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        device_ = device;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool IsOpen() const override { return device_ != 0; }

    bool Prepare(WaveHeader* header) override {
        if (header == nullptr) return false;
        header->flags.fetch_or(kWavePrepared);
        return true;
    }

    bool Unprepare(WaveHeader* header) override {
        if (header == nullptr) return false;
        if (header->flags.load() & kWaveQueued) return false;
        header->flags.fetch_and(~kWavePrepared);
        return true;
    }

    bool Write(WaveHeader* header) override {
        if (header == nullptr) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t flags = header->flags.load();
        if (device_ == 0 || !(flags & kWavePrepared) || (flags & kWaveQueued)) return false;
        if (count_ == kQueueSize) return false;
        header->flags.store((flags & ~kWaveDone) | kWaveQueued);
        queue_[(head_ + count_) % kQueueSize] = header;
        ++count_;
        return true;
    }

    void Reset() override { ReportAll(); }

    void Close() override {
        if (device_ == 0) return;
        // Closing waits for a running callback; no header is touched after it returns.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        ReportAll();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool SetVolume(uint32_t volume) override {
        volume_.store(volume);
        return true;
    }

private:
    static constexpr uint32_t kQueueSize = 32;

    static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
        static_cast<SdlWaveOut*>(userdata)->Fill(stream, static_cast<uint32_t>(len));
    }

    void Fill(uint8_t* stream, uint32_t len) {
        WaveHeader* finished[kQueueSize];
        uint32_t finishedCount = 0;
        uint8_t* out = stream;
        uint32_t left = len;
        DoneCallback done;
        void* instance;
        WaveFormat format;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = done_;
            instance = instance_;
            format = format_;
            while (left > 0 && count_ > 0) {
                WaveHeader* h = queue_[head_];
                const uint32_t available = h->length - offset_;
                const uint32_t take = available < left ? available : left;
                if (take > 0) std::memcpy(out, h->data + offset_, take);
                out += take;
                left -= take;
                offset_ += take;
                if (offset_ >= h->length) {
                    head_ = (head_ + 1) % kQueueSize;
                    --count_;
                    offset_ = 0;
                    h->flags.store((h->flags.load() & ~kWaveQueued) | kWaveDone);
                    finished[finishedCount++] = h;
                }
            }
        }
        // An underrun plays silence.
        if (left > 0) std::memset(out, format.bitsPerSample == 8 ? 0x80 : 0, left);
        ApplyVolume(stream, len, format);
        for (uint32_t i = 0; i < finishedCount; ++i)
            if (done) done(instance, finished[i]);
    }

    void ApplyVolume(uint8_t* stream, uint32_t len, const WaveFormat& format) const {
        const uint32_t volume = volume_.load();
        if (volume == 0xFFFFFFFFu) return;
        const int32_t levels[2] = {int32_t(volume & 0xFFFF),
                                   int32_t(format.channels == 2 ? volume >> 16 : volume & 0xFFFF)};
        if (format.bitsPerSample == 16) {
            for (uint32_t i = 0; i + 1 < len; i += 2) {
                const int16_t s = static_cast<int16_t>(stream[i] | (stream[i + 1] << 8));
                const int32_t v = int32_t(s) * levels[(i / 2) % format.channels] / 0xFFFF;
                stream[i] = static_cast<uint8_t>(v & 0xFF);
                stream[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            }
        } else {
            for (uint32_t i = 0; i < len; ++i) {
                const int32_t v = (int32_t(stream[i]) - 128) * levels[i % format.channels] / 0xFFFF;
                stream[i] = static_cast<uint8_t>(v + 128);
            }
        }
    }

    // Marks every queued header done and reports it.
    void ReportAll() {
        WaveHeader* finished[kQueueSize];
        uint32_t finishedCount = 0;
        DoneCallback done;
        void* instance;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = done_;
            instance = instance_;
            while (count_ > 0) {
                WaveHeader* h = queue_[head_];
                head_ = (head_ + 1) % kQueueSize;
                --count_;
                h->flags.store((h->flags.load() & ~kWaveQueued) | kWaveDone);
                finished[finishedCount++] = h;
            }
            offset_ = 0;
        }
        for (uint32_t i = 0; i < finishedCount; ++i)
            if (done) done(instance, finished[i]);
    }

    std::mutex mutex_; // queue, offset, callback and format
    SDL_AudioDeviceID device_ = 0;
    DoneCallback done_ = nullptr;
    void* instance_ = nullptr;
    WaveFormat format_;
    WaveHeader* queue_[kQueueSize] = {};
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    uint32_t offset_ = 0; // bytes of the front header already played
    std::atomic<uint32_t> volume_{0xFFFFFFFFu};
};

} // namespace

std::unique_ptr<IWaveOut> CreateSdlWaveOut() {
    return std::make_unique<SdlWaveOut>();
}

void UseSdlWaveOut() {
    SetWaveOutMaker(&CreateSdlWaveOut);
}

} // namespace platform
