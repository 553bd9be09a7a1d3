#include "machine/sid/sid.h"

#include "machine/memory/memory.h"
#include "machine/sid/sid_tables.h"
#include "machine/sid/sound_dummy.h"
#include "machine/sid/sound_out.h"

namespace CPU {

std::atomic<uint32_t> CSid::RandomIndex{0};

namespace {

bool IsControlOffset(uint32_t offset) {
    return offset <= 20 && offset % 7 == kSidControl;
}

} // namespace

CSid::CSid(CMemory* memory, bool realOutput)
    : memory_(memory), realOutput_(realOutput), output_(MakeOutput(realOutput)),
      scopeTimer_(nullptr) {
    // The ring of sync and ring-modulation sources: 3 -> 1 -> 2 -> 3.
    for (int i = 0; i < 3; ++i)
        voices_[i].Link(&voices_[(i + 2) % 3], &voices_[(i + 1) % 3]);
    MapWindow(kBase);
    Reset();
}

CSid::~CSid() {
    running_.store(false);
    Stop(kStopTimeoutMs, true);
    delete chained_;
    chained_ = nullptr;
    if (output_) output_->Release();
    output_ = nullptr;
    // Windows left registered would send later accesses to a deleted chip.
    if (windows_ & kWindowD400) UnmapWindow(kBase);
    if (windows_ & kWindowD420) UnmapWindow(kStereoBaseLow);
    if (windows_ & kWindowD500) UnmapWindow(kStereoBaseHigh);
}

ISound* CSid::MakeOutput(bool real) {
    if (real) return new SoundOutWin();
    return new SoundDummy();
}

void CSid::SetOutput(ISound* output) {
    if (output_) output_->Release();
    output_ = output;
}

// The chip's register window at a base, mirrored through its page.
TIoRange CSid::Window(uint16_t base) {
    TIoRange r;
    r.base = base;
    r.size = kWindowSize;
    r.mirrorStep = kWindowSize;
    r.mask = kIoReadWrite;
    r.object = this;
    r.handler = &CSid::IoAccess;
    return r;
}

uint32_t CSid::WindowBit(uint16_t base) {
    return base == kBase ? kWindowD400 : base == kStereoBaseLow ? kWindowD420 : kWindowD500;
}

void CSid::MapWindow(uint16_t base) {
    if (memory_ == nullptr) return;
    memory_->MapIoArea(Window(base), false);
    windows_ |= WindowBit(base);
}

void CSid::UnmapWindow(uint16_t base) {
    if (memory_ == nullptr) return;
    memory_->UnmapIoArea(Window(base), false);
    windows_ &= ~WindowBit(base);
}

// ---- register window ----

bool CSid::IoAccess(void* object, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    auto* self = static_cast<CSid*>(object);
    const uint32_t offset = uint32_t(address - kBase) % kWindowSize;
    if (mode & kIoWrite) {
        if (address >= kStereoBaseLow)
            self->base_ = static_cast<uint16_t>(kBase + ((address - kBase) & ~31u));
        const uint16_t reg = static_cast<uint16_t>(kBase + offset);
        if (self->threaded_ && self->running_.load(std::memory_order_relaxed)) {
            TLock lock(self->queue_.Lock());
            self->image_[offset] = *value;
            self->queue_.Push(self, reg, *value);
        } else {
            self->ApplyDirect(static_cast<uint16_t>(offset), *value);
        }
        self->netLog_.Push(nullptr, reg, *value);
        return true;
    }
    if ((mode & kIoRead) && offset >= kSidPotX && offset <= kSidEnv3) {
        *value = self->ReadRegister(offset, flags);
        return false;
    }
    return true;
}

void CSid::ApplyDirect(uint16_t offset, uint8_t value) {
    {
        // The chained chip is rendered on the first chip's thread while its writes
        // always take effect here: the lock keeps them out of a chunk in progress.
        TLock lock(queue_.Lock());
        image_[offset] = value;
        ApplyRegister(static_cast<uint16_t>(kBase + offset), value);
        PublishScope();
    }
    if (offset == kSidModeVolume || IsControlOffset(offset)) Wake();
}

uint8_t CSid::ReadRegister(uint32_t offset, uint32_t flags) {
    if (offset == kSidPotX || offset == kSidPotY) {
        uint8_t value = 0xFF, other = 0xFF;
        if (paddles_.IsBound()) {
            if (offset == kSidPotX)
                paddles_(&value, &other);
            else
                paddles_(&other, &value);
        }
        return value;
    }
    // OSC3 and ENV3: the voice-3 state is not read back; programs that use them as a
    // random source get the fixed sequence. A monitor read leaves the counter alone.
    if (flags & kAccessInspect) return 0;
    const uint32_t index = RandomIndex.fetch_add(1, std::memory_order_relaxed);
    return kSidRandomTable[index % kSidRandomTableSize];
}

void CSid::ApplyRegister(uint16_t address, uint8_t value) {
    const uint32_t offset = uint32_t(address - kBase) % kWindowSize;
    if (offset <= 20) {
        CGeneratorWave& v = voices_[offset / kSidVoiceStride];
        const uint32_t base = offset - offset % kSidVoiceStride;
        switch (offset % kSidVoiceStride) {
        case kSidFreqLo: v.SetFrequency(uint16_t(value | (image_[base + kSidFreqHi] << 8))); break;
        case kSidFreqHi: v.SetFrequency(uint16_t(image_[base + kSidFreqLo] | (value << 8))); break;
        case kSidPwLo:
            v.SetPulseWidth(uint16_t(value | ((image_[base + kSidPwHi] & 15) << 8)));
            break;
        case kSidPwHi:
            v.SetPulseWidth(uint16_t(image_[base + kSidPwLo] | ((value & 15) << 8)));
            break;
        case kSidControl: v.WriteControl(value); break;
        case kSidAttackDecay: v.WriteAttackDecay(value); break;
        case kSidSustainRelease: v.WriteSustainRelease(value); break;
        }
    } else if (offset <= kSidResonance) {
        filter_.WriteRegister(offset, value);
    } else if (offset == kSidModeVolume) {
        filter_.WriteRegister(offset, value);
        nibble_ = value & 15;
        filter_.WriteRegister(CSidFilter::kLevel, static_cast<uint8_t>(MasterLevel()));
    }
}

// ---- levels ----

int CSid::MasterLevel() const {
    const int master = master_ < 0 ? 0 : master_ > 100 ? 100 : master_;
    const int fade = static_cast<int>(fadeStep_ > 100 ? 100 : fadeStep_);
    return (((100 - fade) * kSidVolumeCurve[master / 10] / 100) * 255 / 100) * nibble_ / 15;
}

int CSid::LevelWithoutFade() const {
    const int master = master_ < 0 ? 0 : master_ > 100 ? 100 : master_;
    return (kSidVolumeCurve[master / 10] * 255 / 100) * nibble_ / 15;
}

void CSid::UpdateLevel() {
    TLock lock(queue_.Lock());
    fadeStep_ = fade_ / kFadeStepCycles;
    filter_.WriteRegister(CSidFilter::kLevel, static_cast<uint8_t>(MasterLevel()));
}

void CSid::SetVolume(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    for (CSid* c = this; c; c = c->chained_) {
        TLock lock(c->queue_.Lock());
        c->master_ = percent;
        c->filter_.WriteRegister(CSidFilter::kLevel, static_cast<uint8_t>(c->MasterLevel()));
    }
}

void CSid::StartFadeIn() {
    for (CSid* c = this; c; c = c->chained_) {
        c->fade_ = kFadeCycles;
        c->UpdateLevel();
    }
}

// ---- thread start and stop ----

bool CSid::AnyVoiceActive() const {
    for (const auto& v : voices_)
        if (!v.IsTestSet()) return true;
    return false;
}

void CSid::Wake() {
    bool active;
    {
        TLock lock(queue_.Lock());
        active = AnyVoiceActive() && LevelWithoutFade() != 0;
    }
    if (active || keepRunning_) {
        if (!running_.load()) {
            idle_ = 0;
            if (!held_ && !paused_) {
                // Only the starter sets the flag: a stop that comes before the thread
                // body runs clears it for good.
                running_.store(true);
                if (Start() < 0) running_.store(false);
            }
        } else if (active) {
            idle_ = 0;
        }
    } else if (running_.load() && idle_ == 0) {
        idle_ = kIdleCycles;
    }
}

void CSid::StopRender() {
    running_.store(false);
    Stop(kStopTimeoutMs, true);
}

void CSid::ClockTimers(uint32_t cycles) {
    if (idle_) {
        if (cycles >= idle_) {
            idle_ = 0;
            if (running_.load()) StopRender();
        } else {
            idle_ -= cycles;
        }
    }
    if (fade_) {
        if (cycles >= fade_) {
            fade_ = 0;
            UpdateLevel();
        } else {
            const uint32_t step = fade_ / kFadeStepCycles;
            fade_ -= cycles;
            if (fade_ / kFadeStepCycles != step) UpdateLevel();
        }
    }
}

void CSid::SetStopFlag(bool* flag, bool value) {
    if (*flag == value) return;
    *flag = value;
    if (value && running_.load()) {
        // A fade that stops half-way would leave the level low until the next volume
        // write.
        if (fade_) {
            fade_ = 0;
            UpdateLevel();
        }
        StopRender();
    } else if (!value && !running_.load()) {
        Wake();
    }
}

void CSid::SetPaused(bool paused) {
    SetStopFlag(&paused_, paused);
}

void CSid::SetHeld(bool held) {
    SetStopFlag(&held_, held);
}

void CSid::SetListener(const TSoundListener& listener) {
    TLock lock(listenerLock_);
    listener_ = listener;
}

// ---- reset ----

void CSid::ResetVoices() {
    for (auto& v : voices_)
        v.ResetRegisters();
}

void CSid::SyncImage() {
    if (memory_ == nullptr || memory_->IoStore() == nullptr) return;
    const uint8_t* io = memory_->IoStore() + (base_ - TIoMap::kBase);
    for (uint32_t i = 0; i < kWindowSize; ++i)
        image_[i] = io[i];
}

void CSid::Reset() {
    for (CSid* c = this; c && !c->resetGuard_; c = c->chained_) {
        c->held_ = false;
        c->idle_ = 0;
        c->fade_ = 0;
        c->StopRender();
        c->queue_.Clear();
        c->netLog_.Clear();
        TLock lock(c->queue_.Lock());
        c->fadeStep_ = 0;
        c->ResetVoices();
        c->filter_.Reset();
        c->SyncImage();
        c->PublishScope();
    }
}

void CSid::PublishScope() {
    for (int i = 0; i < 3; ++i) {
        const auto& v = voices_[i];
        scope_[i].store(uint32_t(v.Registers().frequency) << 8 | v.Level(),
                        std::memory_order_relaxed);
    }
}

} // namespace CPU
