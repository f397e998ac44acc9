// The "application" package: the running game as a whole: its name and pack,
// its users, the current user's scene, cameras and viewport, overlay movies,
// resources kept loaded, the frame timer, the kernel's options, restart and
// quit. The current user's environment rows live in
// AIScriptAPI_ApplicationEnvironment.cpp, two of them (its address) in the
// network package's source.
//
// Names reach the layer that confines them unchanged: resource and model names
// the resource factories, screenshot names Game::TakeScreenshot and the host,
// movie paths the movie player or the host's overlay callback.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

// ---- Game, users ----

int AIScriptAPI_Application_getName(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    ScriptAPIHelpers::PushString(L, game ? game->GetName() : String());
    return 1;
}

// The pack path with "/" separators and no trailing "/".
int AIScriptAPI_Application_getPackDirectory(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    const char* text = game ? game->GetPackPath().GetBuffer() : "";
    uint32_t n = game ? game->GetPackPath().GetCharCount() : 0;
    while (n && (text[n - 1] == '/' || text[n - 1] == '\\')) --n;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (uint32_t i = 0; i < n; ++i) luaL_addchar(&b, text[i] == '\\' ? '/' : text[i]);
    luaL_pushresult(&b);
    return 1;
}

int AIScriptAPI_Application_getUserCount(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushnumber(L, game ? lua_Number(game->GetPlayerCount()) : 0);
    return 1;
}

int AIScriptAPI_Application_getUserAt(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    ScriptAPIHelpers::PushUser(L, game ? game->GetPlayerAt(ScriptAPIHelpers::ReadUnsigned(L, 1)) : nullptr);
    return 1;
}

int AIScriptAPI_Application_getUser(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    ScriptAPIHelpers::PushUser(L, game ? game->GetPlayer(ScriptAPIHelpers::ReadUnsigned(L, 1)) : nullptr);
    return 1;
}

int AIScriptAPI_Application_getCurrentUser(lua_State* L) {
    ScriptAPIHelpers::PushUser(L, ScriptAPIHelpers::GetCurrentUser());
    return 1;
}

// ---- The current user's scene ----

int AIScriptAPI_Application_getCurrentUserScene(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    ScriptAPIHelpers::PushScene(L, game ? game->GetCurrentPlayerScene() : nullptr);
    return 1;
}

// nil, not "", without a scene.
int AIScriptAPI_Application_getCurrentUserSceneName(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    if (scene)
        ScriptAPIHelpers::PushString(L, scene->GetName());
    else
        lua_pushnil(L);
    return 1;
}

// A name holding "/" is an address or path: referenced first (nothing when it
// already is). Then the look-up by the CRC-32 of the name, whatever it is.
static Scene* AIScriptAPI_Application_FindScene(Game& game, const String& name) {
    if (std::strchr(name.GetBuffer(), '/'))
        game.AddReferencedScene(name, Game::kSceneRefExternal | Game::kSceneRefRuntime);
    return game.GetReferencedScene(Crc32::Compute(name.GetCharCount(), name.GetBuffer()));
}

