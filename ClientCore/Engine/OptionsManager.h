// OptionsManager: every setting of the player that is not the engine's own:
// window and full-screen geometry, the graphics levels of the user and of the
// application, the failsafe forcing flags, volumes, the log file and the
// download cache settings. It reads and writes them as keys of "TVQClient.cfg"
// (Config), opens "TVQLog.txt", fills the client's message table into the
// kernel's localisation tables and asks the platform for the display modes.
//
// Values read from the settings file are brought into range (see
// LoadRegistryState); the window and full-screen sizes keep their low 16 bits.
// The current display mode is valid once Init has run; a full-screen size of 0
// reads, and saves, as that mode's.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "ClientCore/Engine/CacheOptions.h"
#include "ClientCore/Engine/GraphicOptions.h"
#include "ClientCore/Engine/SoundOptions.h"
#include "ClientCore/Engine/ToolsOptions.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
class Kernel;
}
namespace ClientCore {

class OptionsManager {
public:
    using String = EngineCore::String;
    using DisplayModeList = EngineCore::Array<Platform::DisplayMode>;

    OptionsManager() = default;
    // Saves into the specific settings path (nothing while it is empty), then
    // closes the log.
    ~OptionsManager();
    OptionsManager(const OptionsManager&) = delete;
    OptionsManager& operator=(const OptionsManager&) = delete;

    // Makes the engine directory, reads the default settings file, opens the log
    // (when shown), builds the message table and detects the display modes.
    // False when the player has no folder for its settings (logged); every other
    // step has still run.
    bool Init(EngineCore::Kernel* kernel);
    // Reads the option keys of `path` (the default file when empty). With no pair
    // in the default file nothing changes; a named file sets every key, missing
    // ones to their defaults. `skipWindowSize` keeps the window's width and height.
    void LoadRegistryState(const String& path, bool skipWindowSize);
    // Writes the option keys into `path` (the default file when empty). Without
    // `force`: nothing for an empty path, and only a file already holding
    // settings is updated.
    void SaveRegistryState(const String& path, bool force);
    // Writes into the default file (made when missing) only the keys the options
    // panel shows: the full-screen size, the levels, the volumes and
    // "EmptyCacheOnQuit". The file's other keys, the window size among them,
    // keep their values.
    void SavePanelState();
    // Stores the path the destructor saves into and, when not empty, reads it.
    void SetSpecifigConfig(const String& path);
    void OpenLog() { oTools.OpenLog(oTools.sLogPath); }
    void CloseLog() { oTools.CloseLog(); }
    // The open log stream, now the caller's (ToolsOptions::ReleaseLog).
    std::FILE* ReleaseLog() { return oTools.ReleaseLog(); }
    EngineCore::Kernel* GetCoreKernel() const { return pCoreKernel; }

