#include "thumbnails/module.h"

#include <atomic>

namespace {
std::atomic<int32_t> gModuleLocks{0};
} // namespace

void LockModule() {
    gModuleLocks.fetch_add(1, std::memory_order_relaxed);
}

void UnlockModule() {
    gModuleLocks.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t ModuleLockCount() {
    return gModuleLocks.load(std::memory_order_acquire);
}
