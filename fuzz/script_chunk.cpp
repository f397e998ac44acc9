// Feeds arbitrary bytes to ScriptChunk, as the ".lub" files of a downloaded
// pack reach it: the source record on the first line is read, and the chunk
// is loaded (compiled, never run) in text mode, the way the AI stack loads a
// body script. Whatever the record says, the load must end with a function
// or a message.
#include <cstdint>

extern "C" {
#include <lauxlib.h>
}

#include "EngineCore/HighLevel/Scripting/ScriptChunk.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(script_chunk) {
    if (size > (1u << 20)) return 0;
    static lua_State* state = luaL_newstate();
    if (!state) return 0;
    ScriptChunk::Source source;
    if (ScriptChunk::ReadSource(data, size, source)) {
        if (source.codeOffset > size || source.firstLine == 0 || source.firstLine > ScriptChunk::kMaxFirstLine ||
            source.name[0] == '\0')
            __builtin_trap();
    }
    const int status = ScriptChunk::Load(state, data, size, "Fuzz_Handler_onInit", "t");
    const int type = lua_type(state, -1);
    if (status == 0 ? type != LUA_TFUNCTION : type != LUA_TSTRING) __builtin_trap();
    lua_settop(state, 0);
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}
