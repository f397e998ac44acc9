// The cost of a script package call from a script: math.vectorLength (three
// numbers read, one pushed) and ai.getLinkedObject (the running instance, a
// new handle) beside an empty C function registered the same way, each called
// from a loop in byte code made as tvqluac -b makes it (lua_dump), inside one
// AI handler call. Items are package calls; for the object.getTranslation and
// object.setTranslation pairs (on a real object, the handle taken once per
// handler call) items are pairs, beside pairs of empty calls.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kCallsPerHandler = 1000;

// A game whose one AI instance, attached to an object, runs the loops.
class ScriptBenchGame : public AIBenchWorld {
public:
    ScriptBenchGame() {
        api.RegisterPackage(&oAIScriptAPI_AI);
        api.RegisterPackage(&oAIScriptAPI_Math);
        api.RegisterPackage(&oAIScriptAPI_Object);
        api.RegisterPackage(&empty);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        controller.SetObject(&object);
        instance = controller.AddAIInstance(model);
        instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~ScriptBenchGame() override {
        controller.RemoveAllAIInstances();
        model->Release();
    }
    // Installs `body` (a loop over `benchCount` calls, after `prologue`) as
    // the global benchLoop, byte code as tvqluac -b makes it.
    bool SetLoop(const char* body, const char* prologue = "") {
        return InstallByteCodeLoop(stack.GetLuaState(), body, prologue, kCallsPerHandler);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }

    AIBenchEmptyPackage empty;
    ScriptAPI api;
    AIModel* model = nullptr;
    Object object;  // outlives the controller
    AIController controller;
    AIInstance* instance = nullptr;
};

void RunLoop(benchmark::State& state, const char* body, const char* prologue = "") {
    ScriptBenchGame game;
    if (!game.SetLoop(body, prologue) || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptCallEmptyFunction(benchmark::State& state) { RunLoop(state, "bench.empty(1, 2, 3)"); }
void BM_ScriptCallVectorLength(benchmark::State& state) { RunLoop(state, "math.vectorLength(1, 2, 3)"); }
void BM_ScriptCallEmptyFunctionNoArguments(benchmark::State& state) { RunLoop(state, "bench.empty()"); }
void BM_ScriptCallGetLinkedObject(benchmark::State& state) { RunLoop(state, "ai.getLinkedObject()"); }

constexpr const char* kLinkedObject = "local o = ai.getLinkedObject()";
void BM_ScriptCallEmptyFunctionPair(benchmark::State& state) {
    RunLoop(state, "local x, y, z = bench.empty(o, 0) bench.empty(o, 1, 2, 3, 0)", kLinkedObject);
}
void BM_ScriptCallGetSetTranslation(benchmark::State& state) {
    RunLoop(state, "local x, y, z = object.getTranslation(o, 0) object.setTranslation(o, x + 1, y, z, 0)",
            kLinkedObject);
}

// 10^6 calls (or pairs) each: 1000 handler calls of 1000 package calls.
BENCHMARK(BM_ScriptCallEmptyFunction)->Iterations(1000);
BENCHMARK(BM_ScriptCallVectorLength)->Iterations(1000);
BENCHMARK(BM_ScriptCallEmptyFunctionNoArguments)->Iterations(1000);
BENCHMARK(BM_ScriptCallGetLinkedObject)->Iterations(1000);
BENCHMARK(BM_ScriptCallEmptyFunctionPair)->Iterations(1000);
BENCHMARK(BM_ScriptCallGetSetTranslation)->Iterations(1000);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ScriptCallVectorLength", "BM_ScriptCallEmptyFunction"));
TVX_BENCH_ROW(Figure("BM_ScriptCallGetLinkedObject", "BM_ScriptCallEmptyFunctionNoArguments"));
TVX_BENCH_ROW(Figure("BM_ScriptCallGetSetTranslation", "BM_ScriptCallEmptyFunctionPair"));
