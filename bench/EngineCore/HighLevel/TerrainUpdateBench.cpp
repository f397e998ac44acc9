// The terrain's per-frame update of vegetation instances: a 32 × 32 grid of
// 32-wide chunks holding 100,000 grass anchors under one layer, seen by a
// still camera (so no chunk re-sorts its anchors), against a plain loop that
// runs the same view-distance and six-plane tests (with the layer's margin)
// over the same anchors packed in one array and writes the same faded,
// scaled instances. Goal: at most 1.3×, no allocation after the first frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Each benchmark builds its own VegetationWorld from the kViews entry its argument picks, and the
// fixed seed gives both the same anchors and camera. One side times Terrain::Update. The other
// first flattens the chunks' anchors into a packed array, outside the timing, then times a plain
// loop that culls, fades and writes matrices. A camera left null marks failed set-up and makes
// either benchmark skip. The rows at the end pair the two runs by name and argument.
constexpr uint32_t kUpdateGrid = 32;
constexpr uint32_t kUpdateAnchors = 100000;

// Two views: 0, from the south edge at 400 m view distance (most chunks
// culled whole); 1, from 1,176 m beyond it with 3,000 m (nearly every anchor
// drawn, so the per-anchor work dominates).
struct View {
    Vector3 eye;
    float viewDistance;
};
constexpr View kViews[2] = {{Vector3(512, 40, 1080), 400.0f}, {Vector3(512, 40, 2200), 3000.0f}};

// The world: kernel, scene, terrain with its layer and anchors, the camera
// south of the grid looking north over it.
struct VegetationWorld {
    explicit VegetationWorld(const View& view) {
        Kernel& k = *Kernel::GetInstance();
        // Only a kernel that this object initialised is shut down again by the destructor; one
        // already running is used as it stands and left alone.
        bOwnsKernel = !k.IsInitialized();
        if (bOwnsKernel) {
            Log::SetOutputFile(nullptr);
            Log::SetMessageCallback([](int32_t, const char*) {});
            k.InstallEngineSubsystems();
            k.Init(Kernel::kModePlayer);
        }
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("BenchVegetation") : nullptr;
        if (!scene || !scene->CreateTerrain()) return;
        terrain = scene->GetTerrain();
        uint32_t layer = 0;
        if (!terrain->AddVegetationLayer(layer)) return;
        terrain->SetVegetationLayerGrassViewDistanceAt(layer, view.viewDistance);
        terrain->SetVegetationLayerGrassSizeAt(layer, Vector2(0.5f, 0.8f));
        uint32_t seed = 12345;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result is at
        // least 0 and at most 16777215/16777216, never 1. The seed is captured by reference, so
        // one sequence runs through all the anchors.
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / 16777216.0f;
        };
        for (uint32_t i = 0; i < kUpdateGrid * kUpdateGrid; ++i) {
            uint32_t at;
            if (!terrain->AddChunk(at)) return;
            // Chunks lie row by row along x: i = 33 gives column 1, row 1, so x = 32 and z = 32.
            // The grid spans 0 to 1,024 on both axes.
            const float x = 32.0f * float(i % kUpdateGrid), z = 32.0f * float(i / kUpdateGrid);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 10, z + 32)));
            // The position is the centre of the box in x and z, which is why the anchor offsets
            // below run from -16 to 16.
            terrain->SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            terrain->AddChunkVegetationLayerInfluence(at, layer);
        }
        for (uint32_t a = 0; a < kUpdateAnchors; ++a) {
            // Anchors are dealt round-robin: 100,000 = 97 × 1,024 + 672, so the first 672 chunks
            // get 98 and the others 97. The index is used directly, which relies on the chunks
            // being numbered from 0 in the order they were added.
            const uint32_t chunk = a % (kUpdateGrid * kUpdateGrid);
            const float angle = next() * 6.2831853f;
            // The three axes are unit length and mutually perpendicular: a turn by angle about the
            // vertical.
            const Vector3 up(0, 1, 0), x(std::cos(angle), 0, std::sin(angle)), z(-std::sin(angle), 0, std::cos(angle));
            terrain->AddChunkVegetationAnchor(chunk, layer, Vector3(next() * 32 - 16, next() * 10, next() * 32 - 16), x,
                                              up, z, 0.5f + 0.5f * next(), GFXColor(0x6080A0FFu));
        }
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->GetTransform().SetTranslation(view.eye, kGlobalSpace);
        // Beyond every anchor: the farthest is about 2,260 from the eye of view 1, so the layer's
        // view distance is the limit that matters.
        camera->GetCameraAttributes()->fMaxViewDistance = 4000.0f;
        camera->Update(true);
        camera->GetCameraAttributes()->OnObjectUpdate();
        camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    }
    // The scene goes before the kernel it was made under, and the silencing log callback stays
    // until Shutdown has returned.
    ~VegetationWorld() {
        if (scene) scene->Release();
        if (bOwnsKernel) {
            Kernel::GetInstance()->Shutdown();
            Log::SetMessageCallback(nullptr);
        }
    }
    Scene* scene = nullptr;
    Terrain* terrain = nullptr;
    // Stays null when set-up returns early, which is how the benchmarks learn that it failed.
    Object* camera = nullptr;
    bool bOwnsKernel = false;
};

