// A game's world at run time:
//  - 1,000 runtime objects made from a model and queued for destruction each
//    frame (destroyed by the frame's end), against the object factory's
//    CreateObject + Release of the same model;
//  - the headline figure: a game whose scene holds 10,000 objects, each with
//    an AI instance whose onEnterFrame adds to a field, run through
//    Kernel::RunOneFrame, against a bare LuaJIT loop that looks up and
//    lua_pcalls the same handler 10,000 times. Iterations are frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kRuntimeObjects = 1000;
constexpr int kAIObjects = 10000;
const char kHandler[] = "function Mover.onEnterFrame() nCount = nCount + 1 end";

// An initialised kernel with the engine's parts, a scratch work folder and a
// game listed by the game factory (it is saved, then loaded by name).
struct BenchKernel {
    BenchKernel() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetWarningCallback([](int32_t, const char*) {});
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        char pattern[] = "/tmp/tvx-gamebench-XXXXXX";
        if (mkdtemp(pattern)) work = std::string(pattern) + "/";
        k.SetWorkPath(String(work.c_str()));
        Game* saved = new Game();
        saved->SetName("Bench");
        saved->Save();
        saved->Release();
        GameFactory* games = GameFactory::GetKernelFactory();
        game = games ? games->GetGame("Bench") : nullptr;
        if (game) game->SetMinFrameTime(0.0f);
    }
    ~BenchKernel() {
        if (game) game->Release();
        Kernel::GetInstance()->Shutdown();
        if (!work.empty()) (void)std::system(("rm -rf '" + work + "'").c_str());
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    std::string work;
    Game* game = nullptr;
};

void BM_GameRuntimeObjectsCreateAndDefer(benchmark::State& state) {
    BenchKernel bench;
    if (!bench.game) return state.SkipWithError("no game");
    ObjectModel* model = ObjectModel::GetFactory()->CreateObjectModel(Object::kTypeShape);
    bench.game->Run();
    for (auto _ : state) {
        for (int i = 0; i < kRuntimeObjects; ++i) {
            Object* o = bench.game->CreateRuntimeObject(model, Game::kRuntimeIDBit);
            bench.game->DestroyRuntimeObject(o->GetID(), true);
        }
        bench.game->RunOneFrame();
        // Identifiers are never reused within a run: start over now and then.
        if (bench.game->GetNextRuntimeObjectID() > 0xF0000000u) bench.game->DestroyAllRuntimeObjects();
    }
    state.SetItemsProcessed(state.iterations() * kRuntimeObjects);
    model->Release();
}
BENCHMARK(BM_GameRuntimeObjectsCreateAndDefer)->Unit(benchmark::kMicrosecond);

void BM_ObjectFactoryCreateAndRelease(benchmark::State& state) {
    BenchKernel bench;
    ObjectModel* model = ObjectModel::GetFactory()->CreateObjectModel(Object::kTypeShape);
    ObjectFactory* factory = ObjectFactory::GetKernelFactory();
    for (auto _ : state) {
        for (int i = 0; i < kRuntimeObjects; ++i) factory->CreateObject(model, 0)->Release();
    }
    state.SetItemsProcessed(state.iterations() * kRuntimeObjects);
    model->Release();
}
BENCHMARK(BM_ObjectFactoryCreateAndRelease)->Unit(benchmark::kMicrosecond);

AIModel* MoverModel() {
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String("Mover"));
    model->GetHandlers().AddEmpty(String("onEnterFrame"));
    Script* script = nullptr;
    Script::Create(&script);
    script->SetSourceText(String(kHandler));
    model->GetHandlers().GetValue("onEnterFrame")->SetScript(script);
    script->Release();
    return model;
}

void BM_GameFrame10000AIObjects(benchmark::State& state) {
    BenchKernel bench;
    Game* game = bench.game;
    if (!game || !game->AddReferencedScene("Level", 0)) return state.SkipWithError("no game");
    // Run first: its reset clears the referenced scenes.
    game->Run();
    Scene* scene = game->GetReferencedScene(Crc32::Compute(5, "Level"));
    scene->SetStateFlags(scene->GetStateFlags() | Scene::kStateLoaded);
    AIModel* model = MoverModel();
    for (int i = 0; i < kAIObjects; ++i) {
        Object* o = scene->CreateObject(uint32_t(0));
        o->CreateAIController();
        o->GetAIController()->AddAIInstance(model);
    }
    game->SetCurrentPlayerScene(scene);
    game->GetAIStack()->RunCommand("nCount = 0");
    Kernel& k = *Kernel::GetInstance();
    // The first frame initialises the instances.
    k.RunOneFrame();
    for (auto _ : state) k.RunOneFrame();
    state.SetItemsProcessed(state.iterations() * kAIObjects);
    // Every handler ran once per frame (the first frame initialised them).
    lua_State* L = game->GetAIStack()->GetLuaState();
    lua_getglobal(L, "nCount");
    state.counters["callsPerFrame"] = lua_tonumber(L, -1) / double(state.iterations() + 1);
    lua_pop(L, 1);
    game->Stop();
    model->Release();
}
BENCHMARK(BM_GameFrame10000AIObjects)->Iterations(300)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) void BareFrame(lua_State* L) {
    for (int i = 0; i < kAIObjects; ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Mover");
        lua_getfield(L, -1, "onEnterFrame");
        lua_pcall(L, 0, 0, 0);
        lua_pop(L, 1);
    }
}

void BM_BareLuaFrame10000Handlers(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_dostring(L, "nCount = 0 Mover = {}");
    luaL_dostring(L, kHandler);
    for (auto _ : state) BareFrame(L);
    state.SetItemsProcessed(state.iterations() * kAIObjects);
    lua_close(L);
}
BENCHMARK(BM_BareLuaFrame10000Handlers)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