int AIScriptAPI_Application_setCurrentUserScene(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (!game) {
        lua_pushboolean(L, false);
        return 1;
    }
    const String name(ScriptAPIHelpers::ReadText(L, 1));
    Scene* scene = AIScriptAPI_Application_FindScene(*game, name);
    Scene* current = game->GetCurrentPlayerScene();
    if (scene == current) {
        lua_pushboolean(L, true);
        return 1;
    }
    Log::MessageF(Log::kScripting, "Changing current user scene to : '%s'", name.GetBuffer());
    if (current) {
        game->UnloadReferencedScene(current->GetSceneID());
        // The old scene is cleared only at the frame's end: handles this call
        // already gave out for it must name nothing from now on.
        if (AIStack* stack = ScriptAPIHelpers::GetAIStack()) stack->ForgetHandleObject(current);
    }
    if (!scene || !scene->Load()) {
        game->SetCurrentPlayerScene(nullptr);
        lua_pushboolean(L, false);
        return 1;
    }
    game->SetCurrentPlayerScene(scene);
    if (lua_gettop(L) == 2)
        if (Terrain* terrain = scene->GetTerrain()) terrain->SetDatasURL(String(ScriptAPIHelpers::ReadText(L, 2)));
    lua_pushboolean(L, true);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserSceneTaggedObject(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    ScriptAPIHelpers::PushObject(L, scene ? scene->GetTaggedObject(ScriptAPIHelpers::ReadText(L, 1))
                                          : nullptr);
    return 1;
}

int AIScriptAPI_Application_startCurrentUserScenePreloading(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    const String name(ScriptAPIHelpers::ReadText(L, 1));
    Scene* scene = game ? AIScriptAPI_Application_FindScene(*game, name) : nullptr;
    bool ok = false;
    if (scene && scene == game->GetCurrentPlayerScene()) {
        ok = true;
    } else if (scene) {
        ok = game->StartCurrentPlayerScenePreloading(scene);
        if (ok) Log::MessageF(Log::kScripting, "Preloading current user scene : '%s'", name.GetBuffer());
    }
    lua_pushboolean(L, ok);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserScenePreloadingStatus(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushnumber(L, game ? game->GetCurrentPlayerScenePreloadingStatus() : 0.0f);
    return 1;
}

// ---- Overlay movies, forced loading ----

int AIScriptAPI_Application_playOverlayExternalMovie(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushboolean(L, game && game->PlayOverlayExternalMovie(String(ScriptAPIHelpers::ReadText(L, 1))));
    return 1;
}

int AIScriptAPI_Application_playOverlayMovie(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushboolean(L, game && game->PlayOverlayMovie(String(ScriptAPIHelpers::ReadText(L, 1))));
    return 1;
}

// Pushes nothing although its documentation names a result: scripts rely on
// the row as it always was.
int AIScriptAPI_Application_stopOverlayMovie(lua_State*) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->StopOverlayMovie();
    return 0;
}

int AIScriptAPI_Application_isOverlayMoviePlaying(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushboolean(L, game && game->HasOverlayMovieName());
    return 1;
}

int AIScriptAPI_Application_forceModelToStayLoaded(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame())
        game->ForceObjectModelToBeLoaded(String(ScriptAPIHelpers::ReadText(L, 1)), ScriptAPIHelpers::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_Application_forceResourceToStayLoaded(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame())
        game->ForceResourceToBeLoaded(Resource::Type(ScriptAPIHelpers::ReadUnsigned(L, 2)),
                                      String(ScriptAPIHelpers::ReadText(L, 1)), ScriptAPIHelpers::ReadBoolean(L, 3));
    return 0;
}

// ---- Cameras ----

int AIScriptAPI_Application_getCurrentUserMainCamera(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    ScriptAPIHelpers::PushObject(L, user ? user->GetMainCamera() : nullptr);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserActiveCamera(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    Object* camera = user ? user->GetActiveCamera() : nullptr;
    if (!camera && user) camera = user->GetMainCamera();
    ScriptAPIHelpers::PushObject(L, camera);
    return 1;
}

int AIScriptAPI_Application_setCurrentUserActiveCamera(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    Object* camera = ScriptAPIHelpers::ReadObject(L, 1);
    if (user && camera && (camera->GetType() & Object::kTypeCamera)) user->SetActiveCamera(camera);
    return 0;
}

int AIScriptAPI_Application_resetCurrentUserActiveCamera(lua_State*) {
    if (GamePlayer* user = ScriptAPIHelpers::GetCurrentUser()) user->SetActiveCamera(nullptr);
    return 0;
}

int AIScriptAPI_Application_getCurrentUserMainObject(lua_State* L) {
    GamePlayer* user = ScriptAPIHelpers::GetCurrentUser();
    ScriptAPIHelpers::PushObject(L, user ? user->GetMainObject() : nullptr);
    return 1;
}

// ---- Viewport ----

// The graphics device's current render target and whether its viewport is
// turned a quarter (width and height then swap roles).
static KernelRenderTarget* AIScriptAPI_Application_ViewportTarget(bool& quarterTurn) {
    KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    const int16_t rotation = device ? device->GetViewportRotation() : 0;
    quarterTurn = rotation == 90 || rotation == -90;
    return device ? device->GetRenderTarget() : nullptr;
}

int AIScriptAPI_Application_getCurrentUserViewportAspectRatio(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = AIScriptAPI_Application_ViewportTarget(quarterTurn);
    float ratio = 1.0f;
    if (target && target->GetWidth() && target->GetHeight() && target->GetViewportHeight() > 0.0f) {
        ratio = (float(target->GetWidth()) * target->GetViewportWidth()) /
                (target->GetViewportHeight() * float(target->GetHeight()));
        if (quarterTurn) ratio = std::fabs(ratio) < 0.000001f ? 0.0f : 1.0f / ratio;
    }
    lua_pushnumber(L, ratio);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserViewportWidth(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = AIScriptAPI_Application_ViewportTarget(quarterTurn);
    float width = 0.0f;
    if (target)
        width = quarterTurn ? target->GetViewportHeight() * float(target->GetHeight())
                            : target->GetViewportWidth() * float(target->GetWidth());
    lua_pushnumber(L, width);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserViewportHeight(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = AIScriptAPI_Application_ViewportTarget(quarterTurn);
    float height = 0.0f;
    if (target)
        height = quarterTurn ? target->GetViewportWidth() * float(target->GetWidth())
                             : target->GetViewportHeight() * float(target->GetHeight());
    lua_pushnumber(L, height);
    return 1;
}

// Width and height by the unsigned rule clamped to 0..65535 (a raw 16-bit cast
// would turn 65536 into 0, "keep the size"), swapped for a quarter-turned
// viewport. The game refuses sides above its screenshot limit.
static bool AIScriptAPI_Application_TakeScreenshot(lua_State* L, bool toTexture) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (!game) return false;
    uint32_t width = ScriptAPIHelpers::ReadUnsigned(L, 2), height = ScriptAPIHelpers::ReadUnsigned(L, 3);
    width = width > 0xFFFFu ? 0xFFFFu : width;
    height = height > 0xFFFFu ? 0xFFFFu : height;
    bool quarterTurn;
    AIScriptAPI_Application_ViewportTarget(quarterTurn);
    if (quarterTurn) std::swap(width, height);
    return game->TakeScreenshot(String(ScriptAPIHelpers::ReadText(L, 1)), toTexture, uint16_t(width), uint16_t(height));
}

int AIScriptAPI_Application_saveCurrentUserViewportToTexture(lua_State* L) {
    lua_pushboolean(L, AIScriptAPI_Application_TakeScreenshot(L, true));
    return 1;
}

int AIScriptAPI_Application_saveCurrentUserScreen(lua_State* L) {
    AIScriptAPI_Application_TakeScreenshot(L, false);
    return 0;
}

// ---- Frame timer ----

int AIScriptAPI_Application_getLastFrameTime(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushnumber(L, game ? game->GetLastFrameTime() : 0.0f);
    return 1;
}

int AIScriptAPI_Application_getAverageFrameTime(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushnumber(L, game ? game->GetAverageFrameTime() : 0.0f);
    return 1;
}

int AIScriptAPI_Application_setMinFrameTime(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->SetMinFrameTime(ScriptAPIHelpers::ReadFloat(L, 1));
    return 0;
}

int AIScriptAPI_Application_setMaxFrameTime(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->SetMaxFrameTime(ScriptAPIHelpers::ReadFloat(L, 1));
    return 0;
}

int AIScriptAPI_Application_getTotalFrameTime(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    lua_pushnumber(L, game ? game->GetTotalFrameTime() : 0.0f);
    return 1;
}

int AIScriptAPI_Application_resetTotalFrameTime(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->SetTotalFrameTime(ScriptAPIHelpers::ReadFloat(L, 1));
    return 0;
}

int AIScriptAPI_Application_resetAverageFrameTime(lua_State* L) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame())
        game->ResetAverageFrameTimeSampleQueue(ScriptAPIHelpers::ReadUnsigned(L, 1));
    return 0;
}

// ---- Options, restart, quit ----

int AIScriptAPI_Application_setOption(lua_State* L) {
    Kernel::GetInstance()->SetOption(ScriptAPIHelpers::ReadUnsigned(L, 1), ScriptAPIHelpers::ReadUnsigned(L, 2), true);
    return 0;
}

int AIScriptAPI_Application_getOption(lua_State* L) {
    lua_pushnumber(L, lua_Number(Kernel::GetInstance()->GetOption(ScriptAPIHelpers::ReadUnsigned(L, 1))));
    return 1;
}

int AIScriptAPI_Application_restart(lua_State*) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->RestartNextFrame();
    return 0;
}

