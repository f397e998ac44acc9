// The display lists of a main camera pass over 1,000, 10,000 and 100,000
// shape objects and 8 lights (objects spread around the camera, about a third
// of them in the frustum), against a plain loop running the same frustum test
// over the same objects into a list. The device's context sends nothing. The
// goal is at most 2 times the plain loop at every size; HeapAllocations counts
// the engine heap's allocations per pass after the first frame and must stay 0.
#include <benchmark/benchmark.h>

#include <random>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "../LowLevel/Graphics/NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

struct RenderWorld {
    explicit RenderWorld(int shapes) {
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
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("Bench") : nullptr;
        if (!scene) return;
        std::mt19937 random(9);
        std::uniform_real_distribution<float> place(-200.0f, 200.0f);
        for (int i = 0; i < shapes; ++i) {
            Object* o = scene->CreateObject(uint32_t(Object::kTypeShape));
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->GetTransform().SetTranslation(Vector3(place(random), place(random) * 0.1f, place(random)), kGlobalSpace);
        }
        for (int i = 0; i < 8; ++i) {
            Object* o = scene->CreateObject(uint32_t(Object::kTypeLight));
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->GetLightAttributes()->SetType(i < 2 ? ObjectLightAttributes::kTypeDirectional
                                                   : ObjectLightAttributes::kTypePoint);
            o->GetLightAttributes()->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
            o->GetTransform().SetTranslation(Vector3(place(random), 5.0f, place(random)), kGlobalSpace);
        }
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);
        renderer->DrawFrame(scene, false);  // the first frame: updates the objects
        renderer->SetupCamera(camera, nullptr);
        renderer->SetupDisplayLists(camera, true);  // the lists grow once
    }
    ~RenderWorld() {
        delete renderer;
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
    Scene* scene = nullptr;
    Object* camera = nullptr;
    uint32_t previousDriver = 0;
};

void BM_RendererSetupDisplayLists(benchmark::State& state) {
    RenderWorld w(int(state.range(0)));
    if (!w.scene) return state.SkipWithError("no scene factory");
    w.renderer->SetupCamera(w.camera, nullptr);
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.renderer->SetupDisplayLists(w.camera, true);
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(w.renderer->GetVisibleShapes().GetCount());
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.counters["Visible"] = double(w.renderer->GetVisibleShapes().GetCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererSetupDisplayLists)->Arg(1000)->Arg(10000)->Arg(100000);

// The same frustum test over the same objects (the scene's shape table, in
// its order), appending the ones inside to a list that keeps its storage.
void BM_RendererSetupDisplayListsPlainLoop(benchmark::State& state) {
    RenderWorld w(int(state.range(0)));
    if (!w.scene) return state.SkipWithError("no scene factory");
    w.renderer->SetupCamera(w.camera, nullptr);
    const Frustum frustum = w.renderer->GetFrustum();
    const Scene::KindTable& shapes = w.scene->GetKindTable(4);
    Array<Object*, kMemTagDefault> visible;
    for (auto _ : state) {
        visible.RemoveAll(false);
        for (uint32_t i = 0; i < shapes.GetCount(); ++i) {
            Object* o = shapes.GetValueAt(i);
            if (o->IsInFrustum(frustum)) visible.Add(o);
        }
        benchmark::DoNotOptimize(visible.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererSetupDisplayListsPlainLoop)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/1000", "BM_RendererSetupDisplayListsPlainLoop/1000", 2.0));
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/10000", "BM_RendererSetupDisplayListsPlainLoop/10000", 2.0));
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/100000", "BM_RendererSetupDisplayListsPlainLoop/100000", 2.0));
