#include "base/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Asks from a second thread whether the section is free.
bool FreeForOtherThread(TCriticalSection& section) {
    bool entered = false;
    std::thread other([&] {
        entered = section.TryEnter();
        if (entered) section.Leave();
    });
    other.join();
    return entered;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

TEST(CriticalSection, OwnerMayReenterAndEveryEntryNeedsItsLeave) {
    TCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter()); // the owner enters again without waiting
    EXPECT_FALSE(FreeForOtherThread(section));
    section.Leave();
    EXPECT_FALSE(FreeForOtherThread(section));
    section.Leave();
    EXPECT_TRUE(FreeForOtherThread(section));
}

TEST(Lock, HoldsItsSectionForItsLifetime) {
    TCriticalSection section;
    {
        TLock empty; // holds nothing and leaves nothing
        EXPECT_FALSE(empty.Holds());
    }
    EXPECT_TRUE(FreeForOtherThread(section));
    {
        TLock lock(section);
        EXPECT_FALSE(FreeForOtherThread(section));
        lock.Unlock();
        EXPECT_FALSE(lock.Holds());
        EXPECT_TRUE(FreeForOtherThread(section));
    } // a second leave here would break the section
    EXPECT_TRUE(FreeForOtherThread(section));
}

TEST(Lock, AdoptLeavesThePreviousEntryAndTakesOverTheNewOne) {
    TCriticalSection first, second;
    {
        TLock lock(first);
        second.Enter();
        lock.Adopt(second);
        EXPECT_TRUE(FreeForOtherThread(first));
        EXPECT_FALSE(FreeForOtherThread(second));
    }
    EXPECT_TRUE(FreeForOtherThread(second));

    // Adopting a fresh entry of the section already held must not leave it entered for
    // good once the lock goes.
    {
        TLock lock(first);
        first.Enter();
        lock.Adopt(first);
        EXPECT_FALSE(FreeForOtherThread(first));
    }
    EXPECT_TRUE(FreeForOtherThread(first));
}

TEST(Event, WaitResultsForEachStateAndKind) {
    struct Case {
        const char* name;
        bool manual;
        bool set;
        int first;  // Wait(0)
        int second; // Wait(0) again: auto-reset events clear on release
    };
    const Case cases[] = {
        {"auto, clear", false, false, TEvent::kTimedOut, TEvent::kTimedOut},
        {"auto, set", false, true, TEvent::kSignalled, TEvent::kTimedOut},
        {"manual, clear", true, false, TEvent::kTimedOut, TEvent::kTimedOut},
        {"manual, set", true, true, TEvent::kSignalled, TEvent::kSignalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEvent event(c.manual);
        if (c.set) {
            EXPECT_TRUE(event.Set());
        }
        EXPECT_EQ(event.Wait(0), c.first);
        EXPECT_EQ(event.Wait(0), c.second);
        event.Set();
        EXPECT_TRUE(event.Reset());
        EXPECT_EQ(event.Wait(0), TEvent::kTimedOut);
    }
}

TEST(Event, WaitWithoutAnEventFailsAtOnce) {
    TEvent never(false, false);
    EXPECT_FALSE(never.IsCreated());
    EXPECT_FALSE(never.Set());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(never.Wait(), TEvent::kFailed);
    EXPECT_EQ(never.Wait(1000), TEvent::kFailed);
    EXPECT_LT(MsSince(start), 500);

    TEvent closed(true);
    closed.Set();
    closed.Close();
    EXPECT_EQ(closed.Wait(0), TEvent::kFailed); // the old signal does not survive

    EXPECT_TRUE(closed.Create()); // a new event starts cleared
    EXPECT_EQ(closed.Wait(0), TEvent::kTimedOut);
}

TEST(Event, TimedWaitRunsOutWithoutASignal) {
    TEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(5), TEvent::kTimedOut);
    EXPECT_GE(MsSince(start), 4);
}

TEST(Event, SetOnAnotherThreadEndsAWait) {
    TEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        event.Set();
    });
    EXPECT_EQ(event.Wait(5000), TEvent::kSignalled);
    setter.join();
    EXPECT_EQ(event.Wait(0), TEvent::kTimedOut); // the one release used the signal
}

