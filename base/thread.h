#pragma once

// TThread: the base of every object that runs work on threads of its own. Each worker
// runs the object's Run with the argument given to Start. Stopping is cooperative: the
// stopper marks the workers, each worker polls IsStopRequested and leaves Run, and the
// stopper waits for that. A thread cannot be killed safely on Linux, so a forced stop
// that runs out of time says on stderr which thread still runs and goes on waiting:
// nothing a running worker uses is ever freed under it.

#include "base/sync.h"

#include <cstdint>
#include <thread>
#include <vector>

class TThread {
public:
    // CurrentIndex's argument for the calling thread.
    static constexpr uint32_t kCallingThread = 0xFFFFFFFFu;
    // The destructor's time-out before it reports a worker that does not stop.
    static constexpr uint32_t kDestructorTimeoutMs = 3000;

    TThread();
    // Stops every worker (3000 ms, forced). A derived class whose members its workers
    // use calls Stop in its own destructor first.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a worker running Run(argument). A detached worker is not joined; the
    // object still waits for it to leave Run before it goes. Returns the worker's thread
    // id, or -1 when no thread could be made.
    int Start(void* argument = nullptr, bool detached = false);

    // Marks every worker and waits up to `timeoutMs` (kWaitForever: no limit) for the
    // marked ones to end. Without force, workers still running stay listed and marked;
    // with force they are reported on stderr and waited for without limit. True when
    // no marked worker is left running. A worker that stops its own object is marked
    // but not waited for.
    bool Stop(uint32_t timeoutMs, bool force);
    // The same for one worker; without force, one that is still running after the
    // time-out has its mark cleared again. True when the worker has ended (or was
    // never one of ours).
    bool StopThread(uint32_t threadId, uint32_t timeoutMs, bool force);
    // Marks every worker without waiting.
    void RequestStopAll();
    // True on a worker of this object that has been asked to stop; false on any other
    // thread.
    bool IsStopRequested();
    // The index of the worker's record, -1 when it has none.
    int CurrentIndex(uint32_t threadId = kCallingThread);

protected:
    // The work of one worker. Its result is not kept: Linux threads have no exit code.
    virtual int Run(void* argument);

private:
    struct tRecord {
        std::thread thread; // empty for a detached worker
        uint32_t id;
        uint8_t stopRequested;
    };
    struct tStartBlock;

    static void Entry(tStartBlock* block);
    // On the exiting worker: removes its record and wakes the stoppers.
    void OnThreadExit();
    int FindLocked(uint32_t threadId) const;
    // Waits until done() holds under the lock or the time runs out; returns done().
    template <typename Done> bool WaitFor(Done done, uint32_t timeoutMs);
    // Joins the threads of workers that have ended.
    void Reap();

    std::vector<tRecord> records_;
    std::vector<std::thread> ended_; // workers past OnThreadExit, not yet joined
    TCriticalSection lock_;
    TEvent stopped_{false, true}; // auto-reset: a marked worker has ended
};
