// CRC-32 beside raw zlib crc32 (the goal: at least 0.95 of its throughput), over
// name-sized and block-sized inputs; MD5 over the same sizes; and the small-block
// pools beside the heap they stand in for.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Fills n bytes from a linear congruential generator with a fixed seed, so every call with the
// same n returns the same bytes and the rows that are compared hash identical input.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> data(n);
    uint32_t seed = 17;
    for (uint8_t& b : data) {
        // The 32-bit product wraps on overflow, which is well defined for unsigned values. From 17
        // the first step gives 1042201148.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps; 1042201148 >> 24 makes the first byte 62.
        b = uint8_t(seed >> 24);
    }
    return data;
}

void BM_Crc32(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32::Compute(uint32_t(data.size()), data.data()));
    // Bytes per iteration times iterations lets the library report throughput, which stays
    // comparable across input sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Names as the engine keys them: short zero-terminated strings.
void BM_Crc32CString(benchmark::State& state) {
    const char* names[] = {"Camera", "Bip01 L Forearm", "DefaultScene", "MainMenu.Title.Caption"};
    for (auto _ : state)
        for (const char* name : names) benchmark::DoNotOptimize(Crc32::Compute(name));
    // The 4 is the number of entries in names and has to change with it, or the item rate is
    // wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}

void BM_Md5(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(size_t(state.range(0)));
    char hex[Md5::kHexLength + 1];
    for (auto _ : state) {
        Md5::Compute(data.data(), uint32_t(data.size()), hex);
        // Makes the compiler treat the digest buffer as read, so the writes into it cannot be
        // dropped as unused.
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A burst of small allocations and releases in mixed order, as a script makes them.
void BM_ScriptAllocatorPools(benchmark::State& state) {
    // Runs before the timed loop, so setting up the pools is not part of the figure.
    LUAMemoryWrapper_Init();
    std::vector<void*> blocks(1024);
    for (auto _ : state) {
        // Sizes run from 8 to 95 bytes: i = 0, 1, 2, 3 ask for 8, 45, 82 and 31. As 37 and 88
        // share no factor, 88 sizes pass before one repeats.
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = LUAMemoryWrapper_Alloc(nullptr, nullptr, 0, 8 + (i * 37) % 88);
        // Even slots go first and odd ones after, so releases do not follow allocation order. The
        // old size is computed again from i and must use the same formula as the allocation.
        for (size_t i = 0; i < blocks.size(); i += 2)
            LUAMemoryWrapper_Alloc(nullptr, blocks[i], 8 + (i * 37) % 88, 0);
        for (size_t i = 1; i < blocks.size(); i += 2)
            LUAMemoryWrapper_Alloc(nullptr, blocks[i], 8 + (i * 37) % 88, 0);
    }
    LUAMemoryWrapper_Shutdown();
    // One item is a block allocated and released, so 1024 items stand for 2048 calls.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blocks.size()));
}

// Its sizes and release order must stay the same as in BM_ScriptAllocatorPools, or the ratio
// compares two workloads instead of two allocators.
void BM_ScriptAllocatorHeapOnly(benchmark::State& state) {
    // No pools: every request goes to the counted heap.
    std::vector<void*> blocks(1024);
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = LUAMemoryWrapper_Alloc(nullptr, nullptr, 0, 8 + (i * 37) % 88);
        for (size_t i = 0; i < blocks.size(); i += 2)
            LUAMemoryWrapper_Alloc(nullptr, blocks[i], 8 + (i * 37) % 88, 0);
        for (size_t i = 1; i < blocks.size(); i += 2)
            LUAMemoryWrapper_Alloc(nullptr, blocks[i], 8 + (i * 37) % 88, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blocks.size()));
}

}  // namespace

// The ratio rows below find these runs by function name, slash and argument, so a size dropped
// here or from the zlib line leaves its row without a partner.
BENCHMARK(BM_Crc32)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32CString);
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ScriptAllocatorPools);
BENCHMARK(BM_ScriptAllocatorHeapOnly);

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_Crc32/16", "BM_ZlibCrc32/16", 0.95));
TVX_BENCH_ROW(AtLeast("BM_Crc32/64", "BM_ZlibCrc32/64", 0.95));
TVX_BENCH_ROW(AtLeast("BM_Crc32/128", "BM_ZlibCrc32/128", 0.95));
TVX_BENCH_ROW(AtLeast("BM_Crc32/256", "BM_ZlibCrc32/256", 0.95));
TVX_BENCH_ROW(AtLeast("BM_Crc32/512", "BM_ZlibCrc32/512", 0.95));
TVX_BENCH_ROW(AtLeast("BM_Crc32/4096", "BM_ZlibCrc32/4096", 0.95));
// The size registered as 1 << 20 appears in the run's name as 1048576.
TVX_BENCH_ROW(AtLeast("BM_Crc32/1048576", "BM_ZlibCrc32/1048576", 0.95));
TVX_BENCH_ROW(Figure("BM_ScriptAllocatorPools", "BM_ScriptAllocatorHeapOnly"));
