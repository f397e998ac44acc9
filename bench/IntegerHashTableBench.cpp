// IntegerHashTable lookups beside std::map and std::unordered_map: n present
// keys (random 32-bit values), looked up in a shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Seeding with n makes every benchmark of the same size get the same keys in the same order, so
// the containers are compared on equal input. The result can be shorter than n because repeated
// draws are dropped: at 100000 draws from 32-bit values about one repeat is expected.
std::vector<uint32_t> RandomKeys(uint32_t n) {
    std::mt19937 rng(n);
    std::vector<uint32_t> keys;
    keys.reserve(n);
    while (keys.size() < n) keys.push_back(rng());
    std::sort(keys.begin(), keys.end());
    // std::unique only drops equal neighbours, so the sort above has to come first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The sort left the keys ascending; without this shuffle, both the adds and the look-ups would
    // run in key order.
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

void BM_IntegerHashTableLookup(benchmark::State& state) {
    const std::vector<uint32_t> keys = RandomKeys(uint32_t(state.range(0)));
    IntegerHashTable<uint32_t> table;
    // Filled before the timed loop, so only look-ups are measured. The stored value differs from
    // its key, as 6 maps to 7 and 7 to 6.
    for (uint32_t k : keys) table.Add(k, k ^ 1u);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t k : keys) {
            uint32_t index;
            // A look-up takes two steps here, the search for a position and the read at it; index
            // is read only after a successful search.
            if (table.SearchIndex(k, index)) sum += table.GetValueAt(index);
        }
        // Keeps sum in use, so the compiler cannot drop the look-ups as dead code.
        benchmark::DoNotOptimize(sum);
    }
    // Counts the keys left after duplicates were dropped, not the requested n. The product is
    // 64-bit because 50000 passes over 100000 keys already exceed 32 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdMapLookupInt(benchmark::State& state) {
    const std::vector<uint32_t> keys = RandomKeys(uint32_t(state.range(0)));
    std::map<uint32_t, uint32_t> table;
    for (uint32_t k : keys) table.emplace(k, k ^ 1u);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t k : keys) {
            auto it = table.find(k);
            if (it != table.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdUnorderedMapLookupInt(benchmark::State& state) {
    const std::vector<uint32_t> keys = RandomKeys(uint32_t(state.range(0)));
    std::unordered_map<uint32_t, uint32_t> table;
    for (uint32_t k : keys) table.emplace(k, k ^ 1u);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t k : keys) {
            auto it = table.find(k);
            if (it != table.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

// Building the table from keys in random order (each add shifts the tail).
void BM_IntegerHashTableBuild(benchmark::State& state) {
    const std::vector<uint32_t> keys = RandomKeys(uint32_t(state.range(0)));
    for (auto _ : state) {
        // Made afresh in each pass, so growth from empty and destruction are both timed, as for
        // the std::map below.
        IntegerHashTable<uint32_t> table;
        for (uint32_t k : keys) table.Add(k, k);
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdMapBuildInt(benchmark::State& state) {
    const std::vector<uint32_t> keys = RandomKeys(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::map<uint32_t, uint32_t> table;
        for (uint32_t k : keys) table.emplace(k, k);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

}  // namespace

BENCHMARK(BM_IntegerHashTableLookup)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapLookupInt)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMapLookupInt)->Arg(16)->Arg(1000)->Arg(100000);
// With random order an add shifts about half the entries present, roughly n*n/4 moves in all:
// 250,000 for 1000 keys, 25 million for 10000.
BENCHMARK(BM_IntegerHashTableBuild)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdMapBuildInt)->Arg(1000)->Arg(10000);

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_IntegerHashTableLookup/16", "BM_StdUnorderedMapLookupInt/16"));
// A name here is the registered function plus its Arg, so a changed size above must be changed
// here too.
TVX_BENCH_ROW(Figure("BM_IntegerHashTableLookup/1000", "BM_StdUnorderedMapLookupInt/1000"));
TVX_BENCH_ROW(Figure("BM_IntegerHashTableLookup/100000", "BM_StdUnorderedMapLookupInt/100000"));
// Builds are set against std::map, which also keeps its keys ordered, while the look-up rows use
// std::unordered_map.
TVX_BENCH_ROW(Figure("BM_IntegerHashTableBuild/1000", "BM_StdMapBuildInt/1000"));
TVX_BENCH_ROW(Figure("BM_IntegerHashTableBuild/10000", "BM_StdMapBuildInt/10000"));
