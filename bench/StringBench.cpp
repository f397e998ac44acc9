// String's hot operations beside their std::string equivalents.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineCore/LowLevel/Core/String.h"
#include "bench/BenchRatios.h"

using Tarvex::EngineCore::String;

namespace {

// Eight characters, so the 16-append runs end with 128 characters and the 256-append runs with
// 2048.
const char kWord[] = "segment/";

// Appending a short text n times: String allocates an exact block every time.
void BM_StringAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        // A new empty String each iteration puts the whole growth and the final release inside the
        // timing.
        String s;
        for (int64_t i = 0; i < n; ++i) s += kWord;
        benchmark::DoNotOptimize(s.GetBuffer());
    }
    // Items are single appends, so the per-item cost can be compared between n = 16 and n = 256.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringAppend)->Arg(16)->Arg(256);

// std::string keeps spare capacity as it grows, so many of these appends only copy eight bytes.
void BM_StdStringAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        std::string s;
        for (int64_t i = 0; i < n; ++i) s += kWord;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdStringAppend)->Arg(16)->Arg(256);

// Copying a path-sized string.
const char kPath[] = "Resources/Textures/Environment/forest_ground_diffuse_01";

void BM_StringCopy(benchmark::State& state) {
    const String source(kPath);
    for (auto _ : state) {
        String copy(source);
        benchmark::DoNotOptimize(copy.GetBuffer());
    }
}
BENCHMARK(BM_StringCopy);

void BM_StdStringCopy(benchmark::State& state) {
    const std::string source(kPath);
    for (auto _ : state) {
        // The path has 55 characters, more than the usual std::string implementations hold inside
        // the object, so this copy allocates too.
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdStringCopy);

// Key comparison as the string tables use it (equal length, differing last byte).
void BM_StringCompareFast(benchmark::State& state) {
    const String a(kPath);
    String b(kPath);
    // Swaps the final '1' for '2' so that b ends in "_02" against a's "_01", and a comparison from
    // the front meets 54 equal bytes first.
    b.RemoveData(b.GetCharCount() - 1, 1);
    b += '2';
    for (auto _ : state) benchmark::DoNotOptimize(a.CompareFast(b));
}
BENCHMARK(BM_StringCompareFast);

void BM_StdStringCompare(benchmark::State& state) {
    const std::string a(kPath);
    std::string b(kPath);
    b.back() = '2';
    for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_StdStringCompare);

// Searching a word near the end of a 4 KB text.
std::string LongText() {
    // The sentence is 44 characters long, so 94 rounds give 4136, the first length not below 4096.
    // "needle" then starts at offset 4136, and the sentence's one 'n' (in "brown") gives a search
    // 94 false starts.
    std::string text;
    while (text.size() < 4096) text += "the quick brown fox jumps over the lazy dog ";
    return text + "needle";
}

void BM_StringFindFirst(benchmark::State& state) {
    const String s(LongText().c_str());
    for (auto _ : state) benchmark::DoNotOptimize(s.FindFirst("needle"));
    // Counts the whole text, as the match ends on its last byte.
    state.SetBytesProcessed(state.iterations() * int64_t(s.GetCharCount()));
}
BENCHMARK(BM_StringFindFirst);

void BM_StdStringFind(benchmark::State& state) {
    const std::string s = LongText();
    for (auto _ : state) benchmark::DoNotOptimize(s.find("needle"));
    state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
}
BENCHMARK(BM_StdStringFind);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_StringAppend/16", "BM_StdStringAppend/16"));
// The "/256" suffix comes from Arg(256) at the registration, so the two must change together.
TVX_BENCH_ROW(Figure("BM_StringAppend/256", "BM_StdStringAppend/256"));
TVX_BENCH_ROW(Figure("BM_StringCopy", "BM_StdStringCopy"));
TVX_BENCH_ROW(Figure("BM_StringCompareFast", "BM_StdStringCompare"));
TVX_BENCH_ROW(Figure("BM_StringFindFirst", "BM_StdStringFind"));
