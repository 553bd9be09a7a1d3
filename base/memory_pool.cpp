#include "base/memory_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A freed slot is poisoned so that AddressSanitizer sees a use after free of pool memory
// just as it does for the heap; the link word in front of the area stays readable.
#define OMBREL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define OMBREL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define OMBREL_POISON(p, n) ((void)(p), (void)(n))
#define OMBREL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The slot arrays are static storage: they live as long as the process, so a block freed
// or allocated during the last steps of exit never touches released memory.
alignas(64) unsigned char gSmallStorage[TMemoryPool::kSmallCount * (TMemoryPool::kSmallSize + 16)];
alignas(64) unsigned char gLargeStorage[TMemoryPool::kLargeCount * (TMemoryPool::kLargeSize + 16)];

constexpr uint64_t MakeHead(uint32_t first, uint32_t tag) {
    return (static_cast<uint64_t>(tag) << 32) | first;
}

} // namespace

TMemoryPool& TMemoryPool::Instance() {
    static TMemoryPool pool;
    return pool;
}

TMemoryPool::TMemoryPool() {
    static_assert(sizeof(Slot<kSmallSize>) == kSmallSize + 16);
    static_assert(sizeof(Slot<kLargeSize>) == kLargeSize + 16);
    smallSlots_ = new (gSmallStorage) Slot<kSmallSize>[kSmallCount];
    largeSlots_ = new (gLargeStorage) Slot<kLargeSize>[kLargeCount];
    // Pushed in array order, so the last slot of an array is the first handed out.
    for (uint32_t i = 0; i < kSmallCount; ++i) {
        OMBREL_POISON(smallSlots_[i].area, kSmallSize);
        PushFree(small_, smallSlots_, i);
    }
    for (uint32_t i = 0; i < kLargeCount; ++i) {
        OMBREL_POISON(largeSlots_[i].area, kLargeSize);
        PushFree(large_, largeSlots_, i);
    }
}

template <size_t AreaSize>
void TMemoryPool::PushFree(List& list, Slot<AreaSize>* slots, uint32_t index) {
    uint64_t old = list.head.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        slots[index].next.store(static_cast<uint32_t>(old), std::memory_order_relaxed);
        next = MakeHead(index + 1, static_cast<uint32_t>(old >> 32) + 0x10001);
    } while (!list.head.compare_exchange_weak(old, next, std::memory_order_release,
                                              std::memory_order_relaxed));
}

template <size_t AreaSize>
TMemoryPool::Slot<AreaSize>* TMemoryPool::PopFree(List& list, Slot<AreaSize>* slots) {
    uint64_t old = list.head.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t first = static_cast<uint32_t>(old);
        if (first == 0) return nullptr;
        // Another thread may take this slot meanwhile; then the link read here is stale,
        // but the exchange below fails because the push count has moved on.
        const uint32_t link = slots[first - 1].next.load(std::memory_order_relaxed);
        const uint64_t next = MakeHead(link, static_cast<uint32_t>(old >> 32) - 1);
        if (list.head.compare_exchange_weak(old, next, std::memory_order_acquire,
                                            std::memory_order_acquire))
            return &slots[first - 1];
    }
}

void* TMemoryPool::Alloc(size_t& size) {
    if (size <= kSmallSize) {
        if (auto* slot = PopFree(small_, smallSlots_)) {
            OMBREL_UNPOISON(slot->area, kSmallSize);
            size = kSmallSize;
            return slot->area;
        }
    } else if (size <= kLargeSize) {
        if (auto* slot = PopFree(large_, largeSlots_)) {
            OMBREL_UNPOISON(slot->area, kLargeSize);
            size = kLargeSize;
            return slot->area;
        }
    }
    return ::operator new(size);
}

bool TMemoryPool::Owns(const void* p) const {
    const auto* b = static_cast<const unsigned char*>(p);
    return (b > gSmallStorage && b < gSmallStorage + sizeof(gSmallStorage)) ||
           (b > gLargeStorage && b < gLargeStorage + sizeof(gLargeStorage));
}

void TMemoryPool::Free(void* p) {
    if (!p) return;
    auto* b = static_cast<unsigned char*>(p);
    if (b > gSmallStorage && b < gSmallStorage + sizeof(gSmallStorage)) {
        const auto index = static_cast<uint32_t>((b - gSmallStorage) / sizeof(Slot<kSmallSize>));
        OMBREL_POISON(smallSlots_[index].area, kSmallSize);
        PushFree(small_, smallSlots_, index);
    } else if (b > gLargeStorage && b < gLargeStorage + sizeof(gLargeStorage)) {
        const auto index = static_cast<uint32_t>((b - gLargeStorage) / sizeof(Slot<kLargeSize>));
        OMBREL_POISON(largeSlots_[index].area, kLargeSize);
        PushFree(large_, largeSlots_, index);
    } else {
        ::operator delete(p);
    }
}
