// Many threads allocating, growing, sharing and releasing buffers at once. Each buffer and
// its copies stay on one thread; buffers change threads only by being handed over whole,
// as the emulator hands states to its worker threads. Built with -DOMBREL_TSAN=ON this is
// the data-race check of the pool and of the hand-over rule.

#include "base/buffer.h"
#include "base/memory_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 1500;

uint8_t PatternByte(uint32_t seed, uint32_t i) {
    return static_cast<uint8_t>(seed * 131 + i * 7);
}

TBuffer Patterned(uint32_t seed, uint32_t size) {
    TBuffer b(size);
    uint8_t* p = b.Data();
    for (uint32_t i = 0; i < size; ++i)
        p[i] = PatternByte(seed, i);
    return b;
}

bool HasPattern(const TBuffer& b, uint32_t seed, uint32_t size, uint32_t offset = 0) {
    if (b.Size() != size) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (b[i] != PatternByte(seed, i + offset)) return false;
    return true;
}

struct tParcel {
    TBuffer buffer;
    uint32_t seed;
    uint32_t size;
};

struct tMailbox {
    std::mutex lock;
    std::deque<tParcel> parcels;
};

TEST(BufferStress, ThreadsGrowShareAndHandOverBuffersWithoutCorruption) {
    auto& pool = TMemoryPool::Instance();
    const uint32_t smallBefore = pool.FreeSmall();
    const uint32_t largeBefore = pool.FreeLarge();
    std::vector<tMailbox> boxes(kThreads);
    std::atomic<int> bad{0};
    std::atomic<int> received{0};

    auto receive = [&](tMailbox& box) {
        std::deque<tParcel> taken;
        {
            std::lock_guard<std::mutex> guard(box.lock);
            taken.swap(box.parcels);
        }
        for (auto& parcel : taken) {
            if (!HasPattern(parcel.buffer, parcel.seed, parcel.size)) bad.fetch_add(1);
            // Released here, on another thread than the one that allocated it.
            received.fetch_add(1);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<uint32_t>(t) * 7919u + 1);
            // Sizes spread over the small slots, the large slots and the heap.
            const uint32_t sizes[] = {1, 60, 104, 200, 488, 700, 3000, 20000};
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t seed = rng();
                const uint32_t size = sizes[rng() % 8];
                TBuffer a = Patterned(seed, size);

                // Share, then write through one copy: the other keeps the old bytes.
                TBuffer b(a);
                TBuffer c;
                c = b;
                b.Data()[0] ^= 0xFF;
                if (!HasPattern(a, seed, size) || !HasPattern(c, seed, size)) bad.fetch_add(1);
                if (b[0] != static_cast<uint8_t>(~PatternByte(seed, 0))) bad.fetch_add(1);

                // Grow a shared buffer by appends, then cut it back.
                const uint32_t extra = 1 + rng() % 600;
                for (uint32_t i = 0; i < extra; ++i)
                    c.AppendByte(PatternByte(seed, size + i));
                if (!HasPattern(c, seed, size + extra) || !HasPattern(a, seed, size))
                    bad.fetch_add(1);
                c.Erase(size);
                if (!HasPattern(c, seed, size)) bad.fetch_add(1);

                // A middle slice is a new block with the same bytes.
                if (size > 2 && !HasPattern(a.Mid(1, size - 2), seed, size - 2, 1))
                    bad.fetch_add(1);

                // Hand the whole buffer, without any copy left here, to the next thread.
                if (round % 3 == 0) {
                    b.Release();
                    c.Release();
                    tMailbox& next = boxes[(t + 1) % kThreads];
                    std::lock_guard<std::mutex> guard(next.lock);
                    next.parcels.push_back({std::move(a), seed, size});
                }
                if (round % 7 == 0) receive(boxes[t]);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (auto& box : boxes)
        receive(box);

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(received.load(), kThreads * ((kRounds + 2) / 3));
    EXPECT_EQ(pool.FreeSmall(), smallBefore) << "every block went back to its list";
    EXPECT_EQ(pool.FreeLarge(), largeBefore);
}

} // namespace
