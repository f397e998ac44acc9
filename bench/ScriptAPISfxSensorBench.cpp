// The cost of the per-frame placement calls of the sfx and sensor packages,
// from a loop in byte code made as tvqluac -b makes it (lua_dump), inside one
// AI handler call, against the work each stands for done in C++:
//  - sfx.setParticleEmitterTranslationAt(o, 0, x, 1, 2, kGlobalSpace): the
//    point turned into the object's space by Transform::GlobalToLocal and
//    stored as the emitter's translation;
//  - sensor.getSphereCenterAt(o, 0, kGlobalSpace): the sensor's centre turned
//    to global space by Transform::LocalToGlobal.
// The object is a real one from the object factory, turned, scaled and
// sheared, with an effects block holding an engine emitter and a sensor
// block holding one sensor, so the handle resolves and the conversions do
// all their work. Each run makes as many handler calls of 1000 as fill the
// minimum time. Items are calls.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxSfxSensorBench {

using Tarvex::EngineCore::AIBenchKernel;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::AIController;
using Tarvex::EngineCore::AIInstance;
using Tarvex::EngineCore::AIModel;
using Tarvex::EngineCore::Object;
using Tarvex::EngineCore::ObjectParticleEmitter;
using Tarvex::EngineCore::ScriptAPI;
using Tarvex::EngineCore::Vector3;

constexpr int kCallsPerHandler = 1000;

class SfxSensorBenchGame : private AIBenchKernel, public AIBenchWorld {
public:
    SfxSensorBenchGame() {
        object = NewSkewedObject();
        if (!object) return;
        object->CreateAttributes(Object::kTypeSfx | Object::kTypeSensor);
        if (!object->GetSfxAttributes() || !object->GetSensorAttributes()) return;
        emitter = object->GetSfxAttributes()->CreateParticleEmitter(nullptr);
        uint32_t index = 0;
        if (!emitter || !object->GetSensorAttributes()->CreateSensor(index)) return;
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_AI);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_Sfx);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_Sensor);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        controller.SetObject(object);
        instance = controller.AddAIInstance(model);
        instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~SfxSensorBenchGame() override {
        controller.RemoveAllAIInstances();
        if (model) model->Release();
        if (object) object->Release();
    }
    bool SetLoop(const char* body) {
        if (!instance) return false;
        return InstallByteCodeLoop(stack.GetLuaState(), body, "local o = ai.getLinkedObject()", kCallsPerHandler);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }

    ScriptAPI api;
    Object* object = nullptr;
    ObjectParticleEmitter* emitter = nullptr;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

void BM_ScriptSfxSetEmitterTranslationGlobal(benchmark::State& state) {
    SfxSensorBenchGame game;
    if (!game.SetLoop("sfx.setParticleEmitterTranslationAt(o, 0, i, 1, 2, 0)") || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    // The warm-up call must have reached the emitter, or the loop measures a
    // failed look-up.
    if (game.emitter->vTranslation == Vector3()) {
        state.SkipWithError("the call did not reach the emitter");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// The same conversion and store in C++, on the same object.
void BM_CppSfxSetEmitterTranslationGlobal(benchmark::State& state) {
    SfxSensorBenchGame game;
    if (!game.emitter) {
        state.SkipWithError("no emitter");
        return;
    }
    const Tarvex::EngineCore::Transform& transform = game.object->GetTransform();
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            float x = float(i);
            benchmark::DoNotOptimize(x);
            Vector3 v(x, 1.0f, 2.0f);
            transform.GlobalToLocal(v, true, true, true, true);
            game.emitter->vTranslation = v;
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptSensorGetSphereCenterGlobal(benchmark::State& state) {
    SfxSensorBenchGame game;
    if (!game.SetLoop("local x, y, z = sensor.getSphereCenterAt(o, 0, 0) if not x then error('no sensor') end") ||
        !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_CppSensorGetSphereCenterGlobal(benchmark::State& state) {
    SfxSensorBenchGame game;
    if (!game.emitter) {
        state.SkipWithError("no sensor");
        return;
    }
    const Tarvex::EngineCore::Transform& transform = game.object->GetTransform();
    const Tarvex::EngineCore::ObjectSensorAttributes* sensors = game.object->GetSensorAttributes();
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            Vector3 v = sensors->GetSensorAt(0)->vFirst;
            transform.LocalToGlobal(v, true, true, true, true);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

BENCHMARK(BM_ScriptSfxSetEmitterTranslationGlobal);
BENCHMARK(BM_CppSfxSetEmitterTranslationGlobal);
BENCHMARK(BM_ScriptSensorGetSphereCenterGlobal);
BENCHMARK(BM_CppSensorGetSphereCenterGlobal);

}  // namespace TvxSfxSensorBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ScriptSfxSetEmitterTranslationGlobal", "BM_CppSfxSetEmitterTranslationGlobal"));
TVX_BENCH_ROW(Figure("BM_ScriptSensorGetSphereCenterGlobal", "BM_CppSensorGetSphereCenterGlobal"));
