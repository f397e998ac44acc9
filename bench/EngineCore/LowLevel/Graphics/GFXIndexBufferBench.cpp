// Index buffers beside their reference: the minimum-and-maximum walk that a
// write unlock of a static buffer makes over 1M 4-byte indices, against
// std::minmax_element over the same values (goal: at most 1.1x). No device is
// current, so only the buffer's own work is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kCount = 1u << 20;

uint32_t IndexAt(uint32_t i) { return (i * 2654435761u) >> 12; }

void BM_IndexBufferUnlockMinMax(benchmark::State& state) {
    GFXIndexBuffer* buffer = nullptr;
    GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, kCount, &buffer);
    if (buffer->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        uint32_t* p = reinterpret_cast<uint32_t*>(buffer->GetLockedData());
        for (uint32_t i = 0; i < kCount; ++i) p[i] = IndexAt(i);
        buffer->Unlock();
    }
    for (auto _ : state) {
        // A one-index write lock: the unlock still walks the whole buffer.
        buffer->Lock(GFXIndexBuffer::kLockWrite, 0, 1, GFXIndexBuffer::kLockOptionNone);
        buffer->Unlock();
        benchmark::DoNotOptimize(buffer->GetMaxIndex());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    buffer->Release();
}
BENCHMARK(BM_IndexBufferUnlockMinMax);

void BM_IndexMinMaxReference(benchmark::State& state) {
    std::vector<uint32_t> values(kCount);
    for (uint32_t i = 0; i < kCount; ++i) values[i] = IndexAt(i);
    for (auto _ : state) {
        auto mm = std::minmax_element(values.begin(), values.end());
        benchmark::DoNotOptimize(*mm.first);
        benchmark::DoNotOptimize(*mm.second);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_IndexMinMaxReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_IndexBufferUnlockMinMax", "BM_IndexMinMaxReference", 1.1));
