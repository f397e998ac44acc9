// ScriptAPIFunction: one row of a script package's function table: the Lua name,
// the native function, documentation texts and a flag. A table ends with a row
// whose every field is 0.
#pragma once

#include <cstdint>

#include <lua.hpp>

namespace Tarvex {
namespace EngineCore {

struct ScriptAPIFunction {
    enum Flag : uint32_t { kFlagNone = 0, kFlagInternal = 1 };  // internal, deprecated or alias

    const char* pName;
    lua_CFunction pFunction;
    const char* pReturns;    // documentation only, "" when none
    const char* pArguments;  // documentation only, "" when none
    const char* pHelp;       // documentation only
    uint32_t iFlag;
};

}  // namespace EngineCore
}  // namespace Tarvex
