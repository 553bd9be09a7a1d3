#include "base/memory_pool.h"

#include <benchmark/benchmark.h>

static void BM_PoolAllocFreeSmall(benchmark::State& state) {
    auto& pool = TMemoryPool::Instance();
    for (auto _ : state) {
        size_t n = 64;
        void* p = pool.Alloc(n);
        benchmark::DoNotOptimize(p);
        pool.Free(p);
    }
}
BENCHMARK(BM_PoolAllocFreeSmall);
