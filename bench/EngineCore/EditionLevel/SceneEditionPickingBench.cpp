// Picking under the mouse: ComputePickedObject over a 5,000-shape scene whose
// ray crosses the bounds of 50 boxes, against the scene's bound search plus
// the same nearest-mesh test on each candidate called directly (what picking
// does for shapes, without the kind and filter checks). The goal is at most
// 1.5 times the direct calls.
#include <benchmark/benchmark.h>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kPickObjects = 5000;
constexpr int kOnTheRay = 50;

// An editor-mode kernel and one scene of boxes: 50 along the ray, the rest
// in rows beside it. Each benchmark run builds its own: the kernel is one per
// process, and another benchmark's shutdown would free a kept world's objects.
struct PickWorld {
    PickWorld() {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModeEditor);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("PickBench") : nullptr;
        manager = scene ? scene->GetEditionManager() : nullptr;
        if (!manager || !GFXMesh::Create(&mesh)) return;
        GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        mesh->ComputeBoundingVolumes();
        for (int i = 0; i < kPickObjects; ++i) {
            Object* o = scene->CreateObject(Object::kTypeShape);
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->GetShapeAttributes()->CreateMeshInstance(mesh);
            const Vector3 at = i < kOnTheRay ? Vector3(0, 0, -5.0f - 4.0f * float(i))
                                             : Vector3(5.0f + float(i % 70) * 3.0f, 0, -float(i / 70) * 3.0f);
            o->GetTransform().SetTranslation(at, kGlobalSpace);
            o->Update(true);
            o->UpdateBoundingBox();
        }
        manager->SetMouseRay(ray);
    }
    ~PickWorld() {
        if (scene) scene->Release();
        if (mesh) mesh->Release();
        Kernel::GetInstance()->Shutdown();
    }
    Scene* scene = nullptr;
    SceneEditionManager* manager = nullptr;
    GFXMesh* mesh = nullptr;
    const Ray3 ray{Vector3(0, 0, 0), Vector3(0, 0, -1000)};
};

void BM_ComputePickedObject(benchmark::State& state) {
    PickWorld w;
    if (!w.manager) {
        state.SkipWithError("no editor scene");
        return;
    }
    w.manager->ComputePickedObject();
    if (!w.manager->GetPickedObject()) {
        state.SkipWithError("nothing picked");
        return;
    }
    for (auto _ : state) {
        w.manager->ComputePickedObject();
        benchmark::DoNotOptimize(w.manager->GetPickedObject());
    }
}

void BM_ComputePickedObjectReference(benchmark::State& state) {
    PickWorld w;
    if (!w.manager) {
        state.SkipWithError("no editor scene");
        return;
    }
    Scene::ObjectList list;
    for (auto _ : state) {
        list.RemoveAll(false);
        w.scene->SearchCollidingObjects(Object::kTypeAll, w.ray, list);
        Object* best = nullptr;
        float nearest = Math_k_fMaxFloat;
        for (Object* o : list) {
            uint32_t subset = 0;
            float d = 0;
            if (o->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(w.ray, subset, &d, nullptr) &&
                d > 0.0025f && d < nearest) {
                nearest = d;
                best = o;
            }
        }
        uint32_t subset = 0, face = 0;
        if (best) best->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(w.ray, subset, nullptr, &face);
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(face);
    }
}

}  // namespace

BENCHMARK(BM_ComputePickedObject);
BENCHMARK(BM_ComputePickedObjectReference);

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ComputePickedObject", "BM_ComputePickedObjectReference", 1.5));
