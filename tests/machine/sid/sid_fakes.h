#pragma once

// Test doubles for the SID's sound output and a memory map with I/O backing store.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/buffer.h"
#include "machine/interfaces/sound.h"
#include "machine/memory/memory.h"

namespace sidtest {

// An output that records what the render thread does with it. Write can be held at a
// gate so that a test knows where the thread stands.
class CaptureSound : public CPU::ISound {
public:
    bool Open(uint32_t rate, uint32_t bits, uint32_t ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++opens;
        openRate = rate;
        openBits = bits;
        openMs = ms;
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closes;
        wake_.notify_all();
    }
    bool Reset() override { return true; }
    bool Start() override { return true; }
    void Write(const TBuffer& samples) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto* p = reinterpret_cast<const int16_t*>(samples.ConstData());
        chunks.emplace_back(p, p + samples.Size() / 2);
        wake_.notify_all();
        // Holds the thread while the gate is closed, but never past a stop test's patience.
        wake_.wait_for(lock, std::chrono::milliseconds(gateTimeoutMs), [&] { return open_; });
        if (!free_) open_ = false; // one chunk per opening
        if (pace_) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    uint32_t QueuedBytes() override { return 0; }
    void SetVolume(uint32_t) override {}
    void Release() override { released = true; }

    // Lets the render thread go on (one more chunk, or freely).
    void Step() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    void RunFree(bool pace = true) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = true;
        open_ = true;
        pace_ = pace;
        wake_.notify_all();
    }
    // Waits until at least n chunks were written; false after 5 s.
    bool WaitForChunks(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(5), [&] { return chunks.size() >= n; });
    }
    size_t ChunkCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return chunks.size();
    }
    std::vector<int16_t> ChunkAt(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return chunks.at(i);
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens;
    }
    int Closes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closes;
    }

    uint32_t openRate = 0, openBits = 0, openMs = 0;
    bool released = false;
    int gateTimeoutMs = 5000;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::vector<int16_t>> chunks;
    int opens = 0;
    int closes = 0;
    bool open_ = false;
    bool free_ = false;
    bool pace_ = true;
};

// The memory map with RAM and the I/O store, as the board builds it.
struct Machine {
    Machine() { memory.AllocateRam(); }

    void Poke(uint16_t address, uint8_t value) {
        CPU::tAddress a{address};
        memory.WriteIo(&a, value);
    }
    uint8_t Peek(uint16_t address) {
        CPU::tAddress a{address};
        return memory.ReadIo(&a);
    }

    CPU::CMemory memory;
};

} // namespace sidtest
