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

// Lets scripts drive audio capture and recording on the kernel's sound device, and manage the list
// of users who receive the current user's voice. Device and user are looked up afresh in each
// call; when one is missing, setters do nothing and queries push false, 0 or nil. The rows hold no
// state of their own: capture and recording belong to the device, the list to the user. Spectrum
// levels can be read only while the analyzer is enabled. Recording to music and diffusion both end
// through the same StopRecording call.
KernelSoundDevice* Sound() { return Kernel::GetInstance()->GetSoundDevice(); }

int microphone_setRate(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetAudioCaptureFrequency(H::ReadUnsigned(L, 1));
    return 0;
}

int microphone_enable(lua_State* L) {
    KernelSoundDevice* s = Sound();
    // The && skips the device call when there is no device, so false means either no device or a
    // refusal by it.
    return H::PushBoolean(L, s && s->EnableAudioCapture(H::ReadBoolean(L, 1)));
}

int microphone_getActivityLevel(lua_State* L) {
    KernelSoundDevice* s = Sound();
    return H::PushNumber(L, s ? s->GetAudioCaptureActivityLevel() : 0.0f);
}

int microphone_enableSpectrumAnalyzer(lua_State* L) {
    KernelSoundDevice* s = Sound();
    return H::PushBoolean(L, s && s->EnableAudioCaptureSpectrumAnalyzer(H::ReadBoolean(L, 1)));
}

int microphone_setSpectrumWidth(lua_State* L) {
    // The width is rounded to a power of two before the device gets it, so
    // microphone_getSpectrumWidth may report a different number from the one the script passed.
    if (KernelSoundDevice* s = Sound())
        s->SetAudioCaptureSpectrumLevelCount(H::NearestPowerOfTwo(H::ReadUnsigned(L, 1)));
    return 0;
}

int microphone_getSpectrumWidth(lua_State* L) {
    KernelSoundDevice* s = Sound();
    return H::PushNumber(L, s ? lua_Number(s->GetAudioCaptureSpectrumLevelCount()) : 0);
}

// Appends the device's levels to the table the handle names.
int microphone_getSpectrumLevels(lua_State* L) {
    KernelSoundDevice* s = Sound();
    AIVariable::Table* table = H::ReadTable(L, 1);
    // All conditions are tested before the first write, so a false result leaves the script's
    // table untouched.
    if (!s || !s->IsAudioCaptureSpectrumAnalyzerEnabled() || !table) return H::PushBoolean(L, false);
    const uint32_t count = s->GetAudioCaptureSpectrumLevelCount();
    // Entries already in the table stay: polling 32 levels twice into the same table leaves 64
    // entries unless the script empties it in between.
    for (uint32_t k = 0; k < count; ++k) {
        AIVariable level;
        level.SetNumberValue(s->GetAudioCaptureSpectrumLevelAt(k));
        // An invalid index means the table took no entry, so the loop stops there; the levels
        // added before it remain.
        if (table->Add(level) == table->kInvalidIndex) break;
    }
    return H::PushBoolean(L, true);
}

int microphone_setRecordingQuality(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->SetRecordingQuality(H::ReadFloat(L, 1));
    return 0;
}

// The recording is written under "<name>.mus" only when it stops: a name the
// cache would refuse then is refused now (with the cache's warning), before
// the device records anything that could never be written.
int microphone_startRecordingAsMusic(lua_State* L) {
    KernelSoundDevice* s = Sound();
    const String name(H::ReadText(L, 1));
    // Two strings are needed because the check wants the file name and the device the bare one:
    // for "theme", "theme.mus" is checked and "theme" is passed to the device.
    String target(name);
    target += ".mus";
    // The order matters: the name is checked only when a device exists, and recording starts only
    // once the name has passed.
    return H::PushBoolean(L, s && Kernel::CheckCacheFileName(target) && s->StartRecordingAsMusic(name));
}

// Serves two script names, stopRecording and stopDiffusion, so a change here affects both.
int microphone_stopRecording(lua_State* L) {
    if (KernelSoundDevice* s = Sound()) s->StopRecording();
    return 0;
}

