// The "music" package: a scene's background music through its sound manager.
// Every row takes a scene handle first; a failing handle does nothing and
// pushes the row's neutral result.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Music.h"

#include <cmath>

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Turns script calls into requests to the sound manager of one scene, found anew from the handle
// in each call. A null from here means the scene or its manager is missing, and each row tests for
// it before doing anything else. Starting, stopping and switching music all take one path: the
// manager is told what comes next and given a fade time. The rows keep no state, so progress and
// spectrum values are read from the manager on demand.
SceneSoundManager* MusicManager(lua_State* L) {
    const Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetSoundManager() : nullptr;
}

int music_play(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->SetNextMusic(H::ReadUnsigned(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// Pausing is not available; the warning tells the script so.
int music_pause(lua_State* L) {
    // The warning appears only when the scene resolves; a failing handle stays silent, as in the
    // other rows.
    if (MusicManager(L)) H::WarnF(__func__, "not yet implemented");
    return 0;
}

int music_stop(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L))
        music->SetNextMusic(SceneSoundManager::kNoMusic, H::ReadFloat(L, 2));
    return 0;
}

int music_setVolume(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->SetMusicVolume(H::ReadFloat(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// Cursor over length, kept inside 0..1; a length of about 0 gives 0.
int music_getPlaybackProgress(lua_State* L) {
    const SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushNumber(L, 0.0);
    const float length = music->GetCurrentMusicLength();
    // Tested before the division, and negated so that a NaN length also gives 0.
    if (!(std::fabs(length) >= 0.000001f)) return H::PushNumber(L, 0.0);
    // A cursor of 30 in a length of 120 gives 0.25.
    const float progress = music->GetCurrentMusicPlaybackCursor() / length;
    // Catches a NaN quotient as well as a negative one.
    if (!(progress > 0.0f)) return H::PushNumber(L, 0.0);
    return H::PushNumber(L, progress >= 1.0f ? 1.0 : double(progress));
}

// A music the scene does not list, by name; an empty name stops the music.
int music_playAdditional(lua_State* L) {
    SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushFalse(L);
    const char* name = H::ReadText(L, 2);
    const float fadeTime = H::ReadFloat(L, 3);
    // Handled before the resource look-up, so an empty name counts as a successful stop, not a
    // failed search. The dereference relies on ReadText giving a non-null string.
    if (!*name) {
        music->SetNextMusic(SceneSoundManager::kNoMusic, fadeTime);
        return H::PushBoolean(L, true);
    }
    Resource* resource = H::GetResource(L, 2, Resource::kTypeMusic);
    // When the look-up fails the manager has not been called yet, so the current music carries on.
    if (!resource) return H::PushFalse(L);
    music->SetNextMusicAdditional(resource, fadeTime);
    // Gives back the reference obtained from GetResource. It has to come after the hand-over,
    // because a resource released earlier might be gone before the manager receives it.
    resource->Release();
    return H::PushBoolean(L, true);
}

int music_enableSpectrumAnalyzer(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->EnableMusicSpectrumAnalyzer(H::ReadBoolean(L, 2));
    return 0;
}

int music_getSpectrumLevel(lua_State* L) {
    const SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushNumber(L, 0.0);
    // The level passes through ToUnsigned, so the script receives a whole number.
    return H::PushNumber(L, double(H::ToUnsigned(music->GetMusicSpectrumAnalyzerValue(H::ReadUnsigned(L, 2)))));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Music::aTheFunctions[] = {
    {"play", &music_play, "", "hScene, nMusicIndex, nFadeTime", "", 0},
    {"pause", &music_pause, "", "hScene, nFadeTime", "", 1},
    {"stop", &music_stop, "", "hScene, nFadeTime", "", 0},
    {"setVolume", &music_setVolume, "", "hScene, nVolume, nFadeTime", "", 0},
    {"getPlaybackProgress", &music_getPlaybackProgress, "nValue", "hScene", "", 0},
    {"playAdditional", &music_playAdditional, "bOK", "hScene, nMusicName, nFadeTime", "", 0},
    {"enableSpectrumAnalyzer", &music_enableSpectrumAnalyzer, "", "hScene, bEnable", "", 1},
    {"getSpectrumLevel", &music_getSpectrumLevel, "nValue", "hScene, nFrequency", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds only the closing entry, so GetConstantsCount gives 0.
const ScriptAPIConstant AIScriptAPI_Music::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Music::GetFunctionsCount() const {
    // Subtracts the null row; the array's size gives the rest, so added rows need no change here.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Music::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Music oAIScriptAPI_Music;

}  // namespace EngineCore
}  // namespace Tarvex