    // ---- Graphics ----
    void SetPosX(int16_t x) { oGraphic.iPosX = x; }
    int16_t GetPosX() const { return oGraphic.iPosX; }
    void SetPosY(int16_t y) { oGraphic.iPosY = y; }
    int16_t GetPosY() const { return oGraphic.iPosY; }
    void SetWidth(uint16_t width) { oGraphic.iWidth = width; }
    uint16_t GetWidth() const { return oGraphic.iWidth; }
    void SetHeight(uint16_t height) { oGraphic.iHeight = height; }
    uint16_t GetHeight() const { return oGraphic.iHeight; }
    void SetFullWidth(uint16_t width) { oGraphic.iFullWidth = width; }
    // The stored size, or the current display mode's when it is 0.
    uint16_t GetFullWidth() const {
        return oGraphic.iFullWidth ? oGraphic.iFullWidth : oGraphic.oCurrentDisplayMode.width;
    }
    void SetFullHeight(uint16_t height) { oGraphic.iFullHeight = height; }
    uint16_t GetFullHeight() const {
        return oGraphic.iFullHeight ? oGraphic.iFullHeight : oGraphic.oCurrentDisplayMode.height;
    }
    void SetViewportRotation(int32_t quarterTurns) { oGraphic.iViewportRotation = quarterTurns; }
    int32_t GetViewportRotation() const { return oGraphic.iViewportRotation; }
    // Also stores the state in kernel option 0 without applying it.
    void SetFullScreenState(bool fullScreen);
    // True only when full screen is allowed and set.
    bool GetFullScreenState() const { return oGraphic.bFullScreenAllowed && oGraphic.bFullScreenState; }
    void SetAllowFullScreen(bool allow) { oGraphic.bFullScreenAllowed = allow; }
    bool GetFullScreenAllow() const { return oGraphic.bFullScreenAllowed; }
    void SetForceFailsafe(bool force) { oGraphic.bForceFailsafe = force; }
    bool GetFailsafe() const { return oGraphic.bForceFailsafe; }
    void SetForceSoftRender(bool force) { oGraphic.bForceSoftRender = force; }
    bool GetForceSoftRender() const { return oGraphic.bForceSoftRender; }
    void SetRenderLevel(GraphicOptions::eRender level) { oGraphic.eRenderLevel = level; }
    // 0 when software rendering is forced; at most 1 when failsafe is forced.
    GraphicOptions::eRender GetRenderLevel() const;
    void SetAALevel(GraphicOptions::eAA level) { oGraphic.eAALevel = level; }
    GraphicOptions::eAA GetAALevel() const { return oGraphic.eAALevel; }
    void SetShadowLevel(GraphicOptions::eShadow level) { oGraphic.eShadowLevel = level; }
    GraphicOptions::eShadow GetShadowLevel() const { return oGraphic.eShadowLevel; }
    void SetPostRELevel(GraphicOptions::ePostRE level) { oGraphic.ePostRELevel = level; }
    GraphicOptions::ePostRE GetPostRELevel() const { return oGraphic.ePostRELevel; }
    void SetReflectLevel(GraphicOptions::eReflection level) { oGraphic.eReflectLevel = level; }
    GraphicOptions::eReflection GetReflectLevel() const { return oGraphic.eReflectLevel; }
    // The application's levels: each answers the user's level when it is set.
    void SetAppAALevel(int16_t level) { oGraphic.iAppAALevel = level; }
    // -1 (antialiasing off for depth-based effects) answers 1 and logs each time.
    int16_t GetAppAALevel() const;
    void SetAppShadowLevel(GraphicOptions::eShadow level) { oGraphic.eAppShadowLevel = level; }
    GraphicOptions::eShadow GetAppShadowLevel() const;
    void SetAppPostRELevel(GraphicOptions::ePostRE level) { oGraphic.eAppPostRELevel = level; }
    GraphicOptions::ePostRE GetAppPostRELevel() const;
    void SetAppReflectLevel(GraphicOptions::eReflection level) { oGraphic.eAppReflectLevel = level; }
    GraphicOptions::eReflection GetAppReflectLevel() const;
    // Red, green and blue into the colour's three high bytes; alpha stays 255.
    void SetClearColor(uint8_t red, uint8_t green, uint8_t blue) {
        oGraphic.oClearColor = EngineCore::GFXColor(red, green, blue, 255);
    }
    EngineCore::GFXColor GetClearColor() const { return oGraphic.oClearColor; }
    // The valid full-screen sizes found by Init, in order.
    const DisplayModeList& GetDisplayModes() const { return oGraphic.aDisplayModes; }
    // Replaces the detected modes (a host that lists them itself; tests).
    void SetDisplayModes(const DisplayModeList& modes) { oGraphic.aDisplayModes = modes; }
    const Platform::DisplayMode& GetCurrentDisplayMode() const { return oGraphic.oCurrentDisplayMode; }

    // ---- Sound ----
    void SetMusicLevel(int32_t percent) { oSound.iMusicLevel = percent; }
    int32_t GetMusicLevel() const { return oSound.iMusicLevel; }
    void SetSoundLevel(int32_t percent) { oSound.iSoundLevel = percent; }
    int32_t GetSoundLevel() const { return oSound.iSoundLevel; }

    // ---- Log ----
    void SetLogPath(const String& path) { oTools.sLogPath = path; }
    const String& GetLogPath() const { return oTools.sLogPath; }
    void SetShowLog(bool show) { oTools.bShowLog = show; }
    bool GetShowLog() const { return oTools.bShowLog; }
    bool IsLogOpen() const { return oTools.IsLogOpen(); }

    // ---- Cache ----
    void SetEmptyCacheOnQuit(bool empty) { oCache.bEmptyCacheOnQuit = empty; }
    bool GetEmptyCacheOnQuit() const { return oCache.bEmptyCacheOnQuit; }
    void SetCacheSizeInMB(uint16_t megabytes) { oCache.iCacheSizeInMB = megabytes; }
    uint16_t GetCacheSizeInMB() const { return oCache.iCacheSizeInMB; }
    void SetDownloadChannel(uint16_t channels) { oCache.iDownloadChannel = channels; }
    uint16_t GetDownloadChannel() const { return oCache.iDownloadChannel; }

private:
    // SaveRegistryState's writing: every option key, or the panel's only.
    void SaveKeys(const String& path, bool force, bool panelOnly);

    EngineCore::Kernel* pCoreKernel = nullptr;
    GraphicOptions oGraphic;
    SoundOptions oSound;
    ToolsOptions oTools;
    CacheOptions oCache;
    String sSpecificConfigPath;
};

}  // namespace ClientCore
}  // namespace Tarvex
