/*
 * Copies settings between an OptionsManager and a player's environment variables, in both
 * directions. Fill writes the system texts, the current settings and two message flags at false.
 * ReadBack polls those flags, and once the quit flag is true it takes each number through
 * ReadInteger and one of the range helpers into the manager, then has the manager save. The
 * player's variables are the only link between the two calls, so both must use the same names and
 * types, and nothing is remembered here.
 */
#include "ClientCore/Engine/OptionsPanelBridge.h"

#include <cmath>
#include <cstdio>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::GamePlayer;
using String = EngineCore::String;

namespace {

// A null variable is skipped in all three Fill helpers, so one refused row does not stop the rows
// after it.
void FillString(GamePlayer& player, const char* name, const EngineCore::String& value) {
    if (AIVariable* variable = player.AddEnvironmentVariable(EngineCore::String(name))) variable->SetStringValue(value);
}

void FillNumber(GamePlayer& player, const char* name, float value) {
    if (AIVariable* variable = player.AddEnvironmentVariable(EngineCore::String(name))) variable->SetNumberValue(value);
}

void FillBoolean(GamePlayer& player, const char* name, bool value) {
    if (AIVariable* variable = player.AddEnvironmentVariable(EngineCore::String(name)))
        variable->SetBooleanValue(value);
}

// The variable when the game kept it (never created here).
AIVariable* Find(GamePlayer& player, const char* name) { return player.GetEnvironmentVariable(name); }

// A message is on when its variable still exists and holds boolean true;
// reading it turns it off.
bool TakeMessage(GamePlayer& player, const char* name) {
    // The type is tested before the value: a variable holding the number 1 is no message and is
    // left as it is.
    AIVariable* message = Find(player, name);
    if (!message || message->GetType() != AIVariable::kTypeBoolean || !message->GetBooleanValue()) return false;
    // Reset before the caller acts on it, so that one request runs once. Left true, it would clear
    // the cache again at each following poll.
    message->SetBooleanValue(false);
    return true;
}

// The number of a kept number variable, truncated toward zero in 64 bits;
// false (the setting keeps its value) when missing, of another type, NaN or
// infinite.
bool ReadInteger(GamePlayer& player, const char* name, int64_t& value) {
    const AIVariable* variable = Find(player, name);
    if (!variable || variable->GetType() != AIVariable::kTypeNumber) return false;
    const double number = double(variable->GetNumberValue());
    // NaN has to leave here: it compares false with both limits below, so it would reach the
    // integer conversion, which is undefined for it.
    if (!std::isfinite(number)) return false;
    // Far beyond every range below, and well inside int64_t.
    constexpr double kLimit = 1e15;
    // Limited while still a double, because converting a value outside int64_t is undefined. For
    // example 2.9 gives 2, -0.5 gives 0, and 1e20 gives 1e15, which the range helpers then treat
    // as merely too large.
    value = int64_t(std::trunc(number < -kLimit ? -kLimit : number > kLimit ? kLimit : number));
    return true;
}

// The settings file's rules: a level outside [0, highest] takes the fallback.
int32_t Level(int64_t value, int64_t highest, int32_t fallback) {
    // Compared in 64 bits before narrowing. With highest 2 and fallback 2, 4294967296 gives 2;
    // narrowed first it would wrap to 0 and pass as a valid level.
    return value >= 0 && value <= highest ? int32_t(value) : fallback;
}

// The sign is dropped before the cap: -30 gives 30 and -250 gives 100. The negation cannot
// overflow, since ReadInteger keeps values within 1e15 of zero.
int32_t Volume(int64_t value) {
    const int64_t magnitude = value < 0 ? -value : value;
    return magnitude > 100 ? 100 : int32_t(magnitude);
}

// Clamping comes before the cast, which would otherwise wrap: 70000 gives 65535, not 4464. A
// negative side gives 0, which the manager's getters answer with the current display mode's side.
uint16_t ScreenSide(int64_t value) { return uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value); }

}  // namespace

