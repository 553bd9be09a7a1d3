#pragma once

// CPU::TSidWriteQueue: SID register writes stamped with their cycle position. The chip
// keeps two: the render queue, which its render thread consumes chunk by chunk (and
// whose working buffers that thread uses), and the network log of every write, which the
// netplay client sends to the other players and refills from the game host's log.

#include <atomic>
#include <cstdint>

#include "base/buffer.h"
#include "base/sync.h"

namespace CPU {

class CSid;

class TSidWriteQueue {
public:
    static constexpr uint32_t kCapacity = 1024;

    TSidWriteQueue() = default;
    TSidWriteQueue(const TSidWriteQueue&) = delete;
    TSidWriteQueue& operator=(const TSidWriteQueue&) = delete;

    // Appends a write stamped with the running cycle count, under the lock. A full queue
    // is emptied first: with a chip its writes are applied at once, in order (the render
    // thread has stalled); without one (the network log) they are dropped.
    void Push(CSid* chip, uint16_t reg, uint8_t value);
    // Appends with stamp 0, without the lock (the caller holds it); a full queue starts
    // again from entry 0.
    void PushUnlocked(uint16_t reg, uint8_t value);
    // Count and running cycle count 0.
    void Clear();
    // Sends each entry through the chip's memory map as a register write (so it reaches
    // the chip like a processor write and lands in the I/O image), then empties the
    // queue. The caller holds the lock.
    void ApplyToMemory(CSid* chip);
    // Removes the first n entries and shifts the rest so that the first one left is
    // stamped `first`, keeping the distances between stamps.
    void DropFront(uint32_t n, uint32_t first);

    TCriticalSection& Lock() { return lock_; }
    uint32_t Count() const { return count_; }
    uint8_t Value(uint32_t i) const { return values_[i]; }
    uint16_t Register(uint32_t i) const { return registers_[i]; }
    uint32_t Stamp(uint32_t i) const { return stamps_[i]; }

    // Cycles since the start of the chunk that the render thread renders next. The
    // emulation thread advances it after every step without taking the lock.
    uint32_t RunningCycles() const { return running_.load(std::memory_order_relaxed); }
    void AddCycles(uint32_t cycles) { running_.fetch_add(cycles, std::memory_order_relaxed); }
    // Replaces the part of the count that the render thread has seen (`seen`) with
    // `value`, keeping cycles added meanwhile.
    void RebaseRunning(uint32_t seen, uint32_t value) {
        running_.fetch_add(value - seen, std::memory_order_relaxed);
    }

    // The render thread's working buffers: the mixed output of a slice, and the voices'
    // slice outputs (the fourth, the external input, stays empty).
    TBuffer mixed;
    TBuffer voices[4];

private:
    uint8_t values_[kCapacity] = {};
    uint16_t registers_[kCapacity] = {}; // $D400-$D41F
    uint32_t stamps_[kCapacity] = {};
    uint32_t count_ = 0;
    std::atomic<uint32_t> running_{0};
    TCriticalSection lock_;
};

} // namespace CPU
