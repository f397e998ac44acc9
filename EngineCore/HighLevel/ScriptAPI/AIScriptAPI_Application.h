// AIScriptAPI_Application: the script package "application": the running game,
// its users, the current user's scene, cameras, viewport and environment,
// overlay movies, the frame timer, the kernel's options, restart and quit.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. The
// environment rows are defined in AIScriptAPI_Application_Environment.cpp. One
// static instance, oAIScriptAPI_Application, lives for the whole run of the
// program.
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

// The environment rows (AIScriptAPI_Application_Environment.cpp).
int application_getCurrentUserEnvironmentVariableCount(lua_State* L);
int application_getCurrentUserEnvironmentVariableNameAt(lua_State* L);
int application_setCurrentUserEnvironmentVariable(lua_State* L);
int application_getCurrentUserEnvironmentVariable(lua_State* L);
int application_unsetCurrentUserEnvironmentVariable(lua_State* L);
int application_clearCurrentUserEnvironment(lua_State* L);
int application_saveCurrentUserEnvironment(lua_State* L);
int application_setCurrentUserEnvironmentName(lua_State* L);
int application_loadCurrentUserEnvironment(lua_State* L);
int application_getCurrentUserEnvironmentVariableStatus(lua_State* L);
int application_saveCurrentUserEnvironmentVariable(lua_State* L);
int application_loadCurrentUserEnvironmentVariable(lua_State* L);
int application_setCurrentUserEnvironmentURL(lua_State* L);
int application_getCurrentUserEnvironmentURL(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
