/*
 * Holds the player's settings between the settings file and the engine: loading brings stored
 * numbers into range, saving writes the current ones back, and the GetApp getters merge the user's
 * choice with the application's. Init comes first, as it prepares the folder, loads the default
 * settings, opens the log and installs the client's texts. A specific settings path, once set, is
 * loaded at once and saved again by the destructor.
 */
#include "ClientCore/Engine/OptionsManager.h"

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/HighLevel/Game/Localization.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Display/DisplayModes.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

namespace {

// The value when it lies in [0, highest], else the fallback (negatives fail).
int32_t InRange(int32_t value, int32_t highest, int32_t fallback) {
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295, which exceeds any
    // valid highest.
    return uint32_t(value) <= uint32_t(highest) ? value : fallback;
}

// A volume: the magnitude, at most 100.
int32_t Percent(int32_t value) {
    // Widened first because the lowest 32-bit number has no 32-bit negation: -2147483648 becomes
    // 2147483648, then 100. A level saved while muted, such as -40, loads as 40.
    const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    return magnitude > 100 ? 100 : int32_t(magnitude);
}

// The key's integer, or its default when absent.
int32_t Read(const Config& config, const char* key, int32_t fallback) {
    int32_t value = fallback;
    config.GetIntValue(EngineCore::String(key), value);
    return value;
}

}  // namespace

OptionsManager::~OptionsManager() {
    // Unforced, so it writes only when a specific path is set and its settings already hold at
    // least one pair.
    SaveRegistryState(sSpecificConfigPath, false);
    oTools.CloseLog();
}

bool OptionsManager::Init(EngineCore::Kernel* kernel) {
    // A fresh account has no engine folder: without it the settings file and
    // the log could not be created.
    const bool haveFolder = SystemInfo::CreateEngineDirectory();
    // What a killed save of the settings left: none of ours is under way yet.
    EngineCore::FileSync::RemoveStaleTemporaryFiles(SystemInfo::GetEngineDirectory().GetBuffer());
    LoadRegistryState(String(), false);
    pCoreKernel = kernel;
    oTools.OpenLog(oTools.sLogPath);
    EngineCore::Localization* tables = kernel ? kernel->GetLocalization() : nullptr;
    if (tables) {
        // The order matters: the build needs the pointer, and the language is asked for only once
        // the rows are written.
        LocalizationOptions::pLocalization = tables;
        LocalizationOptions::BuildLocalization();
        LocalizationOptions::iLanguage = tables->FindLanguage();
    } else {
        Log::Warning(Log::kStartup, "No localisation tables: the client's texts are not installed");
    }
    Platform::DisplayModes::DetectValidDisplayModes(oGraphic.aDisplayModes);
    Platform::DisplayModes::DetectCurrentDisplayMode(oGraphic.oCurrentDisplayMode);
    // A missing folder does not stop start-up; the caller learns of it only here.
    return haveFolder;
}

void OptionsManager::LoadRegistryState(const String& path, bool skipWindowSize) {
    Config config(true, path);
    // Empty default settings leave the current values alone, whereas a named path without pairs
    // goes on and applies the fallbacks below.
    if (config.GetPairCount() == 0 && path.IsEmpty()) return;
    if (!skipWindowSize) {
        SetWidth(uint16_t(Read(config, "WindowResWidth", 0)));
        SetHeight(uint16_t(Read(config, "WindowResHeight", 0)));
    }
    SetFullWidth(uint16_t(Read(config, "ResWidth", 0)));
    SetFullHeight(uint16_t(Read(config, "ResHeight", 0)));
    // Only 2 passes, so any other stored level loads as 2.
    SetRenderLevel(GraphicOptions::eRender(InRange(Read(config, "RenderLevel", 2), 2, 2)));
    SetAALevel(GraphicOptions::eAA(InRange(Read(config, "AALevel", 0), 3, 0)));
    SetPostRELevel(GraphicOptions::ePostRE(InRange(Read(config, "PostRELevel", 0), 1, 0)));
    SetShadowLevel(GraphicOptions::eShadow(InRange(Read(config, "ShadowLevel", 0), 1, 0)));
    SetReflectLevel(GraphicOptions::eReflection(InRange(Read(config, "ReflectLevel", 0), 1, 0)));
    SetSoundLevel(Percent(Read(config, "SoundLevel", 100)));
    SetMusicLevel(Percent(Read(config, "MusicLevel", 100)));
    SetShowLog(Read(config, "ShowLog", 1) > 0);
    SetEmptyCacheOnQuit(Read(config, "EmptyCacheOnQuit", 0) == 1);
}

