// Scene objects: making and releasing objects (the pool against the heap path
// it replaces), and the per-frame view test of every object of a scene against
// the bare frustum tests on the same boxes and spheres.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// The kernel with its object factory, for the length of one benchmark.
struct KernelScope {
    KernelScope() {
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        factory = Object::GetFactory();
    }
    ~KernelScope() {
        Log::SetOutputFile(nullptr);  // the dump of what is left is not the point
        Kernel::GetInstance()->Shutdown();
    }
    ObjectFactory* factory = nullptr;
};

void BM_ObjectPoolCreateRelease(benchmark::State& state) {
    KernelScope k;
    if (!k.factory) return state.SkipWithError("no object factory");
    for (auto _ : state) {
        Object* o = k.factory->CreateObject(uint32_t(0), 0);
        benchmark::DoNotOptimize(o);
        o->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ObjectPoolCreateRelease);

// Reference: the same calls once the pool is full, so every object is
// allocated, constructed, destroyed and freed on the heap.
void BM_ObjectHeapCreateReleaseReference(benchmark::State& state) {
    KernelScope k;
    if (!k.factory) return state.SkipWithError("no object factory");
    std::vector<Object*> pooled;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i) pooled.push_back(k.factory->CreateObject(uint32_t(0), 0));
    for (auto _ : state) {
        Object* o = k.factory->CreateObject(uint32_t(0), 0);
        benchmark::DoNotOptimize(o);
        o->Release();
    }
    for (Object* o : pooled) o->Release();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ObjectHeapCreateReleaseReference);

Frustum MakeFrustum() {
    Matrix44 proj, camera, view;
    proj.CreatePersp(0.8f, 0.6f, 1.0f, 500.0f);
    camera.CreateLookAt(Vector3(0, 20, 0), Vector3(100, 0, 100), Vector3(0, 1, 0));
    camera.Rotate(Quaternion(0, 1, 0, 0));
    view.SetInverse(camera);
    Frustum f;
    f.Setup(view, proj);
    return f;
}

// Objects scattered over a scene: point lights of random ranges, or objects
// without blocks (their unit boxes).
struct LightField {
    LightField(int n, bool lights) {
        scene = Scene::GetFactory() ? Scene::GetFactory()->CreateTemporaryScene() : nullptr;
        if (!scene) return;
        std::mt19937 rng(6);
        std::uniform_real_distribution<float> pos(-500.0f, 500.0f), size(0.5f, 20.0f);
        for (int i = 0; i < n; ++i) {
            Object* o = scene->CreateObject(lights ? uint32_t(Object::kTypeLight) : 0u);
            if (!o) break;
            o->GetTransform().SetTranslation(Vector3(pos(rng), pos(rng) * 0.1f, pos(rng)), kParentSpace);
            const float range = size(rng);
            if (lights) {
                o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
                o->GetLightAttributes()->fRange = range;
            }
            o->Update(true);
        }
    }
    ~LightField() {
        if (scene) scene->Release();
    }
    Scene* scene = nullptr;
};

// The frame's view test of every object of one kind: the scene's search over
// its packed bounds (the objects keep them current as they move).
void BM_ObjectBoundsAndFrustum(benchmark::State& state) {
    KernelScope k;
    const bool lights = state.range(1) != 0;
    LightField field(int(state.range(0)), lights);
    if (!field.scene || field.scene->GetObjectCount() != uint32_t(state.range(0)))
        return state.SkipWithError("no scene of that size");
    const Frustum f = MakeFrustum();
    const uint32_t kind = lights ? uint32_t(Object::kTypeLight) : 0u;
    Scene::ObjectList visible;
    // The same answer as each object's own test.
    uint32_t expected = 0;
    for (uint32_t i = 0; i < field.scene->GetObjectCount(); ++i) expected += field.scene->GetObjectAt(i)->IsInFrustum(f);
    for (auto _ : state) {
        visible.RemoveAll(false);
        field.scene->SearchAllObjectsInFrustum(kind, f, visible);
        benchmark::DoNotOptimize(visible.GetItems());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    if (visible.GetCount() != expected || expected == 0) state.SkipWithError("the search missed objects");
}
BENCHMARK(BM_ObjectBoundsAndFrustum)->Args({100000, 0})->Args({100000, 1});

// Reference: the bare sphere-then-box tests on the same bounds, packed.
void BM_ObjectBoundsAndFrustumBareReference(benchmark::State& state) {
    KernelScope k;
    if (!k.factory) return state.SkipWithError("no object factory");
    std::vector<Box> boxes;
    std::vector<Sphere> spheres;
    {
        LightField field(int(state.range(0)), state.range(1) != 0);
        if (!field.scene) return state.SkipWithError("no scene");
        for (uint32_t i = 0; i < field.scene->GetObjectCount(); ++i) {
            boxes.push_back(field.scene->GetObjectAt(i)->GetBoundingBox());
            spheres.push_back(field.scene->GetObjectAt(i)->GetBoundingSphere());
        }
    }
    const Frustum f = MakeFrustum();
    for (auto _ : state) {
        int visible = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            visible += f.Intersect(spheres[i]) != 0 && f.Intersect(boxes[i]) != 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ObjectBoundsAndFrustumBareReference)->Args({100000, 0})->Args({100000, 1});

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ObjectPoolCreateRelease", "BM_ObjectHeapCreateReleaseReference"));
TVX_BENCH_ROW(AtMost("BM_ObjectBoundsAndFrustum/100000/0", "BM_ObjectBoundsAndFrustumBareReference/100000/0", 1.5));
TVX_BENCH_ROW(AtMost("BM_ObjectBoundsAndFrustum/100000/1", "BM_ObjectBoundsAndFrustumBareReference/100000/1", 1.5));