int AIScriptAPI_Application_quit(lua_State*) {
    if (Game* game = ScriptAPIHelpers::GetCurrentGame()) game->StopNextFrame();
    return 0;
}

// ---- Tables ----

const ScriptAPIFunction AIScriptAPI_Application::aTheFunctions[] = {
    {"getName", AIScriptAPI_Application_getName, "sName", "", "The game's name.", 0},
    {"getPackDirectory", AIScriptAPI_Application_getPackDirectory, "sDirectory", "",
     "The path of the game's pack, with \"/\" separators and no trailing \"/\".", 0},
    {"getUserCount", AIScriptAPI_Application_getUserCount, "nCount", "", "The number of users in the game.", 0},
    {"getUserAt", AIScriptAPI_Application_getUserAt, "hUser", "nIndex",
     "The user at that position, users being ordered by identifier; nil past the last.", 0},
    {"getUser", AIScriptAPI_Application_getUser, "hUser", "nID", "The user of that identifier, or nil.", 0},
    {"getCurrentUser", AIScriptAPI_Application_getCurrentUser, "hUser", "", "The current user, or nil.", 0},
    {"getCurrentUserScene", AIScriptAPI_Application_getCurrentUserScene, "hScene", "",
     "The current user's scene, or nil.", 0},
    {"getCurrentUserSceneName", AIScriptAPI_Application_getCurrentUserSceneName, "sName", "",
     "The name of the current user's scene; nil without a scene.", 0},
    {"setCurrentUserScene", AIScriptAPI_Application_setCurrentUserScene, "bOK", "sName, sStreamingURL=\"\"",
     "Unloads the current user's scene and loads the named one (a name holding \"/\" is an address), giving "
     "its terrain the streaming address when one is passed. False, leaving no scene, when it cannot be loaded.",
     0},
    {"getCurrentUserSceneTaggedObject", AIScriptAPI_Application_getCurrentUserSceneTaggedObject, "hObject",
     "sObjectTag", "The object of the current user's scene that carries the tag, or nil.", 0},
    {"playOverlayExternalMovie", AIScriptAPI_Application_playOverlayExternalMovie, "bOK", "sPath",
     "Plays a movie file over the whole view.", 0},
    {"playOverlayMovie", AIScriptAPI_Application_playOverlayMovie, "bOK", "sName",
     "Plays a movie resource over the whole view.", 0},
    {"stopOverlayMovie", AIScriptAPI_Application_stopOverlayMovie, "bOK", "",
     "Stops the overlay movie. Returns no value.", 0},
    {"isOverlayMoviePlaying", AIScriptAPI_Application_isOverlayMoviePlaying, "bYes", "",
     "Whether an overlay movie plays.", 0},
    {"startCurrentUserScenePreloading", AIScriptAPI_Application_startCurrentUserScenePreloading, "bOK", "sName",
     "Starts loading the named scene in the background, stopping another scene's preloading.", 0},
    {"getCurrentUserScenePreloadingStatus", AIScriptAPI_Application_getCurrentUserScenePreloadingStatus,
     "nStatus", "", "The progress of the scene being preloaded, from 0 to 1; -1 when none is.", 0},
    {"forceModelToStayLoaded", AIScriptAPI_Application_forceModelToStayLoaded, "", "sModelName, bForce",
     "Keeps the model loaded (true) or lets it go (false).", 0},
    {"forceResourceToStayLoaded", AIScriptAPI_Application_forceResourceToStayLoaded, "",
     "sResourceName, kResourceType, bForce", "Keeps the resource loaded (true) or lets it go (false).", 0},
    {"getCurrentUserMainCamera", AIScriptAPI_Application_getCurrentUserMainCamera, "hObject", "",
     "The current user's main camera, or nil.", 0},
    {"getCurrentUserActiveCamera", AIScriptAPI_Application_getCurrentUserActiveCamera, "hObject", "",
     "The current user's active camera, else its main camera; nil if neither.", 0},
    {"setCurrentUserActiveCamera", AIScriptAPI_Application_setCurrentUserActiveCamera, "", "hCamera",
     "Makes the camera object the current user's active camera; any other object changes nothing.", 0},
    {"resetCurrentUserActiveCamera", AIScriptAPI_Application_resetCurrentUserActiveCamera, "", "",
     "Clears the current user's active camera, so its main camera is used again.", 0},
    {"getCurrentUserViewportAspectRatio", AIScriptAPI_Application_getCurrentUserViewportAspectRatio, "nValue",
     "", "The viewport's width divided by its height.", 0},
    {"getCurrentUserViewportWidth", AIScriptAPI_Application_getCurrentUserViewportWidth, "nValue", "",
     "The viewport's width in pixels.", 0},
    {"getCurrentUserViewportHeight", AIScriptAPI_Application_getCurrentUserViewportHeight, "nValue", "",
     "The viewport's height in pixels.", 0},
    {"saveCurrentUserViewportToTexture", AIScriptAPI_Application_saveCurrentUserViewportToTexture, "bOK",
     "sTextureName, nWidth, nHeight",
     "Captures the view into the texture of that name, resized to the width and height when both are given.",
     0},
    {"getCurrentUserEnvironmentVariableCount", AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount,
     "nCount", "", "The number of variables in the current user's environment.", 0},
    {"getCurrentUserEnvironmentVariableNameAt", AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt,
     "sName", "nIndex", "The name of the environment variable at that position; \"\" past the last.", 0},
    {"setCurrentUserEnvironmentVariable", AIScriptAPI_Application_setCurrentUserEnvironmentVariable, "",
     "sName, Value", "Sets an environment variable to a number, a string or a boolean, adding it if needed.", 0},
    {"getCurrentUserEnvironmentVariable", AIScriptAPI_Application_getCurrentUserEnvironmentVariable, "vValue",
     "sName", "The value of the environment variable; nil when it has none or does not exist.", 0},
    {"unsetCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "Removes the variable from the current user's environment.", 0},
    {"clearCurrentUserEnvironment", AIScriptAPI_Application_clearCurrentUserEnvironment, "", "",
     "Removes every variable of the current user's environment.", 0},
    {"saveCurrentUserEnvironment", AIScriptAPI_Application_saveCurrentUserEnvironment, "bOK", "",
     "Asks the player to save the current user's environment under its name.", 0},
    {"setCurrentUserEnvironmentName", AIScriptAPI_Application_setCurrentUserEnvironmentName, "", "sName",
     "Names the current user's environment.", 0},
    {"loadCurrentUserEnvironment", AIScriptAPI_Application_loadCurrentUserEnvironment, "bOK", "sName",
     "Names the current user's environment and asks the player to load it.", 0},
    {"saveCurrentUserScreen", AIScriptAPI_Application_saveCurrentUserScreen, "", "sFileName, nWidth, nHeight",
     "Captures the view into an image file of the player.", 1},
    {"getCurrentUserEnvironmentVariableStatus", AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus,
     "nStatus", "sName", "Whether the variable is ready, being loaded or saved; kStatusNone when it does not exist.",
     0},
    {"saveCurrentUserEnvironmentVariable", AIScriptAPI_Application_saveCurrentUserEnvironmentVariable, "", "sName",
     "Asks the player to save one variable of the current user's environment.", 0},
    {"loadCurrentUserEnvironmentVariable", AIScriptAPI_Application_loadCurrentUserEnvironmentVariable, "", "sName",
     "Asks the player to load one variable of the current user's environment.", 0},
    {"setCurrentUserEnvironmentURL", AIScriptAPI_Network_setCurrentUserEnvironmentURL, "", "sURL",
     "The address the current user's environment is saved to and loaded from.", 0},
    {"getCurrentUserEnvironmentURL", AIScriptAPI_Network_getCurrentUserEnvironmentURL, "sURL", "",
     "The address of the current user's environment; \"\" when none is set.", 0},
    {"getLastFrameTime", AIScriptAPI_Application_getLastFrameTime, "nTime", "",
     "The duration of the last frame in seconds.", 0},
    {"getAverageFrameTime", AIScriptAPI_Application_getAverageFrameTime, "nTime", "",
     "The average frame duration in seconds.", 0},
    {"setMinFrameTime", AIScriptAPI_Application_setMinFrameTime, "", "nTime",
     "Frames shorter than this are padded by sleeping.", 0},
    {"setMaxFrameTime", AIScriptAPI_Application_setMaxFrameTime, "", "nTime",
     "Longer frames are counted as this long.", 0},
    {"getTotalFrameTime", AIScriptAPI_Application_getTotalFrameTime, "nTime", "",
     "The total of frame durations in seconds.", 0},
    {"resetTotalFrameTime", AIScriptAPI_Application_resetTotalFrameTime, "", "nInitialTime",
     "Sets the total of frame durations.", 0},
    {"resetAverageFrameTime", AIScriptAPI_Application_resetAverageFrameTime, "", "nSampleCount",
     "Restarts the average over that many frames (3 to 64).", 0},
    {"setOption", AIScriptAPI_Application_setOption, "", "kOption, nValue", "Sets and applies an engine option.",
     0},
    {"getOption", AIScriptAPI_Application_getOption, "nValue", "kOption", "The value of an engine option.", 0},
    {"restart", AIScriptAPI_Application_restart, "", "", "Restarts the game at the next frame.", 0},
    {"quit", AIScriptAPI_Application_quit, "", "", "Quits the game at the next frame.", 0},
    {"getCurrentUserMainObject", AIScriptAPI_Application_getCurrentUserMainObject, "hObject", "",
     "The current user's main object, or nil.", 1},
    {"removeCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "Removes the variable from the current user's environment.", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

#define TVX_APPLICATION_CONSTANT(name, value) {name, ScriptAPIConstant::kKindNumber, {float(value)}, 0}

const ScriptAPIConstant AIScriptAPI_Application::aTheConstants[] = {
    TVX_APPLICATION_CONSTANT("kStatusSaving", AIScriptAPI_Application::kStatusSaving),
    TVX_APPLICATION_CONSTANT("kStatusLoading", AIScriptAPI_Application::kStatusLoading),
    TVX_APPLICATION_CONSTANT("kStatusReady", AIScriptAPI_Application::kStatusReady),
    TVX_APPLICATION_CONSTANT("kStatusNone", AIScriptAPI_Application::kStatusNone),
    TVX_APPLICATION_CONSTANT("kOptionFullscreen", Kernel::kOptionFullscreen),
    TVX_APPLICATION_CONSTANT("kOptionTexturesQuality", Kernel::kOptionTexturesQuality),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsQuality", Kernel::kOptionDynamicShadowsQuality),
    TVX_APPLICATION_CONSTANT("kOptionSwapInterval", Kernel::kOptionSwapInterval),
    TVX_APPLICATION_CONSTANT("kOptionTerrainsQuality", Kernel::kOptionTerrainsQuality),
    TVX_APPLICATION_CONSTANT("kOptionNetworkStreams", Kernel::kOptionNetworkStreams),
    TVX_APPLICATION_CONSTANT("kOptionShadersQuality", Kernel::kOptionShadersQuality),
    TVX_APPLICATION_CONSTANT("kOptionViewportRotation", Kernel::kOptionViewportRotation),
    TVX_APPLICATION_CONSTANT("kOptionAutomaticVirtualKeyboard", Kernel::kOptionAutomaticVirtualKeyboard),
    TVX_APPLICATION_CONSTANT("kOptionFullscreenWidth", Kernel::kOptionFullscreenWidth),
    TVX_APPLICATION_CONSTANT("kOptionFullscreenHeight", Kernel::kOptionFullscreenHeight),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsBufferCount", Kernel::kOptionDynamicShadowsBufferCount),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsBufferSize", Kernel::kOptionDynamicShadowsBufferSize),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsScreenSpaceBlur", Kernel::kOptionDynamicShadowsScreenSpaceBlur),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsPCFSampleCount", Kernel::kOptionDynamicShadowsPCFSampleCount),
    TVX_APPLICATION_CONSTANT("kOptionDynamicShadowsConstantSampling",
                             Kernel::kOptionDynamicShadowsConstantSampling),
    TVX_APPLICATION_CONSTANT("kOptionHardwareOcclusion", Kernel::kOptionHardwareOcclusion),
    TVX_APPLICATION_CONSTANT("kResourceTypeFont", Resource::kTypeFont),
    TVX_APPLICATION_CONSTANT("kResourceTypeHUD", Resource::kTypeHUDTemplate),
    TVX_APPLICATION_CONSTANT("kResourceTypeMaterial", Resource::kTypeMaterial),
    TVX_APPLICATION_CONSTANT("kResourceTypeMesh", Resource::kTypeMesh),
    TVX_APPLICATION_CONSTANT("kResourceTypeParticle", Resource::kTypeParticleSystem),
    TVX_APPLICATION_CONSTANT("kResourceTypeTexture", Resource::kTypeTexture),
    TVX_APPLICATION_CONSTANT("kResourceTypeTextureClip", Resource::kTypeTextureClip),
    TVX_APPLICATION_CONSTANT("kResourceTypeTrail", Resource::kTypeTrail),
    {nullptr, 0, {0.0f}, 0},
};

#undef TVX_APPLICATION_CONSTANT

uint32_t AIScriptAPI_Application::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Application::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Application oAIScriptAPI_Application;

}  // namespace EngineCore
}  // namespace Tarvex
