#pragma once

// The quit message of the message-loop thread, and the signals that post it.
//
// Quitting is requested from the machine (the debug cartridge's exit register), from the
// window (closing it) and from outside (SIGINT, SIGTERM); the loop takes the request at
// its next pump. A request stays queued until a pump takes it, so that a long operation
// that only peeks at it (the progress reporter) cannot lose it.

#include <atomic>
#include <cstdint>

namespace Ombrel {

class TQuitQueue {
public:
    // watchSignals: SIGINT and SIGTERM count as a request with exit code 0, as when the
    // window is closed (only the process queue watches them).
    explicit TQuitQueue(bool watchSignals = false) : watchSignals_(watchSignals) {}

    // Any thread. A later request replaces the exit code of one not yet taken.
    void Post(int32_t exitCode);
    // Removes a waiting request; false when none waits.
    bool Take(int32_t* exitCode);
    // Whether a request waits; it stays queued.
    bool Pending();

private:
    void AdoptSignal();

    const bool watchSignals_;
    std::atomic<bool> posted_{false};
    std::atomic<int32_t> code_{0};
};

// The queue of the process's message-loop thread.
TQuitQueue& ProcessQuitQueue();
void PostQuitMessage(int32_t exitCode);

// Installs the SIGINT and SIGTERM handlers that post to the process queue.
void InstallQuitSignals();
// Removes them again (the default actions come back).
void RemoveQuitSignals();

} // namespace Ombrel