int microphone_startDiffusion(lua_State* L) {
    KernelSoundDevice* s = Sound();
    // A stream has no file, so unlike the music recording it takes no name and needs no cache
    // check.
    return H::PushBoolean(L, s && s->StartRecordingAsStream());
}

int microphone_addUserToDiffusionList(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    // False covers both having no current user and the user object declining the ID.
    return H::PushBoolean(L, user && user->AddUserToSoundDiffusionList(H::ReadUnsigned(L, 1)));
}

int microphone_removeUserFromDiffusionList(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->RemoveUserFromSoundDiffusionList(H::ReadUnsigned(L, 1));
    return 0;
}

int microphone_isUserInDiffusionList(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    return H::PushBoolean(L, user && user->IsUserInSoundDiffusionList(H::ReadUnsigned(L, 1)));
}

int microphone_emptyDiffusionList(lua_State* L) {
    if (GamePlayer* user = H::GetCurrentUser()) user->EmptySoundDiffusionList();
    return 0;
}

int microphone_getDiffusionListUserCount(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    return H::PushNumber(L, user ? lua_Number(user->GetSoundDiffusionListUserCount()) : 0);
}

int microphone_getDiffusionListUserIDAt(lua_State* L) {
    GamePlayer* user = H::GetCurrentUser();
    const uint32_t index = H::ReadUnsigned(L, 1);
    // Indices start at 0, unlike Lua's usual 1: with two users, 0 and 1 give IDs and 2 gives nil.
    // The test against the count comes before the read, so GetSoundDiffusionListUserIDAt is not
    // called with an index past the end.
    return user && index < user->GetSoundDiffusionListUserCount()
               ? H::PushNumber(L, user->GetSoundDiffusionListUserIDAt(index))
               : H::PushNils(L, 1);
}

}  // namespace

// Rows are matched to functions by pointer, which lets stopDiffusion reuse
// microphone_stopRecording. The null row must stay last, since GetFunctionsCount subtracts exactly
// one entry.
const ScriptAPIFunction AIScriptAPI_Microphone::aTheFunctions[] = {
    {"setRate", &microphone_setRate, "", "nRate", "", 0},
    {"enable", &microphone_enable, "bOK", "bEnable", "", 0},
    {"getActivityLevel", &microphone_getActivityLevel, "nLevel", "", "", 0},
    {"enableSpectrumAnalyzer", &microphone_enableSpectrumAnalyzer, "bOK", "bEnable", "", 0},
    {"setSpectrumWidth", &microphone_setSpectrumWidth, "", "nWidth", "", 0},
    {"getSpectrumWidth", &microphone_getSpectrumWidth, "nWidth", "", "", 0},
    {"getSpectrumLevels", &microphone_getSpectrumLevels, "bOK", "tSpectrum", "", 0},
    {"setRecordingQuality", &microphone_setRecordingQuality, "", "nQuality", "", 0},
    {"startRecordingAsMusic", &microphone_startRecordingAsMusic, "bOK", "sMusicName", "", 0},
    {"stopRecording", &microphone_stopRecording, "", "", "", 0},
    {"startDiffusion", &microphone_startDiffusion, "bOK", "", "", 0},
    {"stopDiffusion", &microphone_stopRecording, "", "", "", 0},
    {"addUserToDiffusionList", &microphone_addUserToDiffusionList, "bOK", "nUserID", "", 0},
    {"removeUserFromDiffusionList", &microphone_removeUserFromDiffusionList, "", "nUserID", "", 0},
    {"isUserInDiffusionList", &microphone_isUserInDiffusionList, "bYes", "nUserID", "", 0},
    {"emptyDiffusionList", &microphone_emptyDiffusionList, "", "", "", 0},
    {"getDiffusionListUserCount", &microphone_getDiffusionListUserCount, "nCount", "", "", 0},
    {"getDiffusionListUserIDAt", &microphone_getDiffusionListUserIDAt, "nUserID", "nIndex", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The package has no constants. The closing entry remains because C++ allows no empty array, and
// it makes GetConstantsCount give 1 - 1 = 0.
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
