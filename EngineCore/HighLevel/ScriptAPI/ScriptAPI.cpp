#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"

#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Room per key in a package table, and per global the globals are grown to
// hold: the interpreter sizes a table's hash to the power of two at or above
// the count asked for, and the sparser the nodes, the rarer a key that shares
// its main node. The globals, which every package call reads, get the most:
// with a thousand nodes for the 80 or so keys of the base library and the
// packages, a package name shares its main node with an earlier key about
// once in twenty states (24 bytes a node).
constexpr int kPackageNodesPerKey = 2;
constexpr int kGlobalNodesPerKey = 16;

// The value of the keys GrowGlobals adds: no other value of the globals is
// this address.
const char kGrowingMark = 0;

// Pushes a constant's value: its number, its text, or nil.
void PushConstant(lua_State* state, const ScriptAPIConstant& c) {
    if (c.iKind == ScriptAPIConstant::kKindNumber)
        lua_pushnumber(state, lua_Number(c.oValue.fNumber));
    else if (c.iKind == ScriptAPIConstant::kKindText && c.oValue.pText)
        lua_pushstring(state, c.oValue.pText);
    else
        lua_pushnil(state);
}

// Sets every constant row in the table on top, in row order.
void SetConstants(lua_State* state, const ScriptAPIPackage& package) {
    const uint32_t count = package.GetConstantsCount();
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptAPIConstant* c = package.GetConstantAt(i);
        if (!c || !c->pName) continue;
        PushConstant(state, *c);
        lua_setfield(state, -2, c->pName);
    }
}

// Sets every function row with a name and a function in the table on top, in
// row order.
void SetFunctions(lua_State* state, const ScriptAPIPackage& package) {
    const uint32_t count = package.GetFunctionsCount();
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptAPIFunction* f = package.GetFunctionAt(i);
        if (!f || !f->pName || !f->pFunction) continue;
        lua_pushcfunction(state, f->pFunction);
        lua_setfield(state, -2, f->pName);
    }
}

uint32_t RowCount(const ScriptAPIPackage& package) {
    return package.GetFunctionsCount() + package.GetConstantsCount();
}

// The live keys of the globals.
uint32_t CountGlobals(lua_State* state) {
    uint32_t count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX) != 0) {
        lua_pop(state, 1);
        ++count;
    }
    return count;
}

// Grows the globals' hash to at least kGlobalNodesPerKey nodes per key they
// will hold once `added` more are in. Lua has no call that sizes an existing
// table: the interpreter resizes a table when a key finds it full, to the
// power of two at or above its live keys, so keys are added until more than
// half of the wanted nodes are live, then removed again. Removed keys keep
// their nodes until the next resize, and a new key whose main node holds one
// takes that node. The keys are light userdata of small numbers that were not
// keys of the globals, holding kGrowingMark; raw sets, so no guard of the
// globals sees them.
void GrowGlobals(lua_State* state, uint32_t added) {
    const uint32_t live = CountGlobals(state);
    uint32_t nodes = 1;
    while (nodes < kGlobalNodesPerKey * (live + added)) nodes *= 2;
    const uint32_t wanted = nodes / 2 + 1;  // live keys that force a resize to `nodes`
    if (live >= wanted) return;
    // The numbers 1..n, skipping any that is already a key (and never removing it).
    uint32_t last = 0;
    for (uint32_t count = live; count < wanted;) {
        lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t(++last)));
        lua_pushvalue(state, -1);
        lua_rawget(state, LUA_GLOBALSINDEX);
        const bool taken = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (taken) {
            lua_pop(state, 1);
            continue;
        }
        lua_pushlightuserdata(state, const_cast<char*>(&kGrowingMark));
        lua_rawset(state, LUA_GLOBALSINDEX);
        ++count;
    }
    for (uint32_t n = 1; n <= last; ++n) {
        lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t(n)));
        lua_pushvalue(state, -1);
        lua_rawget(state, LUA_GLOBALSINDEX);
        const bool ours = lua_touserdata(state, -1) == &kGrowingMark;
        lua_pop(state, 1);
        if (ours) {
            lua_pushnil(state);
            lua_rawset(state, LUA_GLOBALSINDEX);
        } else {
            lua_pop(state, 1);
        }
    }
}

// Pushes the table of the package `name`: _LOADED[name] when that is a table,
// else the global `name` (made at `size` when absent), then kept as
// _LOADED[name]. `loaded` is the stack index of _LOADED. Raises a Lua error
// when the global holds something else than a table.
void PushPackageTable(lua_State* state, int loaded, const char* name, int size) {
    lua_getfield(state, loaded, name);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    if (luaL_findtable(state, LUA_GLOBALSINDEX, name, size) != nullptr)
        luaL_error(state, "name conflict for module '%s'", name);
    lua_pushvalue(state, -1);
    lua_setfield(state, loaded, name);
}

}  // namespace

bool ScriptAPI::RegisterPackage(ScriptAPIPackage* package) {
    for (ScriptAPIPackage* p : aPackages)
        if (p == package) return false;
    return aPackages.Add(package) != Array<ScriptAPIPackage*, kMemTagDefault>::kInvalidIndex;
}

void ScriptAPI::InstallPackages(lua_State* state) const {
    uint32_t named = 0;
    for (const ScriptAPIPackage* package : aPackages) named += package->GetName() && *package->GetName();
    GrowGlobals(state, named);
    luaL_findtable(state, LUA_REGISTRYINDEX, "_LOADED", 16);
    const int loaded = lua_gettop(state);
    for (const ScriptAPIPackage* package : aPackages) {
        const char* name = package->GetName();
        if (!name || !*name) continue;
        PushPackageTable(state, loaded, name, int(kPackageNodesPerKey * RowCount(*package)));
        lua_getfield(state, LUA_GLOBALSINDEX, name);
        if (!lua_istable(state, -1)) {
            // A package table kept apart from the globals takes the functions
            // alone.
            lua_pop(state, 1);
            SetFunctions(state, *package);
            lua_pop(state, 1);
            continue;
        }
        if (lua_rawequal(state, -1, -2)) {
            lua_pop(state, 1);
            // The constants are set first for their places in the hash chains
            // and again after the functions for their values: a constant wins
            // over a function of the same name, the last row of a name over
            // the others.
            SetConstants(state, *package);
            SetFunctions(state, *package);
            SetConstants(state, *package);
        } else {
            // The functions went to _LOADED's table, the constants go to the global one.
            lua_insert(state, -2);
            SetFunctions(state, *package);
            lua_pop(state, 1);
            SetConstants(state, *package);
        }
        package->CompleteTable(state);
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
