// The renderer's occlusion and reflection managers per frame, with the
// device on a no-op GL table (the context sends nothing; the query entries
// answer at once, every other object occluded).
// - Occlusion: SubmitQueries plus CollectResults of 2,000 objects against
//   its floor: what any such frame does at least, each step in its plainest
//   form: the list gathered and shuffled as the engine shuffles it, each
//   box's strip of 14 corners written into a block, each answer read through
//   the driver's two calls, and each object's occluded count kept in a slot
//   the floor knows by index (the engine finds it by address in a table that
//   also checks the object is still the one counted). Goal: at most 4x.
//   callgrind, a frame: SubmitQueries plus CollectResults 900k instructions,
//   the floor 355k; the engine's rest is the count tables (two finds and an
//   insertion an object, 230 instructions) and the query answers read
//   through the device. The older plain loop (the shuffle and a box matrix
//   each, which the engine no longer makes) is shown beside it.
// - Reflections: the reflector list of a scene of 10,000 objects, 100 of
//   them reflectors (a level's water, mirrors and windows) spread through
//   it, some in the camera's frustum and most not, against a plain loop over
//   the same per-kind table of reflectors making the same tests (active, in
//   the frustum) into a list: both sides visit the 100 reflectors. Goal: at
//   most 1.5x.
// HeapAllocations counts the engine heap's allocations per frame after the
// first and must stay 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionMaps.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "../LowLevel/Graphics/NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// The scene's per-kind table that holds its reflectors.
constexpr uint32_t kReflectorKindTable = 8;
static_assert(Object::kTypeReflector == 1u << kReflectorKindTable, "the reflectors' kind table");

GLuint gNextQuery = 1;
GLuint gAnswer = 0;
void APIENTRY NoGenQueries(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) out[i] = gNextQuery++;
}
void APIENTRY NoDeleteQueries(GLsizei, const GLuint*) {}
void APIENTRY NoBeginQuery(GLenum, GLuint) {}
void APIENTRY NoEndQuery(GLenum) {}
void APIENTRY NoGetQueryObject(GLuint, GLenum name, GLuint* out) {
    *out = name == GL_QUERY_RESULT_AVAILABLE_ARB ? 1 : (gAnswer++ & 1);
}

struct ManagersWorld {
    ManagersWorld(int objects, int reflectors) {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        kept = glDriver;
        glDriver.glGenQueriesARB = &NoGenQueries;
        glDriver.glDeleteQueriesARB = &NoDeleteQueries;
        glDriver.glBeginQueryARB = &NoBeginQuery;
        glDriver.glEndQueryARB = &NoEndQuery;
        glDriver.glGetQueryObjectuivARB = &NoGetQueryObject;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        device.GetCapsForUpdate().occlusionQueries = true;
        device.GetCapsForUpdate().hardwareRendering = true;
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device.SetInitialized(true);
        GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, 1024, 768, &target);
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // the context sends nothing
        device.SetRenderTarget(target);
        // The device's batched draws need a current context, as in a game.
        context.device = &device;
        context.Reset();
        previousContext = pCurrentGFXDeviceContext;
        if (!GFXDeviceContext::GetCurrent()) pCurrentGFXDeviceContext = &context;
        renderer = new Renderer(&device);
        occlusion = dynamic_cast<RendererOcclusionQueries*>(renderer->GetOcclusionManager());
        reflections = dynamic_cast<RendererReflectionMaps*>(renderer->GetReflectionManager());
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("Bench") : nullptr;
        if (!scene || !occlusion || !reflections) return;
        std::mt19937 random(9);
        std::uniform_real_distribution<float> place(-200.0f, 200.0f);
        for (int i = 0; i < objects; ++i) {
            const bool mirror = i % (objects / (reflectors ? reflectors : 1)) == 0 && reflectors;
            Object* o = scene->CreateObject(uint32_t(mirror ? Object::kTypeReflector : Object::kTypeShape));
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->SetRuntimeState(o->GetRuntimeState() | Object::kStateActive);
            o->GetTransform().SetTranslation(Vector3(place(random), place(random) * 0.1f, place(random)), kGlobalSpace);
            o->Update(true);
        }
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);
        renderer->DrawFrame(scene, false);  // makes the scene current, updates the objects
        renderer->SetupCamera(camera, nullptr);
    }
    ~ManagersWorld() {
        delete renderer;
        pCurrentGFXDeviceContext = previousContext;
        if (scene) scene->Release();
        device.SetRenderTarget(nullptr);
        if (target) target->Release();
        GFXDeviceContext::eDeviceDriver = previousDriver;
        glDriver = kept;
        Kernel::GetInstance()->Shutdown();
    }
    // One main pass's calls: collect, occluder, the queries, submit.
    void OcclusionFrame() {
        occlusion->CollectResults();
        occlusion->AddOccluder(nullptr);
        for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) occlusion->AddQuery(scene->GetObjectAt(i));
        occlusion->SubmitQueries();
    }
    TarvexBench::NameOnlyObjects objects;
    GFXDeviceDriverGL kept;
    GFXDevice device;
    GFXRenderTarget* target = nullptr;
    GFXDeviceContext context;
    GFXDeviceContext* previousContext = nullptr;
    Renderer* renderer = nullptr;
    RendererOcclusionQueries* occlusion = nullptr;
    RendererReflectionMaps* reflections = nullptr;
    Scene* scene = nullptr;
    Object* camera = nullptr;
    uint32_t previousDriver = 0;
};

