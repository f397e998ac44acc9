// The cost of one engine handler call (AIController frame -> AIInstance ->
// AIStack -> Lua) beside a bare loop calling the same Lua function through
// lua_pcall. Items are handler calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "bench/AIBenchWorld.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kInstances = 500;
const char kHandler[] = "function Mover.onEnterFrame() nCount = nCount + 1 end";

// A game of users, each running one instance of "Mover".
class BenchGame : public AIBenchWorld {
public:
    explicit BenchGame(bool timeLimit = true) {
        if (!timeLimit) stack.SetTimeLimit(0);  // no count hook
        model = NewModel("Mover", "onEnterFrame", kHandler);
        stack.RunCommand("nCount = 0");
        for (int i = 0; i < kInstances; ++i) {
            controllers.emplace_back(new AIController);
            controllers.back()->AddAIInstance(model);
        }
        // The first frame initialises, the second registers the model.
        for (int frame = 0; frame < 2; ++frame)
            for (auto& c : controllers) c->RunOneFrame(0.0f);
    }
    ~BenchGame() override {
        controllers.clear();
        model->Release();
    }

    AIModel* model = nullptr;
    std::vector<std::unique_ptr<AIController>> controllers;
};

// The measured loops are functions of their own, so that an instruction
// count (callgrind --toggle-collect='*Round*') sees them apart from the setup:
// each is one round of kInstances calls.
__attribute__((noinline)) void FrameRound(BenchGame& game) {
    for (auto& c : game.controllers) c->RunOneFrame(0.016f);
}

// One frame of 500 instances, each calling its onEnterFrame handler.
void BM_AIControllerFrame(benchmark::State& state) {
    LUAMemoryWrapper_Init();  // as the kernel does before any game
    BenchGame game;
    for (auto _ : state) FrameRound(game);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AIControllerFrame);

// The same without the time limit: what its count hook costs.
void BM_AIControllerFrameNoTimeLimit(benchmark::State& state) {
    LUAMemoryWrapper_Init();
    BenchGame game(false);
    for (auto _ : state) FrameRound(game);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AIControllerFrameNoTimeLimit);

lua_State* BareState() {
    lua_State* L = luaL_newstate();
    luaL_dostring(L, "nCount = 0 Mover = {}");
    luaL_dostring(L, kHandler);
    return L;
}

__attribute__((noinline)) void BareByNameRound(lua_State* L) {
    for (int i = 0; i < kInstances; ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Mover");
        lua_getfield(L, -1, "onEnterFrame");
        lua_pcall(L, 0, 0, 0);
        lua_pop(L, 1);
    }
}

// The same function looked up by name and called with lua_pcall.
void BM_BareLuaPcallByName(benchmark::State& state) {
    lua_State* L = BareState();
    for (auto _ : state) BareByNameRound(L);
    state.SetItemsProcessed(state.iterations() * kInstances);
    lua_close(L);
}
BENCHMARK(BM_BareLuaPcallByName);

__attribute__((noinline)) void BareRefRound(lua_State* L, int ref) {
    for (int i = 0; i < kInstances; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pcall(L, 0, 0, 0);
    }
}

// The same work written by hand, object by object: kInstances separately
// allocated objects (as the controllers and instances are), each naming its
// model table and handler; the table is looked up by name and made the global
// "this" (as every engine call does), then the handler is looked up by name and
// called with lua_pcall.
struct BareObject {
    const char* model = "Mover";
    const char* handler = "onEnterFrame";
    bool enabled = true;
};

__attribute__((noinline)) void BareObjectsRound(lua_State* L, const std::vector<std::unique_ptr<BareObject>>& objects) {
    for (const auto& object : objects) {
        if (!object->enabled) continue;
        lua_getfield(L, LUA_GLOBALSINDEX, object->model);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, "this");
        lua_getfield(L, -1, object->handler);
        lua_pcall(L, 0, 0, 0);
        lua_pop(L, 1);
    }
}

