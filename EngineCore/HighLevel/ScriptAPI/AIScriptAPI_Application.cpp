// The "application" package: the running game as a whole: its name and pack,
// its users, the current user's scene, cameras and viewport, overlay movies,
// resources kept loaded, the frame timer, the kernel's options, restart and
// quit. The current user's environment rows live in
// AIScriptAPI_Application_Environment.cpp.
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

namespace {

using H = ScriptAPIHelpers;

// ---- Game, users ----

int application_getName(lua_State* L) {
    Game* game = H::GetCurrentGame();
    // Without a game the script gets an empty string, so it can join the result to other text
    // without testing for nil.
    return H::PushString(L, game ? game->GetName() : String());
}

// The pack path with "/" separators and no trailing "/".
int application_getPackDirectory(lua_State* L) {
    Game* game = H::GetCurrentGame();
    const char* text = game ? game->GetPackPath().GetBuffer() : "";
    // Only the length n shrinks when trailing separators are dropped; the game's own string is not
    // touched. Both kinds of slash are dropped, however many there are: "packs\demo\/" becomes
    // "packs/demo", and a path made only of separators becomes "".
    uint32_t n = game ? game->GetPackPath().GetCharCount() : 0;
    while (n && (text[n - 1] == '/' || text[n - 1] == '\\')) --n;
    // A luaL_Buffer may keep pieces of its text on the Lua stack, so nothing else may be pushed or
    // popped between luaL_buffinit and luaL_pushresult.
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (uint32_t i = 0; i < n; ++i) luaL_addchar(&b, text[i] == '\\' ? '/' : text[i]);
    luaL_pushresult(&b);
    return 1;
}

// The count goes with getUserAt, which takes a position; getUser takes an identifier, and
// identifiers need not be below the count.
int application_getUserCount(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushNumber(L, game ? lua_Number(game->GetPlayerCount()) : 0);
}

int application_getUserAt(lua_State* L) {
    Game* game = H::GetCurrentGame();
    // The position is passed on without a check here; a null user is pushed as nil, which is how a
    // script learns that it has gone past the last one.
    return H::PushUser(L, game ? game->GetPlayerAt(H::ReadUnsigned(L, 1)) : nullptr);
}

// Looks a user up by identifier, so the answer for a given number does not shift when other users
// come or go, as a position in getUserAt can.
int application_getUser(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushUser(L, game ? game->GetPlayer(H::ReadUnsigned(L, 1)) : nullptr);
}

int application_getCurrentUser(lua_State* L) { return H::PushUser(L, H::GetCurrentUser()); }

// ---- The current user's scene ----

// The current game's current user scene, or null.
Scene* ApplicationCurrentScene() {
    // The current user's scene is asked of the game, not of the user object, so the functions
    // below need no user to test, only a scene.
    Game* game = H::GetCurrentGame();
    return game ? game->GetCurrentPlayerScene() : nullptr;
}

int application_getCurrentUserScene(lua_State* L) { return H::PushScene(L, ApplicationCurrentScene()); }

// nil, not "", without a scene.
int application_getCurrentUserSceneName(lua_State* L) {
    Scene* scene = ApplicationCurrentScene();
    // PushNils returns the number of values it pushed, so both branches hand Lua exactly one
    // result.
    return scene ? H::PushString(L, scene->GetName()) : H::PushNils(L, 1);
}

// A name holding "/" is an address or path: referenced first (nothing when it
// already is). Then the look-up by the CRC-32 of the name, whatever it is.
Scene* ApplicationFindScene(Game& game, const String& name) {
    // Only "/" marks an address or path: "Level1" goes straight to the look-up, while
    // "packs/Level1" is referenced first so that the look-up can find it.
    if (std::strchr(name.GetBuffer(), '/'))
        game.AddReferencedScene(name, Game::kSceneRefExternal | Game::kSceneRefRuntime);
    // The key covers the whole text, slashes included, so the same scene written in two ways gives
    // two different keys. The result of adding the reference is not looked at; a scene that could
    // not be referenced simply shows up as null here.
    return game.GetReferencedScene(Crc32::Compute(name.GetCharCount(), name.GetBuffer()));
}

// The order matters: find the new scene, unload the old one, load the new one, and only then make
// it current. The name is resolved while the old scene is still in place, so asking for the scene
// that is already current can be noticed before anything is torn down.
int application_setCurrentUserScene(lua_State* L) {
    Game* game = H::GetCurrentGame();
    if (!game) return H::PushBoolean(L, false);
    const String name(H::ReadText(L, 1));
    Scene* scene = ApplicationFindScene(*game, name);
    Scene* current = game->GetCurrentPlayerScene();
    // Naming the current scene again does not reload it, and a streaming address passed along with
    // it is not read.
    if (scene == current) return H::PushBoolean(L, true);
    Log::MessageF(Log::kScripting, "Changing current user scene to : '%s'", name.GetBuffer());
    if (current) {
        // Unloading goes by the scene's identifier, and the pointer is still needed after it,
        // because the AI stack finds the handles to forget by that pointer.
        game->UnloadReferencedScene(current->GetSceneID());
        // The old scene is cleared only at the frame's end: handles this call
        // already gave out for it must name nothing from now on.
        if (AIStack* stack = H::GetAIStack()) stack->ForgetHandleObject(current);
    }
    // The old scene is already unloaded at this point, so a failed load cannot fall back on it.
    // The current scene is set to null so that the game does not go on using the unloaded one, and
    // the script gets false.
    if (!scene || !scene->Load()) {
        game->SetCurrentPlayerScene(nullptr);
        return H::PushBoolean(L, false);
    }
    // The scene becomes current only once Load has succeeded, so the game is not given a scene
    // that failed to load.
    game->SetCurrentPlayerScene(scene);
    // The address is applied only when the call has exactly two arguments. Leaving it out keeps
    // the address the terrain already has, while passing "" replaces it with an empty one. A scene
    // without terrain ignores the argument.
    if (lua_gettop(L) == 2)
        if (Terrain* terrain = scene->GetTerrain()) terrain->SetDatasURL(String(H::ReadText(L, 2)));
    return H::PushBoolean(L, true);
}

// The search covers only the current user's scene, so an object tagged in another referenced scene
// is not found. No scene and no such tag both give nil.
int application_getCurrentUserSceneTaggedObject(lua_State* L) {
    Scene* scene = ApplicationCurrentScene();
    return H::PushObject(L, scene ? scene->GetTaggedObject(H::ReadText(L, 1)) : nullptr);
}

int application_startCurrentUserScenePreloading(lua_State* L) {
    Game* game = H::GetCurrentGame();
    const String name(H::ReadText(L, 1));
    // This shares the look-up of setCurrentUserScene, so a name preloaded here finds the same
    // scene when it is made current later.
    Scene* scene = game ? ApplicationFindScene(*game, name) : nullptr;
    bool ok = false;
    // The current scene has nothing left to preload, so the script gets true at once and the game
    // is not asked to start. A scene that is not null also proves that the game is not, which is
    // why game is used here without a test.
    if (scene && scene == game->GetCurrentPlayerScene()) {
        ok = true;
    } else if (scene) {
        // The message is logged only when the game accepts the request; a refusal reaches the
        // script as false and leaves no trace in the log.
        ok = game->StartCurrentPlayerScenePreloading(scene);
        if (ok) Log::MessageF(Log::kScripting, "Preloading current user scene : '%s'", name.GetBuffer());
    }
    return H::PushBoolean(L, ok);
}

int application_getCurrentUserScenePreloadingStatus(lua_State* L) {
    Game* game = H::GetCurrentGame();
    // Without a game the progress reads 0, whereas -1 is the game's own answer when no scene is
    // being preloaded.
    return H::PushNumber(L, game ? game->GetCurrentPlayerScenePreloadingStatus() : 0.0f);
}

// ---- Overlay movies, forced loading ----

int application_playOverlayExternalMovie(lua_State* L) {
    // The path goes to the game exactly as the script wrote it. Without a game the argument is not
    // even read, and the result is false.
    Game* game = H::GetCurrentGame();
    return H::PushBoolean(L, game && game->PlayOverlayExternalMovie(String(H::ReadText(L, 1))));
}

// This takes the name of a movie resource, where playOverlayExternalMovie takes the path of a
// file; the two go through different functions of the game.
int application_playOverlayMovie(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushBoolean(L, game && game->PlayOverlayMovie(String(H::ReadText(L, 1))));
}

// Pushes nothing although its documentation names a result: scripts rely on
// the row as it always was.
int application_stopOverlayMovie(lua_State*) {
    if (Game* game = H::GetCurrentGame()) game->StopOverlayMovie();
    return 0;
}

int application_isOverlayMoviePlaying(lua_State* L) {
    Game* game = H::GetCurrentGame();
    // Playing is judged by whether the game holds an overlay movie's name, so the answer depends
    // on the game setting and clearing that name.
    return H::PushBoolean(L, game && game->HasOverlayMovieName());
}

// A model is forced by name alone. Other resources need their type as well and go through
// forceResourceToStayLoaded.
int application_forceModelToStayLoaded(lua_State* L) {
    if (Game* game = H::GetCurrentGame())
        game->ForceObjectModelToBeLoaded(String(H::ReadText(L, 1)), H::ReadBoolean(L, 2));
    return 0;
}

int application_forceResourceToStayLoaded(lua_State* L) {
    // The script passes the name first and the type second, the reverse of the game's function.
    // The plain cast from number to type works because the kResourceType constants are made from
    // the same Resource::Type values.
    if (Game* game = H::GetCurrentGame())
        game->ForceResourceToBeLoaded(Resource::Type(H::ReadUnsigned(L, 2)), String(H::ReadText(L, 1)),
                                      H::ReadBoolean(L, 3));
    return 0;
}

// ---- Cameras ----

int application_getCurrentUserMainCamera(lua_State* L) {
    // This returns the main camera even while another camera is active; getCurrentUserActiveCamera
    // tells which one is in use.
    GamePlayer* user = H::GetCurrentUser();
    return H::PushObject(L, user ? user->GetMainCamera() : nullptr);
}

int application_getCurrentUserActiveCamera(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    Object* camera = user ? user->GetActiveCamera() : nullptr;
    // No active camera means that the main one is in use, so the fallback gives the script the
    // camera actually behind the view. It gets nil only if there is no user or the user has
    // neither camera.
    if (!camera && user) camera = user->GetMainCamera();
    return H::PushObject(L, camera);
}

int application_setCurrentUserActiveCamera(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    Object* camera = H::ReadObject(L, 1);
    // The type is a set of bits, so the test accepts an object that is a camera along with other
    // things. A dead handle or an object without the camera bit leaves the active camera as it
    // was; clearing it is the job of resetCurrentUserActiveCamera.
    if (user && camera && (camera->GetType() & Object::kTypeCamera)) user->SetActiveCamera(camera);
    return 0;
}

int application_resetCurrentUserActiveCamera(lua_State*) {
    // Null stands for "use the main camera", the state getCurrentUserActiveCamera falls back from.
    if (GamePlayer* user = H::GetCurrentUser()) user->SetActiveCamera(nullptr);
    return 0;
}

int application_getCurrentUserMainObject(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    return H::PushObject(L, user ? user->GetMainObject() : nullptr);
}

// ---- Viewport ----

// The graphics device's current render target and whether its viewport is
// turned a quarter (width and height then swap roles).
KernelRenderTarget* ApplicationViewportTarget(bool& quarterTurn) {
    // The device may be absent. The target is then null and quarterTurn false, so quarterTurn is
    // written on every path and callers may leave their variable without a value.
    KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    const int16_t rotation = device ? device->GetViewportRotation() : 0;
    // Only 90 and -90 swap the sides; at 0 or 180 degrees width and height keep their roles.
    quarterTurn = rotation == 90 || rotation == -90;
    return device ? device->GetRenderTarget() : nullptr;
}

int application_getCurrentUserViewportAspectRatio(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = ApplicationViewportTarget(quarterTurn);
    float ratio = 1.0f;
    // All the divisors are tested before the division. When there is no target, or a side is zero,
    // the ratio stays at 1, a value a script can still divide by.
    if (target && target->GetWidth() && target->GetHeight() && target->GetViewportHeight() > 0.0f) {
        // The viewport's sides are fractions of the target, so each is multiplied by the target's
        // pixels. A full viewport on a 1920 by 1080 target gives 1920 / 1080, about 1.78.
        ratio = (float(target->GetWidth()) * target->GetViewportWidth()) /
                (target->GetViewportHeight() * float(target->GetHeight()));
        // A quarter turn swaps the sides, so the ratio is inverted: 1.78 becomes about 0.56. A
        // ratio too close to zero to invert gives 0 instead of a huge or infinite number.
        if (quarterTurn) ratio = std::fabs(ratio) < 0.000001f ? 0.0f : 1.0f / ratio;
    }
    return H::PushNumber(L, ratio);
}

// On a quarter-turned view the width seen by the user runs along the target's height. With a 1080
// by 1920 target and a viewport height of 0.5, the turned width is 0.5 * 1920 = 960 pixels.
int application_getCurrentUserViewportWidth(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = ApplicationViewportTarget(quarterTurn);
    float width = 0.0f;
    if (target)
        width = quarterTurn ? target->GetViewportHeight() * float(target->GetHeight())
                            : target->GetViewportWidth() * float(target->GetWidth());
    return H::PushNumber(L, width);
}

// This mirrors the width function with the sides exchanged, so a change to one must be made to the
// other. Without a target both give 0, while the aspect ratio gives 1.
int application_getCurrentUserViewportHeight(lua_State* L) {
    bool quarterTurn;
    const KernelRenderTarget* target = ApplicationViewportTarget(quarterTurn);
    float height = 0.0f;
    if (target)
        height = quarterTurn ? target->GetViewportWidth() * float(target->GetWidth())
                             : target->GetViewportHeight() * float(target->GetHeight());
    return H::PushNumber(L, height);
}

// Width and height by the unsigned rule clamped to 0..65535 (a raw 16-bit cast
// would turn 65536 into 0, "keep the size"), swapped for a quarter-turned
// viewport. The game refuses sides above its screenshot limit.
bool ApplicationTakeScreenshot(lua_State* L, bool toTexture) {
    Game* game = H::GetCurrentGame();
    if (!game) return false;
    // Both functions that take a screenshot pass the name, width and height as arguments 1 to 3,
    // which lets them share this reader.
    uint32_t width = H::ReadUnsigned(L, 2), height = H::ReadUnsigned(L, 3);
    // A request for 70000 becomes 65535, which stays too large for the game to accept instead of
    // wrapping round to 4464.
    width = width > 0xFFFFu ? 0xFFFFu : width;
    height = height > 0xFFFFu ? 0xFFFFu : height;
    bool quarterTurn;
    // The render target is not needed here; the call is made only to learn whether the view is
    // turned.
    ApplicationViewportTarget(quarterTurn);
    // Scripts give the sides as the user sees them, while the capture uses the target's own
    // orientation, so 800 by 600 is asked of the game as 600 by 800 on a turned view.
    if (quarterTurn) std::swap(width, height);
    // The narrowing casts lose nothing, since both values were clamped above and swapping them
    // does not change that.
    return game->TakeScreenshot(String(H::ReadText(L, 1)), toTexture, uint16_t(width), uint16_t(height));
}

int application_saveCurrentUserViewportToTexture(lua_State* L) {
    return H::PushBoolean(L, ApplicationTakeScreenshot(L, true));
}

// The outcome of the capture is dropped because this row promises no result; only the texture
// version tells the script whether it worked.
int application_saveCurrentUserScreen(lua_State* L) {
    ApplicationTakeScreenshot(L, false);
    return 0;
}

// ---- Frame timer ----

int application_getLastFrameTime(lua_State* L) {
    // Time is kept by the game, not by the kernel, so all the frame time getters read 0 while
    // there is no game.
    Game* game = H::GetCurrentGame();
    return H::PushNumber(L, game ? game->GetLastFrameTime() : 0.0f);
}

int application_getAverageFrameTime(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushNumber(L, game ? game->GetAverageFrameTime() : 0.0f);
}

// The value is passed on as read, with no check against the maximum set by setMaxFrameTime, so a
// script that sets both has to keep them in order itself.
int application_setMinFrameTime(lua_State* L) {
    if (Game* game = H::GetCurrentGame()) game->SetMinFrameTime(H::ReadFloat(L, 1));
    return 0;
}

// The limit changes how long a frame is counted to be, not how long it really takes, so game time
// falls behind real time when frames run longer than this.
int application_setMaxFrameTime(lua_State* L) {
    if (Game* game = H::GetCurrentGame()) game->SetMaxFrameTime(H::ReadFloat(L, 1));
    return 0;
}

int application_getTotalFrameTime(lua_State* L) {
    Game* game = H::GetCurrentGame();
    return H::PushNumber(L, game ? game->GetTotalFrameTime() : 0.0f);
}

// Despite its name it does not always go back to zero: the argument becomes the new total, so
// resetTotalFrameTime(5) makes getTotalFrameTime go on from 5 seconds.
int application_resetTotalFrameTime(lua_State* L) {
    if (Game* game = H::GetCurrentGame()) game->SetTotalFrameTime(H::ReadFloat(L, 1));
    return 0;
}

int application_resetAverageFrameTime(lua_State* L) {
    // The argument is the number of frames to average over, not a starting value as in
    // resetTotalFrameTime. A larger number gives a steadier average that follows changes more
    // slowly.
    if (Game* game = H::GetCurrentGame()) game->ResetAverageFrameTimeSampleQueue(H::ReadUnsigned(L, 1));
    return 0;
}

// ---- Options, restart, quit ----

int application_setOption(lua_State* L) {
    // Options belong to the kernel, so this works without a current game. Option and value are
    // both read as unsigned numbers, the option being one of the kOption constants below.
    Kernel::GetInstance()->SetOption(H::ReadUnsigned(L, 1), H::ReadUnsigned(L, 2), true);
    return 0;
}

int application_getOption(lua_State* L) {
    // The value comes back as a plain number whatever the option means, so an on or off option
    // reads as a number, not as a Lua boolean. In Lua 0 counts as true, so scripts must compare
    // it.
    return H::PushNumber(L, Kernel::GetInstance()->GetOption(H::ReadUnsigned(L, 1)));
}

int application_restart(lua_State*) {
    // The restart is put off to the next frame because this call comes from a script that the game
    // itself is running; the rest of that script still runs after it.
    if (Game* game = H::GetCurrentGame()) game->RestartNextFrame();
    return 0;
}

// As with restart, the script's remaining lines still run, so a script that wants nothing more to
// happen must return by itself.
int application_quit(lua_State*) {
    if (Game* game = H::GetCurrentGame()) game->StopNextFrame();
    return 0;
}

}  // namespace

