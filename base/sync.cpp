#include "base/sync.h"

#include <chrono>

void TLock::Unlock() {
    if (section_ != nullptr) {
        section_->Leave();
        section_ = nullptr;
    }
}

void TLock::Adopt(TCriticalSection& section) {
    if (section_ != nullptr) section_->Leave();
    section_ = &section;
}

// ---- TEvent

TEvent::TEvent(bool manualReset, bool createNow) : manual_(manualReset) {
    if (createNow) Create();
}

bool TEvent::Create() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    created_ = true;
    signalled_ = false;
    releases_ = 0;
    wake_.notify_all(); // waits on the old event fail
    return true;
}

void TEvent::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return;
    ++generation_;
    created_ = false;
    signalled_ = false;
    releases_ = 0;
    wake_.notify_all();
}

bool TEvent::IsCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

bool TEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return false;
    if (manual_) {
        signalled_ = true;
        ++sets_;
        wake_.notify_all();
    } else if (waiting_ > releases_) {
        // A thread is waiting: this Set belongs to one of them, as if it had been
        // released at once, even if another Set follows before it runs.
        ++releases_;
        wake_.notify_one();
    } else {
        signalled_ = true;
    }
    return true;
}

bool TEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return false;
    signalled_ = false;
    return true;
}

int TEvent::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!created_) return kFailed;
    const uint32_t generation = generation_;
    const uint32_t sets = sets_;
    auto released = [&] {
        if (generation_ != generation) return true;
        if (manual_) return signalled_ || sets_ != sets;
        return signalled_ || releases_ > 0;
    };
    bool done;
    if (!manual_) ++waiting_;
    if (milliseconds == kWaitForever) {
        wake_.wait(lock, released);
        done = true;
    } else {
        done = wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), released);
    }
    if (!manual_) --waiting_;
    if (generation_ != generation) return kFailed; // closed or re-created meanwhile
    if (!manual_) {
        if (done) {
            if (releases_ > 0)
                --releases_;
            else
                signalled_ = false;
        }
    }
    return done ? kSignalled : kTimedOut;
}

// ---- TSemaphore

bool TSemaphore::Create(int32_t initial, int32_t maximum) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    wake_.notify_all();
    created_ = maximum > 0 && initial >= 0 && initial <= maximum;
    count_ = created_ ? initial : 0;
    maximum_ = created_ ? maximum : 0;
    return created_;
}

void TSemaphore::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return;
    ++generation_;
    created_ = false;
    count_ = 0;
    wake_.notify_all();
}

bool TSemaphore::IsCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

bool TSemaphore::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!created_) return false;
    const uint32_t generation = generation_;
    wake_.wait(lock, [&] { return generation_ != generation || count_ > 0; });
    if (generation_ != generation) return false;
    --count_;
    return true;
}

bool TSemaphore::TryWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_ || count_ == 0) return false;
    --count_;
    return true;
}

bool TSemaphore::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_ || count_ >= maximum_) return false;
    ++count_;
    wake_.notify_one();
    return true;
}

// ---- TGate

namespace {

// While both threads are busy a hand-over through the gate is answered within a few
// microseconds. Spinning that long first saves the sleep and wake-up of the blocking
// path, which cost tens of microseconds each; a longer wait still blocks.
constexpr auto kGateSpin = std::chrono::microseconds(50);
constexpr uint32_t kSpinsPerClockCheck = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// True when attempt succeeded within the spin time.
template <typename Attempt> bool Spin(Attempt attempt) {
    const auto end = std::chrono::steady_clock::now() + kGateSpin;
    for (uint32_t i = 1;; ++i) {
        if (attempt()) return true;
        if (i % kSpinsPerClockCheck == 0 && std::chrono::steady_clock::now() >= end) return false;
        CpuRelax();
    }
}

} // namespace

TGate::TGate() = default;

void TGate::Reset() {
    go_.Create(0, 1);
    done_.Create(0, 1);
}

bool TGate::Signal() {
    go_.Release(); // may already be released by Go(): the worker takes it either way
    const bool handedBack = Spin([this] { return done_.TryWait(); }) || done_.Wait();
    // The worker released done while holding the lock; once the lock is free, it has
    // parked in its next Wait (or left the gate).
    if (!Spin([this] { return lock_.TryEnter(); })) lock_.Enter();
    lock_.Leave();
    return handedBack;
}

bool TGate::Wait() {
    lock_.Leave();
    const bool woken = Spin([this] { return go_.TryWait(); }) || go_.Wait();
    lock_.Enter();
    done_.Release();
    return woken;
}
