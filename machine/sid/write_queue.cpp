#include "machine/sid/write_queue.h"

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"

namespace CPU {

void TSidWriteQueue::Push(CSid* chip, uint16_t reg, uint8_t value) {
    TLock lock(lock_);
    if (count_ == kCapacity) {
        bool wake = false;
        if (chip) {
            for (uint32_t i = 0; i < count_; ++i) {
                chip->ApplyRegister(registers_[i], values_[i]);
                const uint32_t offset = (registers_[i] - CSid::kBase) & 31;
                wake |= offset == kSidModeVolume || (offset <= 20 && offset % 7 == kSidControl);
            }
        }
        count_ = 0;
        running_.store(0, std::memory_order_relaxed);
        if (wake) chip->Wake();
    }
    values_[count_] = value;
    registers_[count_] = reg;
    stamps_[count_] = running_.load(std::memory_order_relaxed);
    ++count_;
}

void TSidWriteQueue::PushUnlocked(uint16_t reg, uint8_t value) {
    if (count_ >= kCapacity) count_ = 0;
    values_[count_] = value;
    registers_[count_] = reg;
    stamps_[count_] = 0;
    ++count_;
}

void TSidWriteQueue::Clear() {
    TLock lock(lock_);
    count_ = 0;
    running_.store(0, std::memory_order_relaxed);
}

void TSidWriteQueue::ApplyToMemory(CSid* chip) {
    const uint32_t n = count_;
    if (chip && chip->Memory()) {
        for (uint32_t i = 0; i < n && i < kCapacity; ++i) {
            tAddress a{registers_[i]};
            chip->Memory()->WriteIo(&a, values_[i]);
        }
    }
    count_ = 0;
}

void TSidWriteQueue::DropFront(uint32_t n, uint32_t first) {
    if (n > count_) n = count_;
    const uint32_t left = count_ - n;
    if (left > 0) {
        const uint32_t shift = stamps_[n] - first;
        for (uint32_t i = 0; i < left; ++i) {
            values_[i] = values_[n + i];
            registers_[i] = registers_[n + i];
            stamps_[i] = stamps_[n + i] - shift;
        }
    }
    count_ = left;
}

} // namespace CPU
