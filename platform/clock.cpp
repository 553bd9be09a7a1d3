#include "platform/clock.h"

#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

int64_t PerformanceCounter() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

int64_t PerformanceFrequency() {
    using Period = std::chrono::steady_clock::period;
    return Period::den / Period::num;
}

void SleepMs(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t CurrentThreadId() {
    // Asked around every call into a plugin: the system call is made once per thread.
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace platform
