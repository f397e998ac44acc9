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

using SoundH = ScriptAPIHelpers;

// The sound controller of the object behind argument 1, or null.
SoundController* SoundControllerOf(lua_State* L) {
    const Object* object = SoundH::ReadObject(L, 1);
    return object && (object->GetFlags() & Object::kFlagHasSoundController) ? object->GetSoundController() : nullptr;
}

// Argument 3 as a float for `function`, refused when not finite.
bool SoundReadValue(lua_State* L, const char* function, float& value) {
    value = SoundH::ReadFloat(L, 3);
    return SoundH::CheckFinite(function, {value});
}

// One of the controller's identifier operations without a value.
using SoundOperation = void (SoundController::*)(uint32_t);
// One of those with a value.
using SoundSetter = void (SoundController::*)(uint32_t, float);

int SoundApply(lua_State* L, SoundOperation operation) {
    if (SoundController* controller = SoundControllerOf(L)) (controller->*operation)(SoundH::ReadUnsigned(L, 2));
    return 0;
}

int SoundSet(lua_State* L, SoundSetter set, const char* function) {
    SoundController* controller = SoundControllerOf(L);
    float value = 0.0f;
    if (controller && SoundReadValue(L, function, value)) (controller->*set)(SoundH::ReadUnsigned(L, 2), value);
    return 0;
}

// The controller's attenuation settings take argument 2.
int SoundSetAttenuation(lua_State* L, void (SoundController::*set)(float), const char* function) {
    SoundController* controller = SoundControllerOf(L);
    const float value = SoundH::ReadFloat(L, 2);
    if (controller && SoundH::CheckFinite(function, {value})) (controller->*set)(value);
    return 0;
}

int AIScriptAPI_Sound_play(lua_State* L) {
    SoundController* controller = SoundControllerOf(L);
    float volume = 0.0f;
    if (controller && SoundReadValue(L, "sound.play", volume))
        controller->PlaySound(SoundH::ReadUnsigned(L, 2), volume, SoundH::ReadBoolean(L, 4), SoundH::ReadFloat(L, 5));
    return 0;
}

int AIScriptAPI_Sound_pause(lua_State* L) { return SoundApply(L, &SoundController::PauseSound); }
int AIScriptAPI_Sound_resume(lua_State* L) { return SoundApply(L, &SoundController::ResumeSound); }
int AIScriptAPI_Sound_stop(lua_State* L) { return SoundApply(L, &SoundController::StopSound); }

int AIScriptAPI_Sound_setVolume(lua_State* L) {
    return SoundSet(L, &SoundController::SetSoundVolume, "sound.setVolume");
}
int AIScriptAPI_Sound_setPitch(lua_State* L) { return SoundSet(L, &SoundController::SetSoundPitch, "sound.setPitch"); }

int AIScriptAPI_Sound_isPlaying(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return SoundH::PushBoolean(L, controller && controller->IsSoundPlaying(SoundH::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Sound_isPaused(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return SoundH::PushBoolean(L, controller && controller->IsSoundPaused(SoundH::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Sound_getPlaybackProgress(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    return SoundH::PushNumber(L, controller ? controller->GetSoundPlaybackProgress(SoundH::ReadUnsigned(L, 2)) : 0.0f);
}

int AIScriptAPI_Sound_setPlaybackProgress(lua_State* L) {
    return SoundSet(L, &SoundController::SetSoundPlaybackProgress, "sound.setPlaybackProgress");
}

// The bank's entry for the identifier, whatever the bank's identifier limit.
int AIScriptAPI_Sound_getName(lua_State* L) {
    const SoundController* controller = SoundControllerOf(L);
    const SoundBank* bank = controller ? controller->GetSoundBank() : nullptr;
    const Resource* sound = bank ? bank->GetSound(SoundH::ReadUnsigned(L, 2)) : nullptr;
    return sound ? SoundH::PushString(L, sound->GetName()) : SoundH::PushEmptyText(L);
}

int AIScriptAPI_Sound_enableSpatialization(lua_State* L) {
    if (SoundController* controller = SoundControllerOf(L))
        controller->EnableDistanceAttenuation(SoundH::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_Sound_setSpatializationRolloffFactor(lua_State* L) {
    return SoundSetAttenuation(L, &SoundController::SetAttenuationRolloffFactor,
                               "sound.setSpatializationRolloffFactor");
}

int AIScriptAPI_Sound_setSpatializationReferenceDistance(lua_State* L) {
    return SoundSetAttenuation(L, &SoundController::SetAttenuationReferenceDistance,
                               "sound.setSpatializationReferenceDistance");
}

// The old name: volume 1, no looping, priority 1.
int AIScriptAPI_Sound_playSound(lua_State* L) {
    if (SoundController* controller = SoundControllerOf(L))
        controller->PlaySound(SoundH::ReadUnsigned(L, 2), 1.0f, false, 1.0f);
    return 0;
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Sound::aTheFunctions[] = {
    {"play", &AIScriptAPI_Sound_play, "", "hObject, nSoundIndex, nVolume, bLoop, nPriority", "", 0},
    {"pause", &AIScriptAPI_Sound_pause, "", "hObject, nSoundIndex", "", 0},
    {"resume", &AIScriptAPI_Sound_resume, "", "hObject, nSoundIndex", "", 0},
    {"stop", &AIScriptAPI_Sound_stop, "", "hObject, nSoundIndex", "", 0},
    {"setVolume", &AIScriptAPI_Sound_setVolume, "", "hObject, nSoundIndex, nVolume", "", 0},
    {"setPitch", &AIScriptAPI_Sound_setPitch, "", "hObject, nSoundIndex, nPitch", "", 0},
    {"isPlaying", &AIScriptAPI_Sound_isPlaying, "bPlaying", "hObject, nSoundIndex", "", 0},
    {"isPaused", &AIScriptAPI_Sound_isPaused, "bPaused", "hObject, nSoundIndex", "", 0},
    {"getPlaybackProgress", &AIScriptAPI_Sound_getPlaybackProgress, "nValue", "hObject, nSoundIndex", "", 0},
    {"setPlaybackProgress", &AIScriptAPI_Sound_setPlaybackProgress, "", "hObject, nSoundIndex, nValue", "", 0},
    {"getName", &AIScriptAPI_Sound_getName, "sName", "hObject, nSoundIndex", "", 0},
    {"enableSpatialization", &AIScriptAPI_Sound_enableSpatialization, "", "hObject, bEnable", "", 0},
    {"setSpatializationRolloffFactor", &AIScriptAPI_Sound_setSpatializationRolloffFactor, "", "hObject, nFactor", "",
     0},
    {"setSpatializationReferenceDistance", &AIScriptAPI_Sound_setSpatializationReferenceDistance, "",
     "hObject, nDistance", "", 0},
    {"playSound", &AIScriptAPI_Sound_playSound, "", "hObject, nSoundIndex", "Deprecated...", 1},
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
