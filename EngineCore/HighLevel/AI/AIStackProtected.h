// Internal to the AI stack's sources: running C code that touches a Lua state
// under protection, and the lookups of script-held tables.
#pragma once

#include <cstdint>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "EngineCore/HighLevel/AI/AIStack.h"

namespace Tarvex {
namespace EngineCore {

struct AIStackAccess {
    template <typename Data, int (*Body)(lua_State*, Data&)>
    static int Adapt(lua_State* state, void* data) {
        return Body(state, *static_cast<Data*>(data));
    }
    // Runs Body(state, data) as a protected call of `stack`'s state.
    template <typename Data, int (*Body)(lua_State*, Data&)>
    static bool Run(AIStack& stack, Data& data, bool bodySetsThis = false, const char* model = nullptr,
                    const char* function = "(engine)") {
        return stack.Protected(&Adapt<Data, Body>, &data, bodySetsThis, model, function);
    }
    static StringHashTable<String, kMemTagAI>& RootNames(AIStack& stack) { return stack.oRootTableNames; }
    static const AIModel*& PendingThis(AIStack& stack) { return stack.pPendingThis; }
    static void ApplyPendingThis(AIStack& stack, lua_State* state) { stack.ApplyPendingThis(state); }
    static void SetThis(AIStack& stack, lua_State* state) { stack.SetThis(state); }
    // Makes the handler call ask Lua for every table look-up (tests).
    static void StopReadingTablesInPlace(AIStack& stack) {
        stack.pTableSlots = &ScriptTableSlots::Inactive();
        stack.ClearNameMemo();
    }
};

// Lua's error message on top of the stack (left there), or a stand-in for an
// error raised with a value that is not a string.
inline const char* ErrorMessageOnTop(lua_State* state) {
    const char* text = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    return text ? text : "(error without a message)";
}

// Pushes the table of a model (the global named `model`, or the field `model`
// of the namespace tables) and returns null; when a step does not find a table,
// pushes nothing and returns the name that failed. Only inside protected code.
inline const char* PushModelTable(lua_State* state, const String* namespaces, uint32_t namespaceCount,
                                  const char* model) {
    const char* step = namespaceCount ? namespaces[0].GetBuffer() : model;
    lua_getfield(state, LUA_GLOBALSINDEX, step);
    for (uint32_t i = 1; i <= namespaceCount && lua_istable(state, -1); ++i) {
        step = i < namespaceCount ? namespaces[i].GetBuffer() : model;
        lua_getfield(state, -1, step);
        lua_remove(state, -2);
    }
    if (lua_istable(state, -1)) return nullptr;
    lua_pop(state, 1);
    return step;
}

// Pushes the namespace table (the last namespace); null on success as above.
inline const char* PushNamespaceTable(lua_State* state, const String* namespaces, uint32_t count) {
    lua_getfield(state, LUA_GLOBALSINDEX, namespaces[0].GetBuffer());
    const char* step = namespaces[0].GetBuffer();
    for (uint32_t i = 1; i < count && lua_istable(state, -1); ++i) {
        step = namespaces[i].GetBuffer();
        lua_getfield(state, -1, step);
        lua_remove(state, -2);
    }
    if (lua_istable(state, -1)) return nullptr;
    lua_pop(state, 1);
    return step;
}

}  // namespace EngineCore
}  // namespace Tarvex
