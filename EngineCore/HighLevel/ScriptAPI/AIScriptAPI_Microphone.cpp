// The "microphone" package: the kernel's sound device's capture switch, rate,
// levels and recordings, and the current user's voice diffusion list.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Microphone.h"

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

KernelSoundDevice* Sound() { return Kernel::GetInstance()->GetSoundDevice(); }

Game* CurrentGame() { return dynamic_cast<Game*>(Kernel::GetInstance()->GetCurrentGame()); }

// The current game's current user: the user its default identifier names.
GamePlayer* CurrentUser() {
    Game* game = CurrentGame();
    return game ? dynamic_cast<GamePlayer*>(game->GetDefaultPlayer()) : nullptr;
}

// A count, index or identifier: clamped to 0..4294967295, truncated.
uint32_t ToU32(lua_State* L, int index) {
    const double v = lua_isnumber(L, index) ? double(lua_tonumber(L, index)) : 0.0;
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

bool ToBool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// Rounds to the nearer power of two, a tie going to the lower one; 0 gives 2.
uint32_t NearestPowerOfTwo(uint32_t n) {
    if (n == 0) return 2;
    if ((n & (n - 1)) == 0) return n;
    uint64_t lower = 1;
    while (lower * 2 < n) lower *= 2;
    const uint64_t upper = lower * 2;
    if (n - lower <= upper - n) return uint32_t(lower);
    return upper > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(upper);
}

int SetRate(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetAudioCaptureFrequency(ToU32(L, 1));
    return 0;
}

int Enable(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushboolean(L, s && s->EnableAudioCapture(ToBool(L, 1)));
    return 1;
}

int GetActivityLevel(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushnumber(L, s ? s->GetAudioCaptureActivityLevel() : 0.0f);
    return 1;
}

int EnableSpectrumAnalyzer(lua_State* L) {
    KernelSoundDevice* s = Sound();
    lua_pushboolean(L, s && s->EnableAudioCaptureSpectrumAnalyzer(ToBool(L, 1)));
    return 1;
}

int SetSpectrumWidth(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetAudioCaptureSpectrumLevelCount(NearestPowerOfTwo(ToU32(L, 1)));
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
    Game* game = CurrentGame();
    AIStack* stack = game ? game->GetAIStack() : nullptr;
    const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1)));
    const AIStack::Handle* handle = stack && key ? stack->GetTemporaryHandle(key) : nullptr;
    AIVariable::Table* table = handle && handle->iKind == AIStack::kHandleTable
                                   ? static_cast<AIVariable::Table*>(handle->pObject)
                                   : nullptr;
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
    if (KernelSoundDevice* s = Sound()) s->SetRecordingQuality(float(lua_tonumber(L, 1)));
    return 0;
}

int StartRecordingAsMusic(lua_State* L) {
    KernelSoundDevice* s = Sound();
    const char* name = lua_tostring(L, 1);
    lua_pushboolean(L, s && s->StartRecordingAsMusic(String(name ? name : "")));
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
    GamePlayer* user = CurrentUser();
    lua_pushboolean(L, user && user->AddUserToSoundDiffusionList(ToU32(L, 1)));
    return 1;
}

int RemoveUserFromDiffusionList(lua_State* L) {
    if (GamePlayer* user = CurrentUser()) user->RemoveUserFromSoundDiffusionList(ToU32(L, 1));
    return 0;
}

int IsUserInDiffusionList(lua_State* L) {
    GamePlayer* user = CurrentUser();
    lua_pushboolean(L, user && user->IsUserInSoundDiffusionList(ToU32(L, 1)));
    return 1;
}

int EmptyDiffusionList(lua_State* L) {
    if (GamePlayer* user = CurrentUser()) user->EmptySoundDiffusionList();
    return 0;
}

int GetDiffusionListUserCount(lua_State* L) {
    GamePlayer* user = CurrentUser();
    lua_pushnumber(L, user ? lua_Number(user->GetSoundDiffusionListUserCount()) : 0);
    return 1;
}

int GetDiffusionListUserIDAt(lua_State* L) {
    GamePlayer* user = CurrentUser();
    const uint32_t index = ToU32(L, 1);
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
