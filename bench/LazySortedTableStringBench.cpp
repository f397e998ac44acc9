// A String-keyed LazySortedTable as a scene's tag table: tags added one at a
// time in random order, each asked for first as a script does before it sets
// a tag; then look-ups by C string of tags present (as scene.getTaggedObject
// finds its objects) and absent, beside the sorted StringHashTable the tag
// table replaced. Goal: building grows close to linearly (the cost per tag
// at 40,000 within 1.25x that at 10,000); the look-ups are shown beside the
// sorted table's (a present tag costs about the same, an absent one less).
// Also tags added with the count and an entry by position read after each, as
// a script walking the tagged objects while it tags more: goal, the cost per
// tag at 80,000 within 1.3x that at 10,000 (a merge at each read made it 8x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/LazySortedTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

using BenchTagTable = LazySortedTable<String, uint32_t, StringKeyOrder>;

// n distinct tags of 2 to 8 characters, "t" and a scattered number, in random
// order, each made in that order as a script makes a tag just before it sets
// it. (Made in number order and shuffled after, their bytes lay scattered over
// the heap, and each addition's copy and check missed the caches at a rate
// that grew with n: the row measured the heap layout, 1.34 and 1.63.)
std::vector<String> ShuffledTags(uint32_t n, const char* prefix) {
    std::vector<uint32_t> numbers(n);
    for (uint32_t i = 0; i < n; ++i) numbers[i] = i * 7919u % 1000003u;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(n));
    std::vector<String> tags;
    tags.reserve(n);
    for (const uint32_t number : numbers) tags.emplace_back((prefix + std::to_string(number)).c_str());
    return tags;
}

// Empties the table outside the timing: freeing n tags in key order is a walk
// over the heap at random, not the building measured.
void TearDownUntimed(benchmark::State& state, BenchTagTable& table) {
    state.PauseTiming();
    table.RemoveAll(true);
    state.ResumeTiming();
}

void BM_TagTableBuild(benchmark::State& state) {
    const std::vector<String> tags = ShuffledTags(uint32_t(state.range(0)), "t");
    BenchTagTable table;
    for (auto _ : state) {
        for (uint32_t i = 0; i < tags.size(); ++i) {
            if (table.GetValue(StringKeyOrder::Of(tags[i].GetBuffer()))) return state.SkipWithError("tag present");
            table.Add(tags[i], i);
        }
        if (table.GetCount() != tags.size()) return state.SkipWithError("tags missing");
        TearDownUntimed(state, table);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tags.size()));
}
BENCHMARK(BM_TagTableBuild)->Arg(10000)->Arg(40000);

void BM_TagTableBuildReading(benchmark::State& state) {
    const std::vector<String> tags = ShuffledTags(uint32_t(state.range(0)), "t");
    uint64_t sum = 0;
    BenchTagTable table;
    for (auto _ : state) {
        for (uint32_t i = 0; i < tags.size(); ++i) {
            if (!table.Add(tags[i], i)) return state.SkipWithError("tag refused");
            sum += table.GetValueAt(i * 2654435761u % table.GetCount());
        }
        TearDownUntimed(state, table);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tags.size()));
}
BENCHMARK(BM_TagTableBuildReading)->Arg(10000)->Arg(80000);

// Look-ups of `asked` (present or absent, in another order) in a table of
// `stored`: the lazy table, or the sorted one.
template <typename Table>
void TagLookups(benchmark::State& state, Table& table, const std::vector<String>& asked, bool present) {
    uint64_t found = 0;
    for (auto _ : state)
        for (const String& tag : asked) found += table.GetValue(tag.GetBuffer()) != nullptr;
    if (found != (present ? uint64_t(asked.size()) * uint64_t(state.iterations()) : 0u))
        state.SkipWithError("wrong answers");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(asked.size()));
}

struct LazyTagTable {
    BenchTagTable table;
    const uint32_t* GetValue(const char* tag) const { return table.GetValue(StringKeyOrder::Of(tag)); }
};

void BM_TagTableLookup(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const bool present = state.range(1) != 0;
    const std::vector<String> stored = ShuffledTags(n, "t");
    LazyTagTable lazy;
    for (uint32_t i = 0; i < n; ++i) lazy.table.Add(stored[i], i);
    lazy.table.GetCount();  // merged, as after the first read by position
    std::vector<String> asked = ShuffledTags(n, present ? "t" : "u");
    std::shuffle(asked.begin(), asked.end(), std::mt19937(n + 1));
    TagLookups(state, lazy, asked, present);
}
BENCHMARK(BM_TagTableLookup)->Args({40000, 1})->Args({40000, 0});

void BM_SortedTagTableLookup(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const bool present = state.range(1) != 0;
    std::vector<String> stored = ShuffledTags(n, "t");
    std::vector<uint32_t> values(n);
    for (uint32_t i = 0; i < n; ++i) values[i] = i;
    StringHashTable<uint32_t> sorted;
    if (!sorted.AddBatch(stored.data(), values.data(), n)) return state.SkipWithError("no memory");
    std::vector<String> asked = ShuffledTags(n, present ? "t" : "u");
    std::shuffle(asked.begin(), asked.end(), std::mt19937(n + 1));
    TagLookups(state, sorted, asked, present);
}
BENCHMARK(BM_SortedTagTableLookup)->Args({40000, 1})->Args({40000, 0});

}  // namespace

TVX_BENCH_ROW(Scaling("BM_TagTableBuild/10000", 10000, "BM_TagTableBuild/40000", 40000, 1.25));
TVX_BENCH_ROW(Scaling("BM_TagTableBuildReading/10000", 10000, "BM_TagTableBuildReading/80000", 80000, 1.3));
TVX_BENCH_ROW(Figure("BM_TagTableLookup/40000/1", "BM_SortedTagTableLookup/40000/1"));
TVX_BENCH_ROW(Figure("BM_TagTableLookup/40000/0", "BM_SortedTagTableLookup/40000/0"));
