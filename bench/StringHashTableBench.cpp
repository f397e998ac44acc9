// StringHashTable lookups beside std::map and std::unordered_map over
// std::string: n present names of the kind resources and variables use,
// looked up in a shuffled order, by String and by C string.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Returns n distinct names in an order that depends on n alone. Every benchmark here calls it with
// its own range, so for the same n they all fill and search with the same list.
std::vector<std::string> Names(uint32_t n) {
    std::vector<std::string> names;
    char text[64];
    for (uint32_t i = 0; i < n; ++i) {
        // The product wraps at 32 bits, but the multiplier is odd, so different i still give
        // different item numbers: i = 1 gives folder1/item_2654435761 and i = 2 gives
        // folder2/item_1013904226. The longest result is 43 characters, which fits in text.
        std::snprintf(text, sizeof text, "Resources/Textures/folder%u/item_%u", i % 37u, i * 2654435761u);
        names.push_back(text);
    }
    // Seeding with n keeps the order the same from run to run with the same standard library.
    std::shuffle(names.begin(), names.end(), std::mt19937(n));
    return names;
}

void BM_StringHashTableLookup(benchmark::State& state) {
    const std::vector<std::string> names = Names(uint32_t(state.range(0)));
    // The String keys are made before the timed loop, so the lookups do not pay for converting
    // them.
    std::vector<String> keys;
    StringHashTable<uint32_t> table;
    for (uint32_t i = 0; i < names.size(); ++i) {
        keys.emplace_back(names[i].c_str());
        table.Add(keys.back(), i);
    }
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const String& k : keys) {
            // Left unset on purpose: it is read only after SearchIndex has returned true.
            uint32_t index;
            if (table.SearchIndex(k, index)) sum += table.GetValueAt(index);
        }
        // Using the sum keeps the lookups from being dropped. With all keys found it is n(n-1)/2,
        // or 120 for 16 names and 1249975000 for 50000, which still fits 32 bits.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StringHashTableLookupCString(benchmark::State& state) {
    const std::vector<std::string> names = Names(uint32_t(state.range(0)));
    StringHashTable<uint32_t> table;
    for (uint32_t i = 0; i < names.size(); ++i) table.Add(names[i].c_str(), i);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const std::string& k : names) {
            uint32_t index;
            // Passes the bare characters, so whatever the table needs to work out from them is
            // part of the timing.
            if (table.SearchIndex(k.c_str(), index)) sum += table.GetValueAt(index);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

// The map walks a balanced tree, about 16 levels for 50000 names, and each comparison first passes
// the 25 characters the names share.
void BM_StdMapLookupString(benchmark::State& state) {
    const std::vector<std::string> names = Names(uint32_t(state.range(0)));
    std::map<std::string, uint32_t> table;
    for (uint32_t i = 0; i < names.size(); ++i) table.emplace(names[i], i);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const std::string& k : names) {
            // The key is already a std::string, so find makes no temporary.
            auto it = table.find(k);
            if (it != table.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

// Hashes the whole name, then confirms it with an equality test within the bucket.
void BM_StdUnorderedMapLookupString(benchmark::State& state) {
    const std::vector<std::string> names = Names(uint32_t(state.range(0)));
    std::unordered_map<std::string, uint32_t> table;
    for (uint32_t i = 0; i < names.size(); ++i) table.emplace(names[i], i);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const std::string& k : names) {
            auto it = table.find(k);
            if (it != table.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

}  // namespace

// Filling the table is outside the timed loop at each size, so the figures show lookups alone.
BENCHMARK(BM_StringHashTableLookup)->Arg(16)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StringHashTableLookupCString)->Arg(16)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StdMapLookupString)->Arg(16)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StdUnorderedMapLookupString)->Arg(16)->Arg(1000)->Arg(50000);

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_StringHashTableLookup/16", "BM_StdUnorderedMapLookupString/16"));
TVX_BENCH_ROW(Figure("BM_StringHashTableLookup/1000", "BM_StdUnorderedMapLookupString/1000"));
// The ratios use the String-key lookup; the C string and std::map benchmarks have no row here.
TVX_BENCH_ROW(Figure("BM_StringHashTableLookup/50000", "BM_StdUnorderedMapLookupString/50000"));
