#pragma once

// TMemoryPool: the process-wide allocator of small blocks behind buffers and strings.
// 2048 slots of 128 bytes and 256 slots of 512 bytes sit on lock-free free lists; every
// other request, and one whose list is empty, goes to the general heap.

#include <atomic>
#include <cstddef>
#include <cstdint>

class TMemoryPool {
public:
    static constexpr size_t kSmallSize = 128;
    static constexpr size_t kLargeSize = 512;
    static constexpr uint32_t kSmallCount = 2048;
    static constexpr uint32_t kLargeCount = 256;

    static TMemoryPool& Instance();

    // size is the request on entry and the bytes granted on return: 128 or 512 for a
    // pool slot, the request itself for heap memory.
    void* Alloc(size_t& size);
    void Free(void* p);

    // Slots currently on the small (128) or large (512) free list.
    uint32_t FreeSmall() const { return Count(small_); }
    uint32_t FreeLarge() const { return Count(large_); }
    bool Owns(const void* p) const;

private:
    // A slot is a link word followed by its area. The link holds the next free slot's
    // index + 1 (0 ends the list); it lies outside the area, so users never touch it.
    // The area is 16-aligned like malloc's memory: buffer and string headers hold
    // pointers and must not land on a 4-byte boundary behind the link.
    template <size_t AreaSize>
    struct alignas(16) Slot {
        std::atomic<uint32_t> next;
        alignas(16) unsigned char area[AreaSize];
    };

    // A list head is one 64-bit word: first slot's index + 1 in the low half, and a tag
    // whose low 16 bits count the slots and whose high 16 bits count pushes. Indexes
    // instead of pointers keep the head in one word on 64-bit, and the push count means
    // a head value never repeats after a pop and a push of the same slot (no ABA).
    struct List {
        std::atomic<uint64_t> head{0};
    };

    TMemoryPool();

    template <size_t AreaSize>
    static void PushFree(List& list, Slot<AreaSize>* slots, uint32_t index);
    template <size_t AreaSize>
    static Slot<AreaSize>* PopFree(List& list, Slot<AreaSize>* slots);
    static uint32_t Count(const List& list) {
        return static_cast<uint32_t>(list.head.load(std::memory_order_relaxed) >> 32) & 0xFFFF;
    }

    Slot<kSmallSize>* smallSlots_;
    Slot<kLargeSize>* largeSlots_;
    List small_;
    List large_;
};
