// The terrain quadtree: building over a 64 × 64 chunk grid (ms), and one node
// mesh (chunk size 32: 1,221 vertices, 6,912 indices) against a plain loop
// that fills fresh vertex and index arrays of the same sizes from a height
// array in the same order. Goal for the mesh: at most 2×.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kGrid = 64;
constexpr uint8_t kSamples = 33;

// A running kernel and a scene whose terrain has a 64 × 64 grid of 32-wide
// chunks with 33 × 33 height maps.
struct World {
    World() {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback([](int32_t, const char*) {});
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("Bench") : nullptr;
        if (!scene || !scene->CreateTerrain()) return;
        terrain = scene->GetTerrain();
        for (uint32_t i = 0; i < kGrid * kGrid; ++i) {
            uint32_t at;
            if (!terrain->AddChunk(at)) return;
            const float x = 32.0f * float(i % kGrid), z = 32.0f * float(i / kGrid);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 40, z + 32)));
            terrain->SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            TerrainGeometryMap& map = terrain->GetChunkAt(at)->oGeometryMap;
            map.SetSize(kSamples);
            for (uint8_t a = 0; a < kSamples; ++a)
                for (uint8_t b = 0; b < kSamples; ++b) map.SetHeight(a, b, float((a * 7 + b * 3 + i) % 40));
            map.ComputeNormals(false);
        }
        terrain->ComputeBoundingBox();
    }
    ~World() {
        if (scene) scene->Release();
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
    }
    Scene* scene = nullptr;
    Terrain* terrain = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_TerrainChunkTreeBuild64(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.terrain) return state.SkipWithError("no terrain");
    for (auto _ : state) benchmark::DoNotOptimize(world.terrain->GetChunkTree().Build(world.terrain));
    state.counters["nodes"] = double(world.terrain->GetChunkTree().GetNodeCount());
}
BENCHMARK(BM_TerrainChunkTreeBuild64)->Unit(benchmark::kMillisecond);

void BM_TerrainNodeMesh(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.terrain) return state.SkipWithError("no terrain");
    TerrainChunkTree& tree = world.terrain->GetChunkTree();
    if (tree.GetNodeCount() == 0) tree.Build(world.terrain);
    uint32_t leaf = 0;
    while (leaf < tree.GetNodeCount() && !tree.GetNodeAt(leaf).IsLeaf()) ++leaf;
    if (leaf == tree.GetNodeCount()) return state.SkipWithError("no leaf");
    for (auto _ : state) benchmark::DoNotOptimize(tree.BuildNodeMesh(leaf));
}
BENCHMARK(BM_TerrainNodeMesh)->Unit(benchmark::kMicrosecond);

// The same sizes and order from a plain height and normal array, into fresh arrays.
void BM_TerrainNodeMeshReference(benchmark::State& state) {
    struct V {
        float p[3], n[3], uv[2];
    };
    constexpr uint32_t n = 32, u = n + 1, w = u * u;
    std::vector<float> heights(size_t(kSamples) * kSamples);
    std::vector<int8_t> normals(heights.size() * 3, 0);
    for (size_t i = 0; i < heights.size(); ++i) {
        heights[i] = float(i % 40);
        normals[i * 3 + 1] = 127;
    }
    const float s = 1.0f, o = -16.0f, inv = 1.0f / n;
    for (auto _ : state) {
        std::vector<V> vertices(w + 4 * u);
        std::vector<uint16_t> indices(6 * n * n + 24 * n);
        auto put = [&](V& v, uint32_t ix, uint32_t iz, float x, float z, float drop, float tu, float tv) {
            const size_t k = size_t(ix) * kSamples + iz;
            v = V{{x, heights[k] - drop, z},
                  {normals[k * 3] / 127.0f, normals[k * 3 + 1] / 127.0f, normals[k * 3 + 2] / 127.0f},
                  {tu, tv}};
        };
        for (uint32_t j = 0; j <= n; ++j)
            for (uint32_t i = 0; i <= n; ++i) put(vertices[i + j * u], j, i, o + j * s, o + i * s, 0, i * inv, j * inv);
        for (uint32_t j = 0; j <= n; ++j) {
            put(vertices[w + j], j, 0, o + j * s, o, 10, 0, j * inv);
            put(vertices[w + u + j], j, n, o + j * s, o + n * s, 10, 1, j * inv);
            put(vertices[w + 2 * u + j], 0, j, o, o + j * s, 10, j * inv, 0);
            put(vertices[w + 3 * u + j], n, j, o + n * s, o + j * s, 10, j * inv, 1);
        }
        uint16_t* I = indices.data();
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t k = 0; k < n; ++k) {
                const uint16_t v0 = uint16_t(a + k * u);
                *I++ = v0, *I++ = uint16_t(v0 + 1), *I++ = uint16_t(v0 + 1 + u);
                *I++ = uint16_t(v0 + 1 + u), *I++ = uint16_t(v0 + u), *I++ = v0;
            }
        for (uint32_t e = 0; e < 4; ++e)
            for (uint32_t k = 0; k < n; ++k) {
                const uint16_t a = uint16_t(k * u), b = uint16_t(w + e * u + k);
                *I++ = a, *I++ = uint16_t(b + 1), *I++ = b;
                *I++ = uint16_t(b + 1), *I++ = a, *I++ = uint16_t(a + u);
            }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TerrainNodeMeshReference)->Unit(benchmark::kMicrosecond);

}  // namespace
