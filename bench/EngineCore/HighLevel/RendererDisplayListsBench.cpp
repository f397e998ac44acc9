// The display lists of a main camera pass over 1,000, 10,000 and 100,000
// shape objects and 8 lights (objects spread around the camera, about one in
// eight in the frustum; the shapes have no mesh instances), against the plain
// loop that runs the frustum test alone over the same objects into a list:
// the floor of any such walk. The goal is at most 2 times the plain loop at
// 1,000 and 100,000. Beside it, a loop doing the display lists' whole work
// (the same objects in the same order, the same fields through the objects'
// own getters, the same tests in the same order, the same managers, into
// lists of the same kind, then the walk the shape sort makes over the visible
// ones) is printed as a figure: what the engine's walk costs over the same
// work written out. The device's context sends nothing. HeapAllocations
// counts the engine heap's allocations per pass after the first frame and
// must stay 0.
//
// At 10,000 the goal is set against a main pass reference instead (at most
// 1.3x): the reads and calls its rules make of every object (the caster test
// reads the shape block and instance of every object outside the frustum, the
// visible ones are queried and sorted), written out. It is no floor: the
// display lists read 0.64-1.18 of its time (eight alternated readings, median
// 0.97, load average 16-20 on 8 cores), so the goal keeps them about level
// with it. The
// plain loop reads one line of each object and, at 10,000 objects, about fits
// in a core's own 1 MB cache; a main pass reads two lines of each (the
// object's first line, with its shape block's pointer, and the block) and a
// third of each one in view, which do not (both are printed). A profile
// (callgrind, 1 MB last-level cache): per object and pass, the display lists
// run 108 instructions and miss that cache 1.6 times, the reference 110 and 1.4;
// at 1,000 objects neither misses. At 100,000 nothing fits and the plain loop
// waits for memory as well: per object the display lists run 108 instructions
// and miss 2.6 times (the object's first line, its shape block, and of the
// one in eight in view its model link's line and the sort's reads), the plain
// loop 76 and 1.1 (the first line).
#include <benchmark/benchmark.h>

#include <random>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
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

// Whether the object or an ancestor has faded out between its clipping distances.
bool FadedOut(const Object* o) {
    for (; o; o = o->GetParent()) {
        if ((o->GetFlags() & Object::kFlagDistanceClipping) && o->fClippingOpacity < 0.000001f) return true;
        if (!(o->GetFlags() & Object::kFlagHasParent)) return false;
    }
    return false;
}