void OptionsPanelBridge::Fill(GamePlayer& player, int32_t clientType, const OptionsManager* options,
                              const EngineCore::KernelGraphicsDevice* device) {
    FillString(player, "TVQOption.OS", SystemInfo::GetOSVersion());
    FillString(player, "TVQOption.Language", String("US"));
    // Only kClientAbout selects the About text; every other client type gets "options".
    FillString(player, "TVQOption.Mode", String(clientType == ClientEngine::kClientAbout ? "about" : "options"));
    if (device) FillString(player, "TVQOption.Video", device->DetectPrimaryDisplayAdapter());
    FillString(player, "TVQOption.Engine", String(ClientEngine::kEngineVersionText));
    FillString(player, "TVQOption.Memory", SystemInfo::GetTotalRAM());
    String processor = SystemInfo::GetProcessorType(0);
    processor.TrimLeft(" \t");
    processor.TrimRight(" \t");
    FillString(player, "TVQOption.Processor", processor);
    if (options) {
        FillBoolean(player, "TVQOption.FailSafeForced", options->GetForceSoftRender());
        FillNumber(player, "TVQOption.AALevel", float(options->GetAALevel()));
        FillNumber(player, "TVQOption.PostRELevel", float(options->GetPostRELevel()));
        FillNumber(player, "TVQOption.ShadowLevel", float(options->GetShadowLevel()));
        FillNumber(player, "TVQOption.ReflectLevel", float(options->GetReflectLevel()));
        // This is the level in force, not the stored one: 0 while software rendering is forced, at
        // most 1 under failsafe.
        FillNumber(player, "TVQOption.RenderType", float(options->GetRenderLevel()));
        // A stored 0 is never shown as such once the display mode is known: on a 1920 by 1080 mode
        // the two rows read 1920 and 1080.
        FillNumber(player, "TVQOption.FullWidth", float(options->GetFullWidth()));
        FillNumber(player, "TVQOption.FullHeight", float(options->GetFullHeight()));
        const OptionsManager::DisplayModeList& modes = options->GetDisplayModes();
        for (uint32_t i = 0; i < modes.GetCount(); ++i) {
            char name[32], text[32];
            // Rows are numbered from 0 without gaps, in list order, so a first mode of 1024 by 768
            // becomes "TVQOption.Res0" holding "1024x768". Both buffers have room for the largest
            // 32-bit numbers.
            std::snprintf(name, sizeof name, "TVQOption.Res%u", i);
            std::snprintf(text, sizeof text, "%ux%u", unsigned(modes[i].width), unsigned(modes[i].height));
            FillString(player, name, String(text));
        }
        FillNumber(player, "TVQOption.SoundLevel", float(options->GetSoundLevel()));
        FillNumber(player, "TVQOption.MusicLevel", float(options->GetMusicLevel()));
        FillBoolean(player, "TVQOption.EmptyCacheOnQuit", options->GetEmptyCacheOnQuit());
    }
    // Both flags are created even without options, as booleans, the one type TakeMessage accepts.
    // Starting at false keeps the first poll from acting.
    FillBoolean(player, "TVQOption.Message_QuitOnOK", false);
    FillBoolean(player, "TVQOption.Message_ClearCacheNow", false);
}

void OptionsPanelBridge::ReadBack(GamePlayer& player, OptionsManager* manager, CacheManager* cache) {
    // Returning before either TakeMessage leaves the flags standing, so a request can still be
    // served by a later call that has a cache manager.
    if (!cache) return;
    // Independent of the quit message, so the cache can be cleared while the panel stays open and
    // its settings stay unapplied.
    if (TakeMessage(player, "TVQOption.Message_ClearCacheNow")) cache->CleanCache(true);
    // TakeMessage is the left operand, so the quit flag is consumed even when there is no manager
    // to apply the settings to.
    if (!TakeMessage(player, "TVQOption.Message_QuitOnOK") || !manager) return;
    OptionsManager& options = *manager;
    // One variable serves all the reads: each setter runs only after ReadInteger has returned true
    // and written it, so no earlier setting's number leaks into the next.
    int64_t value = 0;
    if (ReadInteger(player, "TVQOption.FullWidth", value)) options.SetFullWidth(ScreenSide(value));
    if (ReadInteger(player, "TVQOption.FullHeight", value)) options.SetFullHeight(ScreenSide(value));
    // An invalid render level falls back to the highest, 2, whereas the other levels fall back to
    // 0: -1 or 7 gives 2 here.
    if (ReadInteger(player, "TVQOption.RenderType", value))
        options.SetRenderLevel(GraphicOptions::eRender(Level(value, 2, 2)));
    if (ReadInteger(player, "TVQOption.AALevel", value)) options.SetAALevel(GraphicOptions::eAA(Level(value, 3, 0)));
    if (ReadInteger(player, "TVQOption.ShadowLevel", value))
        options.SetShadowLevel(GraphicOptions::eShadow(Level(value, 1, 0)));
    if (ReadInteger(player, "TVQOption.PostRELevel", value))
        options.SetPostRELevel(GraphicOptions::ePostRE(Level(value, 1, 0)));
    if (ReadInteger(player, "TVQOption.ReflectLevel", value))
        options.SetReflectLevel(GraphicOptions::eReflection(Level(value, 1, 0)));
    if (ReadInteger(player, "TVQOption.MusicLevel", value)) options.SetMusicLevel(Volume(value));
    if (ReadInteger(player, "TVQOption.SoundLevel", value)) options.SetSoundLevel(Volume(value));
    // Read directly and not with TakeMessage, which would reset it: this is a setting whose value
    // must stay, and false is a valid answer.
    const AIVariable* emptyCache = Find(player, "TVQOption.EmptyCacheOnQuit");
    if (emptyCache && emptyCache->GetType() == AIVariable::kTypeBoolean)
        options.SetEmptyCacheOnQuit(emptyCache->GetBooleanValue());
    // The panel's own window is not the game's: its size is no setting.
    options.SavePanelState();
}

}  // namespace ClientCore
}  // namespace Tarvex
