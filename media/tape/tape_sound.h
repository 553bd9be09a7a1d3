#pragma once

// CPU::CTapeSound: the datasette the emulator uses. A CTapeFile that also takes WAV
// recordings of real cassettes, converting them into the pulses of its TAP image, and
// that makes the tape audible: with the "Tape Sound" setting on, every pulse read or
// written is one period of a square wave on a sound output of its own, whose blocking
// write then paces the machine to the tape's real speed.
//
// A recording's polarity and channel are not known in advance: four edge detectors
// (each channel, falling and rising) read it side by side until one channel has found
// 128 pulses of a Commodore tape's length, and the better of its two detectors decodes
// the rest.

#include <atomic>
#include <cstdint>

#include "base/buffer.h"
#include "media/tape/edge_detector.h"
#include "media/tape/tape_file.h"
#include "media/tape/wave_file.h"

class IClock;

namespace CPU {

class ISound;

class CTapeSound : public CTapeFile {
public:
    // The tape's sound output.
    static constexpr uint32_t kSoundRate = 44100;
    static constexpr uint32_t kSoundBits = 16;
    static constexpr uint32_t kSoundChunkMs = 20;
    static constexpr int16_t kSoundHigh = 28560;
    static constexpr int16_t kSoundLow = -28576;
    // From this length on a pulse is a pause and sounds as silence.
    static constexpr uint32_t kSilentPulse = 2048;

    // Decoding.
    static constexpr uint32_t kDecidingPulses = 128; // valid pulses before a choice
    static constexpr uint32_t kReadMs = 20;          // sound read per step
    static constexpr uint32_t kKeepSeconds = 3;      // unexamined sound kept per half
    static constexpr uint32_t kBonusCycles = 48;     // a head start, per valid pulse
    // Progress: at most every 250 ms, and only after this much work.
    static constexpr uint32_t kProgressWork = 100000;
    static constexpr uint32_t kWorkPerPulse = 1000;
    static constexpr int kProgressMs = 250;
    static constexpr const char* kProgressText = "Convert To Tape";

    // realOutput: the host's wave output for the tape's sound, else one that plays
    // nothing and paces by sleeping. clock: the conversion's progress timing (null: the
    // performance counter).
    explicit CTapeSound(bool realOutput = true, const IClock* clock = nullptr);
    ~CTapeSound() override;

    // The process-wide "Tape Sound" setting.
    static void SetSoundSetting(bool on) { soundSetting_.store(on); }
    static bool SoundSetting() { return soundSetting_.load(); }

    // ITape.
    bool Load(ISStream* stream, IProgress* progress) override { return Open(stream, progress); }
    bool Wait() override;
    // CTapeFile.
    void WritePulse(uint32_t cycles) override;
    int32_t ReadPulse() override;

    // A name ending in ".wav" (any case) is a recording to convert; any other is a TAP
    // image. False for a recording whose header is refused and when the conversion is
    // cancelled (the pulses decoded so far stay, the tape rewound).
    bool Open(ISStream* stream, IProgress* progress);

    // The detector that decodes the recording: 0/1 channel 0 falling/rising, 2/3 channel
    // 1; -1 while undecided.
    int32_t ChosenDetector() const { return chosen_; }
    bool IsLoaded() const { return loaded_; }
    bool HasSoundOutput() const { return output_ != nullptr; }

protected:
    void OnMotorChanged() override;
    // A new, unopened output for the tape's sound (tests listen through their own).
    virtual ISound* NewSoundOutput();
    // One pulse as sound: a square-wave period of its length, silence for a pause.
    void EmitPulseSound(int32_t cycles);

private:
    bool ConvertWave(ISStream* stream, IProgress* progress);
    // Reads count more samples of every channel; false when no sample arrived.
    bool ReadSamples(uint32_t count);
    uint32_t NextPulse();
    // Compares the two detectors of a channel: the index of the better one, or -1 while
    // neither has heard enough.
    int32_t ChoosePolarity(uint32_t falling, TSampleQueue& channel);
    void ResetDetectors();
    void CloseWave();
    void ReleaseOutputs();

    static std::atomic<bool> soundSetting_;

    bool realOutput_;
    const IClock* clock_;
    ISound* output_ = nullptr;
    ISound* previous_ = nullptr; // last motor run's output, finishing its queued sound
    // Set while a recording is converted.
    tWaveFormat wave_;
    ISStream* waveSource_ = nullptr;
    uint32_t waveRead_ = 0; // data bytes read so far
    TBuffer pulseSound_;
    TSampleQueue channels_[2];
    TBuffer readBuffer_;
    TEdgeDetector detectors_[4] = {
        TEdgeDetector(TEdgeDetector::kFalling), TEdgeDetector(TEdgeDetector::kRising),
        TEdgeDetector(TEdgeDetector::kFalling), TEdgeDetector(TEdgeDetector::kRising)};
    int32_t chosen_ = -1;
    bool loaded_ = false;
};

} // namespace CPU
