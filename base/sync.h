#pragma once

// Ombrel's locks: a re-entrant critical section and its scoped holder, events,
// counting semaphores, and the gate through which two threads take strict turns.
// Events and semaphores may be closed and created again; a wait on one that is closed
// (or that was never created) fails at once, and a wait that is running when the object
// is closed or re-created fails too, so a failed wait never looks like a signal.

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Passed as a wait's time-out: no limit.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A lock that its owning thread may enter again; each Enter needs its own Leave.
class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    // True when the section was entered without waiting.
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds one entry of a critical section for its lifetime.
class TLock {
public:
    TLock() = default;
    explicit TLock(TCriticalSection& section) : section_(&section) { section.Enter(); }
    ~TLock() { Unlock(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    // Leaves the held section; the lock then holds nothing.
    void Unlock();
    // Takes over an entry of `section` that the caller has already made. The entry held
    // so far is left, also when it is an entry of the same section: the caller's new
    // entry replaces it, so the section's entry count stays balanced.
    void Adopt(TCriticalSection& section);
    bool Holds() const { return section_ != nullptr; }

private:
    TCriticalSection* section_ = nullptr;
};

class TEvent {
public:
    // Wait results.
    static constexpr int kTimedOut = 1;
    static constexpr int kSignalled = 2;
    static constexpr int kFailed = -1;

    explicit TEvent(bool manualReset = false, bool createNow = true);
    ~TEvent() { Close(); }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Closes any old event, then makes a new one that is not signalled.
    bool Create();
    void Close();
    bool IsCreated() const;

    // An auto-reset event releases one waiter per Set (or the next thread that waits);
    // a manual-reset event releases every waiter and stays signalled until Reset.
    // Both return false when there is no event.
    bool Set();
    bool Reset();

    // kTimedOut, kSignalled or kFailed.
    int Wait() { return Wait(kWaitForever); }
    int Wait(uint32_t milliseconds);

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool manual_;
    bool created_ = false;
    bool signalled_ = false;
    uint32_t generation_ = 0; // changes on every Create and Close: running waits fail
    uint32_t sets_ = 0;       // manual reset: counts Sets, so a Set followed at once by a
                              // Reset still releases the threads that were waiting
    uint32_t waiting_ = 0;    // auto reset: threads inside Wait
    uint32_t releases_ = 0;   // auto reset: Sets owed to threads that were waiting
};

class TSemaphore {
public:
    TSemaphore() = default;
    TSemaphore(int32_t initial, int32_t maximum) { Create(initial, maximum); }
    ~TSemaphore() { Close(); }
    TSemaphore(const TSemaphore&) = delete;
    TSemaphore& operator=(const TSemaphore&) = delete;

    // Closes any old semaphore and makes a new one; false (and no semaphore) unless
    // 0 <= initial <= maximum and maximum > 0.
    bool Create(int32_t initial, int32_t maximum);
    void Close();
    bool IsCreated() const;

    // Takes one count, waiting without limit; false when there is no semaphore.
    bool Wait();
    // Takes one count when one is there at once; false when none was taken.
    bool TryWait();
    // Adds one count; false, leaving the count as it is, when that would pass the
    // maximum or there is no semaphore.
    bool Release();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool created_ = false;
    int32_t count_ = 0;
    int32_t maximum_ = 0;
    uint32_t generation_ = 0;
};

// Hands control from a caller thread to one worker thread and back, so that exactly one
// of them runs at a time. The worker holds the gate lock whenever it runs: it enters the
// lock once before its first Wait and leaves it when it ends. The caller must never hold
// the gate lock.
class TGate {
public:
    TGate();
    TGate(const TGate&) = delete;
    TGate& operator=(const TGate&) = delete;

    // Makes go and done anew, both with count 0.
    void Reset();
    // Releases go only.
    void Go() { go_.Release(); }
    // Caller side: lets the worker run and returns once it has parked again in its next
    // Wait (or left the gate). False when the gate's semaphores failed.
    bool Signal();
    // Worker side: parks until the caller signals, then runs again holding the lock.
    // False when go failed (the worker still holds the lock afterwards).
    bool Wait();
    void Enter() { lock_.Enter(); }
    void Leave() { lock_.Leave(); }

private:
    TSemaphore go_{0, 1};
    TSemaphore done_{0, 1};
    TCriticalSection lock_;
};
