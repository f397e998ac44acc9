// A game's frame without players, scene or devices, after its scripts
// allocated, is its message delivery and the full Lua collection that ends it;
// beside it, the bare collection of the same Lua heap (lua_gc with
// LUA_GCCOLLECT). Before each frame and each bare collection (untimed) a
// script drops about 64 KB of tables, so that both sides collect the same
// garbage: a frame after which scripts allocated nothing skips the collection,
// and timing that would time nothing. Arguments are the heap's size in
// megabytes.
#include <benchmark/benchmark.h>

#include <cstdio>

extern "C" {
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// A running game in an initialised kernel, its Lua heap filled with live
// strings in a table until it holds `megabytes`.
class FilledGame {
public:
    explicit FilledGame(int megabytes) {
        Log::SetMessageCallback([](int32_t, const char*) {});
        Kernel::GetInstance()->Init(Kernel::kModePlayer);
        game = new Game();
        game->Run();
        // The state has the base library only: strings are made by concatenation.
        char fill[512];
        snprintf(fill, sizeof fill,
                 "local pad = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' "
                 "kept = {} local i = 0 while collectgarbage('count') < %d do i = i + 1 "
                 "kept[i] = tostring(i) .. pad end",
                 megabytes * 1024);
        game->GetAIStack()->RunCommand(fill);
        game->GetAIStack()->CallGC();
    }
    ~FilledGame() {
        game->Release();
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
    }
    lua_State* State() const { return game->GetAIStack()->GetLuaState(); }
    Game* game = nullptr;
};

// The garbage dropped before each timed collection.
const char kGarbage[] = "local t = {} for i = 1, 1000 do t[i] = {} end";

// Errors out when the heap still holds the garbage after the runs (the
// collection did not happen): it stays within 16 KB of the heap after a full
// collection.
void CheckCollected(benchmark::State& state, FilledGame& filled) {
    const int after = filled.game->GetAIStack()->GetGCCount();
    filled.game->GetAIStack()->CallGC();
    state.counters["heapKB"] = double(after);
    if (after > filled.game->GetAIStack()->GetGCCount() + 16) state.SkipWithError("the garbage was not collected");
}

void BM_GameRunOneFrame(benchmark::State& state) {
    FilledGame filled(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        filled.game->GetAIStack()->RunCommand(kGarbage);
        state.ResumeTiming();
        benchmark::DoNotOptimize(filled.game->RunOneFrame());
    }
    CheckCollected(state, filled);
}
BENCHMARK(BM_GameRunOneFrame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LuaFullCollection(benchmark::State& state) {
    FilledGame filled(int(state.range(0)));
    lua_State* lua = filled.State();
    for (auto _ : state) {
        state.PauseTiming();
        filled.game->GetAIStack()->RunCommand(kGarbage);
        state.ResumeTiming();
        benchmark::DoNotOptimize(lua_gc(lua, LUA_GCCOLLECT, 0));
    }
    CheckCollected(state, filled);
}
BENCHMARK(BM_LuaFullCollection)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_GameRunOneFrame/1", "BM_LuaFullCollection/1"));
TVX_BENCH_ROW(Figure("BM_GameRunOneFrame/10", "BM_LuaFullCollection/10"));
