// Building a 64-bit keyed table from keys in random order, one Add at a time,
// then reading it in order once, as a scene's kind tables are built when
// objects are made at run time: beside a plain sort of the same key/value
// pairs. Goal: within 3x the sort, and n log n growth: the cost per key at
// 100,000 within 1.4x that at 10,000 (log n alone gives 1.25).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Core/LazySortedTable.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Distinct 16-byte aligned keys, as heap addresses are, in random order.
std::vector<uint64_t> AddressLikeKeys(uint32_t n) {
    std::mt19937_64 rng(n);
    std::vector<uint64_t> keys;
    keys.reserve(n);
    while (keys.size() < n) keys.push_back((rng() & 0x00007FFFFFFFFFF0ull) | 0x10);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

void BM_LazySortedTable64Build(benchmark::State& state) {
    const std::vector<uint64_t> keys = AddressLikeKeys(uint32_t(state.range(0)));
    for (auto _ : state) {
        LazySortedTable64<uint64_t> table;
        for (uint64_t k : keys) table.Add(k, k);
        if (table.GetCount() != keys.size()) return state.SkipWithError("keys missing");
        benchmark::DoNotOptimize(table.GetValueAt(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_LazySortedTable64Build)->Arg(10000)->Arg(100000);

void BM_SortedPairsBuild(benchmark::State& state) {
    const std::vector<uint64_t> keys = AddressLikeKeys(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::vector<std::pair<uint64_t, uint64_t>> pairs;
        for (uint64_t k : keys) pairs.emplace_back(k, k);
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_SortedPairsBuild)->Arg(10000)->Arg(100000);

}  // namespace

TVX_BENCH_ROW(AtMost("BM_LazySortedTable64Build/100000", "BM_SortedPairsBuild/100000", 3.0));
TVX_BENCH_ROW(Scaling("BM_LazySortedTable64Build/10000", 10000, "BM_LazySortedTable64Build/100000", 100000, 1.4));
