#include "media/tape/tape_sound.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/timer.h"
#include "machine/interfaces/imessage_loop.h"
#include "machine/interfaces/sound.h"
#include "machine/sid/sound_dummy.h"
#include "machine/sid/sound_out.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

// 24-bit fixed-point phase of the square wave: the first half of a period is high.
constexpr uint32_t kPhaseOne = 1u << 24;
constexpr uint32_t kPhaseHalf = kPhaseOne / 2;

bool EndsInWav(const char16_t* name) {
    if (!name) return false;
    size_t n = 0;
    while (name[n])
        ++n;
    // ".wav" alone names no file.
    return n > 4 && AsciiEndsWithNoCase(name, n, ".wav");
}

} // namespace

std::atomic<bool> CTapeSound::soundSetting_{false};

CTapeSound::CTapeSound(bool realOutput, const IClock* clock)
    : realOutput_(realOutput), clock_(clock) {}

CTapeSound::~CTapeSound() {
    ReleaseOutputs();
}

ISound* CTapeSound::NewSoundOutput() {
    if (realOutput_) return new SoundOutWin();
    return new SoundDummy();
}

void CTapeSound::ReleaseOutputs() {
    if (previous_) previous_->Release();
    if (output_) output_->Release();
    previous_ = output_ = nullptr;
}

bool CTapeSound::Wait() {
    // Recording writes its sound pulse by pulse, and that write is the pacing.
    return IsRecording() && IsMotorOn() && output_ != nullptr;
}

// ---- motor and sound -------------------------------------------------------------------

void CTapeSound::OnMotorChanged() {
    if (!IsKeyDown()) {
        ReleaseOutputs();
        CloseWave();
        ResetDetectors();
        return;
    }
    if (!IsMotorOn()) {
        // The queued sound of this run still plays until the next change.
        if (previous_) previous_->Release();
        previous_ = output_;
        output_ = nullptr;
        ResetDetectors();
        return;
    }
    if (!SoundSetting() || output_) return;
    if (previous_) previous_->Release();
    previous_ = nullptr;
    output_ = NewSoundOutput();
    if (!output_->Open(kSoundRate, kSoundBits, kSoundChunkMs)) {
        output_->Release();
        output_ = nullptr;
        return;
    }
    output_->Start();
}

void CTapeSound::EmitPulseSound(int32_t cycles) {
    if (!output_ || cycles <= 0) return;
    const uint64_t product = uint64_t(cycles) * kSoundRate;
    uint32_t n = uint32_t(product / kCyclesPerSecond);
    if (product % kCyclesPerSecond >= kCyclesPerSecond / 2) ++n;
    if (n == 0) return;
    pulseSound_.SetSize(n * 2);
    uint8_t* out = pulseSound_.Data();
    if (uint32_t(cycles) < kSilentPulse) {
        const uint32_t step = kPhaseOne / n;
        uint32_t phase = 0;
        for (uint32_t i = 0; i < n; ++i, phase += step) {
            const int16_t v = phase < kPhaseHalf ? kSoundHigh : kSoundLow;
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        }
    } else {
        pulseSound_.ZeroFill();
    }
    output_->Write(pulseSound_);
}

void CTapeSound::WritePulse(uint32_t cycles) {
    CTapeFile::WritePulse(cycles);
    EmitPulseSound(int32_t(std::min<uint32_t>(cycles, INT32_MAX)));
}

int32_t CTapeSound::ReadPulse() {
    if (!waveSource_) {
        const int32_t pulse = CTapeFile::ReadPulse();
        EmitPulseSound(pulse);
        return pulse;
    }
    const uint32_t n = (wave_.rate * kReadMs + 500) / 1000;
    bool more = true;
    if (chosen_ < 0 || (!detectors_[chosen_].HasQueued() && channels_[chosen_ / 2].Size() < n))
        more = ReadSamples(n);
    const uint32_t pulse = NextPulse();
    if (pulse > 0) {
        WritePulse(pulse);
        return int32_t(std::min<uint32_t>(pulse, INT32_MAX));
    }
    return more ? 0 : -1;
}

// ---- recordings ------------------------------------------------------------------------

bool CTapeSound::Open(ISStream* stream, IProgress* progress) {
    loaded_ = false;
    ClearForLoad();
    ReleaseOutputs();
    CloseWave();
    ResetDetectors();
    if (!stream) return false;
    if (!EndsInWav(stream->Name())) {
        loaded_ = CTapeFile::Load(stream, progress);
        return loaded_;
    }
    if (!stream->IsOpen()) return false;
    stream->Seek(0);
    TBuffer header;
    if (!stream->ReadBuffer(&header, tWaveFormat::kHeaderSize) ||
        !ParseWaveHeader(header.ConstData(), header.Size(), &wave_))
        return false;
    // A recorder that was cut off leaves a length beyond the file: read what is there.
    const int64_t end = stream->Seek(-1);
    if (end >= 0) {
        const int64_t there = std::max<int64_t>(end - tWaveFormat::kHeaderSize, 0);
        wave_.dataLength = uint32_t(std::min<int64_t>(wave_.dataLength, there));
        stream->Seek(tWaveFormat::kHeaderSize);
    }
    return ConvertWave(stream, progress);
}

