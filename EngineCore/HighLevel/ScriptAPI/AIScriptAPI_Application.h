// AIScriptAPI_Application: the script package "application": the running game,
// its users, the current user's scene, cameras, viewport and environment,
// overlay movies, the frame timer, the kernel's options, restart and quit.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. The
// environment rows are defined in AIScriptAPI_ApplicationEnvironment.cpp (two
// of them, the environment's address, in AIScriptAPI_Network.cpp). One static
// instance, oAIScriptAPI_Application, lives for the whole run of the program.
// Its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Application : public ScriptAPIPackage {
public:
    // The status of an environment variable, which the host sets while it
    // saves or loads it (the variable's 16-bit header word).
    enum Status : uint16_t { kStatusReady = 0, kStatusNone = 1, kStatusLoading = 2, kStatusSaving = 3 };

    const char* GetName() const override { return "application"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Application oAIScriptAPI_Application;

// The environment rows (AIScriptAPI_ApplicationEnvironment.cpp).
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount(lua_State* L);
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt(lua_State* L);
int AIScriptAPI_Application_setCurrentUserEnvironmentVariable(lua_State* L);
int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* L);
int AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable(lua_State* L);
int AIScriptAPI_Application_clearCurrentUserEnvironment(lua_State* L);
int AIScriptAPI_Application_saveCurrentUserEnvironment(lua_State* L);
int AIScriptAPI_Application_setCurrentUserEnvironmentName(lua_State* L);
int AIScriptAPI_Application_loadCurrentUserEnvironment(lua_State* L);
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus(lua_State* L);
int AIScriptAPI_Application_saveCurrentUserEnvironmentVariable(lua_State* L);
int AIScriptAPI_Application_loadCurrentUserEnvironmentVariable(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
