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
    // Runs body(state, *data) as a protected call of `stack`'s state.
    template <typename Data>
    static bool Run(AIStack& stack, int (*body)(lua_State*, Data&), Data& data) {
        struct Call {
            int (*body)(lua_State*, Data&);
            Data* data;
            static int Trampoline(lua_State* state) {
                Call* call = static_cast<Call*>(lua_touserdata(state, 1));
                lua_settop(state, 0);
                return call->body(state, *call->data);
            }
        } call{body, &data};
        return stack.Protected(&Call::Trampoline, &call);
    }
    static StringHashTable<String, kMemTagAI>& RootNames(AIStack& stack) { return stack.oRootTableNames; }
};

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
