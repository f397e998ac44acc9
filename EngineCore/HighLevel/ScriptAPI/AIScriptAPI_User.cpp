// The "user" package: one player of the game (its scene, locality and
// identifier), events to its AI models, its local sound source and, for a
// local player, its main camera and main object.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_User.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

int user_getSceneName(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    const Game* game = H::GetCurrentGame();
    // A scene ID of 0 is taken as no scene and is not looked up. An unresolved user, a missing
    // game and a scene the game does not find give the same empty text, so a script can't tell
    // these cases apart.
    if (!user || !game || user->GetCurrentSceneID() == 0) return H::PushEmptyText(L);
    const Scene* scene = game->GetReferencedScene(user->GetCurrentSceneID());
    return scene ? H::PushString(L, scene->GetName()) : H::PushEmptyText(L);
}

int user_isLocal(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // False means either a remote player or a handle that does not resolve.
    return H::PushBoolean(L, user && user->IsLocal());
}

int user_getID(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // An unresolved handle gives the number 0 rather than nil, so scripts can use the result as a
    // number without a test.
    return H::PushNumber(L, user ? double(user->GetID()) : 0.0);
}

int user_sendEvent(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // The 3 is the stack position of sEvent, from which the event and its arguments are taken; the
    // AI model name is read from 2. The user is passed on as read, null included.
    H::SendEvent(L, 3, H::kEventStyleUser, user, H::ReadText(L, 2), MessageManager::kAIMessageTypeUserEvent);
    return 0;
}

int user_postEvent(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // The delay sits at position 2 and moves the model name to 3 and the event to 4, one further
    // than in sendEvent. A change in the argument order has to be made here and in the row's text
    // together.
    H::PostEvent(L, 4, H::kEventStyleUser, user, H::ReadText(L, 3), MessageManager::kAIMessageTypeUserEvent,
                 H::ReadFloat(L, 2));
    return 0;
}

int user_setLocalSoundSourceObject(lua_State* L) {
    // The object is read only when the user resolves, and the result of ReadObject goes to the
    // setter without a test.
    if (GamePlayer* user = H::ReadUser(L, 1)) user->SetSoundSourceObject(H::ReadObject(L, 2));
    return 0;
}

int user_getLocalSoundSourceObject(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    return H::PushObject(L, user ? user->GetSoundSourceObject() : nullptr);
}

int user_setLocalSoundSourceRolloffFactor(lua_State* L) {
    // The factor is handed on as read; no range is enforced at this point. The reference distance
    // below is treated the same way.
    if (GamePlayer* user = H::ReadUser(L, 1)) user->SetSoundSourceRolloffFactor(H::ReadFloat(L, 2));
    return 0;
}

int user_getLocalSoundSourceRolloffFactor(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // An unresolved user gives 0, which a script can't tell from a factor set to 0.
    return H::PushNumber(L, user ? user->GetSoundSourceRolloffFactor() : 0.0f);
}

int user_setLocalSoundSourceReferenceDistance(lua_State* L) {
    if (GamePlayer* user = H::ReadUser(L, 1)) user->SetSoundSourceReferenceDistance(H::ReadFloat(L, 2));
    return 0;
}

int user_getLocalSoundSourceReferenceDistance(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    return H::PushNumber(L, user ? user->GetSoundSourceReferenceDistance() : 0.0f);
}

// A remote player's camera and main object belong to its own machine.
int user_getMainCamera(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // The condition groups as (user && local) ? camera : null, so a null user is never
    // dereferenced. A remote player gives the same answer as a handle that does not resolve.
    return H::PushObject(L, user && user->IsLocal() ? user->GetMainCamera() : nullptr);
}

int user_getMainObject(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // Guarded in the same way as the camera: IsLocal is asked before the main object is fetched.
    return H::PushObject(L, user && user->IsLocal() ? user->GetMainObject() : nullptr);
}

}  // namespace

// Scripts find the functions by the names in the first column. The last two rows leave the result
// and argument texts empty and carry 1 in their last field, unlike the others, but their functions
// still read the user from argument 1.
const ScriptAPIFunction AIScriptAPI_User::aTheFunctions[] = {
    {"getSceneName", &user_getSceneName, "sName", "hUser", "", 0},
    {"isLocal", &user_isLocal, "bLocal", "hUser", "", 0},
    {"getID", &user_getID, "nID", "hUser", "", 0},
    {"sendEvent", &user_sendEvent, "", "hUser, sAIModel, sEvent, ...", "", 0},
    {"postEvent", &user_postEvent, "", "hUser, nDelay, sAIModel, sEvent, ...", "", 0},
    {"setLocalSoundSourceObject", &user_setLocalSoundSourceObject, "", "hUser, hObject", "", 0},
    {"getLocalSoundSourceObject", &user_getLocalSoundSourceObject, "hObject", "hUser", "", 0},
    {"setLocalSoundSourceRolloffFactor", &user_setLocalSoundSourceRolloffFactor, "", "hUser, nFactor", "", 0},
    {"getLocalSoundSourceRolloffFactor", &user_getLocalSoundSourceRolloffFactor, "nFactor", "hUser", "", 0},
    {"setLocalSoundSourceReferenceDistance", &user_setLocalSoundSourceReferenceDistance, "", "hUser, nDistance", "", 0},
    {"getLocalSoundSourceReferenceDistance", &user_getLocalSoundSourceReferenceDistance, "nDistance", "hUser", "", 0},
    {"getMainCamera", &user_getMainCamera, "", "", "", 1},
    {"getMainObject", &user_getMainObject, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// No constants are offered: the closing row is the only one, which makes the count 0.
const ScriptAPIConstant AIScriptAPI_User::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

// Taken from the size of the array, so a new row is counted without further change as long as the
// closing row stays last. Now 14 rows give 13.
uint32_t AIScriptAPI_User::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_User::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

// The class adds no fields of its own; what it answers comes from the static tables above.
AIScriptAPI_User oAIScriptAPI_User;

}  // namespace EngineCore
}  // namespace Tarvex
