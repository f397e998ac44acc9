// Array growth beside std::vector: appending n elements one by one to an empty
// container, then destroying it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Times the growth of Array against std::vector for three kinds of element: a 4-byte integer, a
// 24-byte plain record and a string. The benchmarks come in pairs whose loops differ only in the
// container and the names of its calls, so a change to one side must be made to the other or the
// ratio compares unlike work. The element count comes from the registered argument, and the ratio
// rows at the end find each run by its name with that count after a slash.
struct Record {
    float position[3];
    uint32_t id;
    uint32_t flags;
    float weight;
};

// Fields vary with i so that the records differ; the mask keeps flags within 0 to 7, so i = 13
// gives flags 5 and position[0] 13.0.
Record MakeRecord(uint32_t i) { return Record{{float(i), 1.0f, 2.0f}, i, i & 7u, 0.5f}; }

void BM_ArrayAddInt(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        // Must stay inside the timed loop: declared outside, it would keep the elements of earlier
        // iterations. Nothing is reserved, because the reallocations on the way to n are part of
        // what is measured.
        Array<int32_t> a;
        for (uint32_t i = 0; i < n; ++i) a.Add(int32_t(i));
        // Without a visible use of the storage the compiler could drop the appends as dead work.
        benchmark::DoNotOptimize(a.GetItems());
    }
    // The product needs 64 bits: 50,000 iterations of 100,000 elements already make 5,000,000,000
    // items.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorPushInt(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(int32_t(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_ArrayAddRecord(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        Array<Record> a;
        for (uint32_t i = 0; i < n; ++i) a.Add(MakeRecord(i));
        benchmark::DoNotOptimize(a.GetItems());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorPushRecord(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        std::vector<Record> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(MakeRecord(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// A type with a heap-owning std::string: relocated by move + destroy.
void BM_ArrayAddString(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    // Forty characters are too long for the inline buffer of the common std::string
    // implementations, so each append also pays for a heap allocation, in both containers alike.
    const std::string text(40, 's');
    for (auto _ : state) {
        Array<std::string> a;
        for (uint32_t i = 0; i < n; ++i) a.Add(text);
        benchmark::DoNotOptimize(a.GetItems());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorPushString(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const std::string text(40, 's');
    for (auto _ : state) {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(text);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_ArrayAddInt)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorPushInt)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ArrayAddRecord)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorPushRecord)->Arg(16)->Arg(1000)->Arg(100000);
// Strings run at one size only; a ratio row for another size needs its Arg on this line and the
// next.
BENCHMARK(BM_ArrayAddString)->Arg(1000);
BENCHMARK(BM_VectorPushString)->Arg(1000);

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ArrayAddInt/16", "BM_VectorPushInt/16"));
TVX_BENCH_ROW(Figure("BM_ArrayAddInt/1000", "BM_VectorPushInt/1000"));
TVX_BENCH_ROW(Figure("BM_ArrayAddInt/100000", "BM_VectorPushInt/100000"));
TVX_BENCH_ROW(Figure("BM_ArrayAddRecord/16", "BM_VectorPushRecord/16"));
TVX_BENCH_ROW(Figure("BM_ArrayAddRecord/1000", "BM_VectorPushRecord/1000"));
TVX_BENCH_ROW(Figure("BM_ArrayAddRecord/100000", "BM_VectorPushRecord/100000"));
TVX_BENCH_ROW(Figure("BM_ArrayAddString/1000", "BM_VectorPushString/1000"));
