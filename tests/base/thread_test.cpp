#include "base/thread.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

enum class Mode {
    ReturnAtOnce, // returns without looking at its mark
    Poll,         // runs until it is asked to stop
    Ignore,       // ignores its mark until the test lets it go
};

// A worker object whose threads all behave as its mode says.
class TWorkers : public TThread {
public:
    explicit TWorkers(Mode mode) : mode_(mode) {}
    ~TWorkers() override {
        letGo = true;
        Stop(kDestructorTimeoutMs, true); // the members below outlive the threads
    }

    std::atomic<uint32_t> lastId{0};
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    std::atomic<bool> sawStopRequest{false};
    std::atomic<bool> letGo{false};

protected:
    int Run(void* argument) override {
        ++running;
        lastId = platform::CurrentThreadId();
        if (argument != nullptr) *static_cast<int*>(argument) += 1;
        switch (mode_) {
        case Mode::ReturnAtOnce: break;
        case Mode::Poll:
            while (!IsStopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStopRequest = true;
            break;
        case Mode::Ignore:
            while (!letGo) {
                if (IsStopRequested()) sawStopRequest = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            break;
        }
        --running;
        ++finished;
        return 0;
    }

private:
    Mode mode_;
};

// Polls cond for up to a second.
template <typename Cond> bool Eventually(Cond cond) {
    for (int i = 0; i < 1000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

} // namespace

TEST(Thread, StartReturnsTheIdOfTheThreadThatRuns) {
    TWorkers workers(Mode::Poll);
    int calls = 0;
    const int id = workers.Start(&calls);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Eventually([&] { return workers.running == 1; }));
    EXPECT_EQ(static_cast<uint32_t>(id), workers.lastId.load());
    EXPECT_GE(workers.CurrentIndex(id), 0);
    EXPECT_TRUE(workers.Stop(1000, false));
    EXPECT_EQ(calls, 1); // Run got the argument given to Start
}

TEST(Thread, StartReportsAThreadThatCannotBeMade) {
    // A default stack far larger than any machine can back makes thread creation fail.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_getattr_default_np(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    TWorkers workers(Mode::Poll);
    const int id = workers.Start();
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    if (id != -1) GTEST_SKIP() << "this system made a thread with a 64 TiB stack";
    EXPECT_EQ(workers.running.load(), 0);
    // The object still works afterwards, and no half-made record sits before the new one.
    const int next = workers.Start();
    ASSERT_GT(next, 0);
    EXPECT_EQ(workers.CurrentIndex(next), 0);
}

TEST(Thread, WorkerThatReturnsEarlyRemovesItsRecord) {
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "joinable");
        TWorkers workers(Mode::ReturnAtOnce);
        const int id = workers.Start(nullptr, detached);
        ASSERT_GT(id, 0);
        EXPECT_TRUE(Eventually([&] { return workers.CurrentIndex(id) == -1; }));
        EXPECT_EQ(workers.finished.load(), 1);
    }
}

