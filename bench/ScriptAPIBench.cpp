// The cost of a script package call from a script: math.vectorLength (three
// numbers read, one pushed) and ai.getLinkedObject (the running instance, a
// new handle) beside an empty C function registered the same way, each called
// from a loop in byte code made as tvqluac -b makes it (lua_dump), inside one
// AI handler call. Items are package calls; for the object.getTranslation and
// object.setTranslation pairs (on a real object, the handle taken once per
// handler call) items are pairs, beside pairs of empty calls.
#include <benchmark/benchmark.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "bench/AIBenchWorld.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kCallsPerHandler = 1000;

// The reference: a C function that reads nothing and pushes nothing.
class EmptyPackage : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "bench"; }
    uint32_t GetFunctionsCount() const override { return 1; }
    uint32_t GetConstantsCount() const override { return 0; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t i) const override { return &kRows[i]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }

private:
    static int Empty(lua_State*) { return 0; }
    static constexpr ScriptAPIFunction kRows[] = {{"empty", &Empty, "", "", "", 0},
                                                  {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
};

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
    // Makes `body` (a loop over `benchCount` calls, after `prologue`) byte
    // code, as tvqluac -b does, and installs it as the global benchLoop.
    bool SetLoop(const char* body, const char* prologue = "") {
        lua_State* L = stack.GetLuaState();
        const std::string source =
            std::string("return function() ") + prologue + " for i = 1, benchCount do " + body + " end end";
        if (luaL_loadbufferx(L, source.data(), source.size(), "=BenchLoop", "t") != 0) return false;
        std::string bytes;
        lua_dump(L, [](lua_State*, const void* p, size_t n, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        }, &bytes);
        lua_settop(L, 0);
        if (luaL_loadbufferx(L, bytes.data(), bytes.size(), "=BenchLoop", "b") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return false;
        lua_setglobal(L, "benchLoop");
        lua_pushnumber(L, kCallsPerHandler);
        lua_setglobal(L, "benchCount");
        return true;
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }

    EmptyPackage empty;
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
