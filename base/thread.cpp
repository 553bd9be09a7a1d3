#include "base/thread.h"

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>

namespace {

// A stopper re-checks the records at least this often: another stopper of the same
// object may have taken the auto-reset signal meant for both.
constexpr uint32_t kRecheckMs = 50;

} // namespace

struct TThread::tStartBlock {
    TThread* owner;
    void* argument;
    std::promise<uint32_t> id; // the new thread's id, which only it can ask for
};

TThread::TThread() = default;

TThread::~TThread() {
    const uint32_t self = platform::CurrentThreadId();
    for (;;) {
        {
            TLock lock(lock_);
            if (records_.empty()) break;
            if (FindLocked(self) >= 0) {
                // The worker would go on running in freed memory; stop here instead.
                std::fprintf(stderr, "TThread: worker %u destroys its own thread object\n", self);
                std::abort();
            }
        }
        // Loops only when a worker was started while the object was already going.
        Stop(kDestructorTimeoutMs, true);
    }
    Reap();
}

int TThread::Run(void*) {
    return 0;
}

int TThread::Start(void* argument, bool detached) {
    Reap();
    TLock lock(lock_);
    auto* block = new tStartBlock{this, argument, {}};
    std::future<uint32_t> id = block->id.get_future();
    std::thread thread;
    try {
        thread = std::thread(&TThread::Entry, block);
    } catch (const std::system_error&) {
        delete block;
        return -1;
    }
    // The lock is held until the record is complete, so a worker that ends at once (or
    // asks for its mark) finds it.
    tRecord record{{}, id.get(), 0};
    if (detached)
        thread.detach();
    else
        record.thread = std::move(thread);
    records_.push_back(std::move(record));
    return static_cast<int>(records_.back().id);
}

void TThread::Entry(tStartBlock* block) {
    block->id.set_value(platform::CurrentThreadId());
    block->owner->Run(block->argument);
    block->owner->OnThreadExit();
    // Past OnThreadExit the owner may be gone: only the block is touched.
    delete block;
}

void TThread::OnThreadExit() {
    TLock lock(lock_);
    const int index = FindLocked(platform::CurrentThreadId());
    bool wasMarked = false;
    if (index >= 0) {
        tRecord& record = records_[index];
        wasMarked = record.stopRequested != 0;
        if (record.thread.joinable()) ended_.push_back(std::move(record.thread));
        records_.erase(records_.begin() + index);
    }
    const bool anyMarked = std::any_of(records_.begin(), records_.end(),
                                       [](const tRecord& r) { return r.stopRequested != 0; });
    // Set under the lock: a stopper re-enters the lock after its wait, so it cannot
    // destroy the object before this thread has left the lock for the last time.
    if (wasMarked || !anyMarked) stopped_.Set();
}

int TThread::FindLocked(uint32_t threadId) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].id == threadId) return static_cast<int>(i);
    return -1;
}

template <typename Done> bool TThread::WaitFor(Done done, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t slice = kRecheckMs;
        {
            TLock lock(lock_);
            if (done()) return true;
            if (timeoutMs != kWaitForever) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                if (left <= 0) return false;
                slice = static_cast<uint32_t>(std::min<int64_t>(left, kRecheckMs));
            }
            // Reset before waiting, under the lock, so that only an exit from now on
            // can end this wait.
            stopped_.Reset();
        }
        stopped_.Wait(slice);
    }
}

bool TThread::Stop(uint32_t timeoutMs, bool force) {
    const uint32_t self = platform::CurrentThreadId();
    {
        TLock lock(lock_);
        for (tRecord& record : records_)
            record.stopRequested = 1;
    }
    auto noneMarked = [&] {
        return std::none_of(records_.begin(), records_.end(),
                            [&](const tRecord& r) { return r.stopRequested != 0 && r.id != self; });
    };
    bool stopped = WaitFor(noneMarked, timeoutMs);
    if (!stopped && force) {
        {
            TLock lock(lock_);
            for (const tRecord& record : records_)
                if (record.stopRequested != 0 && record.id != self)
                    std::fprintf(stderr,
                                 "TThread: thread %u still runs %u ms after it was asked to "
                                 "stop; waiting for it to end\n",
                                 record.id, timeoutMs);
        }
        stopped = WaitFor(noneMarked, kWaitForever);
    }
    Reap();
    return stopped;
}

bool TThread::StopThread(uint32_t threadId, uint32_t timeoutMs, bool force) {
    {
        TLock lock(lock_);
        const int index = FindLocked(threadId);
        if (index < 0) {
            lock.Unlock();
            Reap();
            return true;
        }
        records_[index].stopRequested = 1;
    }
    auto gone = [&] { return FindLocked(threadId) < 0; };
    bool stopped = WaitFor(gone, timeoutMs);
    if (!stopped) {
        if (force) {
            std::fprintf(stderr,
                         "TThread: thread %u still runs %u ms after it was asked to stop; "
                         "waiting for it to end\n",
                         threadId, timeoutMs);
            stopped = WaitFor(gone, kWaitForever);
        } else {
            TLock lock(lock_);
            const int index = FindLocked(threadId);
            if (index >= 0) records_[index].stopRequested = 0;
        }
    }
    Reap();
    return stopped;
}

void TThread::RequestStopAll() {
    TLock lock(lock_);
    for (tRecord& record : records_)
        record.stopRequested = 1;
}

bool TThread::IsStopRequested() {
    TLock lock(lock_);
    const int index = FindLocked(platform::CurrentThreadId());
    return index >= 0 && records_[index].stopRequested != 0;
}

int TThread::CurrentIndex(uint32_t threadId) {
    if (threadId == kCallingThread) threadId = platform::CurrentThreadId();
    TLock lock(lock_);
    return FindLocked(threadId);
}

void TThread::Reap() {
    std::vector<std::thread> ended;
    {
        TLock lock(lock_);
        ended.swap(ended_);
    }
    // These workers are past their last use of the object; joining only waits for
    // their last few instructions.
    for (std::thread& thread : ended)
        thread.join();
}
