// AIStack: what holds the running scripts. The state's memory and each call's
// running time are limited; scripts load text chunks only; coroutines and the
// base functions that call back into Lua from C are bounded, so that no script
// can run the C stack out.
#include <pthread.h>

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIStackProtected.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

uint32_t gDefaultMemoryLimitMB = AIStack::kDefaultMemoryLimitMB;
uint32_t gDefaultTimeLimitMs = AIStack::kDefaultTimeLimitMs;

// C stack kept free below the last C function that calls back into Lua: room
// for what LuaJIT itself recurses through after it (one coroutine level of its
// own frames, errors, the log).
constexpr uintptr_t kCStackReserve = 1u << 20;

// Coroutines resumed inside one another, on the main thread.
int gCoroutineDepth = 0;
// The nesting limit was reached: every level gives the error on, up to the call.
bool gCoroutineLimitHit = false;

// The lowest address this thread's C functions may reach before calling into Lua.
uintptr_t CStackFloor() {
    thread_local uintptr_t floor = 0;
    if (floor == 0) {
        pthread_attr_t attributes;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &low, &size);
            pthread_attr_destroy(&attributes);
        }
        floor = low ? uintptr_t(low) + kCStackReserve : 1;
    }
    return floor;
}

bool CStackShort() { return uintptr_t(__builtin_frame_address(0)) < CStackFloor(); }

struct CoroutineLevel {
    CoroutineLevel() { ++gCoroutineDepth; }
    ~CoroutineLevel() { --gCoroutineDepth; }  // also when a Lua error unwinds
};

const char kNestingError[] = "coroutines nested deeper than %d";

// Calls upvalue 1 with the arguments and returns what it returns. Upvalue 2
// true: the call resumes a coroutine and counts against the nesting limit.
int GuardedCall(lua_State* state) {
    const bool coroutine = lua_toboolean(state, lua_upvalueindex(2)) != 0;
    if (coroutine && gCoroutineDepth == 0) gCoroutineLimitHit = false;  // a fresh outermost resume
    if (coroutine && gCoroutineDepth >= AIStack::kMaxCoroutineNesting) {
        gCoroutineLimitHit = true;
        return luaL_error(state, kNestingError, AIStack::kMaxCoroutineNesting);
    }
    if (CStackShort()) return luaL_error(state, "C stack limit reached");
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    if (coroutine) {
        CoroutineLevel level;
        lua_call(state, arguments, LUA_MULTRET);
    } else {
        lua_call(state, arguments, LUA_MULTRET);
    }
    // resume hands a coroutine's error back as a result: the limit's error
    // goes on through every level, so that the call fails.
    if (coroutine && gCoroutineLimitHit) {
        if (gCoroutineDepth == 0) gCoroutineLimitHit = false;
        return luaL_error(state, kNestingError, AIStack::kMaxCoroutineNesting);
    }
    return lua_gettop(state);
}

// Pushes a guarded closure over the function on top of the stack (replaced).
void PushGuarded(lua_State* state, bool coroutine) {
    lua_pushboolean(state, coroutine);
    lua_pushcclosure(state, GuardedCall, 2);
}

// coroutine.wrap: the function it makes resumes through the guard.
int GuardedWrap(lua_State* state) {
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    if (!lua_isfunction(state, -1)) return 1;
    PushGuarded(state, true);
    return 1;
}

// load, loadstring and loadfile with the mode (argument upvalue 2) forced to
// text: byte code never comes from a script. Paths are checked.
int TextOnlyLoad(lua_State* state) {
    const int modeIndex = int(lua_tointeger(state, lua_upvalueindex(2)));
    if (modeIndex == 2) {  // loadfile: a relative path is required (no standard input)
        const char* path = lua_tostring(state, 1);
        if (!path || !FileUtils::IsSafeRelativePath(path)) {
            lua_pushnil(state);
            lua_pushliteral(state, "refused path");
            return 2;
        }
    }
    if (CStackShort()) return luaL_error(state, "C stack limit reached");
    if (lua_gettop(state) < modeIndex) lua_settop(state, modeIndex);
    lua_pushliteral(state, "t");
    lua_replace(state, modeIndex);
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, arguments, LUA_MULTRET);
    return lua_gettop(state);
}

// dofile: a text chunk from a relative path, run with the caller's results.
int TextOnlyDoFile(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    if (!FileUtils::IsSafeRelativePath(path)) return luaL_error(state, "refused path");
    if (luaL_loadfilex(state, path, "t") != 0) return lua_error(state);
    const int base = lua_gettop(state) - 1;
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - base;
}

// Replaces table[name] (a function) by `make`'s closure over it.
void Replace(lua_State* state, int table, const char* name, void (*make)(lua_State*)) {
    lua_getfield(state, table, name);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    make(state);
    lua_setfield(state, table, name);
}

}  // namespace