void BM_TerrainUpdateVegetation(benchmark::State& state) {
    VegetationWorld w(kViews[state.range(0)]);
    if (!w.camera) return state.SkipWithError("no terrain");
    w.terrain->Update(w.camera);  // first frame: lists grow, anchors sorted
    // Read after the first Update, so the growth of that frame stays out of the count.
    const int64_t before = Memory::GetAllocCount();
    int64_t frames = 0;
    for (auto _ : state) {
        w.terrain->Update(w.camera);
        ++frames;
    }
    // An average per frame: one stray allocation in 1,000 frames shows as 0.001, not as 0.
    state.counters["HeapAllocations"] = frames ? double(Memory::GetAllocCount() - before) / double(frames) : 0.0;
    state.counters["instances"] = double(w.terrain->GetVegetationLayerAt(0)->aVisibleInstances.GetCount());
    state.counters["chunks"] = double(w.terrain->GetVisibleChunks().GetCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * kUpdateAnchors);
}
BENCHMARK(BM_TerrainUpdateVegetation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same tests and output over the anchors packed in one array.
void BM_TerrainUpdateVegetationReference(benchmark::State& state) {
    VegetationWorld w(kViews[state.range(0)]);
    if (!w.camera) return state.SkipWithError("no terrain");
    struct Packed {
        Vector3 position;  // world
        int8_t axes[9];
        uint32_t color;
    };
    std::vector<Packed> anchors;
    anchors.reserve(kUpdateAnchors);
    for (uint32_t c = 0; c < w.terrain->GetChunkCount(); ++c) {
        const TerrainChunk& chunk = *w.terrain->GetChunkAt(c);
        // Anchor positions are relative to the chunk's origin. Adding it here keeps that sum out
        // of the timed loop.
        const Vector3 origin = chunk.ComputeOrigin();
        for (uint32_t j = 0; j < chunk.oVegetationInfos.GetCount(); ++j)
            for (const TerrainChunk::EntityAnchor& a : chunk.oVegetationInfos.GetValueAt(j).aAnchors) {
                Packed p{origin + a.vPosition, {}, a.oColor.GetValue()};
                for (int k = 0; k < 9; ++k) p.axes[k] = a.aAxes[k];
                anchors.push_back(p);
            }
    }
    const TerrainVegetationLayer& layer = *w.terrain->GetVegetationLayerAt(0);
    const Vector3 C = w.camera->GetTransform().GetTranslation(kGlobalSpace);
    const Frustum& frustum = w.camera->GetCameraAttributes()->oFrustum;
    // Fading starts at H, half the squared view distance. For V = 400, V2 is 160,000 and H is
    // 80,000, so anchors closer than about 283 stay at full strength.
    const float V = kViews[state.range(0)].viewDistance, V2 = V * V, H = V2 * 0.5f, K = 1.0f / H;
    // With a grass size of 0.5 × 0.8 the margin is about 1.89, so an anchor just outside a plane
    // is still kept.
    const float S = 2.0f * layer.vGrassSize.GetLength();
    const float width = layer.vGrassSize.x, height = layer.vGrassSize.y;
    // Sized for every anchor, so out[kept++] needs no bounds check and the loop never allocates.
    std::vector<GFXEntityAnchor> out(anchors.size());
    size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const Packed& a : anchors) {
            const Vector3& Q = a.position;
            const float d2 = (C - Q).GetSquaredLength();
            if (d2 > V2) continue;
            bool outside = false;
            // All planes are tested without an early exit; being more than S behind any one of
            // them drops the anchor.
            for (const Plane& p : frustum.aPlanes) outside |= p.a * Q.x + p.b * Q.y + p.c * Q.z + p.d < -S;
            if (outside) continue;
            // The factor is 1 / (255 × 127): a low colour byte of 255 times an axis byte of 127
            // gives 1 before the grass size is applied.
            const float s = float(a.color & 0xFFu) * 3.0878495e-5f;
            // For V = 400 and d2 = 120,000, f is (-0.5 + 1) × 255 = 127.5, stored as 127; at d2 =
            // V2 it reaches 0.
            const float f = d2 <= H ? 255.0f : ((H - d2) * K + 1.0f) * 255.0f;
            // The test for f > 0 keeps a slightly negative rounding result away from the unsigned
            // conversion, which would be undefined.
            const uint32_t fade = f >= 255.0f ? 255u : f > 0.0f ? uint32_t(f) : 0u;
            GFXEntityAnchor& e = out[kept++];
            const float scales[3] = {s * width, s * height, s * width};
            for (int r = 0; r < 3; ++r) {
                // Each matrix row is one axis, scaled by width, height and width in turn; the
                // translation goes in the fourth row.
                for (int c = 0; c < 3; ++c) e.oTransform.m[r][c] = float(a.axes[3 * r + c]) * scales[r];
                e.oTransform.m[r][3] = 0.0f;
            }
            e.oTransform.m[3][0] = Q.x;
            e.oTransform.m[3][1] = Q.y;
            e.oTransform.m[3][2] = Q.z;
            e.oTransform.m[3][3] = 1.0f;
            // The low byte held the anchor's scale on input and carries the fade on output; the
            // other three bytes pass through.
            e.oColor = GFXColor((a.color & 0xFFFFFF00u) | fade);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Same counter name as on the engine's side, so the two instance counts can be compared.
    state.counters["instances"] = double(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * kUpdateAnchors);
}
BENCHMARK(BM_TerrainUpdateVegetationReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_TerrainUpdateVegetation/0", "BM_TerrainUpdateVegetationReference/0", 1.3));
// The suffix is the Arg value, so this row compares the runs over kViews[1]; changing a
// benchmark's name or arguments means changing the row.
TVX_BENCH_ROW(AtMost("BM_TerrainUpdateVegetation/1", "BM_TerrainUpdateVegetationReference/1", 1.3));
