#include "base/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(MemoryPool, RequestsMapToTheirSlotSizeOrKeepTheirOwn) {
    auto& pool = TMemoryPool::Instance();
    const struct {
        size_t request, granted;
        bool pooled;
    } cases[] = {
        {0, 128, true},   {1, 128, true},    {128, 128, true},        {129, 512, true},
        {512, 512, true}, {513, 513, false}, {100000, 100000, false},
    };
    for (const auto& c : cases) {
        size_t n = c.request;
        void* p = pool.Alloc(n);
        EXPECT_EQ(n, c.granted) << c.request;
        EXPECT_EQ(pool.Owns(p), c.pooled) << c.request;
        std::memset(p, 0xA5, n); // the whole grant is usable (ASan checks the heap part)
        pool.Free(p);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Pool slots are static storage, so only poisoning makes a use after free visible.
TEST(MemoryPoolDeathTest, FreedSlotIsPoisonedUnderAddressSanitizer) {
    EXPECT_DEATH(
        {
            auto& pool = TMemoryPool::Instance();
            size_t n = 16;
            auto* p = static_cast<volatile unsigned char*>(pool.Alloc(n));
            p[0] = 1;
            pool.Free(const_cast<unsigned char*>(p));
            p[0] = 2;
        },
        "use-after-poison");
}
#endif

TEST(MemoryPool, AreasAreAlignedForHeadersThatHoldPointers) {
    auto& pool = TMemoryPool::Instance();
    std::vector<void*> taken;
    for (size_t n : {1, 100, 200, 512}) {
        for (int i = 0; i < 8; ++i) {
            size_t size = n;
            taken.push_back(pool.Alloc(size));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(taken.back()) % alignof(std::max_align_t), 0u)
                << "request " << n;
        }
    }
    for (void* p : taken)
        pool.Free(p);
}

TEST(MemoryPool, FreedSlotsAreHandedOutLastInFirstOut) {
    auto& pool = TMemoryPool::Instance();
    size_t n = 64;
    void* a = pool.Alloc(n);
    void* b = pool.Alloc(n);
    pool.Free(a);
    pool.Free(b);
    void* first = pool.Alloc(n);
    void* second = pool.Alloc(n);
    EXPECT_EQ(first, b);
    EXPECT_EQ(second, a);
    pool.Free(first);
    pool.Free(second);
}

// Takes every slot of one list with requests of `request` bytes; returns them in order.
std::vector<void*> TakeAll(size_t request, size_t granted) {
    auto& pool = TMemoryPool::Instance();
    std::vector<void*> slots;
    for (;;) {
        size_t n = request;
        void* p = pool.Alloc(n);
        if (!pool.Owns(p)) {
            pool.Free(p);
            break;
        }
        EXPECT_EQ(n, granted);
        slots.push_back(p);
    }
    return slots;
}

TEST(MemoryPool, ExhaustedListsFallBackToTheHeapAndRecover) {
    auto& pool = TMemoryPool::Instance();
    // Nothing else in this process holds pool memory when the test starts.
    ASSERT_EQ(pool.FreeSmall(), TMemoryPool::kSmallCount);
    ASSERT_EQ(pool.FreeLarge(), TMemoryPool::kLargeCount);

    std::vector<void*> small = TakeAll(100, 128);
    EXPECT_EQ(small.size(), TMemoryPool::kSmallCount);
    EXPECT_EQ(pool.FreeSmall(), 0u);
    // Every slot is a different one.
    std::vector<void*> sorted = small;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    size_t n = 100;
    void* heap = pool.Alloc(n);
    EXPECT_EQ(n, 100u) << "heap memory keeps the requested size";
    EXPECT_FALSE(pool.Owns(heap));
    EXPECT_EQ(pool.FreeLarge(), TMemoryPool::kLargeCount) << "small requests never take large";
    pool.Free(heap);
    EXPECT_EQ(pool.FreeSmall(), 0u) << "heap memory goes back to the heap, not to a list";

    std::vector<void*> large = TakeAll(300, 512);
    EXPECT_EQ(large.size(), TMemoryPool::kLargeCount);
    n = 300;
    heap = pool.Alloc(n);
    EXPECT_EQ(n, 300u);
    pool.Free(heap);

    for (void* p : small)
        pool.Free(p);
    for (void* p : large)
        pool.Free(p);
    EXPECT_EQ(pool.FreeSmall(), TMemoryPool::kSmallCount);
    EXPECT_EQ(pool.FreeLarge(), TMemoryPool::kLargeCount);
    // The last slot freed is the first handed out again.
    n = 1;
    void* again = pool.Alloc(n);
    EXPECT_EQ(again, small.back());
    pool.Free(again);
}

TEST(MemoryPool, ConcurrentUsersNeverHoldTheSameSlot) {
    auto& pool = TMemoryPool::Instance();
    const uint32_t smallBefore = pool.FreeSmall();
    const uint32_t largeBefore = pool.FreeLarge();
    constexpr int kThreads = 8;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int round = 0; round < 3000; ++round) {
                // Hold a few slots of both sizes at once, stamped with this thread's mark;
                // another thread with the same slot would overwrite the mark.
                const size_t request = (round % 3 == 0) ? 300 : 60;
                size_t n = request;
                auto* p = static_cast<unsigned char*>(pool.Alloc(n));
                std::memset(p, t + 1, n);
                held.emplace_back(p, n);
                if (held.size() > 6 || round % 5 == 0) {
                    for (auto [q, size] : held) {
                        for (size_t i = 0; i < size; ++i)
                            if (q[i] != t + 1) {
                                clashes.fetch_add(1);
                                break;
                            }
                        pool.Free(q);
                    }
                    held.clear();
                }
            }
            for (auto [q, size] : held)
                pool.Free(q);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(pool.FreeSmall(), smallBefore);
    EXPECT_EQ(pool.FreeLarge(), largeBefore);
}

} // namespace