bool CTapeSound::ConvertWave(ISStream* stream, IProgress* progress) {
    waveSource_ = stream;
    waveRead_ = 0;
    TTimer timer(clock_);
    timer.Lap();
    uint64_t work = 0;
    uint32_t pulses = 0;
    for (;;) {
        const int32_t pulse = ReadPulse();
        if (pulse == -1) break;
        if (pulse > 0) ++pulses;
        work += uint64_t(pulse) + kWorkPerPulse;
        if (work < kProgressWork) continue;
        work = 0;
        if (timer.Elapsed() < kProgressMs) continue;
        const uint32_t total =
            uint32_t((uint64_t{wave_.dataLength} + tWaveFormat::kHeaderSize) / 1000);
        const uint32_t done = (waveRead_ + tWaveFormat::kHeaderSize) / 1000;
        if (progress && !progress->Progress(kProgressText, done, std::max(total, 1u))) {
            CloseWave();
            Rewind();
            return false;
        }
        timer.Lap();
    }
    CloseWave();
    Rewind();
    // A recording in which no tape pulse was found (silence, noise, a few seconds only)
    // would load as an empty tape that a LOAD searches for ever.
    loaded_ = pulses > 0;
    return loaded_;
}

bool CTapeSound::ReadSamples(uint32_t count) {
    const uint32_t frame = wave_.BytesPerFrame();
    const uint32_t left = wave_.dataLength - std::min(waveRead_, wave_.dataLength);
    const uint32_t want = uint32_t(std::min<uint64_t>(uint64_t{count} * frame, left));
    if (want == 0 || !waveSource_->ReadBuffer(&readBuffer_, want)) return false;
    waveRead_ += want;
    const uint8_t* p = readBuffer_.ConstData();
    const uint32_t frames = want / frame;
    const uint32_t width = wave_.bits / 8;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < wave_.channels; ++c, p += width) {
            // Deeper samples keep their top 16 bits (the last two bytes, little-endian).
            const int16_t s = width == 1 ? int16_t((int32_t(p[0]) - 128) * 256)
                                         : int16_t(p[width - 2] | (p[width - 1] << 8));
            channels_[c].Push(s);
        }
    }
    return frames > 0;
}

uint32_t CTapeSound::NextPulse() {
    if (chosen_ >= 0) {
        const uint32_t channel = uint32_t(chosen_) / 2;
        channels_[1 - channel].Clear();
        return detectors_[chosen_].Feed(channels_[channel], wave_.rate, true);
    }
    for (uint32_t d = 0; d < 4; ++d)
        detectors_[d].Feed(channels_[d / 2], wave_.rate, false);
    const int32_t left = ChoosePolarity(0, channels_[0]);
    const int32_t right = ChoosePolarity(2, channels_[1]);
    if (left < 0 && right < 0) return 0;
    if (left < 0)
        chosen_ = right;
    else if (right < 0)
        chosen_ = left;
    else
        chosen_ = detectors_[right].Valid() > detectors_[left].Valid() ? right : left;
    return 0;
}

int32_t CTapeSound::ChoosePolarity(uint32_t falling, TSampleQueue& channel) {
    TEdgeDetector& f = detectors_[falling];
    TEdgeDetector& r = detectors_[falling + 1];
    const uint32_t keep = kKeepSeconds * wave_.rate;
    if (f.Position() == r.Position()) {
        channel.DropFront(f.Position());
        f.SetPosition(0);
        r.SetPosition(0);
    } else if (channel.Size() >= 2u * keep) {
        // Undecided for long: the oldest seconds go, so that noise cannot fill memory.
        channel.DropFront(keep);
        f.SetPosition(f.Position() > keep ? f.Position() - keep : 0);
        r.SetPosition(r.Position() > keep ? r.Position() - keep : 0);
    }
    if (f.Valid() < kDecidingPulses && r.Valid() < kDecidingPulses) return -1;
    // The detector further on has read more of the same sound: a head start of one valid
    // pulse per 48 cycles of its lead, measured in bytes of 16-bit samples.
    constexpr uint32_t kBytesPerSample = 2;
    const uint32_t lead =
        f.Position() > r.Position() ? f.Position() - r.Position() : r.Position() - f.Position();
    const uint32_t bonus =
        TEdgeDetector::SamplesToCycles(uint64_t{lead} * kBytesPerSample, wave_.rate) / kBonusCycles;
    (f.Position() > r.Position() ? f : r).AddValid(bonus);
    return int32_t(f.Valid() > r.Valid() ? falling : falling + 1);
}

void CTapeSound::ResetDetectors() {
    if (waveSource_) return;
    for (TEdgeDetector& d : detectors_)
        d.Reset();
    chosen_ = -1;
    channels_[0].Clear();
    channels_[1].Clear();
}

void CTapeSound::CloseWave() {
    waveSource_ = nullptr;
    wave_ = tWaveFormat();
    waveRead_ = 0;
}

} // namespace CPU
