// The machine-wide lock that keeps the fixed-port tests of separate runs apart: one holder
// at a time, free again when its holder ends, not kept by a program the holder starts,
// and held by this binary's environment while its tests run.

#include "tests/util/port_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>

#include "tests/util/temp_folder.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kShortWait{150};

TEST(MachinePortLock, OneHolderAtATimeAndFreeOnceItEnds) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.File("ports.lock");
    auto first = std::make_unique<TMachinePortLock>(path.c_str(), kShortWait);
    ASSERT_TRUE(first->Held());
    {
        const auto start = std::chrono::steady_clock::now();
        TMachinePortLock second(path.c_str(), kShortWait);
        EXPECT_FALSE(second.Held());
        EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait) << "it waited";
    }
    first.reset();
    TMachinePortLock third(path.c_str(), kShortWait);
    EXPECT_TRUE(third.Held());
}

TEST(MachinePortLock, AProgramStartedByTheHolderDoesNotKeepIt) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.File("ports.lock");
    auto holder = std::make_unique<TMachinePortLock>(path.c_str(), kShortWait);
    ASSERT_TRUE(holder->Held());
    char sleep[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    holder.reset();
    TMachinePortLock next(path.c_str(), kShortWait);
    EXPECT_TRUE(next.Held()) << "the child still holds the lock";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(MachinePortLock, IsHeldWhileThisBinarysTestsRun) {
    TMachinePortLock other(TMachinePortLock::kPath, kShortWait);
    EXPECT_FALSE(other.Held());
}

} // namespace
