// The script data packages beside their references, each pair in one run:
// - string.crc32 of 1 MiB (through Lua) against zlib's crc32 over the same bytes;
// - 10^5 string.sub calls in a game's state against the same loop in a plain
//   LuaJIT state with its own libraries, both interpreted;
// - 10^5 table.getAt calls against an empty C function of two arguments
//   registered in the same state;
// - 10^4 hashtable.add calls of random keys against std::map inserts.
// Items are calls (bytes for the digests).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <map>
#include <random>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace ScriptDataBench {

using namespace Tarvex::EngineCore;

constexpr int kLoop = 100000;
constexpr int kHashKeys = 10000;
constexpr size_t kDigestBytes = 1u << 20;

// A game's state with every package, a table variable of 100 numbers behind
// the global handle T, and the empty C function Empty2.
class Game : public AIBenchWorld {
public:
    Game() {
        LUAMemoryWrapper_Init();
        stack.LoadAPI(&api);
        table.SetType(AIVariable::kTypeTable);
        for (int i = 0; i < 100; ++i) {
            AIVariable v;
            v.SetNumberValue(float(i));
            table.GetTableValue()->Add(v);
        }
        hash.SetType(AIVariable::kTypeHashTable);
        lua_State* L = stack.GetLuaState();
        lua_register(L, "Empty2", [](lua_State*) { return 0; });
        MakeHandles();
    }
    // Handles of the current call: T (the table) and H (the hash table).
    void MakeHandles() {
        stack.Reset();
        lua_State* L = stack.GetLuaState();
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(
                                     stack.CreateTemporaryHandle(AIStack::kHandleTable, table.GetTableValue()))));
        lua_setglobal(L, "T");
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(
                                     stack.CreateTemporaryHandle(AIStack::kHandleHashTable, hash.GetHashTableValue()))));
        lua_setglobal(L, "H");
    }

    AIScriptAPI api;
    AIVariable table, hash;
};

const char kSubLoop[] = "function SubLoop(s) local sub = string.sub for i = 1, 100000 do sub(s, 2, 5) end end";

void BM_ScriptStringSub(benchmark::State& state) {
    Game game;
    game.stack.RunCommand(kSubLoop);
    for (auto _ : state) game.stack.RunCommand("SubLoop('hello world')");
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(BM_ScriptStringSub);

void BM_ScriptStringSubPlainLuaJIT(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Interpreted, as the game's state runs it (compiled, the unused results
    // would be optimised away and nothing measured).
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    luaL_dostring(L, kSubLoop);
    for (auto _ : state) luaL_dostring(L, "SubLoop('hello world')");
    state.SetItemsProcessed(state.iterations() * kLoop);
    lua_close(L);
}
BENCHMARK(BM_ScriptStringSubPlainLuaJIT);

std::string DigestText() {
    std::string text(kDigestBytes, 'x');
    std::mt19937 random(5);
    for (char& c : text) c = char(1 + random() % 255);
    return text;
}

void BM_ScriptStringCrc32OneMiB(benchmark::State& state) {
    Game game;
    lua_State* L = game.stack.GetLuaState();
    const std::string text = DigestText();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "S");
    game.stack.RunCommand("function Digest() return string.crc32(S) end");
    for (auto _ : state) game.stack.RunCommand("Digest()");
    state.SetBytesProcessed(state.iterations() * int64_t(kDigestBytes));
}
BENCHMARK(BM_ScriptStringCrc32OneMiB);

void BM_ZlibCrc32OneMiB(benchmark::State& state) {
    const std::string text = DigestText();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(kDigestBytes));
}
BENCHMARK(BM_ZlibCrc32OneMiB);

void BM_ScriptTableGetAt(benchmark::State& state) {
    Game game;
    game.stack.RunCommand("function GetAtLoop() local f, t = table.getAt, T for i = 1, 100000 do f(t, 5) end end");
    for (auto _ : state) game.stack.RunCommand("GetAtLoop()");
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(BM_ScriptTableGetAt);

void BM_ScriptEmptyCFunctionTwoArguments(benchmark::State& state) {
    Game game;
    game.stack.RunCommand("function EmptyLoop() local f, t = Empty2, T for i = 1, 100000 do f(t, 5) end end");
    for (auto _ : state) game.stack.RunCommand("EmptyLoop()");
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(BM_ScriptEmptyCFunctionTwoArguments);

void BM_ScriptHashTableAddRandomKeys(benchmark::State& state) {
    Game game;
    game.stack.RunCommand(
        "function AddLoop(seed) local add, h = hashtable.add, H "
        "local x = seed for i = 1, 10000 do x = (x * 16807) % 2147483647 add(h, tostring(x), i) end end");
    int seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        game.hash.GetHashTableValue()->RemoveAll(false);
        state.ResumeTiming();
        const std::string call = "AddLoop(" + std::to_string(seed++) + ")";
        game.stack.RunCommand(call.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK(BM_ScriptHashTableAddRandomKeys);

void BM_StdMapInsertRandomKeys(benchmark::State& state) {
    int seed = 1;
    for (auto _ : state) {
        std::map<std::string, float> map;
        long long x = seed++;
        for (int i = 1; i <= kHashKeys; ++i) {
            x = (x * 16807) % 2147483647;
            map.emplace(std::to_string(x), float(i));
        }
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK(BM_StdMapInsertRandomKeys);

}  // namespace ScriptDataBench

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ScriptStringSub", "BM_ScriptStringSubPlainLuaJIT"));
TVX_BENCH_ROW(Figure("BM_ScriptStringCrc32OneMiB", "BM_ZlibCrc32OneMiB"));
TVX_BENCH_ROW(AtMost("BM_ScriptTableGetAt", "BM_ScriptEmptyCFunctionTwoArguments", 3.0));
TVX_BENCH_ROW(Figure("BM_ScriptHashTableAddRandomKeys", "BM_StdMapInsertRandomKeys"));
