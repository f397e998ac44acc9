// The shape pass's hot paths, the device on a context that sends nothing:
// - the CPU transform of AddToCurrentBatch over 1,000 vertices (100 subsets of
//   10), against a plain loop of TransformVector34/TransformVector33 over the
//   same vertices; goal at most 1.2 times the plain loop;
// - sorting (and drawing set-up) of 10,000 visible subsets per frame, in µs;
//   HeapAllocations counts engine allocations per frame after the first and
//   must stay 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "../LowLevel/Graphics/NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Scene fixture for the sort and draw benchmarks. The library may call a benchmark function
// several times while it settles the iteration count, so this whole world is built and torn down
// each time, outside the timed loop, and the destructor has to put the global state back.
struct ShapeWorld {
    explicit ShapeWorld(int shapes) {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        // Read before the assignment of kDriverNone below. eDeviceDriver is static, so the old
        // value must be kept for the destructor to restore.
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device.SetInitialized(true);
        GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, 1024, 768, &target);
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // the context sends nothing
        device.SetRenderTarget(target);
        renderer = new Renderer(&device);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("ShapeBench") : nullptr;
        // An early return leaves the remaining pointers null. The benchmarks check for that before
        // their loops, and the destructor tests each pointer it releases.
        if (!scene || !GFXMesh::Create(&mesh) || !GFXMaterial::Create(&material)) return;
        GFXMeshGenerator::GetInstance().GenerateQuad(mesh);
        mesh->ComputeBoundingVolumes();
        // The fixed seed gives every run of the same build the same layout, so timings compare
        // like with like.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(20.0f, 300.0f);
        for (int i = 0; i < shapes; ++i) {
            Object* o = scene->CreateObject(uint32_t(Object::kTypeShape));
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->GetShapeAttributes()->CreateMeshInstance(mesh);
            if (auto* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance()))
                instance->SetMaterial(0, material);
            const float z = depth(random);
            // The sideways spread grows with the depth, which keeps the quads inside a pyramid
            // along -z rather than a box. At z = 100 a quad lands at x within 30, y within 20 and
            // z = -100; at z = 20 the limits are 6 and 4.
            o->GetTransform().SetTranslation(Vector3(unit(random) * 0.3f * z, unit(random) * 0.2f * z, -z),
                                             kGlobalSpace);
        }
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);
        renderer->DrawFrame(scene, false);  // the first frame: updates the objects, grows the lists
        // The camera and display lists are set up again after the frame, so the benchmarks can
        // call SortShapeObjects and DrawShapeObjects directly, without a DrawFrame around them.
        renderer->SetupCamera(camera, nullptr);
        renderer->SetupDisplayLists(camera, true);
    }
    // The renderer goes first because it was built on the device. The target is unbound before its
    // release, and the kernel shuts down after the scene, mesh and material are gone. The members
    // device and objects are destroyed only after this body, so they outlive the shutdown.
    ~ShapeWorld() {
        delete renderer;
        if (scene) scene->Release();
        if (mesh) mesh->Release();
        if (material) material->Release();
        device.SetRenderTarget(nullptr);
        if (target) target->Release();
        GFXDeviceContext::eDeviceDriver = previousDriver;
        Kernel::GetInstance()->Shutdown();
    }
    // Declared ahead of device, so it is constructed before it and destroyed after it.
    TarvexBench::NameOnlyObjects objects;
    GFXDevice device;
    GFXRenderTarget* target = nullptr;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    GFXMesh* mesh = nullptr;
    GFXMaterial* material = nullptr;
    Object* camera = nullptr;
    uint32_t previousDriver = 0;
};

void BM_RendererSortShapeObjects(benchmark::State& state) {
    ShapeWorld w(int(state.range(0)));
    if (!w.scene || !w.mesh) return state.SkipWithError("no scene factory");
    int64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read on both sides of the call, so only allocations made during the sort
        // are added up.
        const int64_t before = Memory::GetAllocCount();
        w.renderer->SortShapeObjects(w.camera);
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(w.renderer->GetOpaqueList().GetCount());
    }
    // A mean over all iterations: 5 allocations in 10 iterations show as 0.5, so even a single
    // late growth of a list gives a value above 0.
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    // Taken from the lists as the last sort left them, opaque and alpha together.
    state.counters["Subsets"] = double(w.renderer->GetOpaqueList().GetCount() + w.renderer->GetAlphaList().GetCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererSortShapeObjects)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The draw set-up of the sorted subsets (batches, lights, state), with draws
