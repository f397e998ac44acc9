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

namespace {

using H = ScriptAPIHelpers;

}  // namespace

int application_getCurrentUserEnvironmentVariableCount(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    return H::PushNumber(L, user ? lua_Number(user->GetEnvironmentVariableCount()) : 0);
}

int application_getCurrentUserEnvironmentVariableNameAt(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    const uint32_t index = H::ReadUnsigned(L, 1);
    return user && index < user->GetEnvironmentVariableCount()
               ? H::PushString(L, user->GetEnvironmentVariables().GetKeyAt(index))
               : H::PushEmptyText(L);
}

// A number (narrowed to float), a string or a boolean; any other value is
// warned about and leaves the variable as it is, so a name added here stays
// without a value.
int application_setCurrentUserEnvironmentVariable(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    if (!user) return 0;
    AIVariable* variable = user->AddEnvironmentVariable(String(H::ReadText(L, 1)));
    if (!variable) return 0;
    switch (lua_type(L, 2)) {
        case LUA_TNUMBER: variable->SetNumberValue(H::ReadFloat(L, 2)); break;
        case LUA_TSTRING: variable->SetStringValue(lua_tostring(L, 2)); break;
        case LUA_TBOOLEAN: variable->SetBooleanValue(lua_toboolean(L, 2) != 0); break;
        default: H::WarnF(__func__, "invalid variable type."); break;
    }
    return 0;
}

int application_getCurrentUserEnvironmentVariable(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    const AIVariable* variable = user ? user->GetEnvironmentVariable(H::ReadText(L, 1)) : nullptr;
    switch (variable ? variable->GetType() : uint8_t(AIVariable::kTypeNil)) {
        case AIVariable::kTypeNumber: lua_pushnumber(L, variable->GetNumberValue()); break;
        case AIVariable::kTypeString: H::PushString(L, variable->GetStringValue()); break;
        case AIVariable::kTypeBoolean: lua_pushboolean(L, variable->GetBooleanValue()); break;
        default: lua_pushnil(L); break;
    }
    return 1;
}

int application_unsetCurrentUserEnvironmentVariable(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->RemoveEnvironmentVariable(String(H::ReadText(L, 1)));
    return 0;
}

int application_clearCurrentUserEnvironment(lua_State*) {
    if (GamePlayer* user = H::GetCurrentUser()) user->RemoveAllEnvironmentVariables();
    return 0;
}

int application_saveCurrentUserEnvironment(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushBoolean(L, game && game->SaveCurrentPlayerEnvironment());
}

int application_setCurrentUserEnvironmentName(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->SetEnvironmentName(String(H::ReadText(L, 1)));
    return 0;
}

// The name changes even when the host refuses the load.
int application_loadCurrentUserEnvironment(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushBoolean(L, game && game->LoadCurrentPlayerEnvironment(String(H::ReadText(L, 1))));
}

int application_getCurrentUserEnvironmentVariableStatus(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    const AIVariable* variable = user ? user->GetEnvironmentVariable(H::ReadText(L, 1)) : nullptr;
    return H::PushNumber(L, variable ? variable->GetStatus() : uint16_t(AIScriptAPI_Application::kStatusNone));
}

int application_saveCurrentUserEnvironmentVariable(lua_State* L) {
    if (Game* game = H::GetCurrentGame()) game->SaveCurrentPlayerEnvironmentVariable(String(H::ReadText(L, 1)));
    return 0;
}

int application_loadCurrentUserEnvironmentVariable(lua_State* L) {
    if (Game* game = H::GetCurrentGame()) game->LoadCurrentPlayerEnvironmentVariable(String(H::ReadText(L, 1)));
    return 0;
}

// The environment's address, kept in the game: setting it makes the address
// the way the environment is saved and loaded (method 1); nothing without a game.
int application_setCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = H::GetCurrentGame();
    if (!game) return 0;
    game->SetCurrentPlayerEnvironmentURL(String(H::ReadText(L, 1)));
    game->SetCurrentPlayerEnvironmentMethod(1);
    return 0;
}

// The address last set, "" when none is or without a game.
int application_getCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return game ? H::PushString(L, game->GetCurrentPlayerEnvironmentURL()) : H::PushEmptyText(L);
}

}  // namespace EngineCore
}  // namespace Tarvex