void BM_OcclusionSubmitAndCollect(benchmark::State& state) {
    ManagersWorld w(int(state.range(0)), 0);
    if (!w.scene || !w.occlusion) return state.SkipWithError("no scene or manager");
    w.OcclusionFrame();
    w.OcclusionFrame();  // the pool, tables and tokens have grown
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.OcclusionFrame();
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.counters["Occluded"] = double(w.occlusion->GetOccludedObjectCount());
    // Every other answer is "occluded": none counted means no query went out.
    if (w.occlusion->GetOccludedObjectCount() == 0) state.SkipWithError("no object was counted occluded");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OcclusionSubmitAndCollect)->Arg(2000);

// The same list, shuffle and box matrices, with nothing drawn or counted.
void BM_OcclusionSubmitAndCollectPlainLoop(benchmark::State& state) {
    ManagersWorld w(int(state.range(0)), 0);
    if (!w.scene) return state.SkipWithError("no scene");
    Array<Object*, kMemTagDefault> list;
    for (auto _ : state) {
        list.RemoveAll(false);
        for (uint32_t i = 0; i < w.scene->GetObjectCount(); ++i) list.Add(w.scene->GetObjectAt(i));
        const uint32_t n = list.GetCount();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = RendererOcclusionQueries::ShuffleIndex(Math::Rand(), n);
            if (j != i) std::swap(list[i], list[j]);
        }
        for (Object* o : list) {
            const Box& box = o->GetBoundingBox();
            Matrix44 m;
            m.CreateTransfo((box.vMin + box.vMax) * 0.5f, Quaternion(0, 0, 0, 1), box.vMax - box.vMin);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OcclusionSubmitAndCollectPlainLoop)->Arg(2000);

// The floor: gathered and shuffled as above, each box's strip written as the
// device writes it, each answer read with the driver's two calls, and each
// object's count kept in its own slot, found by the index it came with.
void BM_OcclusionSubmitAndCollectFloor(benchmark::State& state) {
    ManagersWorld w(int(state.range(0)), 0);
    if (!w.scene) return state.SkipWithError("no scene");
    static constexpr uint8_t kCorners[] = {0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5};
    constexpr uint32_t kStride = 16;  // a position and a colour
    struct Queried {
        Object* object;
        uint32_t slot;
    };
    std::vector<Queried> list;
    std::vector<uint32_t> counts(w.scene->GetObjectCount(), 0);
    std::vector<uint8_t> strips(size_t(w.scene->GetObjectCount()) * sizeof kCorners * kStride);
    auto frame = [&] {
        // The answers of the last frame's queries.
        for (uint32_t i = 0; i < list.size(); ++i) {
            GLuint available = 0, samples = 0;
            glDriver.glGetQueryObjectuivARB(i + 1, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            if (!available) break;
            glDriver.glGetQueryObjectuivARB(i + 1, GL_QUERY_RESULT_ARB, &samples);
            uint32_t& count = counts[list[i].slot];
            count = samples ? 0 : count + 1;
        }
        list.clear();
        for (uint32_t i = 0; i < w.scene->GetObjectCount(); ++i) list.push_back({w.scene->GetObjectAt(i), i});
        const uint32_t n = uint32_t(list.size());
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = RendererOcclusionQueries::ShuffleIndex(Math::Rand(), n);
            if (j != i) std::swap(list[i], list[j]);
        }
        uint8_t* vertex = strips.data();
        for (const Queried& q : list) {
            const Box& box = q.object->GetBoundingBox();
            const float x[2] = {box.vMin.x, box.vMax.x}, y[2] = {box.vMin.y, box.vMax.y},
                        z[2] = {box.vMin.z, box.vMax.z};
            for (uint8_t c : kCorners) {
                std::memcpy(vertex, &x[c & 1], 4);
                std::memcpy(vertex + 4, &y[c >> 1 & 1], 4);
                std::memcpy(vertex + 8, &z[c >> 2], 4);
                vertex += kStride;
            }
        }
        benchmark::DoNotOptimize(strips.data());
        benchmark::ClobberMemory();
    };
    frame();
    frame();  // as the engine's: the list has grown, the answers come in
    for (auto _ : state) frame();
    uint32_t occluded = 0;
    for (uint32_t c : counts) occluded += c != 0;
    state.counters["Occluded"] = double(occluded);
    if (occluded == 0) state.SkipWithError("no object was counted occluded");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OcclusionSubmitAndCollectFloor)->Arg(2000);

void BM_ReflectorList(benchmark::State& state) {
    ManagersWorld w(int(state.range(0)), int(state.range(1)));
    if (!w.scene || !w.reflections) return state.SkipWithError("no scene or manager");
    w.reflections->BuildList();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.reflections->BuildList();
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(w.reflections->GetReflectors().GetCount());
    }
    const uint32_t listed = w.reflections->GetReflectors().GetCount();
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.counters["Reflectors"] = double(listed);
    // Both outcomes of the tests must occur, or the list is no renderer's.
    if (listed == 0 || listed >= uint32_t(state.range(1))) state.SkipWithError("every reflector listed, or none");
}
BENCHMARK(BM_ReflectorList)->Args({10000, 100});

