// The "sound" package: an object's sounds, by their identifier in the bank of
// its sound controller. Every row hands its numbers to the controller, which
// refuses identifiers outside its bank and gives the neutral answers; an
// object without the sound controller flag (0x400) fails silently.
// Volumes, pitches, progress values and attenuation values that are not
// finite are refused with a warning before they reach the sound device.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sound.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The sound controller of the object behind argument 1, or null.
SoundController* SoundControllerOf(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object && (object->GetFlags() & Object::kFlagHasSoundController) ? object->GetSoundController() : nullptr;
}

// Argument 3 as a float for the row `function` (its __func__), refused when
// not finite.
bool SoundReadValue(lua_State* L, const char* function, float& value) {
    value = H::ReadFloat(L, 3);
    return H::CheckFinite(function, {value});
}

// One of the controller's identifier operations without a value.
using SoundOperation = void (SoundController::*)(uint32_t);
// One of those with a value.
using SoundSetter = void (SoundController::*)(uint32_t, float);

int SoundApply(lua_State* L, SoundOperation operation) {
    if (SoundController* controller = SoundControllerOf(L)) (controller->*operation)(H::ReadUnsigned(L, 2));
    return 0;
}

int SoundSet(lua_State* L, SoundSetter set, const char* function) {
    SoundController* controller = SoundControllerOf(L);
    float value = 0.0f;
    if (controller && SoundReadValue(L, function, value)) (controller->*set)(H::ReadUnsigned(L, 2), value);
    return 0;
}

// The controller's attenuation settings take argument 2.
int SoundSetAttenuation(lua_State* L, void (SoundController::*set)(float), const char* function) {
    SoundController* controller = SoundControllerOf(L);
    const float value = H::ReadFloat(L, 2);
    if (controller && H::CheckFinite(function, {value})) (controller->*set)(value);
    return 0;
}

int sound_play(lua_State* L) {
    SoundController* controller = SoundControllerOf(L);
    float volume = 0.0f;
    if (controller && SoundReadValue(L, __func__, volume))
        controller->PlaySound(H::ReadUnsigned(L, 2), volume, H::ReadBoolean(L, 4), H::ReadFloat(L, 5));
    return 0;
}

int sound_pause(lua_State* L) { return SoundApply(L, &SoundController::PauseSound); }
int sound_resume(lua_State* L) { return SoundApply(L, &SoundController::ResumeSound); }
int sound_stop(lua_State* L) { return SoundApply(L, &SoundController::StopSound); }

int sound_setVolume(lua_State* L) { return SoundSet(L, &SoundController::SetSoundVolume, __func__); }
int sound_setPitch(lua_State* L) { return SoundSet(L, &SoundController::SetSoundPitch, __func__); }

int sound_isPlaying(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return H::PushBoolean(L, controller && controller->IsSoundPlaying(H::ReadUnsigned(L, 2)));
}

int sound_isPaused(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return H::PushBoolean(L, controller && controller->IsSoundPaused(H::ReadUnsigned(L, 2)));
}

int sound_getPlaybackProgress(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return H::PushNumber(L, controller ? controller->GetSoundPlaybackProgress(H::ReadUnsigned(L, 2)) : 0.0f);
}

int sound_setPlaybackProgress(lua_State* L) {
    return SoundSet(L, &SoundController::SetSoundPlaybackProgress, __func__);
}

// The bank's entry for the identifier, whatever the bank's identifier limit.
int sound_getName(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    const SoundBank* bank = controller ? controller->GetSoundBank() : nullptr;
    const Resource* sound = bank ? bank->GetSound(H::ReadUnsigned(L, 2)) : nullptr;
    return sound ? H::PushString(L, sound->GetName()) : H::PushEmptyText(L);
}

int sound_enableSpatialization(lua_State* L) {
    if (SoundController* controller = SoundControllerOf(L)) controller->EnableDistanceAttenuation(H::ReadBoolean(L, 2));
    return 0;
}

int sound_setSpatializationRolloffFactor(lua_State* L) {
    return SoundSetAttenuation(L, &SoundController::SetAttenuationRolloffFactor, __func__);
}

int sound_setSpatializationReferenceDistance(lua_State* L) {
    return SoundSetAttenuation(L, &SoundController::SetAttenuationReferenceDistance, __func__);
}

// The old name: volume 1, no looping, priority 1.
int sound_playSound(lua_State* L) {
    if (SoundController* controller = SoundControllerOf(L))
        controller->PlaySound(H::ReadUnsigned(L, 2), 1.0f, false, 1.0f);
    return 0;
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Sound::aTheFunctions[] = {
    {"play", &sound_play, "", "hObject, nSoundIndex, nVolume, bLoop, nPriority", "", 0},
    {"pause", &sound_pause, "", "hObject, nSoundIndex", "", 0},
    {"resume", &sound_resume, "", "hObject, nSoundIndex", "", 0},
    {"stop", &sound_stop, "", "hObject, nSoundIndex", "", 0},
    {"setVolume", &sound_setVolume, "", "hObject, nSoundIndex, nVolume", "", 0},
    {"setPitch", &sound_setPitch, "", "hObject, nSoundIndex, nPitch", "", 0},
    {"isPlaying", &sound_isPlaying, "bPlaying", "hObject, nSoundIndex", "", 0},
    {"isPaused", &sound_isPaused, "bPaused", "hObject, nSoundIndex", "", 0},
    {"getPlaybackProgress", &sound_getPlaybackProgress, "nValue", "hObject, nSoundIndex", "", 0},
    {"setPlaybackProgress", &sound_setPlaybackProgress, "", "hObject, nSoundIndex, nValue", "", 0},
    {"getName", &sound_getName, "sName", "hObject, nSoundIndex", "", 0},
    {"enableSpatialization", &sound_enableSpatialization, "", "hObject, bEnable", "", 0},
    {"setSpatializationRolloffFactor", &sound_setSpatializationRolloffFactor, "", "hObject, nFactor", "",
     0},
    {"setSpatializationReferenceDistance", &sound_setSpatializationReferenceDistance, "",
     "hObject, nDistance", "", 0},
    {"playSound", &sound_playSound, "", "hObject, nSoundIndex", "Deprecated...", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Sound::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Sound::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Sound::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Sound oAIScriptAPI_Sound;

}  // namespace EngineCore
}  // namespace Tarvex
