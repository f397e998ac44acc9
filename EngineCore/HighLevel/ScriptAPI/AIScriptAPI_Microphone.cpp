// The "microphone" package: the kernel's sound device's capture switch, rate,
// levels and recordings, and the current user's voice diffusion list.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Microphone.h"

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

KernelSoundDevice* Sound() { return Kernel::GetInstance()->GetSoundDevice(); }

int SetRate(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetAudioCaptureFrequency(H::ReadUnsigned(L, 1));
    return 0;
}

int Enable(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushboolean(L, s && s->EnableAudioCapture(H::ReadBoolean(L, 1)));
    return 1;
}

int GetActivityLevel(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushnumber(L, s ? s->GetAudioCaptureActivityLevel() : 0.0f);
    return 1;
}

int EnableSpectrumAnalyzer(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushboolean(L, s && s->EnableAudioCaptureSpectrumAnalyzer(H::ReadBoolean(L, 1)));
    return 1;
}

int SetSpectrumWidth(lua_State* L) {
    if (KernelSoundDevice* s = Sound())
        s->SetAudioCaptureSpectrumLevelCount(H::NearestPowerOfTwo(H::ReadUnsigned(L, 1)));
    return 0;
}

int GetSpectrumWidth(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushnumber(L, s ? lua_Number(s->GetAudioCaptureSpectrumLevelCount()) : 0);
    return 1;
}

// Appends the device's levels to the table the handle names.
int GetSpectrumLevels(lua_State* L) {
    KernelSoundDevice* s = Sound();
    auto* table = static_cast<AIVariable::Table*>(H::LookUpHandle(L, 1, AIStack::kHandleTable));
    if (!s || !s->IsAudioCaptureSpectrumAnalyzerEnabled() || !table) {
        lua_pushboolean(L, false);
        return 1;
    }
    const uint32_t count = s->GetAudioCaptureSpectrumLevelCount();
    for (uint32_t k = 0; k < count; ++k) {
        AIVariable level;
        level.SetNumberValue(s->GetAudioCaptureSpectrumLevelAt(k));
        if (table->Add(level) == table->kInvalidIndex) break;
    }
    lua_pushboolean(L, true);
    return 1;
}

int SetRecordingQuality(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetRecordingQuality(H::ReadFloat(L, 1));
    return 0;
}

// The recording is written under "<name>.mus" only when it stops: a name the
// cache would refuse then is refused now (with the cache's warning), before
// the device records anything that could never be written.
int StartRecordingAsMusic(lua_State* L) {
    KernelSoundDevice* s = Sound();
    const String name(H::ReadText(L, 1));
    String target(name);
    target += ".mus";
    lua_pushboolean(L, s && Kernel::CheckCacheFileName(target) && s->StartRecordingAsMusic(name));
    return 1;
}

int StopRecording(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->StopRecording();
    return 0;
}

int StartDiffusion(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushboolean(L, s && s->StartRecordingAsStream());
    return 1;
}

int AddUserToDiffusionList(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    lua_pushboolean(L, user && user->AddUserToSoundDiffusionList(H::ReadUnsigned(L, 1)));
    return 1;
}

int RemoveUserFromDiffusionList(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->RemoveUserFromSoundDiffusionList(H::ReadUnsigned(L, 1));
    return 0;
}

int IsUserInDiffusionList(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    lua_pushboolean(L, user && user->IsUserInSoundDiffusionList(H::ReadUnsigned(L, 1)));
    return 1;
}

int EmptyDiffusionList(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->EmptySoundDiffusionList();
    return 0;
}

int GetDiffusionListUserCount(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    lua_pushnumber(L, user ? lua_Number(user->GetSoundDiffusionListUserCount()) : 0);
    return 1;
}

int GetDiffusionListUserIDAt(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    const uint32_t index = H::ReadUnsigned(L, 1);
    if (user && index < user->GetSoundDiffusionListUserCount())
        lua_pushnumber(L, lua_Number(user->GetSoundDiffusionListUserIDAt(index)));
    else
        lua_pushnil(L);
    return 1;
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Microphone::aTheFunctions[] = {
    {"setRate", &SetRate, "", "nRate", "", 0},
    {"enable", &Enable, "bOK", "bEnable", "", 0},
    {"getActivityLevel", &GetActivityLevel, "nLevel", "", "", 0},
    {"enableSpectrumAnalyzer", &EnableSpectrumAnalyzer, "bOK", "bEnable", "", 0},
    {"setSpectrumWidth", &SetSpectrumWidth, "", "nWidth", "", 0},
    {"getSpectrumWidth", &GetSpectrumWidth, "nWidth", "", "", 0},
    {"getSpectrumLevels", &GetSpectrumLevels, "bOK", "tSpectrum", "", 0},
    {"setRecordingQuality", &SetRecordingQuality, "", "nQuality", "", 0},
    {"startRecordingAsMusic", &StartRecordingAsMusic, "bOK", "sMusicName", "", 0},
    {"stopRecording", &StopRecording, "", "", "", 0},
    {"startDiffusion", &StartDiffusion, "bOK", "", "", 0},
    {"stopDiffusion", &StopRecording, "", "", "", 0},
    {"addUserToDiffusionList", &AddUserToDiffusionList, "bOK", "nUserID", "", 0},
    {"removeUserFromDiffusionList", &RemoveUserFromDiffusionList, "", "nUserID", "", 0},
    {"isUserInDiffusionList", &IsUserInDiffusionList, "bYes", "nUserID", "", 0},
    {"emptyDiffusionList", &EmptyDiffusionList, "", "", "", 0},
    {"getDiffusionListUserCount", &GetDiffusionListUserCount, "nCount", "", "", 0},
    {"getDiffusionListUserIDAt", &GetDiffusionListUserIDAt, "nUserID", "nIndex", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Microphone::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Microphone::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Microphone::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Microphone oAIScriptAPI_Microphone;

}  // namespace EngineCore
}  // namespace Tarvex
