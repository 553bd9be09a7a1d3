#include "base/buffer.h"
#include "base/memory_pool.h"

#include <benchmark/benchmark.h>

#include <vector>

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

// Sharing is one reference count: the cost must not grow with the size.
static void BM_BufferShare(benchmark::State& state) {
    const TBuffer source(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        TBuffer copy(source);
        benchmark::DoNotOptimize(copy.ConstData());
    }
}
BENCHMARK(BM_BufferShare)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The first write through a shared buffer copies it.
static void BM_BufferUnshare(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    TBuffer source(n);
    source.ZeroFill();
    for (auto _ : state) {
        TBuffer copy(source);
        copy.Data()[0] = 1;
        benchmark::DoNotOptimize(copy.ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_BufferUnshare)->Arg(64)->Arg(400)->Arg(4096)->Arg(1 << 20);

// A private copy of the bytes, as a copy of a fixed block takes.
static void BM_BufferCopyBytes(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> bytes(n, 7);
    for (auto _ : state) {
        TBuffer copy(bytes.data(), n);
        benchmark::DoNotOptimize(copy.ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_BufferCopyBytes)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Byte-wise appends: the quarter of slack above 512 bytes keeps reallocation rare.
static void BM_BufferAppendBytes(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        TBuffer b;
        for (uint32_t i = 0; i < n; ++i)
            b.AppendByte(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(b.ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_BufferAppendBytes)->Arg(1 << 16);

static void BM_BufferCompress(benchmark::State& state) {
    TBuffer b(1 << 16);
    for (uint32_t i = 0; i < b.Size(); ++i)
        b.Data()[i] = static_cast<uint8_t>(i / 64);
    for (auto _ : state) {
        TBuffer packed = b.Compress();
        benchmark::DoNotOptimize(packed.ConstData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.Size());
}
BENCHMARK(BM_BufferCompress);
