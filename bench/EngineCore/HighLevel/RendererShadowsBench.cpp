// The shadow manager's per-frame caster work, with the device's context
// sending nothing:
// - BuildShadowCasterList over 1,000 and 10,000 casters, half of them in front
//   of the camera and half behind it and aside (their shadow misses the view),
//   against a plain loop of sphere-frustum tests over the same objects into a
//   list. Goal: at most 3 times the plain loop.
// - DrawShadowCasters of 1,000 cube casters against a bare depth-only draw of
//   the same meshes (the same Draw calls with one fixed material). Goal: at
//   most 1.3 times. Half of the casters lie outside the light's frustum and
//   the pass draws none of them, so the bare draw tests each one against that
//   frustum as the pass does and draws the same 500: drawing all 1,000 would
//   set the pass against twice its Draw calls.
// HeapAllocations counts the engine heap's allocations per frame; it must stay 0.
#include <benchmark/benchmark.h>

#include <random>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "../LowLevel/Graphics/NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

struct ShadowWorld {
    explicit ShadowWorld(int casters) {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device.SetInitialized(true);
        GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, 1024, 768, &target);
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // the context sends nothing
        device.SetRenderTarget(target);
        renderer = new Renderer(&device);
        shadows = dynamic_cast<RendererShadows*>(renderer->GetShadowManager());
        scene = Scene::GetFactory() ? Scene::GetFactory()->GetScene("Bench") : nullptr;
        if (!scene || !shadows || !GFXMesh::Create(&mesh) || !GFXMaterial::Create(&material)) return;
        GFXMeshGenerator::GetInstance().GenerateVRCube(mesh, Vector3(1, 1, 1));
        mesh->ComputeBoundingVolumes();
        material->SetDynLightingShadowCaster(true);
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
        for (int i = 0; i < casters; ++i) {
            Object* o = scene->CreateObject(uint32_t(Object::kTypeShape));
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            // Even: in front of the camera; odd: behind it and far aside.
            const Vector3 at = (i & 1) ? Vector3(3000.0f + spread(random), spread(random), 50.0f + spread(random))
                                       : Vector3(spread(random), spread(random), -60.0f + spread(random));
            o->GetTransform().SetTranslation(at, kGlobalSpace);
            if (o->GetShapeAttributes()->CreateMeshInstance(mesh))
                if (auto* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance()))
                    instance->SetMaterial(0, material);
            o->Update(true);
            all.Add(o);
        }
        light = scene->CreateObject(uint32_t(Object::kTypeLight));
        light->GetLightAttributes()->SetType(ObjectLightAttributes::kTypeDirectional);
        light->Update(true);
        renderer->DrawFrame(scene, false);
        renderer->SetupCamera(camera, nullptr);
        shadows->SetCamera(camera);
        shadows->SetCasterMinScreenSize(0.0f);
        shadows->GetShadowLights().RemoveAll(false);
        shadows->GetShadowLights().Add(light);
        Refill();
        ShadowBuffer& b = shadows->GetShadowBuffer();
        b.viewMatrices[0].SetIdentity();
        b.projMatrices[0].CreateOrtho(Vector2(-100, -100), Vector2(100, 100), -200, 200);
        b.lightFrustums[0].Setup(b.viewMatrices[0], b.projMatrices[0]);
        ready = true;
    }
    void Refill() {
        Array<Object*, kMemTagDefault>& list = shadows->GetCasters();
        list.RemoveAll(false);
        for (Object* o : all) list.Add(o);
    }
    ~ShadowWorld() {
        delete renderer;
        if (material) material->Release();
        if (mesh) mesh->Release();
        if (scene) scene->Release();
        device.SetRenderTarget(nullptr);
        if (target) target->Release();
        GFXDeviceContext::eDeviceDriver = previousDriver;
        Kernel::GetInstance()->Shutdown();
    }
    TarvexBench::NameOnlyObjects objects;
    GFXDevice device;
    GFXRenderTarget* target = nullptr;
    Renderer* renderer = nullptr;
    RendererShadows* shadows = nullptr;
    Scene* scene = nullptr;
    Object* camera = nullptr;
    Object* light = nullptr;
    GFXMesh* mesh = nullptr;
    GFXMaterial* material = nullptr;
    Array<Object*, kMemTagDefault> all;
    uint32_t previousDriver = 0;
    bool ready = false;
};

void BM_ShadowCasterList(benchmark::State& state) {
    ShadowWorld w(int(state.range(0)));
    if (!w.ready) return state.SkipWithError("no scene");
    int64_t allocations = 0;
    for (auto _ : state) {
        w.Refill();
        const int64_t before = Memory::GetAllocCount();
        w.shadows->BuildShadowCasterList();
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(w.shadows->GetCasters().GetCount());
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.counters["Kept"] = double(w.shadows->GetCasters().GetCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShadowCasterList)->Arg(1000)->Arg(10000);

// The same objects refilled the same way, then a sphere test against the
// camera frustum into the list.
void BM_ShadowCasterListPlainLoop(benchmark::State& state) {
    ShadowWorld w(int(state.range(0)));
    if (!w.ready) return state.SkipWithError("no scene");
    const Frustum& frustum = w.camera->GetCameraAttributes()->oFrustum;
    Array<Object*, kMemTagDefault> kept;
    for (auto _ : state) {
        w.Refill();
        kept.RemoveAll(false);
        const Array<Object*, kMemTagDefault>& list = w.shadows->GetCasters();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (frustum.Intersect(list[i]->GetBoundingSphere())) kept.Add(list[i]);
        benchmark::DoNotOptimize(kept.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShadowCasterListPlainLoop)->Arg(1000)->Arg(10000);

void BM_ShadowCasterPass(benchmark::State& state) {
    ShadowWorld w(int(state.range(0)));
    if (!w.ready) return state.SkipWithError("no scene");
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.shadows->DrawShadowCasters(0, 0);
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShadowCasterPass)->Arg(1000);

// The bare depth-only draw: one fixed material, the same meshes and Draw calls
// (of the casters inside the light's frustum, found by the pass's own tests).
void BM_ShadowCasterPassBareDraw(benchmark::State& state) {
    ShadowWorld w(int(state.range(0)));
    if (!w.ready) return state.SkipWithError("no scene");
    GFXDevice& d = w.device;
    GFXMeshSubset* subset = w.mesh->GetSubsetAt(0);
    const Frustum& light = w.shadows->GetShadowBuffer().lightFrustums[0];
    int64_t drawn = 0;
    for (auto _ : state) {
        d.SetMaterial(w.shadows->GetCasterMaterial());
        for (Object* o : w.all) {
            if (!light.Intersect(o->GetBoundingSphere()) || !light.Intersect(o->GetBoundingBox())) continue;
            ++drawn;
            const Transform& t = o->GetTransform();
            d.SetModelMatrix(&t.GetGlobalMatrix(), &t.GetInverseGlobalMatrix());
            d.SetPrimitiveType(subset->GetPrimitiveType());
            d.SetVertexSource(subset->GetVB());
            d.SetIndexSource(subset->GetIB());
            d.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, -2.0f, 1.0f);
        }
    }
    state.counters["Drawn"] = double(drawn) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShadowCasterPassBareDraw)->Arg(1000);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ShadowCasterList/1000", "BM_ShadowCasterListPlainLoop/1000", 3.0));
TVX_BENCH_ROW(AtMost("BM_ShadowCasterList/10000", "BM_ShadowCasterListPlainLoop/10000", 3.0));
TVX_BENCH_ROW(AtMost("BM_ShadowCasterPass/1000", "BM_ShadowCasterPassBareDraw/1000", 1.3));
