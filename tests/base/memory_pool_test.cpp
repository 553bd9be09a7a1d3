#include "base/memory_pool.h"

#include <gtest/gtest.h>

TEST(MemoryPool, SlotSizes) {
    auto& pool = TMemoryPool::Instance();
    size_t a = 1, b = 129, c = 513;
    void* pa = pool.Alloc(a);
    void* pb = pool.Alloc(b);
    void* pc = pool.Alloc(c);
    EXPECT_EQ(a, 128u);
    EXPECT_EQ(b, 512u);
    EXPECT_EQ(c, 513u);
    EXPECT_TRUE(pool.Owns(pa));
    EXPECT_TRUE(pool.Owns(pb));
    EXPECT_FALSE(pool.Owns(pc));
    pool.Free(pa);
    pool.Free(pb);
    pool.Free(pc);
}
