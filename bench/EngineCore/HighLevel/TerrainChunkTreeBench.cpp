// The terrain quadtree: building over a 64 × 64 chunk grid (ms), and one node
// mesh (chunk size 32: 1,221 vertices, 6,912 indices) against a plain loop
// that fills fresh vertex and index arrays of the same sizes from a height
// array in the same order. Goal for the mesh: at most 2×. And the per-frame
// level of detail of a 32 × 32 chunk tree (1,365 nodes, textures ready, meshes
// built) against a plain recursive walk computing the same screen-size
// measure over the same nodes. Goal: at most 1.5×, no allocation once warm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kTreeGrid = 64;
// Samples on one side of a height map: 32 cells need 33, as both ends count.
constexpr uint8_t kTreeSamples = 33;

// A running kernel and a scene whose terrain has a grid of 32-wide chunks
// (64 × 64 by default) with 33 × 33 height maps. Made per benchmark run, so
// that benchmarks run in any order (interleaved, each bringing the kernel up
// and down) never find the kernel taken from under their scene.
struct TreeWorld {
    // The terrain stays null when there is no factory or scene, or when the terrain cannot be
    // created. The benchmarks test it and skip the run with an error.
    explicit TreeWorld(uint32_t grid = kTreeGrid) {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback([](int32_t, const char*) {});
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene(grid == kTreeGrid ? "Bench" : "BenchLOD") : nullptr;
        if (!scene || !scene->CreateTerrain()) return;
        terrain = scene->GetTerrain();
        for (uint32_t i = 0; i < grid * grid; ++i) {
            uint32_t at;
            if (!terrain->AddChunk(at)) return;
            // Chunks run along x first: with the 64-wide grid, i = 65 is column 1 of row 1, with
            // its corner at x = 32, z = 32.
            const float x = 32.0f * float(i % grid), z = 32.0f * float(i / grid);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 40, z + 32)));
            terrain->SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            TerrainGeometryMap& map = terrain->GetChunkAt(at)->oGeometryMap;
            map.SetSize(kTreeSamples);
            // Adding i makes the height maps differ between neighbouring chunks: sample (1, 2) is
            // 13 in chunk 0 and 43 % 40 = 3 in chunk 30.
            for (uint8_t a = 0; a < kTreeSamples; ++a)
                for (uint8_t b = 0; b < kTreeSamples; ++b) map.SetHeight(a, b, float((a * 7 + b * 3 + i) % 40));
            map.ComputeNormals(false);
        }
        // Runs after the loop, when every chunk has its own box.
        terrain->ComputeBoundingBox();
    }
    // The order matters: the scene goes while its kernel is still up, and the message callback is
    // cleared last, so that messages logged during the shutdown are still dropped.
    ~TreeWorld() {
        if (scene) scene->Release();
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
    }
    Scene* scene = nullptr;
    Terrain* terrain = nullptr;
};

void BM_TerrainChunkTreeBuild64(benchmark::State& state) {
    TreeWorld world;
    if (!world.terrain) return state.SkipWithError("no terrain");
    // The same tree is built again in each pass, so from the second pass on Build starts from a
    // tree that already has nodes.
    for (auto _ : state) benchmark::DoNotOptimize(world.terrain->GetChunkTree().Build(world.terrain));
    state.counters["nodes"] = double(world.terrain->GetChunkTree().GetNodeCount());
}
BENCHMARK(BM_TerrainChunkTreeBuild64)->Unit(benchmark::kMillisecond);

void BM_TerrainNodeMesh(benchmark::State& state) {
    TreeWorld world;
    if (!world.terrain) return state.SkipWithError("no terrain");
    TerrainChunkTree& tree = world.terrain->GetChunkTree();
    if (tree.GetNodeCount() == 0) tree.Build(world.terrain);
    // Finds the lowest-numbered leaf. Reaching the node count means that there is none, and that
    // index must not be passed on.
    uint32_t leaf = 0;
    while (leaf < tree.GetNodeCount() && !tree.GetNodeAt(leaf).IsLeaf()) ++leaf;
    if (leaf == tree.GetNodeCount()) return state.SkipWithError("no leaf");
    for (auto _ : state) benchmark::DoNotOptimize(tree.BuildNodeMesh(leaf));
}
BENCHMARK(BM_TerrainNodeMesh)->Unit(benchmark::kMicrosecond);