TEST(Event, CloseDuringAWaitFailsTheWait) {
    TEvent event;
    std::atomic<int> result{0};
    std::thread waiter([&] { result = event.Wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    event.Close();
    waiter.join();
    EXPECT_EQ(result.load(), TEvent::kFailed);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    TEvent event;
    std::atomic<int> arrived{0}, signalled{0};
    auto wait = [&] {
        ++arrived;
        if (event.Wait(5000) == TEvent::kSignalled) ++signalled;
    };
    std::thread a(wait), b(wait);
    while (arrived < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // both are inside Wait
    // Two Sets in a row with two threads waiting release both, as if each Set had
    // released a waiter at once.
    event.Set();
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(signalled.load(), 2);
    EXPECT_EQ(event.Wait(0), TEvent::kTimedOut);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    TEvent event(true);
    std::atomic<int> signalled{0};
    std::thread waiters[3];
    for (auto& t : waiters)
        t = std::thread([&] {
            if (event.Wait(5000) == TEvent::kSignalled) ++signalled;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(signalled.load(), 3);
    EXPECT_EQ(event.Wait(0), TEvent::kSignalled);
}

TEST(Semaphore, CreationChecksItsCounts) {
    struct Case {
        int32_t initial, maximum;
        bool created;
    };
    const Case cases[] = {{0, 1, true},  {1, 1, true},   {3, 5, true},
                          {2, 1, false}, {-1, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.initial) + " of " + std::to_string(c.maximum));
        TSemaphore semaphore;
        EXPECT_EQ(semaphore.Create(c.initial, c.maximum), c.created);
        EXPECT_EQ(semaphore.IsCreated(), c.created);
        int taken = 0;
        while (semaphore.TryWait())
            ++taken;
        EXPECT_EQ(taken, c.created ? c.initial : 0);
    }
}

TEST(Semaphore, ReleaseBeyondTheMaximumFailsAndKeepsTheCount) {
    TSemaphore semaphore(0, 2);
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Release());
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
}

TEST(Semaphore, WaitsWithoutASemaphoreFail) {
    TSemaphore none;
    EXPECT_FALSE(none.Wait());
    EXPECT_FALSE(none.TryWait());
    EXPECT_FALSE(none.Release());

    TSemaphore closed(1, 1);
    closed.Close();
    EXPECT_FALSE(closed.TryWait());
    EXPECT_FALSE(closed.Wait());
}

TEST(Semaphore, WaitBlocksUntilARelease) {
    TSemaphore semaphore(0, 1);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        released = true;
        semaphore.Release();
    });
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_TRUE(released.load());
    releaser.join();
}

TEST(Semaphore, CloseDuringAWaitFailsTheWait) {
    TSemaphore semaphore(0, 1);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = semaphore.Wait() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    semaphore.Close();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

// The caller and a worker take strict turns through the gate. Neither log is locked:
// the gate alone orders the accesses (ThreadSanitizer builds check that).
TEST(Gate, HandsControlBackAndForthInStrictAlternation) {
    TGate gate;
    std::string log;
    bool quit = false;
    std::thread worker([&] {
        gate.Enter();
        for (;;) {
            gate.Wait();
            if (quit) break;
            // Takes a moment, so that a Signal returning early would find no 'W'.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            log += 'W';
        }
        log += 'E';
        gate.Leave();
    });
    constexpr int kTurns = 20;
    for (int i = 0; i < kTurns; ++i) {
        log += 'C';
        EXPECT_TRUE(gate.Signal());
        ASSERT_EQ(log.size(), 2u * (i + 1));
        EXPECT_EQ(log.back(), 'W');
    }
    quit = true;
    EXPECT_TRUE(gate.Signal()); // returns once the worker has left the gate
    EXPECT_EQ(log.back(), 'E');
    worker.join();

    std::string expected;
    for (int i = 0; i < kTurns; ++i)
        expected += "CW";
    EXPECT_EQ(log, expected + "E");
}

TEST(Gate, SignalWaitsUntilTheWorkerHasLeftTheLockInItsNextWait) {
    TGate gate;
    std::atomic<bool> parkedAgain{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        gate.Enter();
        gate.Wait();
        // Runs holding the gate lock; the caller must still be inside Signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        parkedAgain = true;
        gate.Wait();
        stop = true;
        gate.Leave();
    });
    gate.Signal();
    EXPECT_TRUE(parkedAgain.load());
    EXPECT_FALSE(stop.load());
    gate.Signal();
    EXPECT_TRUE(stop.load());
    worker.join();
}

TEST(Gate, ResetTakesBackAGoThatNobodyUsed) {
    TGate gate;
    gate.Go();
    gate.Reset();
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        gate.Enter();
        gate.Wait(); // waits for the Signal below, not for the earlier Go
        ran = true;
        gate.Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ran.load());
    gate.Signal();
    EXPECT_TRUE(ran.load());
    worker.join();
}
