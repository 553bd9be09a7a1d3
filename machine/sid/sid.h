#pragma once

// CPU::CSid: the machine's SID sound chip.
//
// The emulation thread never synthesises sound. While the render thread runs, every
// register write is stamped with the chip's cycle count and queued; the render thread
// takes the queue chunk by chunk (20 ms, 44100 Hz, 16-bit mono), cuts each chunk into
// slices at the writes' positions, applies each write at its place and renders the three
// voices and the filter between them. While the thread is stopped, writes take effect
// at once. A second chip can be chained for stereo; it answers at $D420 and $D500 and is
// rendered on the first chip's thread.
//
//   sid.h              this interface
//   sid.cpp            register window, write queue, clocking, thread start and stop
//   sid_render.cpp     the thread body and the chunk renderer
//   sid_stereo.cpp     the chained chip, the snapshot block and the level display
//   voice.h/.cpp       oscillator, waveforms and envelope of one voice
//   filter.h/.cpp      the filter and mixer
//   sound_*.h/.cpp     the sound outputs
//
// Locking: the render queue's lock guards everything the renderer touches (voices,
// filter, volume, the register image). The render thread holds it for a whole chunk; the
// emulation thread takes it for each write it queues or applies and for each change of
// volume or chip state. The thread flags belong to the emulation thread; the render
// thread only reads the running flag.

#include <atomic>
#include <cstdint>

#include "base/buffer.h"
#include "base/sync.h"
#include "base/thread.h"
#include "base/timer.h"
#include "machine/callback.h"
#include "machine/interfaces/sound.h"
#include "machine/memory/io_map.h"
#include "machine/sid/filter.h"
#include "machine/sid/voice.h"
#include "machine/sid/write_queue.h"

namespace CPU {

class CMemory;
class ISStream;

// Register offsets from the chip's base.
enum SidRegister : uint8_t {
    kSidFreqLo = 0,
    kSidFreqHi = 1,
    kSidPwLo = 2,
    kSidPwHi = 3,
    kSidControl = 4,
    kSidAttackDecay = 5,
    kSidSustainRelease = 6,
    kSidVoiceStride = 7, // voice n's registers start at 7 x (n - 1)
    kSidCutoffLo = 21,
    kSidCutoffHi = 22,
    kSidResonance = 23,
    kSidModeVolume = 24,
    kSidPotX = 25,
    kSidPotY = 26,
    kSidOsc3 = 27,
    kSidEnv3 = 28,
};

class CSid : public TThread {
public:
    // Writes POTX and POTY (in this order) through the two pointers.
    using TPaddleReader = TCallbackFor<void(uint8_t* potX, uint8_t* potY)>;
    // Receives every rendered chunk: sample count, 16-bit mono samples at 44100 Hz.
    using TSoundListener = TCallbackFor<void(uint32_t count, const int16_t* samples)>;

    static constexpr uint16_t kBase = 0xD400;
    static constexpr uint16_t kWindowSize = 32;
    static constexpr uint16_t kStereoBaseLow = 0xD420;
    static constexpr uint16_t kStereoBaseHigh = 0xD500;
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr uint32_t kClockRate = 985249; // PAL
    static constexpr uint32_t kChunkMs = 20;
    // The render thread stops after this many emulated cycles of silence (about 61 s).
    static constexpr uint32_t kIdleCycles = 60000000;
    // Fade-in after a snapshot load: 100 steps of 19640 cycles, about 2 s.
    static constexpr uint32_t kFadeCycles = 1964000;
    static constexpr uint32_t kFadeStepCycles = 19640;
    // Writes closer than this to the start of a slice join that slice (bounds the slice
    // count per chunk; 246 cycles are 11 samples).
    static constexpr uint32_t kMergeCycles = 246;
    // A backlog of queued writes spanning two chunks or more is dropped so that sound
    // catches up with the emulation.
    static constexpr uint32_t kBacklogCycles = 39409;
    static constexpr uint32_t kStopTimeoutMs = 3000;
    static constexpr int kMaxScopeBars = 8191;

    // OSC3/ENV3 read position in the random table; one counter for the process, stored
    // in snapshots modulo the table size.
    static std::atomic<uint32_t> RandomIndex;

    // realOutput: play through the host's wave output (SoundOutWin), else pace silently
    // (SoundDummy). Registers the window at $D400. No thread is started.
    CSid(CMemory* memory, bool realOutput);
    ~CSid() override;

    // ---- the register window ----
    // The I/O handler: false when it supplied a read value itself, true when the memory
    // map is to use (read) or store (write) its I/O image byte.
    static bool IoAccess(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                         uint32_t flags);

    // After every processor step, with the step's cycles; this chip and each chained one.
    void Clock(uint32_t cycles) {
        for (CSid* c = this; c; c = c->chained_) {
            if (c->idle_ | c->fade_) c->ClockTimers(cycles);
            if (c->running_.load(std::memory_order_relaxed)) c->queue_.AddCycles(cycles);
        }
    }

    // ---- control (emulation thread) ----
    // Voices, filter, queues and timers of this chip and each chained one; stops the
    // render thread. A chip whose reset guard is set ends the walk untouched.
    void Reset();
    // Starts the render thread when a voice is active (or keep-running is set) and
    // neither hold nor mute is in force; arms the idle stop when the chip fell silent.
    void Wake();
    // Mute.
    void SetPaused(bool paused);
    // The menu and sound hold of the board.
    void SetHeld(bool held);
    // Master volume 0-100 % of this and every chained chip.
    void SetVolume(int percent);
    void StartFadeIn();
    void SetKeepRunning(bool keep) { keepRunning_ = keep; }
    void SetResetGuard(bool guard) { resetGuard_ = guard; }
    void SetPaddleReader(const TPaddleReader& reader) { paddles_ = reader; }
    void SetListener(const TSoundListener& listener);

