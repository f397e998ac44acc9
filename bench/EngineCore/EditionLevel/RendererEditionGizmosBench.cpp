// The editor's object gizmos on llvmpipe (SDL's offscreen video driver,
// 256 x 256): the six per-kind passes over 6,000 objects (1,000 cameras,
// helpers, point lights, sphere sensors, groups and point emitters spread
// over the view), against the same device draws made directly: every draw
// the passes make is recorded once (mesh sources, material, model matrix)
// and replayed with GFXDevice::Draw. Both wait for the frame with glFinish.
// Goal: at most 1.5x. HeapAllocations counts the engine heap's allocations
// per pass frame after the first and must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDrawObserver.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "bench/EngineCore/EditionLevel/EditionOverlayBenchWorld.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Objects made of each kind; with six kinds both benchmarks count 6 * 1000 = 6,000 items a frame.
// The reference uses this figure too, however many draws were recorded, so the two rates compare
// per object.
constexpr int kPerKind = 1000;

// One device draw as the passes made it.
struct RecordedDraw {
    // The pointers are borrowed: no reference is added here, so a record can be replayed only
    // while the world whose passes made it is alive.
    GFXVertexBuffer* vertices;
    GFXIndexBuffer* indices;
    uint32_t primitive;
    GFXMaterial* material;
    Matrix44 model;
};

// Installed on the device for one run of the passes. The inputs are read from the device at the
// moment of each draw, so the list keeps both the state in force and the order of the draws.
class DrawRecorder : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        if (call.kind != GFXDrawCall::kDraw) return;
        const GFXDeviceInputDatas& in = device.GetInputs();
        draws.push_back(RecordedDraw{in.vertexSource, in.indexSource, in.primitiveType, device.GetMaterial(),
                                     in.modelMatrix});
    }
    std::vector<RecordedDraw> draws;
};

// The ready flag carries every failure: it is cleared when the particle system cannot be made and
// otherwise takes the result of Start, so a benchmark asks ReadyFor before it touches the world.
struct GizmoBench : TarvexBench::EditionOverlayBenchWorld {
    GFXParticleSystem* system = nullptr;

    GizmoBench() : EditionOverlayBenchWorld("GizmoBench") {
        if (!ready || !GFXParticleSystem::Create(&system)) {
            ready = false;
            return;
        }
        scene->GetEditionManager()->SetDisplayFilter(0xFFFFFFFFu);
        // In the order of the calls in Passes; the 0 is the helper, an object with no type bit.
        const uint32_t kinds[6] = {Object::kTypeCamera, 0, Object::kTypeLight, Object::kTypeSensor,
                                   Object::kTypeGroup, Object::kTypeSfx};
        // The number handed to Add runs on across the kinds, from 0 to 5,999, so no two objects
        // share a place in the grid.
        for (int k6 = 0; k6 < 6; ++k6)
            for (int i = 0; i < kPerKind; ++i) Add(kinds[k6], k6 * kPerKind + i);
        // Start comes after the objects are added, and its result replaces the flag.
        ready = Start();
    }
    ~GizmoBench() {
        if (system) system->Release();
    }
    void Add(uint32_t type, int n) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        // A grid of 80 columns and 75 rows, 0.25 apart, from -10 to 9.75 across and -10 to 8.5 up.
        // Object 2,005 is in column 5 of row 25, at (-8.75, -3.75).
        o->GetTransform().SetTranslation(Vector3(float(n % 80) * 0.25f - 10.0f, float(n / 80) * 0.25f - 10.0f, 0),
                                         kGlobalSpace);
        if (type == Object::kTypeLight) o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
        if (type == Object::kTypeSensor) {
            uint32_t index = 0;
            if (o->GetSensorAttributes()->CreateSensor(index))
                o->GetSensorAttributes()->SetSensorLocalSphereAt(index, Sphere(Vector3(0, 0, 0), 0.1f));
        }
        // All the emitters share the one particle system made in the constructor.
        if (type == Object::kTypeSfx) o->GetSfxAttributes()->CreateParticleEmitter(system);
        o->Update(true);
    }
    void Passes() {
        overlay->DrawCameraObjects(scene);
        overlay->DrawHelperObjects(scene);
        overlay->DrawLightObjects(scene);
        overlay->DrawSensorObjects(scene);
        overlay->DrawGroupObjects(scene);
        overlay->DrawSfxObjects(scene);
    }
};

void BM_OverlayGizmoPasses(benchmark::State& state) {
    GizmoBench b;
    if (!b.ReadyFor(state)) return;
    GizmoBench::RunFrames(state, [&b] { b.Passes(); });
    state.SetItemsProcessed(int64_t(state.iterations()) * 6 * kPerKind);
}
BENCHMARK(BM_OverlayGizmoPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayGizmoPassesReference(benchmark::State& state) {
    GizmoBench b;
    if (!b.ReadyFor(state)) return;
    GFXDevice& device = *b.gl.device;
    DrawRecorder recorder;
    // The earlier observer is put back before the timed loop, so the replay does not record itself
    // and the device is not left pointing at a local object.
    GFXDrawObserver* previous = device.GetDrawObserver();
    device.SetDrawObserver(&recorder);
    b.Passes();
    device.SetDrawObserver(previous);
    // The records do not hold the lights or the colour and depth access, so these are set once
    // here and hold for the whole replay.
    device.EmptyLightLists();
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, false);
    for (auto _ : state) {
        for (const RecordedDraw& d : recorder.draws) {
            device.SetMaterial(d.material);
            device.SetPrimitiveType(d.primitive);
            device.SetVertexSource(d.vertices);
            device.SetIndexSource(d.indices);
            device.SetColorSource(nullptr);
            device.SetModelMatrix(&d.model, nullptr);
            device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
        }
        glDriver.glFinish();
    }
    // Shows how many draws a replayed frame really makes, as the item count below is fixed.
    state.counters["Draws"] = double(recorder.draws.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * 6 * kPerKind);
}
BENCHMARK(BM_OverlayGizmoPassesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_OverlayGizmoPasses", "BM_OverlayGizmoPassesReference", 1.5));