void OptionsManager::SaveRegistryState(const String& path, bool force) { SaveKeys(path, force, false); }

// Forced, because SaveKeys returns at once for an unforced save with an empty path.
void OptionsManager::SavePanelState() { SaveKeys(String(), true, true); }

void OptionsManager::SaveKeys(const String& path, bool force, bool panelOnly) {
    if (!force && path.IsEmpty()) return;
    Config config(true, path);
    if (!force && config.GetPairCount() == 0) return;
    const struct {
        const char* key;
        int32_t value;
        bool panel;  // shown by the options panel
    } keys[] = {
        {"WindowResWidth", GetWidth(), false},
        {"WindowResHeight", GetHeight(), false},
        {"ResWidth", GetFullWidth(), true},
        {"ResHeight", GetFullHeight(), true},
        {"RenderLevel", GetRenderLevel(), true},
        {"AALevel", GetAALevel(), true},
        {"ShadowLevel", GetShadowLevel(), true},
        {"PostRELevel", GetPostRELevel(), true},
        {"ReflectLevel", GetReflectLevel(), true},
        {"MusicLevel", GetMusicLevel(), true},
        {"SoundLevel", GetSoundLevel(), true},
        {"EmptyCacheOnQuit", GetEmptyCacheOnQuit() ? 1 : 0, true},
        {"CacheSize", GetCacheSizeInMB(), false},
    };
    // A panel save skips the window size and cache size, so it does not set those keys.
    for (const auto& key : keys)
        if (key.panel || !panelOnly) config.SetIntValue(String(key.key), key.value);
    config.Save();
}

void OptionsManager::SetSpecifigConfig(const String& path) {
    sSpecificConfigPath = path;
    // An empty path only forgets the specific file; the settings already loaded stay in force.
    if (!path.IsEmpty()) LoadRegistryState(path, false);
}

void OptionsManager::SetFullScreenState(bool fullScreen) {
    oGraphic.bFullScreenState = fullScreen;
    // Falls back to the global kernel when Init has not stored one yet.
    EngineCore::Kernel* kernel = pCoreKernel ? pCoreKernel : EngineCore::Kernel::GetInstance();
    kernel->SetOption(0, fullScreen ? 1u : 0u, false);
}

// Software rendering wins over failsafe, and failsafe is only a ceiling: a lower level passes
// unchanged. SaveKeys stores this effective level.
GraphicOptions::eRender OptionsManager::GetRenderLevel() const {
    if (oGraphic.bForceSoftRender) return GraphicOptions::kRenderSoftware;
    if (oGraphic.bForceFailsafe && oGraphic.eRenderLevel > GraphicOptions::kRenderFailsafe)
        return GraphicOptions::kRenderFailsafe;
    return oGraphic.eRenderLevel;
}

int16_t OptionsManager::GetAppAALevel() const {
    // An application level of -1 overrides even an explicit user choice.
    if (oGraphic.iAppAALevel == -1) {
        Log::MessageF(0, "Antialias disabled to enable Post Render Effects based on Zbuffer.");
        return GraphicOptions::kAANone;
    }
    return oGraphic.eAALevel != GraphicOptions::kAANotSet ? int16_t(oGraphic.eAALevel) : oGraphic.iAppAALevel;
}

// The user's level wins; the application's counts only while the user's is not set. The next two
// getters follow the same rule.
GraphicOptions::eShadow OptionsManager::GetAppShadowLevel() const {
    return oGraphic.eShadowLevel != GraphicOptions::kShadowNotSet ? oGraphic.eShadowLevel : oGraphic.eAppShadowLevel;
}

GraphicOptions::ePostRE OptionsManager::GetAppPostRELevel() const {
    return oGraphic.ePostRELevel != GraphicOptions::kPostRENotSet ? oGraphic.ePostRELevel : oGraphic.eAppPostRELevel;
}

GraphicOptions::eReflection OptionsManager::GetAppReflectLevel() const {
    return oGraphic.eReflectLevel != GraphicOptions::kReflectionNotSet ? oGraphic.eReflectLevel
                                                                       : oGraphic.eAppReflectLevel;
}

}  // namespace ClientCore
}  // namespace Tarvex