    // ---- second chip, snapshot block, level display (sid_stereo.cpp) ----
    void SetStereo(bool on);
    // False (and the stream marked failed) when the block is refused; the chip is then
    // left as it was.
    bool LoadState(ISStream& stream);
    void SaveState(ISStream& stream);
    // Fills count bars (at most 8191) from the voices' frequencies and envelope levels.
    // selector 1: the chained chip when there is one; -1: this chip; otherwise this chip
    // while its thread runs, else all bars 0.
    void DrawScope(uint8_t* bars, int count, int lowHz, int highHz, int selector);

    // ---- rendering (the render thread's work; public for the bench and tools) ----
    // Renders one chunk of ms milliseconds from the render queue into Chunk().
    void Render(uint32_t ms);
    const TBuffer& Chunk() const { return chunk_; }
    // Replaces the owned output (only while the render thread is stopped).
    void SetOutput(ISound* output);

    // ---- state ----
    bool IsRunning() const { return running_.load(); }
    bool IsPaused() const { return paused_; }
    bool IsHeld() const { return held_; }
    bool KeepRunning() const { return keepRunning_; }
    bool BuiltForRealOutput() const { return realOutput_; }
    CSid* Chained() const { return chained_; }
    uint16_t BaseAddress() const { return base_; }
    ISound* Output() const { return output_; }
    int MasterVolume() const { return master_; }
    uint8_t VolumeNibble() const { return nibble_; }
    uint32_t IdleCountdown() const { return idle_; }
    uint32_t FadeCountdown() const { return fade_; }
    // The mixer level 0-255 that the filter receives.
    int MasterLevel() const;
    TSidWriteQueue& RenderQueue() { return queue_; }
    TSidWriteQueue& NetLog() { return netLog_; }
    CMemory* Memory() const { return memory_; }
    // Voice and filter state; stable only while the render thread is stopped.
    const CGeneratorWave& Voice(int index) const { return voices_[index]; }
    const CSidFilter& Filter() const { return filter_; }

protected:
    int Run(void* argument) override;

private:
    friend class TSidWriteQueue;

    enum : uint32_t { kWindowD400 = 1, kWindowD420 = 2, kWindowD500 = 4 };

    // A register write at its time: voice, filter or volume. The caller holds the lock.
    void ApplyRegister(uint16_t address, uint8_t value);
    // A write that takes effect at once on the emulation thread.
    void ApplyDirect(uint16_t offset, uint8_t value);
    uint8_t ReadRegister(uint32_t offset, uint32_t flags);
    void ClockTimers(uint32_t cycles);
    // Clears the running flag and waits for the thread to end.
    void StopRender();
    // Stops for mute or hold.
    void SetStopFlag(bool* flag, bool value);
    // New mixer level to the filter (takes the lock).
    void UpdateLevel();
    int LevelWithoutFade() const;
    bool AnyVoiceActive() const;
    void ResetVoices();
    // Loads the register image from the memory's I/O backing store.
    void SyncImage();
    // The voices' frequency and level for the level display.
    void PublishScope();
    // One slice of n samples, cycles long.
    void RenderSlice(uint32_t cycles, uint32_t n);
    // Renders and writes one chunk of this chained chip and those behind it.
    void RenderChained(bool write);
    void NotifyListener();
    TIoRange Window(uint16_t base);
    static uint32_t WindowBit(uint16_t base);
    void MapWindow(uint16_t base);
    void UnmapWindow(uint16_t base);
    static ISound* MakeOutput(bool real);
    // The snapshot block's fields (sid_stereo.cpp).
    void RestoreRegisters(uint16_t base);

    CMemory* memory_;
    bool realOutput_;
    ISound* output_ = nullptr;
    CGeneratorWave voices_[3] = {CGeneratorWave(0), CGeneratorWave(1), CGeneratorWave(2)};
    CSidFilter filter_;

    // Thread and hold state (emulation thread; the render thread reads running_).
    std::atomic<bool> running_{false};
    bool held_ = false;
    bool paused_ = false;
    bool threaded_ = true;
    bool keepRunning_ = false;
    bool resetGuard_ = false;
    uint32_t idle_ = 0; // cycles to the idle stop, 0 = not armed
    uint32_t fade_ = 0; // fade-in cycles left, 0 = none

    // Render state (under the render queue's lock).
    TBuffer chunk_;         // 16-bit samples of the last chunk
    uint8_t nibble_ = 0;    // $D418 bits 0-3
    int master_ = 50;       // percent
    uint32_t fadeStep_ = 0; // fade_ / kFadeStepCycles as the renderer sees it
    // The last byte written to each register; FREQ and PW writes take the other half
    // from here. It follows the memory's I/O image without reading it from the render
    // thread.
    uint8_t image_[kWindowSize] = {};

    TSidWriteQueue queue_;
    TSidWriteQueue netLog_;
    CSid* chained_ = nullptr;
    uint16_t base_ = kBase;
    uint32_t windows_ = 0; // windows registered in the memory map

    TCriticalSection listenerLock_;
    TSoundListener listener_;
    TPaddleReader paddles_;

    // Level display: frequency << 8 | level per voice, and the bars' fall timer.
    std::atomic<uint32_t> scope_[3] = {};
    TTimer scopeTimer_;
    bool scopeStarted_ = false;
};

} // namespace CPU