// The display lists' work written as a plain loop, per object in the scene's
// shape table: the visible flag; the frustum (sphere, then box); outside it,
// the shadow-caster test on the shape block's instance; the model, the
// ancestors' visibility, the camera sector and the fade; the occlusion query
// and count; the visible and shadow lists. Then the 8 lights, and the walk
// the shape sort makes over the visible ones (each one's block, instance and
// curves). The lists keep their storage.
void BM_RendererSetupDisplayListsSameWorkLoop(benchmark::State& state) {
    RenderWorld w(int(state.range(0)));
    if (!w.scene) return state.SkipWithError("no scene factory");
    w.renderer->SetupCamera(w.camera, nullptr);
    const Frustum frustum = w.renderer->GetFrustum();
    const Scene::KindTable& shapes = w.scene->GetKindTable(4);
    const Scene::KindTable& lights = w.scene->GetKindTable(2);
    RendererOcclusionManager* occlusion = w.renderer->GetOcclusionManager();
    RendererShadowManager* shadows = w.renderer->GetShadowManager();
    const Vector3 eye = w.camera->GetTransform().GetGlobalMatrix().GetRow3(3);
    const uint32_t cameraSector = Object::kNoSector;  // the bench scene has no sectors
    Array<Object*, kMemTagDefault> visible, lit;
    Array<float, kMemTagDefault> fades;
    Array<Renderer::CurveEntry, kMemTagDefault> curves;
    for (auto _ : state) {
        visible.RemoveAll(false);
        lit.RemoveAll(false);
        fades.RemoveAll(false);
        curves.RemoveAll(false);
        if (occlusion) occlusion->CollectResults();
        for (uint32_t i = 0; i < shapes.GetCount(); ++i) {
            Object* o = shapes.GetValueAt(i);
            if (!(o->GetFlags() & Object::kFlagVisible)) continue;
            const bool inside = o->IsInFrustum(frustum);
            ObjectShapeAttributes* shape = o->GetShapeAttributes();
            GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
            const bool opaque = instance && instance->GetOpacity() != 0;
            if (!inside && !(opaque && instance->GetDynShadowCasterCount() > 0)) continue;
            if (o->GetModel() && !o->GetModel()->GetDefaultObject()) continue;
            if (!Renderer::IsVisible(o)) continue;
            if (cameraSector != Object::kNoSector && o->GetSectorIndex() != Object::kNoSector) continue;
            if (FadedOut(o)) continue;
            bool listed = false;
            if (inside) {
                const bool queried = !(o->GetFlags() & Object::kFlagNoOcclusionQuery);
                const Box& box = o->GetBoundingBox();
                const bool holdsEye = eye.x >= box.vMin.x && eye.y >= box.vMin.y && eye.z >= box.vMin.z &&
                                      eye.x <= box.vMax.x && eye.y <= box.vMax.y && eye.z <= box.vMax.z;
                if (occlusion && queried && !holdsEye) occlusion->AddQuery(o);
                if (!(occlusion && occlusion->IsEnabled() && queried && occlusion->GetOccludedCount(o) > 3)) {
                    visible.Add(o);
                    listed = true;
                }
            }
            if (shadows && opaque) {
                if (listed && instance->GetDynShadowReceiverCount() > 0) shadows->GetReceivers().Add(o);
                if (instance->GetDynShadowCasterCount() > 0) shadows->GetCasters().Add(o);
            }
        }
        for (uint32_t i = 0; i < lights.GetCount(); ++i) {
            Object* o = lights.GetValueAt(i);
            const ObjectLightAttributes* light = o->GetLightAttributes();
            const uint32_t needed = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
            if (!light || (o->GetModel() && !o->GetModel()->GetDefaultObject())) continue;
            if ((light->iFlags & needed) != needed || !Renderer::IsVisible(o) || FadedOut(o)) continue;
            if (light->GetType() != ObjectLightAttributes::kTypeDirectional && !o->IsInFrustum(frustum)) continue;
            lit.Add(o);
            fades.Add(Renderer::GetDistanceClippingFade(o));
            if (shadows && (light->iFlags & ObjectLightAttributes::kFlagDynamicOnly)) shadows->GetShadowLights().Add(o);
        }
        for (uint32_t i = 0; i < visible.GetCount(); ++i) {
            Object* o = visible[i];
            ObjectShapeAttributes* shape = o->GetShapeAttributes();
            GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
            benchmark::DoNotOptimize(instance ? instance->GetGFXMesh() : nullptr);  // no meshes in this world
            if (shape)
                for (uint32_t c = 0; c < shape->GetCurveCount(); ++c) curves.Add({o, shape->GetCurveAt(c)});
        }
        benchmark::DoNotOptimize(visible.GetCount());
        benchmark::DoNotOptimize(curves.GetCount());
    }
    state.counters["Visible"] = double(visible.GetCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererSetupDisplayListsSameWorkLoop)->Arg(1000)->Arg(10000)->Arg(100000);

// The frustum test alone over the same objects (the scene's shape table, in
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

// The main pass reference: what its rules make a walk do of every object,
// written out. The visible flag and the frustum test; of each
// object outside the frustum, which a main pass still lists as a shadow
// caster when its instance casts, the shape block and its instance; of each
// one inside, its occlusion query (unless its box holds the eye) and count
// before it is listed; then the sort's read of each listed one's instance.
// The reads go through the renderer's own inline ones, with the same
// look-ahead on large walks. The model, parent, sector and fade filters, the
// receivers and the lights are left out; even so the display lists can come
// in under it, so it is a reference, not a lower bound.
struct MainPassLists {
    Array<Object*, kMemTagDefault> visible, casters;
};

// One pass of the reference (a function of its own, so that a profile counts a pass).
[[gnu::noinline]] void MainPass(const Scene::KindTable& shapes, const FrustumPlanes& planes,
                                RendererOcclusionManager* occlusion, const Vector3& eye, MainPassLists& lists) {
    using namespace RendererShapeAccess;
    lists.visible.RemoveAll(false);
    lists.casters.RemoveAll(false);
    if (occlusion) occlusion->CollectResults();
    const uint32_t count = shapes.GetCount();
    const bool ahead = IsLargeWalk(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (ahead) PrefetchAhead([&shapes](uint32_t at) { return shapes.GetValueAt(at); }, i, count);
        Object* o = shapes.GetValueAt(i);
        if (!(o->GetFlags() & Object::kFlagVisible)) continue;
        if (!o->IsInFrustum(planes)) {
            const GFXMeshInstance* instance = MeshInstanceOf(o);
            if (instance && instance->GetDynShadowCasterCount() > 0 && instance->GetOpacity() != 0)
                lists.casters.Add(o);
            continue;
        }
        if (occlusion) {
            const Box& box = o->GetBoundingBox();
            const bool holdsEye = eye.x >= box.vMin.x && eye.y >= box.vMin.y && eye.z >= box.vMin.z &&
                                  eye.x <= box.vMax.x && eye.y <= box.vMax.y && eye.z <= box.vMax.z;
            if (!holdsEye) occlusion->AddQuery(o);
            if (occlusion->GetOccludedCount(o) > 3) continue;
        }
        lists.visible.Add(o);
    }
    const uint32_t listed = lists.visible.GetCount();
    for (uint32_t v = 0; v < listed; ++v) {
        if (IsLargeWalk(listed)) PrefetchAhead([&lists](uint32_t at) { return lists.visible[at]; }, v, listed);
        const GFXMeshInstance* instance = MeshInstanceOf(lists.visible[v]);
        benchmark::DoNotOptimize(instance ? instance->GetGFXMesh() : nullptr);  // no meshes in this world
    }
}

void BM_RendererSetupDisplayListsMainPassReference(benchmark::State& state) {
    RenderWorld w(int(state.range(0)));
    if (!w.scene) return state.SkipWithError("no scene factory");
    w.renderer->SetupCamera(w.camera, nullptr);
    const FrustumPlanes planes(w.renderer->GetFrustum().aPlanes);
    const Vector3 eye = w.camera->GetTransform().GetGlobalMatrix().GetRow3(3);
    MainPassLists lists;
    for (auto _ : state) {
        MainPass(w.scene->GetKindTable(4), planes, w.renderer->GetOcclusionManager(), eye, lists);
        benchmark::DoNotOptimize(lists.visible.GetCount());
        benchmark::DoNotOptimize(lists.casters.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererSetupDisplayListsMainPassReference)->Arg(10000);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/1000", "BM_RendererSetupDisplayListsPlainLoop/1000", 2.0));
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/10000", "BM_RendererSetupDisplayListsMainPassReference/10000", 1.3));
TVX_BENCH_ROW(Figure("BM_RendererSetupDisplayLists/10000", "BM_RendererSetupDisplayListsPlainLoop/10000"));
TVX_BENCH_ROW(Figure("BM_RendererSetupDisplayListsMainPassReference/10000", "BM_RendererSetupDisplayListsPlainLoop/10000"));
TVX_BENCH_ROW(AtMost("BM_RendererSetupDisplayLists/100000", "BM_RendererSetupDisplayListsPlainLoop/100000", 2.0));
TVX_BENCH_ROW(Figure("BM_RendererSetupDisplayLists/100000", "BM_RendererSetupDisplayListsSameWorkLoop/100000"));
