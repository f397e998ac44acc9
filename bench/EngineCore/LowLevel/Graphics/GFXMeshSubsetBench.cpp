// OptimizeIB of a grid of 158 × 158 quads whose four corners are separate
// vertices (99,856 vertices, 149,784 indices) that weld to 159 × 159 = 25,281,
// beside std::sort of as many (index, distance) pairs: the sort is the weld's
// own first step, so the ratio shows that nothing quadratic is left.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Builds a flat grid mesh on the CPU, then times welding it and sorting its vertices by distance
// from the origin. Both benchmarks read the same Grid through GetGrid and leave it unchanged. What
// a run alters, a subset or an array of pairs, is set up again from that source in each iteration
// while the timer is paused.
constexpr uint32_t kCells = 158;

struct Grid {
    std::vector<float> vertices;  // 8 floats per vertex
    std::vector<uint32_t> indices;
    Grid() {
        for (uint32_t y = 0; y < kCells; ++y) {
            for (uint32_t x = 0; x < kCells; ++x) {
                // Index of this cell's first corner, taken before its four are added: the second
                // cell finds 32 floats, so base is 4 and its triangles are 4, 5, 6 and 4, 6, 7.
                const uint32_t base = uint32_t(vertices.size() / 8);
                const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners) {
                    // Neighbouring cells must produce exactly equal corners for the weld: corner 1
                    // of cell 4 and corner 0 of cell 5 both give px = 5, hence the same texture
                    // coordinate too.
                    const float px = float(x) + c[0], pz = float(y) + c[1];
                    const float v[8] = {px, 0.0f, pz, 0.0f, 1.0f, 0.0f, px / kCells, pz / kCells};
                    vertices.insert(vertices.end(), v, v + 8);
                }
                const uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
                indices.insert(indices.end(), quad, quad + 6);
            }
        }
    }
};

const Grid& GetGrid() {
    return TarvexBench::BenchKept::Of<Grid>([] { return Grid(); });
}

GFXMeshSubset* MakeGridSubset(const Grid& g) {
    GFXMeshSubset* s = new GFXMeshSubset();
    GFXVertexBuffer* vb = nullptr;
    GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageStatic, uint32_t(g.vertices.size() / 8), &vb);
    vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    std::memcpy(vb->GetLockedData(), g.vertices.data(), g.vertices.size() * 4);
    vb->Unlock();
    GFXIndexBuffer* ib = nullptr;
    GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, uint32_t(g.indices.size()), &ib);
    ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone);
    std::memcpy(ib->GetLockedData(), g.indices.data(), g.indices.size() * 4);
    ib->Unlock();
    s->SetVB(vb);
    s->SetIB(ib);
    // Gives up the references from Create once the subset has both buffers, so the caller has just
    // the subset to delete.
    vb->Release();
    ib->Release();
    return s;
}

void BM_OptimizeIB_Grid(benchmark::State& state) {
    const Grid& g = GetGrid();
    uint32_t welded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // OptimizeIB changes the subset it runs on, so a reused one would already be welded and
        // later iterations would time less work.
        GFXMeshSubset* s = MakeGridSubset(g);
        state.ResumeTiming();
        s->OptimizeIB();
        state.PauseTiming();
        welded = s->GetVB()->GetVertexCount();
        delete s;
        state.ResumeTiming();
    }
    state.counters["Vertices"] = double(g.vertices.size() / 8);
    state.counters["Welded"] = double(welded);
}
BENCHMARK(BM_OptimizeIB_Grid)->Unit(benchmark::kMillisecond);

struct Pair {
    uint32_t index;
    float dist;
};

void BM_SortDistancePairs_Reference(benchmark::State& state) {
    const Grid& g = GetGrid();
    const size_t n = g.vertices.size() / 8;
    std::vector<Pair> pairs(n), work(n);
    for (size_t v = 0; v < n; ++v) {
        const float* p = &g.vertices[8 * v];
        // Distance from the origin, so different vertices can tie: (3, 0, 4) and (4, 0, 3) both
        // give 5.
        pairs[v] = Pair{uint32_t(v), std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2])};
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the unsorted order, as sorting an already sorted array would be a different
        // load. The sizes match, so the assignment reuses work's storage.
        work = pairs;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(), [](const Pair& a, const Pair& b) { return a.dist < b.dist; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortDistancePairs_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_OptimizeIB_Grid", "BM_SortDistancePairs_Reference"));