TEST(Thread, StopWithoutThreadsReturnsAtOnce) {
    TWorkers workers(Mode::Poll);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(workers.Stop(5000, true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(Thread, StopMarksEveryWorkerAndWaitsForThem) {
    TWorkers workers(Mode::Poll);
    int ids[3];
    for (int& id : ids)
        ASSERT_GT(id = workers.Start(), 0);
    ASSERT_TRUE(Eventually([&] { return workers.running == 3; }));
    EXPECT_TRUE(workers.Stop(5000, false));
    // Stop returned only after every worker had left Run.
    EXPECT_EQ(workers.finished.load(), 3);
    EXPECT_TRUE(workers.sawStopRequest.load());
    for (int id : ids)
        EXPECT_EQ(workers.CurrentIndex(id), -1);

    // The object may start new workers after a stop, and they are not marked.
    const int again = workers.Start();
    ASSERT_GT(again, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(workers.finished.load(), 3);
    EXPECT_GE(workers.CurrentIndex(again), 0);
}

TEST(Thread, IsStopRequestedIsFalseOffTheWorkers) {
    TWorkers workers(Mode::Ignore);
    ASSERT_GT(workers.Start(), 0);
    workers.RequestStopAll();
    ASSERT_TRUE(Eventually([&] { return workers.sawStopRequest.load(); }));
    EXPECT_FALSE(workers.IsStopRequested()); // asked on the test's own thread
    EXPECT_EQ(workers.CurrentIndex(), -1);
}

TEST(Thread, RequestStopAllMarksWithoutWaiting) {
    TWorkers workers(Mode::Poll);
    const int id = workers.Start();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Eventually([&] { return workers.running == 1; }));
    workers.RequestStopAll();
    EXPECT_TRUE(Eventually([&] { return workers.CurrentIndex(id) == -1; }));
    EXPECT_TRUE(workers.sawStopRequest.load());
}

TEST(Thread, WorkerThatIgnoresItsMarkStaysListedWithoutForce) {
    TWorkers workers(Mode::Ignore);
    const int id = workers.Start();
    ASSERT_GT(id, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(workers.Stop(20, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_GE(workers.CurrentIndex(id), 0);
    EXPECT_EQ(workers.running.load(), 1);
    EXPECT_TRUE(Eventually([&] { return workers.sawStopRequest.load(); })); // still marked

    workers.letGo = true;
    EXPECT_TRUE(Eventually([&] { return workers.CurrentIndex(id) == -1; }));
}

TEST(Thread, ForcedStopWaitsOnForAWorkerThatOverruns) {
    TWorkers workers(Mode::Ignore);
    const int id = workers.Start();
    ASSERT_GT(id, 0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        workers.letGo = true;
    });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(workers.Stop(5, true));
    const std::string report = testing::internal::GetCapturedStderr();
    // Stop came back only once the worker had ended: nothing it used is freed under it.
    EXPECT_EQ(workers.finished.load(), 1);
    EXPECT_EQ(workers.CurrentIndex(id), -1);
    EXPECT_NE(report.find("thread " + std::to_string(id) + " still runs"), std::string::npos)
        << report;
    release.join();
}

TEST(Thread, DestructorWaitsForItsWorkers) {
    std::atomic<int> finished{0};
    class TSlow : public TThread {
    public:
        explicit TSlow(std::atomic<int>& finished) : finished_(finished) {}
        ~TSlow() override { Stop(kDestructorTimeoutMs, true); }

    protected:
        int Run(void*) override {
            while (!IsStopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // winds down slowly
            ++finished_;
            return 0;
        }

    private:
        std::atomic<int>& finished_;
    };
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "joinable");
        finished = 0;
        auto slow = std::make_unique<TSlow>(finished);
        ASSERT_GT(slow->Start(nullptr, detached), 0);
        ASSERT_GT(slow->Start(nullptr, detached), 0);
        slow.reset();
        EXPECT_EQ(finished.load(), 2);
    }
}

TEST(Thread, StopThreadStopsOnlyThatWorker) {
    TWorkers workers(Mode::Poll);
    const int first = workers.Start();
    const int second = workers.Start();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(workers.StopThread(first, 5000, false));
    EXPECT_EQ(workers.CurrentIndex(first), -1);
    EXPECT_GE(workers.CurrentIndex(second), 0);
    EXPECT_EQ(workers.finished.load(), 1);
    EXPECT_TRUE(workers.StopThread(12345678, 10, false)); // not one of ours
}

TEST(Thread, StopThreadWithoutForceClearsTheMarkOfAnOverrunningWorker) {
    TWorkers workers(Mode::Ignore);
    const int id = workers.Start();
    ASSERT_GT(id, 0);
    EXPECT_FALSE(workers.StopThread(id, 10, false));
    EXPECT_GE(workers.CurrentIndex(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a look begun before the clear
    workers.sawStopRequest = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(workers.sawStopRequest.load()); // the mark was taken back

    workers.letGo = true;
    EXPECT_TRUE(workers.StopThread(id, 5000, true));
    EXPECT_EQ(workers.finished.load(), 1);
}