// The same sizes and order from a plain height and normal array, into fresh arrays.
void BM_TerrainNodeMeshReference(benchmark::State& state) {
    // Eight floats, 32 bytes: position, normal and texture coordinates.
    struct V {
        float p[3], n[3], uv[2];
    };
    // n cells and u = 33 vertices a side, w = 1,089 vertices in the surface. The border copies are
    // stored from index w on.
    constexpr uint32_t n = 32, u = n + 1, w = u * u;
    std::vector<float> heights(size_t(kTreeSamples) * kTreeSamples);
    std::vector<int8_t> normals(heights.size() * 3, 0);
    for (size_t i = 0; i < heights.size(); ++i) {
        heights[i] = float(i % 40);
        normals[i * 3 + 1] = 127;
    }
    // Coordinates are centred, running from -16 to 16. inv turns a vertex number into a texture
    // coordinate from 0 to 1.
    const float s = 1.0f, o = -16.0f, inv = 1.0f / n;
    for (auto _ : state) {
        // Allocated in each pass on purpose: fresh arrays are part of the cost being compared. The
        // surface takes 6 × 32 × 32 = 6,144 indices and the four borders 24 × 32 = 768.
        std::vector<V> vertices(w + 4 * u);
        std::vector<uint16_t> indices(6 * n * n + 24 * n);
        // Writes one vertex from the height and normal at (ix, iz), where ix is the slow index of
        // the arrays. A drop of 10 turns height 5 into -5.
        auto put = [&](V& v, uint32_t ix, uint32_t iz, float x, float z, float drop, float tu, float tv) {
            const size_t k = size_t(ix) * kTreeSamples + iz;
            v = V{{x, heights[k] - drop, z},
                  {normals[k * 3] / 127.0f, normals[k * 3 + 1] / 127.0f, normals[k * 3 + 2] / 127.0f},
                  {tu, tv}};
        };
        // j steps along x and i along z. For i = 3, j = 2 this is vertex 69 at x = -14, z = -13,
        // with texture coordinates 3/32 and 2/32.
        for (uint32_t j = 0; j <= n; ++j)
            for (uint32_t i = 0; i <= n; ++i) put(vertices[i + j * u], j, i, o + j * s, o + i * s, 0, i * inv, j * inv);
        // A second copy of each border, 10 lower, with the surface's texture coordinates: z low, z
        // high, x low, x high. The strips start at 1089, 1122, 1155 and 1188.
        for (uint32_t j = 0; j <= n; ++j) {
            put(vertices[w + j], j, 0, o + j * s, o, 10, 0, j * inv);
            put(vertices[w + u + j], j, n, o + j * s, o + n * s, 10, 1, j * inv);
            put(vertices[w + 2 * u + j], 0, j, o, o + j * s, 10, j * inv, 0);
            put(vertices[w + 3 * u + j], n, j, o + n * s, o + j * s, 10, j * inv, 1);
        }
        uint16_t* I = indices.data();
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t k = 0; k < n; ++k) {
                // Two triangles per cell. For a = 1, k = 2, v0 is 67 and the triangles are 67, 68,
                // 101 and 101, 100, 67.
                const uint16_t v0 = uint16_t(a + k * u);
                *I++ = v0, *I++ = uint16_t(v0 + 1), *I++ = uint16_t(v0 + 1 + u);
                *I++ = uint16_t(v0 + 1 + u), *I++ = uint16_t(v0 + u), *I++ = v0;
            }
        for (uint32_t e = 0; e < 4; ++e)
            for (uint32_t k = 0; k < n; ++k) {
                // The largest index is b + 1 in the last strip, 1089 + 99 + 32 = 1220, the last
                // vertex, which fits in 16 bits.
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

// The 32 × 32 world, its tree built, with a camera above the middle.
struct LODWorld {
    // The camera stays null when the world has no terrain, so the benchmarks need to test only the
    // camera.
    LODWorld() : world(32) {
        if (!world.terrain) return;
        world.terrain->GetChunkTree().Build(world.terrain);
        camera = world.scene->CreateObject(uint32_t(Object::kTypeCamera));
        // The grid spans 0 to 1,024 on both axes, so this is above column 9 of row 13, and 80 over
        // the tops of the boxes. The camera is placed before the two updates that follow, so that
        // they see its new position.
        camera->GetTransform().SetTranslation(Vector3(300, 120, 420), kGlobalSpace);
        camera->Update(true);
        camera->GetCameraAttributes()->OnObjectUpdate();
    }
    TreeWorld world;
    Object* camera = nullptr;
};

void BM_TerrainChunkTreeUpdate32(benchmark::State& state) {
    LODWorld w;
    if (!w.camera) return state.SkipWithError("no terrain");
    TerrainChunkTree& tree = w.world.terrain->GetChunkTree();
    tree.Update(w.camera);  // warm: meshes built, active array grown
    // Read after the warm-up call, so that only allocations made by the measured frames are
    // counted.
    const int64_t before = Memory::GetAllocCount();
    int64_t frames = 0;
    for (auto _ : state) {
        tree.Update(w.camera);
        ++frames;
    }
    state.counters["active"] = double(tree.GetActiveNodeCount());
    state.counters["allocs/frame"] = frames ? double(Memory::GetAllocCount() - before) / double(frames) : 0.0;
}
BENCHMARK(BM_TerrainChunkTreeUpdate32)->Unit(benchmark::kMicrosecond);

// The same measure and refinement over packed copies of the same nodes.
void BM_TerrainChunkTreeUpdate32Reference(benchmark::State& state) {
    LODWorld w;
    if (!w.camera) return state.SkipWithError("no terrain");
    const TerrainChunkTree& tree = w.world.terrain->GetChunkTree();
    // What the walk needs of a node, packed in one array. Copies keep their index from the tree,
    // so the child numbers remain valid.
    struct Packed {
        Box box;
        uint32_t children[4];
        bool leaf;
    };
    std::vector<Packed> nodes(tree.GetNodeCount());
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i) {
        const TerrainChunkTree::Node& n = tree.GetNodeAt(i);
        nodes[i] = Packed{n.oBox, {n.aChildren[0], n.aChildren[1], n.aChildren[2], n.aChildren[3]}, n.IsLeaf()};
    }
    const Vector3 p = w.camera->GetTransform().GetTranslation(kGlobalSpace);
    const float factor = w.camera->GetCameraAttributes()->fScreenSizeFactor;
    const float threshold = tree.GetNodeScreenSizeThreshold();
    std::vector<uint32_t> drawn;
    // A node is added either by itself or by its parent, not by both, so this capacity is enough
    // and the timed loop does not allocate.
    drawn.reserve(nodes.size());
    // Returns whether node i is large enough on screen. On true, the node's whole area is already
    // in drawn; on false nothing was added and the caller must add the node.
    struct Walk {
        const std::vector<Packed>& nodes;
        Vector3 p;
        float factor, threshold;
        std::vector<uint32_t>& drawn;
        bool operator()(uint32_t i) const {
            const Packed& n = nodes[i];
            const float d = (n.box.GetCenter() - p).GetLength();
            // Box diagonal over distance. A chunk's 32 × 40 × 32 box has a diagonal of about 60.4,
            // so at distance 604 the ratio is 0.1. The test on d avoids dividing by zero.
            const float r = d >= 1e-6f ? (n.box.vMax - n.box.vMin).GetLength() / d : 0.0f;
            const float m = std::fmin(std::fmax(r * factor, 0.0f), 1.0f);
            if (m < threshold) return false;
            bool refined[4] = {false, false, false, false}, any = false;
            // The recursive call stands left of the ||, so all four children are visited even
            // after one has returned true.
            if (!n.leaf)
                for (int c = 0; c < 4; ++c) any = (refined[c] = (*this)(n.children[c])) || any;
            // If children 0 and 2 were refined, 1 and 3 are added here to fill the rest of the
            // area. If none was, or the node is a leaf, the node itself covers it.
            if (any) {
                for (int c = 0; c < 4; ++c)
                    if (!refined[c]) drawn.push_back(n.children[c]);
            } else {
                drawn.push_back(i);
            }
            return true;
        }
    };
    const Walk walk{nodes, p, factor, threshold, drawn};
    for (auto _ : state) {
        // Clearing keeps the reserved capacity. It also leaves the last pass's nodes in place for
        // the counter after the loop.
        drawn.clear();
        // A root has no parent to add it, so one that is too small on screen is added here.
        for (uint32_t r = 0; r < tree.GetRootCount(); ++r)
            if (!walk(tree.GetRootAt(r))) drawn.push_back(tree.GetRootAt(r));
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["active"] = double(drawn.size());
}
BENCHMARK(BM_TerrainChunkTreeUpdate32Reference)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_TerrainNodeMesh", "BM_TerrainNodeMeshReference", 2.0));
// The limit is a ratio of times: if the reference takes 10 µs, the engine's update may take 15.
TVX_BENCH_ROW(AtMost("BM_TerrainChunkTreeUpdate32", "BM_TerrainChunkTreeUpdate32Reference", 1.5));