void AIStack::InstallGuards(lua_State* state) {
    const int globals = LUA_GLOBALSINDEX;
    // The base functions that call Lua from C: print (tostring), collectgarbage
    // (finalizers).
    Replace(state, globals, "print", [](lua_State* L) { PushGuarded(L, false); });
    Replace(state, globals, "collectgarbage", [](lua_State* L) { PushGuarded(L, false); });
    // load and loadstring share LuaJIT's load, which takes the mode third.
    lua_getfield(state, globals, "load");
    if (lua_isfunction(state, -1)) {
        lua_pushvalue(state, -1);
        lua_pushinteger(state, 3);
        lua_pushcclosure(state, TextOnlyLoad, 2);
        lua_setfield(state, globals, "load");
        lua_pushinteger(state, 3);
        lua_pushcclosure(state, TextOnlyLoad, 2);
        lua_setfield(state, globals, "loadstring");
    } else {
        lua_pop(state, 1);
    }
    Replace(state, globals, "loadfile", [](lua_State* L) {
        lua_pushinteger(L, 2);
        lua_pushcclosure(L, TextOnlyLoad, 2);
    });
    lua_pushcfunction(state, TextOnlyDoFile);
    lua_setfield(state, globals, "dofile");
    lua_getfield(state, globals, "coroutine");
    if (lua_istable(state, -1)) {
        const int coroutine = lua_gettop(state);
        Replace(state, coroutine, "resume", [](lua_State* L) { PushGuarded(L, true); });
        Replace(state, coroutine, "wrap", [](lua_State* L) { lua_pushcclosure(L, GuardedWrap, 1); });
    }
    lua_pop(state, 1);
}

void AIStack::SetDefaultLimits(uint32_t memoryMegabytes, uint32_t timeMilliseconds) {
    gDefaultMemoryLimitMB = memoryMegabytes;
    gDefaultTimeLimitMs = timeMilliseconds;
}

void AIStack::InitGuard() {
    oGuard.pStack = this;
    oGuard.iLimit = size_t(gDefaultMemoryLimitMB) << 20;
    oGuard.iTimeLimitMs = gDefaultTimeLimitMs;
}

void AIStack::SetMemoryLimit(uint32_t megabytes) { oGuard.iLimit = size_t(megabytes) << 20; }

void AIStack::SetTimeLimit(uint32_t milliseconds) {
    oGuard.iTimeLimitMs = milliseconds;
    ApplyTimeLimit();
}

void AIStack::ApplyTimeLimit() {
    const bool on = oGuard.iTimeLimitMs != 0;
    oGuard.pfnPoll = on ? OnAllocatorPoll : nullptr;
    // No hook for good: it would cost every interpreted instruction. The
    // watchdog installs it in a call that reached the limit.
    if (pLuaState && !on) AIStackWatchdog::RemoveHook(pLuaState);
    oWatchdog.SetLimit(oGuard.iTimeLimitMs, pLuaState, OnCountHook);
}

bool AIStack::CallTimedOut(Guard& guard) {
    if (guard.bTimedOut) return true;
    if (guard.iTimeLimitMs == 0 || !guard.pStack->IsRunning() || !guard.pStack->oWatchdog.IsCurrentCallTimedOut())
        return false;
    guard.bTimedOut = true;
    return true;
}

void AIStack::OnCountHook(lua_State* state, lua_Debug*) {
    void* data = nullptr;
    lua_getallocf(state, &data);
    if (!data) return;
    Guard& guard = *static_cast<Guard*>(static_cast<LUAMemoryBudget*>(data));
    if (!CallTimedOut(guard)) {
        // Installed for a call that has ended since: nothing to stop.
        AIStackWatchdog::RemoveHook(state);
        return;
    }
    // Raised again at every instruction until the call is left: a script
    // that catches it cannot go on.
    guard.bRefuseAll = false;
    lua_pushfstring(state, "script time limit reached (%d ms)", int(guard.iTimeLimitMs));
    guard.bRefuseAll = true;  // compiled code the hook cannot reach fails at its next allocation
    lua_error(state);
}

void AIStack::OnAllocatorPoll(LUAMemoryBudget* budget) {
    Guard& guard = *static_cast<Guard*>(budget);
    if (CallTimedOut(guard)) guard.bRefuseAll = true;
}

void AIStack::ReportStops() {
    const char* model = oWatchdog.GetModelName() ? oWatchdog.GetModelName() : "";
    const char* function = oWatchdog.GetFunctionName() ? oWatchdog.GetFunctionName() : "(command)";
    if (oGuard.bTimedOut) AIStackWatchdog::RemoveHook(pLuaState);
    if (oGuard.bTimedOut)
        Log::WarningF(Log::kScripting, "Script '%s%s%s' stopped: it ran past the time limit (%u ms)", model,
                      *model ? "." : "", function, oGuard.iTimeLimitMs);
    if (oGuard.bLimitReached)
        Log::WarningF(Log::kScripting, "Script memory limit reached (%u MB)", GetMemoryLimit());
    const bool collect = oGuard.bLimitReached || oGuard.bTimedOut;
    oGuard.bTimedOut = false;
    oGuard.bLimitReached = false;
    oGuard.bRefuseAll = false;
    // What the stopped call left is garbage: collected now, so that the next
    // call has the memory again.
    if (collect) CallGC();
}

}  // namespace EngineCore
}  // namespace Tarvex
