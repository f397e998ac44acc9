// The "music" package: a scene's background music through its sound manager.
// Every row takes a scene handle first; a failing handle does nothing and
// pushes the row's neutral result.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Music.h"

#include <cmath>

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

SceneSoundManager* MusicManager(lua_State* L) {
    const Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetSoundManager() : nullptr;
}

int MusicPlay(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->SetNextMusic(H::ReadUnsigned(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// Pausing is not available; the warning tells the script so.
int MusicPause(lua_State* L) {
    if (MusicManager(L)) Log::Warning(Log::kScripting, "music.pause : not yet implemented");
    return 0;
}

int MusicStop(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L))
        music->SetNextMusic(SceneSoundManager::kNoMusic, H::ReadFloat(L, 2));
    return 0;
}

int MusicSetVolume(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->SetMusicVolume(H::ReadFloat(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// Cursor over length, kept inside 0..1; a length of about 0 gives 0.
int MusicGetPlaybackProgress(lua_State* L) {
    const SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushNumber(L, 0.0);
    const float length = music->GetCurrentMusicLength();
    if (!(std::fabs(length) >= 0.000001f)) return H::PushNumber(L, 0.0);
    const float progress = music->GetCurrentMusicPlaybackCursor() / length;
    if (!(progress > 0.0f)) return H::PushNumber(L, 0.0);
    return H::PushNumber(L, progress >= 1.0f ? 1.0 : double(progress));
}

// A music the scene does not list, by name; an empty name stops the music.
int MusicPlayAdditional(lua_State* L) {
    SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushFalse(L);
    const char* name = H::ReadText(L, 2);
    const float fadeTime = H::ReadFloat(L, 3);
    if (!*name) {
        music->SetNextMusic(SceneSoundManager::kNoMusic, fadeTime);
        return H::PushBoolean(L, true);
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->GetResource(Resource::kTypeMusic, String(name)) : nullptr;
    if (!resource) return H::PushFalse(L);
    music->SetNextMusicAdditional(resource, fadeTime);
    resource->Release();
    return H::PushBoolean(L, true);
}

int MusicEnableSpectrumAnalyzer(lua_State* L) {
    if (SceneSoundManager* music = MusicManager(L)) music->EnableMusicSpectrumAnalyzer(H::ReadBoolean(L, 2));
    return 0;
}

int MusicGetSpectrumLevel(lua_State* L) {
    const SceneSoundManager* music = MusicManager(L);
    if (!music) return H::PushNumber(L, 0.0);
    return H::PushNumber(L, double(H::ToUnsigned(music->GetMusicSpectrumAnalyzerValue(H::ReadUnsigned(L, 2)))));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Music::aTheFunctions[] = {
    {"play", &MusicPlay, "", "hScene, nMusicIndex, nFadeTime", "", 0},
    {"pause", &MusicPause, "", "hScene, nFadeTime", "", 1},
    {"stop", &MusicStop, "", "hScene, nFadeTime", "", 0},
    {"setVolume", &MusicSetVolume, "", "hScene, nVolume, nFadeTime", "", 0},
    {"getPlaybackProgress", &MusicGetPlaybackProgress, "nValue", "hScene", "", 0},
    {"playAdditional", &MusicPlayAdditional, "bOK", "hScene, nMusicName, nFadeTime", "", 0},
    {"enableSpectrumAnalyzer", &MusicEnableSpectrumAnalyzer, "", "hScene, bEnable", "", 1},
    {"getSpectrumLevel", &MusicGetSpectrumLevel, "nValue", "hScene, nFrequency", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Music::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Music::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Music::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Music oAIScriptAPI_Music;

}  // namespace EngineCore
}  // namespace Tarvex
