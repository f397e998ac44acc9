#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

int AIScriptAPI_Network_setCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (!game) return 0;
    game->SetCurrentPlayerEnvironmentURL(String(ScriptAPIHelpers::ReadText(L, 1)));
    game->SetCurrentPlayerEnvironmentMethod(1);
    return 0;
}

int AIScriptAPI_Network_getCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (game)
        ScriptAPIHelpers::PushString(L, game->GetCurrentPlayerEnvironmentURL());
    else
        lua_pushstring(L, "");
    return 1;
}

const ScriptAPIFunction AIScriptAPI_Network::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Network::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Network::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Network::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Tarvex