// The scene's table of reflectors in its order, each active one frustum-tested.
void BM_ReflectorListPlainLoop(benchmark::State& state) {
    ManagersWorld w(int(state.range(0)), int(state.range(1)));
    if (!w.scene) return state.SkipWithError("no scene");
    const Frustum frustum = w.renderer->GetFrustum();
    const Scene::KindTable& reflectors = w.scene->GetKindTable(kReflectorKindTable);
    Array<Object*, kMemTagDefault> list;
    for (auto _ : state) {
        list.RemoveAll(false);
        for (uint32_t i = 0; i < reflectors.GetCount(); ++i) {
            Object* o = reflectors.GetValueAt(i);
            if ((o->GetRuntimeState() & Object::kStateActive) && o->IsInFrustum(frustum)) list.Add(o);
        }
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.counters["Reflectors"] = double(list.GetCount());
}
BENCHMARK(BM_ReflectorListPlainLoop)->Args({10000, 100});

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_OcclusionSubmitAndCollect/2000", "BM_OcclusionSubmitAndCollectFloor/2000", 4.0));
TVX_BENCH_ROW(Figure("BM_OcclusionSubmitAndCollect/2000", "BM_OcclusionSubmitAndCollectPlainLoop/2000"));
TVX_BENCH_ROW(AtMost("BM_ReflectorList/10000/100", "BM_ReflectorListPlainLoop/10000/100", 1.5));
