// AIScriptAPI_Server: the script package "server": the current server's
// status, name, ping delays and sessions as the host publishes them in the
// kernel's network infos, the request to join a session, and events for the
// remote users of the current game.
//
// Server and session handles (kinds 9 and 10) hold a key, the CRC-32 of the
// name, in place of a pointer; it is compared, never dereferenced. Only the
// current server's data is readable: a handle that names another gives the
// neutral results.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_Server, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Server : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "server"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    // The key a server or session handle (`kind`) holds; 0 when the argument
    // does not resolve to a handle of that kind.
    static uint32_t ReadKey(lua_State* L, int index, uint32_t kind);

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Server oAIScriptAPI_Server;

}  // namespace EngineCore
}  // namespace Tarvex