void BM_BareLuaPcallByNameObjects(benchmark::State& state) {
    lua_State* L = BareState();
    std::vector<std::unique_ptr<BareObject>> objects;
    for (int i = 0; i < kInstances; ++i) objects.emplace_back(new BareObject);
    for (auto _ : state) BareObjectsRound(L, objects);
    state.SetItemsProcessed(state.iterations() * kInstances);
    lua_close(L);
}
BENCHMARK(BM_BareLuaPcallByNameObjects);

// The same function held in the registry and called with lua_pcall.
void BM_BareLuaPcall(benchmark::State& state) {
    lua_State* L = BareState();
    lua_getfield(L, LUA_GLOBALSINDEX, "Mover");
    lua_getfield(L, -1, "onEnterFrame");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) BareRefRound(L, ref);
    state.SetItemsProcessed(state.iterations() * kInstances);
    lua_close(L);
}
BENCHMARK(BM_BareLuaPcall);

// Every look-up and check an engine call makes, written by hand on the bare
// state with nothing else around them: the model table found in the globals
// and checked to be a table, the global "this" compared with it, the handler
// found in it and checked, the stack's height read first and restored last.
// The names are held in a table at the bottom of the stack, the cheapest
// place the public API offers. No engine call can cost less than this.
enum CheckedName { kCheckedModel = 1, kCheckedThis, kCheckedHandler };

__attribute__((noinline)) bool BareCheckedRound(lua_State* L) {
    bool ok = true;
    for (int i = 0; i < kInstances; ++i) {
        const int base = lua_gettop(L);
        lua_rawgeti(L, 1, kCheckedModel);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, base + 1)) {
            ok = false;
            lua_settop(L, base);
            continue;
        }
        lua_rawgeti(L, 1, kCheckedThis);
        lua_rawget(L, LUA_GLOBALSINDEX);
        ok &= lua_rawequal(L, -1, base + 1) != 0;
        lua_rawgeti(L, 1, kCheckedHandler);
        lua_rawget(L, base + 1);
        if (lua_isnil(L, -1)) ok = false;
        else ok &= lua_pcall(L, 0, 0, 0) == 0;
        lua_settop(L, base);
    }
    return ok;
}

void BM_BareLuaPcallChecked(benchmark::State& state) {
    lua_State* L = BareState();
    luaL_dostring(L, "this = Mover");
    lua_createtable(L, 3, 0);
    const char* names[] = {"Mover", "this", "onEnterFrame"};
    for (int i = 0; i < 3; ++i) {
        lua_pushstring(L, names[i]);
        lua_rawseti(L, 1, i + 1);
    }
    for (auto _ : state) {
        if (!BareCheckedRound(L)) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    lua_close(L);
}
BENCHMARK(BM_BareLuaPcallChecked);

}  // namespace

