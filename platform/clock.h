#pragma once

// The performance counter, sleeping and thread ids.

#include <cstdint>

namespace platform {

// Counter ticks of the monotonic clock, and ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

void SleepMs(int milliseconds);

// A process-unique id for the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

} // namespace platform