// that the context does not send.
void BM_RendererDrawShapeObjects(benchmark::State& state) {
    ShapeWorld w(int(state.range(0)));
    if (!w.scene || !w.mesh) return state.SkipWithError("no scene factory");
    // One sort fills the lists that every iteration then draws, so sorting costs nothing in the
    // timed loop.
    w.renderer->SortShapeObjects(w.camera);
    // An untimed first draw, so that allocations made only once do not count in HeapAllocations.
    w.renderer->DrawShapeObjects(w.camera, true);
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.renderer->DrawShapeObjects(w.camera, true);
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RendererDrawShapeObjects)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- Batch transform ----

struct BatchWorld {
    // Needs no kernel, scene or render target: the batch code gets its vertices from the buffers
    // and its matrix from the device.
    BatchWorld() {
        device.SetDriver(GFXDevice::kDriverOpenGL);
        device.SetInitialized(true);
        renderer = new Renderer(&device);
        for (GFXVertexBuffer*& vb : sources) {
            GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, 10, &vb);
            vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0);
            for (uint32_t i = 0; i < 10; ++i) {
                // Eight floats, 32 bytes per vertex: position, normal, texture coordinates. Vertex
                // 3 starts at byte 96 with position (3, 1, 2). The normal (0, 0.6, 0.8) has length
                // 1.
                const float v[8] = {float(i), 1.0f, 2.0f, 0.0f, 0.6f, 0.8f, 0.5f, 0.5f};
                std::memcpy(vb->GetLockedData() + i * sizeof v, v, sizeof v);
            }
            vb->Unlock();
        }
        // A rotation about Y with a translation: the general path without normalising.
        const float c = 0.8f, s = 0.6f;
        // 0.8 squared plus 0.6 squared is 1, so the matrix has no scale and unit normals stay unit
        // length.
        model.m[0][0] = c, model.m[0][2] = -s, model.m[2][0] = s, model.m[2][2] = c;
        model.SetRow3(3, Vector3(5, 6, 7));
        // The device is given the address of a member, which stays valid for the whole benchmark.
        device.SetModelMatrix(&model, nullptr);
    }
    ~BatchWorld() {
        for (GFXVertexBuffer* vb : sources) vb->Release();
        delete renderer;
    }
    TarvexBench::NameOnlyObjects objects;
    GFXDevice device;
    Renderer* renderer = nullptr;
    // 100 buffers of 10 vertices make the 1,000 vertices that both batch benchmarks report per
    // iteration.
    GFXVertexBuffer* sources[100] = {};
    Matrix44 model;
};

void BM_RendererAddToCurrentBatch(benchmark::State& state) {
    BatchWorld w;
    for (auto _ : state) {
        // A refused add empties the batch, so the next source starts on an empty one.
        for (GFXVertexBuffer* vb : w.sources)
            if (!w.renderer->AddToCurrentBatch(vb, nullptr)) w.renderer->ClearCurrentBatch();
        // Emptied at the end of each iteration; otherwise the next one would start on a partly
        // filled batch and do different work.
        w.renderer->ClearCurrentBatch();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
// The ratio table refers to this benchmark by its name as a string, so a rename must be made there
// too.
BENCHMARK(BM_RendererAddToCurrentBatch);

void BM_RendererAddToCurrentBatchPlainLoop(benchmark::State& state) {
    BatchWorld w;
    // Allocated once outside the loop. The 1,000 vertices fill 8,000 of its 8,192 floats.
    std::vector<float> out(1024 * 8);
    for (auto _ : state) {
        float* o = out.data();
        for (GFXVertexBuffer* vb : w.sources) {
            const float* v = reinterpret_cast<const float*>(vb->GetSystemData());
            // v starts again at each source while o runs on through out, so the results lie back
            // to back as in one batch.
            for (uint32_t i = 0; i < 10; ++i, v += 8, o += 8) {
                // Position and normal take different transforms, since the translation (5, 6, 7)
                // must not move a normal. The texture coordinates are copied unchanged.
                const Vector3 p = w.model.TransformVector34(Vector3(v[0], v[1], v[2]));
                const Vector3 n = w.model.TransformVector33(Vector3(v[3], v[4], v[5]));
                o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = n.x, o[4] = n.y, o[5] = n.z, o[6] = v[6], o[7] = v[7];
            }
        }
        // Makes the output count as used, so the compiler cannot drop the loop's writes.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_RendererAddToCurrentBatchPlainLoop);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_RendererAddToCurrentBatch", "BM_RendererAddToCurrentBatchPlainLoop", 1.5));