namespace {

__attribute__((noinline)) bool StackCallRound(BenchGame& game, AIInstance* instance,
                                              const AIModel::Namespaces& ns, const char* name) {
    bool ok = true;
    for (int i = 0; i < kInstances; ++i)
        ok &= game.stack.CallInstanceFunction(instance, game.model, ns, name, "onEnterFrame", 0, nullptr, true);
    return ok;
}

// The AI stack's call alone (no controller or instance): the same handler of
// the same model, prepared and called as an instance call does.
void BM_AIStackCallFunction(benchmark::State& state) {
    LUAMemoryWrapper_Init();
    BenchGame game;
    AIInstance* instance = game.controllers[0]->GetAIInstanceAt(0);
    const AIModel::Namespaces& ns = game.model->GetLuaNamespaces();
    const char* name = game.model->GetLuaName().GetBuffer();
    for (auto _ : state) {
        if (!StackCallRound(game, instance, ns, name)) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AIStackCallFunction);

}  // namespace

namespace {

// What the time limit's count hook costs interpreted script code: a loop of
// 100,000 iterations run through RunCommand, with and without the limit.
// Items are loop iterations.
void ScriptLoop(benchmark::State& state, uint32_t timeLimitMs) {
    LUAMemoryWrapper_Init();
    AIStack stack;
    stack.SetTimeLimit(timeLimitMs);
    const char* loop = "local x = 0 for i = 1, 100000 do x = x + i % 7 end";
    for (auto _ : state) {
        if (!stack.RunCommand(loop)) {
            state.SkipWithError("loop failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
void BM_ScriptLoopTimeLimit(benchmark::State& state) { ScriptLoop(state, AIStack::kDefaultTimeLimitMs); }
void BM_ScriptLoopNoTimeLimit(benchmark::State& state) { ScriptLoop(state, 0); }
BENCHMARK(BM_ScriptLoopTimeLimit);
BENCHMARK(BM_ScriptLoopNoTimeLimit);

}  // namespace

namespace {

// A frame of 10,000 instances whose onEnterFrame reads and writes one of
// their model's variables through the model's accessor, this.nK(this.nK() +
// 1), beside the same frame whose handler reads and writes a field of the
// model's table instead (this.k = this.k + 1): what the accessor costs over
// a table access. The model has eight variables, nK among them, as a
// model's usual few. Items are handler calls.
constexpr int kVariableInstances = 10000;

class VariableGame : public AIBenchWorld {
public:
    explicit VariableGame(const char* handler) {
        model = NewModel("Keeper", "onEnterFrame", handler);
        for (const char* name : {"nA", "nB", "nK", "nZ", "sName", "bOn", "nSpeed", "tItems"})
            model->AddVariable(String(name));
        api.RegisterPackage(&oAIScriptAPI_AI);
        stack.LoadAPI(&api);
        stack.RegisterAIModel(model);
        stack.RunCommand("Keeper.k = 0");
        for (int i = 0; i < kVariableInstances; ++i) {
            controllers.emplace_back(new AIController);
            controllers.back()->AddAIInstance(model);
        }
        // The first frame initialises.
        for (auto& c : controllers) c->RunOneFrame(0.0f);
    }
    ~VariableGame() override {
        controllers.clear();
        model->Release();
    }
    // The first instance's nK: one per frame run since the first.
    float Count() const { return controllers[0]->GetAIInstanceAt(0)->GetVariable("nK")->GetNumberValue(); }

    ScriptAPI api;
    AIModel* model = nullptr;
    std::vector<std::unique_ptr<AIController>> controllers;
};

__attribute__((noinline)) void VariableFrameRound(VariableGame& game) {
    for (auto& c : game.controllers) c->RunOneFrame(0.016f);
}

void BM_AIVariableFrame(benchmark::State& state) {
    LUAMemoryWrapper_Init();
    VariableGame game("function Keeper.onEnterFrame() this.nK(this.nK() + 1) end");
    const float before = game.Count();
    int64_t frames = 0;
    for (auto _ : state) {
        VariableFrameRound(game);
        ++frames;
    }
    if (game.Count() != before + float(frames)) state.SkipWithError("the variable was not written");
    state.SetItemsProcessed(state.iterations() * kVariableInstances);
}
BENCHMARK(BM_AIVariableFrame);

void BM_AITableFieldFrame(benchmark::State& state) {
    LUAMemoryWrapper_Init();
    VariableGame game("function Keeper.onEnterFrame() this.k = this.k + 1 end");
    for (auto _ : state) VariableFrameRound(game);
    state.SetItemsProcessed(state.iterations() * kVariableInstances);
}
BENCHMARK(BM_AITableFieldFrame);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_AIControllerFrame", "BM_BareLuaPcallChecked"));
TVX_BENCH_ROW(Figure("BM_AIControllerFrame", "BM_BareLuaPcallByNameObjects"));
TVX_BENCH_ROW(Figure("BM_AIStackCallFunction", "BM_BareLuaPcallChecked"));
TVX_BENCH_ROW(Figure("BM_ScriptLoopTimeLimit", "BM_ScriptLoopNoTimeLimit"));
TVX_BENCH_ROW(Figure("BM_AIVariableFrame", "BM_AITableFieldFrame"));
