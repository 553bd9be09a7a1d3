#include "frontend/loop/quit_queue.h"

#include <csignal>

namespace Ombrel {

namespace {

// A handler may only touch a lock-free flag; the queue adopts it at its next look.
volatile std::sig_atomic_t gSignalled = 0;

extern "C" void OnQuitSignal(int) {
    gSignalled = 1;
}

} // namespace

void TQuitQueue::AdoptSignal() {
    if (watchSignals_ && gSignalled) {
        gSignalled = 0;
        Post(0);
    }
}

void TQuitQueue::Post(int32_t exitCode) {
    code_.store(exitCode, std::memory_order_relaxed);
    posted_.store(true, std::memory_order_release);
}

bool TQuitQueue::Take(int32_t* exitCode) {
    AdoptSignal();
    if (!posted_.exchange(false, std::memory_order_acq_rel)) return false;
    if (exitCode) *exitCode = code_.load(std::memory_order_relaxed);
    return true;
}

bool TQuitQueue::Pending() {
    AdoptSignal();
    return posted_.load(std::memory_order_acquire);
}

TQuitQueue& ProcessQuitQueue() {
    static TQuitQueue queue(true);
    return queue;
}

void PostQuitMessage(int32_t exitCode) {
    ProcessQuitQueue().Post(exitCode);
}

void InstallQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void RemoveQuitSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace Ombrel
