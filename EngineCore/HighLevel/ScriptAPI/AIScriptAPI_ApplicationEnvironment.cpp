// The "application" package's rows on the current user's environment: its
// variables (numbers, strings and booleans), their status, its name, and the
// requests to save or load it that the game hands to the host. The host
// confines environment and variable names where they become files or
// requests; these rows pass them on unchanged.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    lua_pushnumber(L, user ? lua_Number(user->GetEnvironmentVariableCount()) : 0);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 1);
    if (user && index < user->GetEnvironmentVariableCount())
        ScriptAPIHelpers::PushString(L, user->GetEnvironmentVariables().GetKeyAt(index));
    else
        lua_pushstring(L, "");
    return 1;
}

// A number (narrowed to float), a string or a boolean; any other value is
// warned about and leaves the variable as it is, so a name added here stays
// without a value.
int AIScriptAPI_Application_setCurrentUserEnvironmentVariable(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    if (!user) return 0;
    AIVariable* variable = user->AddEnvironmentVariable(String(ScriptAPIHelpers::ReadText(L, 1)));
    if (!variable) return 0;
    switch (lua_type(L, 2)) {
        case LUA_TNUMBER:
            variable->SetNumberValue(ScriptAPIHelpers::ReadFloat(L, 2));
            break;
        case LUA_TSTRING:
            variable->SetStringValue(lua_tostring(L, 2));
            break;
        case LUA_TBOOLEAN:
            variable->SetBooleanValue(lua_toboolean(L, 2) != 0);
            break;
        default:
            Log::Warning(Log::kScripting, "application.setCurrentUserEnvironmentVariable : invalid variable type.");
            break;
    }
    return 0;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    const AIVariable* variable = user ? user->GetEnvironmentVariable(ScriptAPIHelpers::ReadText(L, 1)) : nullptr;
    switch (variable ? variable->GetType() : uint8_t(AIVariable::kTypeNil)) {
        case AIVariable::kTypeNumber:
            lua_pushnumber(L, variable->GetNumberValue());
            break;
        case AIVariable::kTypeString:
            ScriptAPIHelpers::PushString(L, variable->GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            lua_pushboolean(L, variable->GetBooleanValue());
            break;
        default:
            lua_pushnil(L);
            break;
    }
    return 1;
}

int AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable(lua_State* L) {
    if (GamePlayer* user = ScriptAPIHelpers::GetCurrentUser())
        user->RemoveEnvironmentVariable(String(ScriptAPIHelpers::ReadText(L, 1)));
    return 0;
}

int AIScriptAPI_Application_clearCurrentUserEnvironment(lua_State*) {
    if (GamePlayer* user = ScriptAPIHelpers::GetCurrentUser()) user->RemoveAllEnvironmentVariables();
    return 0;
}

int AIScriptAPI_Application_saveCurrentUserEnvironment(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushboolean(L, game && game->SaveCurrentPlayerEnvironment());
    return 1;
}

int AIScriptAPI_Application_setCurrentUserEnvironmentName(lua_State* L) {
    if (GamePlayer* user = ScriptAPIHelpers::GetCurrentUser())
        user->SetEnvironmentName(String(ScriptAPIHelpers::ReadText(L, 1)));
    return 0;
}

// The name changes even when the host refuses the load.
int AIScriptAPI_Application_loadCurrentUserEnvironment(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushboolean(L, game && game->LoadCurrentPlayerEnvironment(String(ScriptAPIHelpers::ReadText(L, 1))));
    return 1;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    const AIVariable* variable = user ? user->GetEnvironmentVariable(ScriptAPIHelpers::ReadText(L, 1)) : nullptr;
    lua_pushnumber(L, variable ? variable->GetStatus() : uint16_t(AIScriptAPI_Application::kStatusNone));
    return 1;
}

int AIScriptAPI_Application_saveCurrentUserEnvironmentVariable(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame())
        game->SaveCurrentPlayerEnvironmentVariable(String(ScriptAPIHelpers::ReadText(L, 1)));
    return 0;
}

int AIScriptAPI_Application_loadCurrentUserEnvironmentVariable(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame())
        game->LoadCurrentPlayerEnvironmentVariable(String(ScriptAPIHelpers::ReadText(L, 1)));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
