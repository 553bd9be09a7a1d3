#include "machine/sid/sid.h"

namespace CPU {

int CSid::Run(void* /*argument*/) {
    // The running flag was set by the starter; this body only reads it, so a stop that
    // came before this line is never undone here.
    output_->Open(kSampleRate, 16, kChunkMs);
    output_->Start();
    while (running_.load() && !IsStopRequested()) {
        Render(output_->ChunkMs(kChunkMs));
        // Write blocks until the output has room: this paces the thread to real time.
        const bool write = running_.load();
        if (write) output_->Write(chunk_);
        if (chained_) chained_->RenderChained(write);
        NotifyListener();
    }
    output_->Close();
    return 0;
}

void CSid::RenderChained(bool write) {
    Render(output_->ChunkMs(kChunkMs));
    // The chained chip's own running flag is never set; whether its chunk is written
    // follows the thread that renders it, so that both halves of a stereo frame go out
    // together.
    if (write) output_->Write(chunk_);
    NotifyListener();
    if (chained_) chained_->RenderChained(write);
}

void CSid::NotifyListener() {
    TLock lock(listenerLock_);
    if (listener_.IsBound())
        listener_(chunk_.Size() / 2, reinterpret_cast<const int16_t*>(chunk_.ConstData()));
}

void CSid::Render(uint32_t ms) {
    if (ms == 0) ms = 1;
    if (ms > 1000) ms = 1000;
    TLock lock(queue_.Lock());
    const uint32_t samples = ms * kSampleRate / 1000;
    const uint32_t cycles = kClockRate / (1000 / ms);
    const uint32_t seenRunning = queue_.RunningCycles();
    chunk_.Reserve(samples * 2);
    chunk_.SetSize(0);
    uint32_t produced = 0; // samples in the chunk so far
    uint32_t last = 0;     // stamp where the current slice starts
    uint32_t i = 0;        // next queued write
    uint32_t remaining = cycles;
    bool kept = false; // later writes stay queued for the next chunk
    while (remaining > 0) {
        uint32_t slice = remaining;
        bool endedByEntry = false;
        if (i < queue_.Count()) {
            const int64_t delta = int64_t(queue_.Stamp(i)) - last;
            const int64_t d = delta < 0 ? 0 : delta;
            if (d < remaining && d < kMergeCycles) {
                ApplyRegister(queue_.Register(i), queue_.Value(i));
                ++i;
                continue;
            }
            if (d < remaining) {
                slice = static_cast<uint32_t>(d);
                last = queue_.Stamp(i);
                endedByEntry = true;
            } else {
                const uint32_t count = queue_.Count();
                const bool backlog =
                    count >= 2 && queue_.Stamp(count - 1) - queue_.Stamp(i) >= kBacklogCycles;
                if (!backlog) {
                    queue_.DropFront(i, static_cast<uint32_t>(d - remaining));
                    i = 0;
                    kept = true;
                }
            }
        }
        uint32_t n;
        if (slice == remaining && !endedByEntry) {
            // The slice that ends the chunk fills it up exactly.
            if (produced >= samples) break;
            n = samples - produced;
        } else {
            n = static_cast<uint32_t>(double(slice) / kClockRate * kSampleRate + 0.5);
        }
        RenderSlice(slice, n);
        produced += n;
        remaining -= slice;
        if (endedByEntry && remaining > 0) {
            ApplyRegister(queue_.Register(i), queue_.Value(i));
            ++i;
        }
    }
    chunk_.SetSize(samples * 2);
    uint32_t nextRunning = 0;
    if (kept && queue_.Count() > 0) {
        nextRunning = queue_.Stamp(queue_.Count() - 1);
    } else {
        queue_.DropFront(queue_.Count(), 0);
    }
    queue_.RebaseRunning(seenRunning, nextRunning);
    PublishScope();
}

void CSid::RenderSlice(uint32_t cycles, uint32_t n) {
    const int16_t* inputs[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int v = 0; v < 3; ++v) {
        voices_[v].Clock(cycles);
        TBuffer& b = queue_.voices[v];
        b.Reserve(n * 2);
        voices_[v].Render(reinterpret_cast<int16_t*>(b.Data()), n);
        inputs[v] = reinterpret_cast<const int16_t*>(b.ConstData());
    }
    queue_.mixed.Reserve(n * 2);
    filter_.Render(inputs, reinterpret_cast<int16_t*>(queue_.mixed.Data()), n);
    chunk_.AppendBytes(queue_.mixed.ConstData(), n * 2);

    // Hard sync at the slice end: a voice whose MSB rose resets its target's
    // accumulator, unless it is itself being synced by its own source this slice.
    for (auto& v : voices_) {
        v.SetStartCopy(v.Oscillator().accumulator);
        CGeneratorWave* target = v.Target();
        if (v.Oscillator().msbRose && (target->Registers().control & kSidSync) &&
            !((v.Registers().control & kSidSync) && v.Source()->Oscillator().msbRose)) {
            target->SetAccumulator(0);
            target->SetStartCopy(0);
        }
        v.ClearMsbRose();
    }
}

} // namespace CPU
