#include <algorithm>
#include <array>

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/sid/sound_stereo.h"
#include "machine/state/state_io.h"

namespace CPU {

namespace {

constexpr uint16_t kBlockVersion = 2;

bool IsValidBase(uint16_t base) {
    return base == CSid::kBase || base == CSid::kStereoBaseLow || base == CSid::kStereoBaseHigh;
}

} // namespace

// ---- second chip ----

void CSid::SetStereo(bool on) {
    if (on == (chained_ != nullptr)) return;
    const bool wasPaused = paused_;
    if (!wasPaused) SetPaused(true);
    if (on) {
        auto* second = new CSid(memory_, false);
        // Its constructor took over $D400: give the window back to this chip.
        second->UnmapWindow(kBase);
        MapWindow(kBase);
        second->MapWindow(kStereoBaseLow);
        second->MapWindow(kStereoBaseHigh);
        // Its writes always take effect at once; its sound comes from this thread.
        second->SetPaused(true);
        auto* left = new SoundStereo(output_, true);
        output_ = left;
        second->SetOutput(new SoundStereo(left, false));
        chained_ = second;
        keepRunning_ = true;
    } else {
        CSid* second = chained_;
        chained_ = nullptr;
        // Its destructor takes its windows at $D420 and $D500 out of the map.
        delete second;
        // The kind of output the chip was built with: never a real device in a run
        // that was started without sound.
        SetOutput(MakeOutput(realOutput_));
    }
    if (!wasPaused) SetPaused(false);
}

// ---- snapshot block ----

namespace {

// The block of one chip: where it sits and whether a second chip's block follows inside
// it (older blocks hold neither: the chip at $D400 alone).
struct tSidFields {
    uint16_t base = CSid::kBase;
    uint8_t chained = 0;
};

template <class TIo> void SidFields(TIo& io, tSidFields& f) {
    if (io.BlockHas(2)) {
        io.U16(f.base);
        io.U8(f.chained);
    }
    io.Check(IsValidBase(f.base) && f.chained <= 1);
}

} // namespace

void CSid::SaveState(ISStream& stream) {
    TStateWriter io(stream, kBlockVersion);
    tSidFields f{base_, uint8_t(chained_ ? 1 : 0)};
    SidFields(io, f);
    if (chained_) chained_->SaveState(stream);
}

bool CSid::LoadState(ISStream& stream) {
    // Both blocks are read and checked before anything changes, so that a refused block
    // leaves the chip (and its second chip) as they were.
    tSidFields head, second;
    {
        TStateReader io(stream);
        SidFields(io, head);
        if (io.Ok() && head.chained) {
            io.Block(kBlockVersion, [&](TStateReader& inner) { SidFields(inner, second); });
            io.Check(second.chained == 0);
        }
        if (!io.Ok()) {
            stream.MarkFailed();
            return false;
        }
    }

    queue_.Clear();
    {
        TLock lock(queue_.Lock());
        ResetVoices();
    }
    StartFadeIn();
    RestoreRegisters(head.base);
    SetStereo(head.chained != 0);
    if (chained_ && head.chained) {
        CSid* c = chained_;
        c->queue_.Clear();
        {
            TLock lock(c->queue_.Lock());
            c->ResetVoices();
        }
        c->StartFadeIn();
        c->RestoreRegisters(second.base);
    }
    return true;
}

void CSid::RestoreRegisters(uint16_t base) {
    if (memory_ == nullptr || memory_->IoStore() == nullptr) return;
    const uint8_t* io = memory_->IoStore() + (base - TIoMap::kBase);
    // Everything but the CONTROL registers first, so that gates open on the complete
    // voice settings.
    for (uint32_t offset = 0; offset <= kSidEnv3; ++offset) {
        if (offset <= 20 && offset % kSidVoiceStride == kSidControl) continue;
        uint8_t v = io[offset];
        IoAccess(this, static_cast<uint16_t>(base + offset), &v, kIoWrite, 0);
    }
    for (uint32_t voice = 0; voice < 3; ++voice) {
        const uint32_t offset = voice * kSidVoiceStride + kSidControl;
        uint8_t v = io[offset];
        IoAccess(this, static_cast<uint16_t>(base + offset), &v, kIoWrite, 0);
    }
}

// ---- level display ----

void CSid::DrawScope(uint8_t* bars, int count, int lowHz, int highHz, int selector) {
    if (bars == nullptr || count <= 0) return;
    if (count > kMaxScopeBars) count = kMaxScopeBars;
    CSid* chip = this;
    if (selector == 1 && chained_) {
        chip = chained_;
    } else if (selector != -1 && !running_.load()) {
        std::fill(bars, bars + count, 0);
        return;
    }
    std::array<uint8_t, kMaxScopeBars> target{};
    const int64_t span = highHz > lowHz ? int64_t(highHz) - lowHz : 1;
    for (const auto& s : chip->scope_) {
        const uint32_t packed = s.load(std::memory_order_relaxed);
        const int64_t hz = int64_t(packed >> 8) * kClockRate >> 24;
        int64_t pos = (hz - lowHz) * count / span;
        pos = std::clamp<int64_t>(pos, 0, count - 1);
        target[size_t(pos)] = static_cast<uint8_t>(packed & 0xFF);
    }
    int fall = 0;
    if (chip->scopeStarted_)
        fall = chip->scopeTimer_.Lap() * 255 / 800;
    else
        chip->scopeTimer_.Lap();
    chip->scopeStarted_ = true;
    for (int b = 0; b < count; ++b) {
        const int t = target[size_t(b)];
        if (t >= bars[b])
            bars[b] = static_cast<uint8_t>(t);
        else
            bars[b] = static_cast<uint8_t>(std::max(t, int(bars[b]) - fall));
    }
}

} // namespace CPU
