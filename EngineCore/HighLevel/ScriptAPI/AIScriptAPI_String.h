// AIScriptAPI_String: the script package "string".
//
// Twelve rows are Lua's own string library (format, lower, upper and the nine
// alias rows len ... gsub): a game's state opens only the base library, so
// CompleteTable opens the string library there, puts its functions in those
// fields (gfind is gmatch; gsub keeps the older results through a small Lua
// wrapper), and removes the library's global table and the string metatable,
// so the package holds exactly its rows and strings have no methods. The rows
// themselves hold forwarders to the same functions, for callers that take a
// row's C function. The other rows are the engine's own: texts are byte
// strings that end at their first zero byte, a missing text reads as "", and
// nothing is logged.
//
// Its functions are rows of the static table in its source file, which ends
// with a row of zeros; the count is the rows before it. One static instance,
// oAIScriptAPI_String, lives for the whole run of the program. Main thread only.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_String : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "string"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }
    // Opens Lua's string library in the state and puts its functions in their rows' fields.
    void CompleteTable(lua_State* state) const override;

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_String oAIScriptAPI_String;

}  // namespace EngineCore
}  // namespace Tarvex