// ---- Tables ----

const ScriptAPIFunction AIScriptAPI_Application::aTheFunctions[] = {
    {"getName", &application_getName, "sName", "", "The game's name.", 0},
    {"getPackDirectory", &application_getPackDirectory, "sDirectory", "",
     "The path of the game's pack, with \"/\" separators and no trailing \"/\".", 0},
    {"getUserCount", &application_getUserCount, "nCount", "", "The number of users in the game.", 0},
    {"getUserAt", &application_getUserAt, "hUser", "nIndex",
     "The user at that position, users being ordered by identifier; nil past the last.", 0},
    {"getUser", &application_getUser, "hUser", "nID", "The user of that identifier, or nil.", 0},
    {"getCurrentUser", &application_getCurrentUser, "hUser", "", "The current user, or nil.", 0},
    {"getCurrentUserScene", &application_getCurrentUserScene, "hScene", "",
     "The current user's scene, or nil.", 0},
    {"getCurrentUserSceneName", &application_getCurrentUserSceneName, "sName", "",
     "The name of the current user's scene; nil without a scene.", 0},
    {"setCurrentUserScene", &application_setCurrentUserScene, "bOK", "sName, sStreamingURL=\"\"",
     "Unloads the current user's scene and loads the named one (a name holding \"/\" is an address), giving "
     "its terrain the streaming address when one is passed. False, leaving no scene, when it cannot be loaded.",
     0},
    {"getCurrentUserSceneTaggedObject", &application_getCurrentUserSceneTaggedObject, "hObject",
     "sObjectTag", "The object of the current user's scene that carries the tag, or nil.", 0},
    {"playOverlayExternalMovie", &application_playOverlayExternalMovie, "bOK", "sPath",
     "Plays a movie file over the whole view.", 0},
    {"playOverlayMovie", &application_playOverlayMovie, "bOK", "sName",
     "Plays a movie resource over the whole view.", 0},
    {"stopOverlayMovie", &application_stopOverlayMovie, "bOK", "",
     "Stops the overlay movie. Returns no value.", 0},
    {"isOverlayMoviePlaying", &application_isOverlayMoviePlaying, "bYes", "",
     "Whether an overlay movie plays.", 0},
    {"startCurrentUserScenePreloading", &application_startCurrentUserScenePreloading, "bOK", "sName",
     "Starts loading the named scene in the background, stopping another scene's preloading.", 0},
    {"getCurrentUserScenePreloadingStatus", &application_getCurrentUserScenePreloadingStatus,
     "nStatus", "", "The progress of the scene being preloaded, from 0 to 1; -1 when none is.", 0},
    {"forceModelToStayLoaded", &application_forceModelToStayLoaded, "", "sModelName, bForce",
     "Keeps the model loaded (true) or lets it go (false).", 0},
    {"forceResourceToStayLoaded", &application_forceResourceToStayLoaded, "",
     "sResourceName, kResourceType, bForce", "Keeps the resource loaded (true) or lets it go (false).", 0},
    {"getCurrentUserMainCamera", &application_getCurrentUserMainCamera, "hObject", "",
     "The current user's main camera, or nil.", 0},
    {"getCurrentUserActiveCamera", &application_getCurrentUserActiveCamera, "hObject", "",
     "The current user's active camera, else its main camera; nil if neither.", 0},
    {"setCurrentUserActiveCamera", &application_setCurrentUserActiveCamera, "", "hCamera",
     "Makes the camera object the current user's active camera; any other object changes nothing.", 0},
    {"resetCurrentUserActiveCamera", &application_resetCurrentUserActiveCamera, "", "",
     "Clears the current user's active camera, so its main camera is used again.", 0},
    {"getCurrentUserViewportAspectRatio", &application_getCurrentUserViewportAspectRatio, "nValue",
     "", "The viewport's width divided by its height.", 0},
    {"getCurrentUserViewportWidth", &application_getCurrentUserViewportWidth, "nValue", "",
     "The viewport's width in pixels.", 0},
    {"getCurrentUserViewportHeight", &application_getCurrentUserViewportHeight, "nValue", "",
     "The viewport's height in pixels.", 0},
    {"saveCurrentUserViewportToTexture", &application_saveCurrentUserViewportToTexture, "bOK",
     "sTextureName, nWidth, nHeight",
     "Captures the view into the texture of that name, resized to the width and height when both are given.",
     0},
    {"getCurrentUserEnvironmentVariableCount", &application_getCurrentUserEnvironmentVariableCount,
     "nCount", "", "The number of variables in the current user's environment.", 0},
    {"getCurrentUserEnvironmentVariableNameAt", &application_getCurrentUserEnvironmentVariableNameAt,
     "sName", "nIndex", "The name of the environment variable at that position; \"\" past the last.", 0},
    {"setCurrentUserEnvironmentVariable", &application_setCurrentUserEnvironmentVariable, "",
     "sName, Value", "Sets an environment variable to a number, a string or a boolean, adding it if needed.", 0},
    {"getCurrentUserEnvironmentVariable", &application_getCurrentUserEnvironmentVariable, "vValue",
     "sName", "The value of the environment variable; nil when it has none or does not exist.", 0},
    {"unsetCurrentUserEnvironmentVariable", &application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "Removes the variable from the current user's environment.", 0},
    {"clearCurrentUserEnvironment", &application_clearCurrentUserEnvironment, "", "",
     "Removes every variable of the current user's environment.", 0},
    {"saveCurrentUserEnvironment", &application_saveCurrentUserEnvironment, "bOK", "",
     "Asks the player to save the current user's environment under its name.", 0},
    {"setCurrentUserEnvironmentName", &application_setCurrentUserEnvironmentName, "", "sName",
     "Names the current user's environment.", 0},
    {"loadCurrentUserEnvironment", &application_loadCurrentUserEnvironment, "bOK", "sName",
     "Names the current user's environment and asks the player to load it.", 0},
    {"saveCurrentUserScreen", &application_saveCurrentUserScreen, "", "sFileName, nWidth, nHeight",
     "Captures the view into an image file of the player.", 1},
    {"getCurrentUserEnvironmentVariableStatus", &application_getCurrentUserEnvironmentVariableStatus,
     "nStatus", "sName", "Whether the variable is ready, being loaded or saved; kStatusNone when it does not exist.",
     0},
    {"saveCurrentUserEnvironmentVariable", &application_saveCurrentUserEnvironmentVariable, "", "sName",
     "Asks the player to save one variable of the current user's environment.", 0},
    {"loadCurrentUserEnvironmentVariable", &application_loadCurrentUserEnvironmentVariable, "", "sName",
     "Asks the player to load one variable of the current user's environment.", 0},
    {"setCurrentUserEnvironmentURL", &application_setCurrentUserEnvironmentURL, "", "sURL",
     "The address the current user's environment is saved to and loaded from.", 0},
    {"getCurrentUserEnvironmentURL", &application_getCurrentUserEnvironmentURL, "sURL", "",
     "The address of the current user's environment; \"\" when none is set.", 0},
    {"getLastFrameTime", &application_getLastFrameTime, "nTime", "",
     "The duration of the last frame in seconds.", 0},
    {"getAverageFrameTime", &application_getAverageFrameTime, "nTime", "",
     "The average frame duration in seconds.", 0},
    {"setMinFrameTime", &application_setMinFrameTime, "", "nTime",
     "Frames shorter than this are padded by sleeping.", 0},
    {"setMaxFrameTime", &application_setMaxFrameTime, "", "nTime",
     "Longer frames are counted as this long.", 0},
    {"getTotalFrameTime", &application_getTotalFrameTime, "nTime", "",
     "The total of frame durations in seconds.", 0},
    {"resetTotalFrameTime", &application_resetTotalFrameTime, "", "nInitialTime",
     "Sets the total of frame durations.", 0},
    {"resetAverageFrameTime", &application_resetAverageFrameTime, "", "nSampleCount",
     "Restarts the average over that many frames (3 to 64).", 0},
    {"setOption", &application_setOption, "", "kOption, nValue", "Sets and applies an engine option.",
     0},
    {"getOption", &application_getOption, "nValue", "kOption", "The value of an engine option.", 0},
    {"restart", &application_restart, "", "", "Restarts the game at the next frame.", 0},
    {"quit", &application_quit, "", "", "Quits the game at the next frame.", 0},
    {"getCurrentUserMainObject", &application_getCurrentUserMainObject, "hObject", "",
     "The current user's main object, or nil.", 1},
    {"removeCurrentUserEnvironmentVariable", &application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "Removes the variable from the current user's environment.", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The cast is needed because a constant's number is held as a float, while the values here are
// enumerators. The macro keeps each row to a name and a value, and is undefined again right after
// the table.
#define TVX_APPLICATION_CONSTANT(name, value) {name, ScriptAPIConstant::kKindNumber, {float(value)}, 0}

// The values are taken from the enums of this package, the kernel and the resources, not written
// out as numbers, so they follow a change made there. Scripts find a constant by the quoted name,
// so renaming an enumerator must leave that text alone.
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

// The closing row is left out of the count, so new functions go before it. Both tables end this
// way, and this must stay below the definition that gives the array its size.
uint32_t AIScriptAPI_Application::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// The table has 30 rows: 4 statuses, 17 kernel options, 8 resource types and the closing row, so
// the count is 29.
uint32_t AIScriptAPI_Application::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

// The object adds no data of its own in this file: what it offers comes from the two static tables
// above, and the state its functions change belongs to the game, the current user and the kernel.
AIScriptAPI_Application oAIScriptAPI_Application;

}  // namespace EngineCore
}  // namespace Tarvex
