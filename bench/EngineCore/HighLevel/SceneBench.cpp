// The scene's frame over 5,000 objects (200 of them sensor objects) against a
// bare loop doing the same activation arithmetic over packed arrays, and the
// sensor sweep against the all-pairs test with the same filters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// A running kernel with a current game (sensors report to its queue) and one
// scene of `objects` objects, `sensors` of them sensor objects with AI
// controllers, spread over a cube of `spread` metres.
struct SceneWorld {
    // The game is made current before the scene and its sensors exist. If no scene can be had, the
    // constructor stops with `scene` and `camera` still null, so users must test `scene` before
    // touching the world.
    SceneWorld(int objects, int sensors, float spread) {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        game = new Game();
        k.SetCurrentGame(game);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("Bench") : nullptr;
        if (!scene) return;
        // The fixed seed gives worlds built with the same arguments the same layout, so a
        // benchmark and its reference work on equal data.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-spread * 0.5f, spread * 0.5f), radius(1.0f, 3.0f);
        for (int i = 0; i < objects; ++i) {
            // The sensor objects come first: with 5,000 objects and 200 sensors, indexes 0 to 199
            // carry one sensor each and the rest none.
            const bool sensor = i < sensors;
            Object* o = scene->CreateObject(sensor ? uint32_t(Object::kTypeSensor) : 0u);
            o->GetTransform().SetTranslation(Vector3(place(random), place(random), place(random)), kGlobalSpace);
            o->SetFlags(o->GetFlags() | Object::kFlagDistanceActivation);
            // At a spread of 400 the limit is 160, less than the cube's half width of 200, so seen
            // from the middle some objects lie inside it and some outside.
            o->fActivationDistance = spread * 0.4f;
            if (sensor) {
                uint32_t index;
                o->GetSensorAttributes()->CreateSensor(index);
                o->GetSensorAttributes()->SetSensorLocalSphereAt(index, Sphere(Vector3(0, 0, 0), radius(random)));
                o->CreateAIController();  // interested, without instances: nothing is sent
            }
            // Runs last, once the transform, flags, distance and sensor have their final values.
            o->Update(true);
        }
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        scene->SetActiveCamera(camera);
    }
    // The scene goes before the game and the game before the kernel shuts down. Only `scene` can
    // be null here, because the constructor sets `game` before its early return.
    ~SceneWorld() {
        if (scene) scene->Release();
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        game->Release();
        Kernel::GetInstance()->Shutdown();
    }
    Game* game = nullptr;
    Scene* scene = nullptr;
    Object* camera = nullptr;
};

void BM_SceneFrame(benchmark::State& state) {
    SceneWorld w(5000, 200, 400.0f);
    if (!w.scene) return state.SkipWithError("no scene factory");
    for (auto _ : state) w.scene->RunOneFrame(0.016f);
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_SceneFrame);

// The activation arithmetic of the frame, alone: distance to the camera,
// strict comparison, active bit, over packed arrays.
void BM_SceneFrameBareReference(benchmark::State& state) {
    SceneWorld w(5000, 200, 400.0f);
    if (!w.scene) return state.SkipWithError("no scene factory");
    // The count is asked of the scene, because the camera is created on top of the 5,000 objects.
    const uint32_t n = w.scene->GetObjectCount();
    std::vector<Vector3> centres(n);
    std::vector<float> distances(n);
    std::vector<uint32_t> flags(n), states(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Object* o = w.scene->GetObjectAt(i);
        centres[i] = o->GetBoundingSphere().vCenter;
        distances[i] = o->fActivationDistance;
        flags[i] = o->GetFlags();
        states[i] = o->GetRuntimeState();
    }
    // Read once outside the timed loop, as nothing moves the camera while it runs.
    const Vector3 p = w.camera->GetTransform().ComputeGlobalTranslation();
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            if (states[i] & 0x2) continue;
            bool active = true;
            // Without flag 0x2 an object stays active untested. With it, a limit of 160 gives
            // active at 159.9 and inactive at exactly 160.
            if (flags[i] & 0x2) active = (centres[i] - p).GetLength() < distances[i];
            // Only bit 0 changes, so the 0x2 test above picks the same objects in each iteration
            // and the work stays constant.
            states[i] = active ? (states[i] | 1u) : (states[i] & ~1u);
        }
        benchmark::DoNotOptimize(states.data());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_SceneFrameBareReference);

// 200 spread sensor objects, all collected by one frame without a camera.
struct SensorWorld : SceneWorld {
    // The base constructor has built the world by the time this body runs, so the frame below is
    // outside the timed loops.
    SensorWorld() : SceneWorld(200, 200, 200.0f) {
        if (!scene) return;
        scene->SetActiveCamera(nullptr);
        scene->RunOneFrame(0.016f);
    }
};

void BM_SceneSensorSweep(benchmark::State& state) {
    SensorWorld w;
    if (!w.scene) return state.SkipWithError("no scene factory");
    for (auto _ : state) w.scene->UpdateSensors();
}
BENCHMARK(BM_SceneSensorSweep);

bool BoxesOverlap(const Box& a, const Box& b) {
    // Compares the distance between centres with the sum of half extents on each axis. Touching
    // counts as overlap: [0,2] and [2,4] give 2 <= 2. The negated test makes a NaN bound report no
    // overlap.
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs((a.vMin[axis] + a.vMax[axis]) - (b.vMin[axis] + b.vMax[axis])) * 0.5f <=
              (std::fabs(a.vMax[axis] - a.vMin[axis]) + std::fabs(b.vMax[axis] - b.vMin[axis])) * 0.5f))
            return false;
    return true;
}

void BM_SceneSensorAllPairsReference(benchmark::State& state) {
    SensorWorld w;
    if (!w.scene) return state.SkipWithError("no scene factory");
    const Scene::ObjectList& list = w.scene->GetSensorList();
    for (auto _ : state) {
        uint32_t contacts = 0;
        // Starting j at i + 1 visits a pair once and never pairs an object with itself; 200 listed
        // objects make 19,900 pairs.
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            for (uint32_t j = i + 1; j < list.GetCount(); ++j) {
                const Object* a = list[i];
                const Object* b = list[j];
                // One AI controller in the pair is enough; it is skipped only when neither object
                // has one.
                if (!((a->GetFlags() | b->GetFlags()) & Object::kFlagHasAIController)) continue;
                if (!BoxesOverlap(a->GetBoundingBox(), b->GetBoundingBox())) continue;
                // Index 0 suffices because SceneWorld creates a single sensor per object.
                const Sphere p = a->GetSensorAttributes()->GetSensorSphereAt(0);
                const Sphere q = b->GetSensorAttributes()->GetSensorSphereAt(0);
                const float r = p.fRadius + q.fRadius;
                // Squares avoid a root, and the comparison is strict: radii 1 and 2 with centres 3
                // apart give 9 < 9, no contact.
                contacts += (p.vCenter - q.vCenter).GetSquaredLength() < r * r;
            }
        benchmark::DoNotOptimize(contacts);
    }
}
BENCHMARK(BM_SceneSensorAllPairsReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_SceneFrame", "BM_SceneFrameBareReference"));
TVX_BENCH_ROW(Figure("BM_SceneSensorSweep", "BM_SceneSensorAllPairsReference"));
