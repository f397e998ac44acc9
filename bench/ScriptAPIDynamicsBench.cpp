// The cost of dynamics.addForce(o, 1, 0, 0, kSpace 2) from a loop in byte
// code made as tvqluac -b makes it (lua_dump), inside one AI handler call,
// against the work it stands for done in C++: the local direction turned to
// global by Transform::LocalToGlobal and added to the controller's force. The
// object is a real one from the object factory, turned, scaled and sheared,
// with a controller, so the handle resolves and the conversion does all its
// work. Items are calls.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxDynamicsBench {

using Tarvex::EngineCore::AIBenchKernel;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::AIController;
using Tarvex::EngineCore::AIInstance;
using Tarvex::EngineCore::AIModel;
using Tarvex::EngineCore::DYNController;
using Tarvex::EngineCore::Object;
using Tarvex::EngineCore::ScriptAPI;
using Tarvex::EngineCore::Vector3;

constexpr int kCallsPerHandler = 1000;
// Each run makes as many handler calls of 1000 as fill the minimum time, the
// three sides alike: runs of a few milliseconds let a busy machine move their
// ratio by half its value.

// One object with a dynamics controller and a transform that is not the
// identity in rotation, scale or shear; an AI instance linked to it runs the
// loop, which takes its handle from ai.getLinkedObject.
class DynamicsBenchGame : private AIBenchKernel, public AIBenchWorld {
public:
    DynamicsBenchGame() {
        object = NewSkewedObject();
        if (!object || !object->CreateDYNController()) return;
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_AI);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_Dynamics);
        api.RegisterPackage(&empty);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        controller.SetObject(object);
        instance = controller.AddAIInstance(model);
        instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~DynamicsBenchGame() override {
        controller.RemoveAllAIInstances();
        if (model) model->Release();
        if (object) object->Release();
    }
    // Makes the loop of `call` byte code, as tvqluac -b does, and installs it
    // as the global benchLoop.
    bool SetLoop(const char* call = "dynamics.addForce(o, 1, 0, 0, 2)") {
        if (!instance || !object->GetDYNController()) return false;
        return InstallByteCodeLoop(stack.GetLuaState(), call, "local o = ai.getLinkedObject()", kCallsPerHandler);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }

    Tarvex::EngineCore::AIBenchEmptyPackage empty;
    ScriptAPI api;
    Object* object = nullptr;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

void BM_ScriptDynamicsAddForce(benchmark::State& state) {
    DynamicsBenchGame game;
    if (!game.SetLoop() || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    DYNController* c = game.object->GetDYNController();
    // The warm-up call must have reached the controller, or the loop measures
    // a failed look-up.
    if (!(c->vConstantForce.GetLength() > 0.0f)) {
        state.SkipWithError("addForce did not reach the controller");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// The floor of the addForce loop: the empty C function called with the same
// arguments, the object's handle first.
void BM_ScriptCallEmptyFunctionForAddForce(benchmark::State& state) {
    DynamicsBenchGame game;
    if (!game.SetLoop("bench.empty(o, 1, 0, 0, 2)") || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// The same conversion and add in C++, on the same object.
void BM_CppDynamicsAddForce(benchmark::State& state) {
    DynamicsBenchGame game;
    DYNController* c = game.object ? game.object->GetDYNController() : nullptr;
    if (!c) {
        state.SkipWithError("no controller");
        return;
    }
    const Tarvex::EngineCore::Transform& transform = game.object->GetTransform();
    float x = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            // Through DoNotOptimize so the compiler cannot hoist the
            // conversion out of the loop.
            benchmark::DoNotOptimize(x);
            Vector3 v(x, 0.0f, 0.0f);
            transform.LocalToGlobal(v, false, true, false, true);
            c->vConstantForce += v;
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

BENCHMARK(BM_ScriptCallEmptyFunctionForAddForce);
BENCHMARK(BM_ScriptDynamicsAddForce);
BENCHMARK(BM_CppDynamicsAddForce);

}  // namespace TvxDynamicsBench

}  // namespace

// The ratio table's rows. The goal is against the floor, the empty call plus
// the C++ work: the empty call with the same arguments alone takes 1.7 to 2x
// the C++ work (a profile counts some 185 instructions a call for it, 125 for
// the conversion and add, 460 for addForce), so addForce over the C++ work
// alone cannot go below about 2.8 and is shown without a goal.
TVX_BENCH_ROW(Figure("BM_ScriptDynamicsAddForce", "BM_CppDynamicsAddForce"));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptDynamicsAddForce", "BM_ScriptCallEmptyFunctionForAddForce", "BM_CppDynamicsAddForce",
                          1.5));
