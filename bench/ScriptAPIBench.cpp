// The cost of a script package call from a script: math.vectorLength (three
// numbers read, one pushed) and ai.getLinkedObject (the running instance, a
// new handle) beside an empty C function registered the same way, each called
// from a loop in byte code made as tvqluac -b makes it (lua_dump), inside one
// AI handler call. Items are package calls; for the object.getTranslation and
// object.setTranslation pairs (on a real object, the handle taken once per
// handler call) items are pairs, beside pairs of empty calls; so they are for
// object.rotate and object.translate in local space, beside pairs of empty
// calls and the same turn and move done in C++.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Transform.h"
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

// The commonest thing a game script does: turn its own object about its Y
// axis and move it forward, in local space. Items are pairs.
constexpr const char* kTurnAndMove =
    "object.rotate(o, 0, 1, 0, object.kLocalSpace) object.translate(o, 0, 0, 0.01, object.kLocalSpace)";
void BM_ScriptCallEmptyFunctionForRotateTranslate(benchmark::State& state) {
    RunLoop(state, "bench.empty(o, 0, 1, 0, object.kLocalSpace) bench.empty(o, 0, 0, 0.01, object.kLocalSpace)",
            kLinkedObject);
}
void BM_ScriptCallRotateTranslate(benchmark::State& state) {
    // The pair must move the object, or the loop measures failed look-ups.
    ScriptBenchGame game;
    if (!game.SetLoop(kTurnAndMove, kLinkedObject) || !game.Run() ||
        !(game.object.GetTransform().GetTranslation(kParentSpace).GetLength() > 0.0f)) {
        state.SkipWithError("object.rotate and object.translate did not move the object");
        return;
    }
    RunLoop(state, kTurnAndMove, kLinkedObject);
}
// What the pair does, in C++ on the same kind of object: the turn made from
// Euler angles in degrees (negated, as the package builds it) and applied in
// local space, then the move in local space.
void BM_CppRotateTranslate(benchmark::State& state) {
    ScriptBenchGame game;
    Transform& transform = game.object.GetTransform();
    float degrees = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            benchmark::DoNotOptimize(degrees);
            Quaternion q;
            q.SetAngles(-0.0f, -degrees * 0.017453292f, -0.0f);
            transform.Rotate(q, kLocalSpace);
            transform.Translate(Vector3(0.0f, 0.0f, 0.01f), kLocalSpace);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// Handler calls of 1000 package calls each, as many as fill the minimum time:
// a run of a fixed 1000 lasted 10 to 130 ms, too short to tell 10 %.
BENCHMARK(BM_ScriptCallEmptyFunction);
BENCHMARK(BM_ScriptCallVectorLength);
BENCHMARK(BM_ScriptCallEmptyFunctionNoArguments);
BENCHMARK(BM_ScriptCallGetLinkedObject);
BENCHMARK(BM_ScriptCallEmptyFunctionPair);
BENCHMARK(BM_ScriptCallGetSetTranslation);
BENCHMARK(BM_ScriptCallEmptyFunctionForRotateTranslate);
BENCHMARK(BM_ScriptCallRotateTranslate);
BENCHMARK(BM_CppRotateTranslate);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ScriptCallVectorLength", "BM_ScriptCallEmptyFunction"));
TVX_BENCH_ROW(Figure("BM_ScriptCallGetLinkedObject", "BM_ScriptCallEmptyFunctionNoArguments"));
TVX_BENCH_ROW(Figure("BM_ScriptCallGetSetTranslation", "BM_ScriptCallEmptyFunctionPair"));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallRotateTranslate", "BM_ScriptCallEmptyFunctionForRotateTranslate",
                          "BM_CppRotateTranslate", 1.5));
