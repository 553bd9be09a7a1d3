#pragma once

// The game server's tests use the fixed UDP ports from 35272. CTest's resource lock
// "ombrel_ports" keeps them apart inside one ctest run; this lock keeps them apart across
// runs too (several checkouts of the project tested on one machine at once): it is an
// exclusive lock on one file of the machine's /tmp, held for the lifetime of the object,
// so by the test process that holds it. Without the file (no /tmp) the test runs
// unlocked and its own "port in use" check decides.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

class TMachinePortLock {
public:
    // Not $TMPDIR: every run on the machine must name the same file.
    static constexpr const char* kPath = "/tmp/ombrel-test-ports.lock";
    // Longer than the slowest server test, shorter than CTest's time limit.
    static constexpr std::chrono::milliseconds kLongestWait{200000};

    // Another path and a shorter wait are for the lock's own test.
    explicit TMachinePortLock(const char* path = kPath,
                              std::chrono::milliseconds longestWait = kLongestWait) {
        // Close-on-exec: a server the test starts (a daemon's copy above all) must not
        // inherit the lock and hold it after the test. Read-only is enough for flock and
        // opens a file another account created under its umask.
        fd_ = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        const auto end = std::chrono::steady_clock::now() + longestWait;
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= end) {
                std::fprintf(stderr, "%s still locked after %lld ms: running unlocked\n", path,
                             static_cast<long long>(longestWait.count()));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        held_ = true;
    }
    ~TMachinePortLock() {
        if (fd_ >= 0) close(fd_);
    }
    TMachinePortLock(const TMachinePortLock&) = delete;
    TMachinePortLock& operator=(const TMachinePortLock&) = delete;

    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};
