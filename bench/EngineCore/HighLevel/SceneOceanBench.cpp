// A sea of N = 128 advanced one frame, on the program path (normals, slope
// transforms, normal-map texels) and the fixed path (vertex colours), beside
// its reference: the inverse FFTs the update runs plus a memcpy of the
// vertex data it rewrites. BM_SceneOceanUpdateWithSurface adds the copy into
// the surface's vertex buffer (its system copy: no device here). "allocs"
// counts heap blocks made per update.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/Scene/SceneOceanSurface.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint16_t kGrid = 128;

// Bytes the update rewrites per vertex: position plus normal or colour.
size_t VertexBytes(bool program) { return sizeof(Vector3) + (program ? sizeof(Vector3) : sizeof(uint32_t)); }

void RunUpdates(benchmark::State& state, bool withSurface) {
    const bool program = state.range(0) != 0;
    SceneOcean ocean;
    if (!ocean.Create(kGrid, 1.0f, 16.0f, program)) {
        state.SkipWithError("ocean not created");
        return;
    }
    SceneOceanSurface surface;
    if (withSurface && (!surface.Create(ocean) || !surface.GetVertexBuffer())) {
        state.SkipWithError("surface not created");
        return;
    }
    const Vector3 camera(3.5f, 20.0f, -7.25f);
    const Quaternion rotation;
    ocean.Update(1.0f / 60.0f, &camera, &rotation);
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        ocean.Update(1.0f / 60.0f, &camera, &rotation);
        if (withSurface) surface.Upload(ocean);
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(ocean.GetHeightAtPoint(0.5f, 0.5f));
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

void BM_SceneOceanUpdate(benchmark::State& state) { RunUpdates(state, false); }
BENCHMARK(BM_SceneOceanUpdate)->ArgName("program")->Arg(0)->Arg(1);

void BM_SceneOceanUpdateWithSurface(benchmark::State& state) { RunUpdates(state, true); }
BENCHMARK(BM_SceneOceanUpdateWithSurface)->ArgName("program")->Arg(0)->Arg(1);

void BM_SceneOceanUpdateReference(benchmark::State& state) {
    const bool program = state.range(0) != 0;
    const int transforms = program ? 3 : 1;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<Vector2> grid(size_t(kGrid) * kGrid);
    for (Vector2& v : grid) v = Vector2(d(rng), d(rng));
    IFFTransform fft[3];
    for (int i = 0; i < transforms; ++i) {
        fft[i].Initialize(kGrid);
        fft[i].SetSource(grid.data());
    }
    const size_t bytes = size_t(kGrid) * kGrid * VertexBytes(program);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        for (int i = 0; i < transforms; ++i) fft[i].Execute();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::DoNotOptimize(fft[0].GetData());
    }
}
BENCHMARK(BM_SceneOceanUpdateReference)->ArgName("program")->Arg(0)->Arg(1);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_SceneOceanUpdate/program:0", "BM_SceneOceanUpdateReference/program:0"));
TVX_BENCH_ROW(Figure("BM_SceneOceanUpdate/program:1", "BM_SceneOceanUpdateReference/program:1"));
