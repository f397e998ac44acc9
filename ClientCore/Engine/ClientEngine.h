// ClientEngine: the client, the one object per process between a host and the
// engine. It initialises the kernel, owns the client's managers (options,
// network, game, cache), holds the current game, and once per host frame runs
// its loading state machine and then the engine frame.
//
// Loading goes through two packs: the loading data (the loading pack, or the
// options pack for the options panel and the About box) is fetched into the
// download cache, opened and run; its scripts launch the game pack through the
// kernel's pack-launch callback, and the client fetches and opens that pack,
// applies its optional network configuration document, and runs its game until
// it stops. States: 0 no loading, 1 waiting for the first pack, 2 first pack
// running, 3 waiting for the game pack, 4 waiting for the network
// configuration, 5 running.
//
// Promises:
// - The first frame only starts loading and answers false.
// - State 4 never hangs silently: a configuration that cannot be read, that
//   its reader rejects, or that has not arrived kConfigTimeoutSeconds after its
//   request is logged with a warning naming it, and the client goes on.
// - Four or more frames whose rendering failed lower the render level once in
//   the settings file (a warning names the new level) and stop the client.
// - The system cursor follows the current user's HUD and is shown again when
//   the client is destroyed.
// - The right-click menu (MenuContext) is offered each frame to every client
//   type but the options panel and the About box; it shows for an embedded
//   host (type 0) only. The engine answers the menu's questions as its
//   MenuContext::Client.
//
// Main thread only, inside the host's calls. The option-application methods
// live in ClientEngine_Options.cpp, the callbacks, the cursor and the menu's
// questions in ClientEngine_Callbacks.cpp; OptionsPanelBridge holds the options
// panel's exchange.
#pragma once

#include <chrono>
#include <cstdint>

#include "ClientCore/Engine/GraphicOptions.h"
#include "ClientCore/Engine/MenuContext.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Cursor/PlatformCursor.h"

namespace Tarvex {
namespace EngineCore {
class Game;
class Kernel;
class KernelGraphicsDevice;
}  // namespace EngineCore
namespace ClientCore {

class CacheManager;
class GameManager;
class NetworkManager;
class OptionsManager;

class ClientEngine : private MenuContext::Client {
public:
    using String = EngineCore::String;

    enum LoadingState : int32_t {
        kStateNone = 0,
        kStateWaitingFirstPack = 1,
        kStateFirstPackRunning = 2,
        kStateWaitingGamePack = 3,
        kStateWaitingConfig = 4,
        kStateRunning = 5
    };
    enum ClientType : int32_t { kClientEmbedded = 0, kClientPlayer = 1, kClientOptionsPanel = 2, kClientAbout = 3 };

    using PlayOverlayMovieCallback = bool (*)(const char* movieName, void* data);
    using StopOverlayMovieCallback = void (*)(void* data);
    using StopCallback = void (*)(void* data);

    static constexpr const char* kEngineVersionText = "2.1.5.4";
    // Frames whose rendering may fail before the fallback.
    static constexpr int32_t kMaxRenderingErrorFrames = 3;
    static constexpr double kConfigTimeoutSeconds = 30.0;

    // The client engine of the C interface (TVQClient_Init), or null.
    static ClientEngine* GetCurrent();

    ClientEngine();
    // Stops, closes the game, destroys the managers, shuts the kernel down and
    // shows the system cursor again.
    ~ClientEngine() override;
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // ---- Life cycle and frame ----
    // Initialises the kernel (its engine subsystems installed first) and
    // creates the managers. False without a kernel, with a kernel already
    // initialised, or when a manager cannot be created.
    bool Init();
    // One client frame; true when the game ran normally or the client waits
    // for the network configuration.
    bool RunOneFrame();
    // Starts loading the loading data; false only without a kernel.
    bool InitLoading();
    // Opens the (cached) pack at `address` and its game; see ClientEngine.cpp.
    bool LoadPackFile(const String& address);
    // Drops the game and the session; always true.
    bool CloseGame(bool reset);
    void Stop() { bStopRequested = true; }
    bool WantStop() const { return bStopRequested; }
    // Why the loading stopped the client (a pack that could not be read, a
    // game that did not load, no graphics device); empty while nothing failed.
    const String& GetFailure() const { return sFailure; }
    void Restart() { bRestartRequested = true; }

    // ---- Settings kept for the host ----
    void SetWorkPath(const char* path);
    const char* GetWorkPath() const { return pWorkPath; }
    void SetLoadingData(const String& address) { sLoadingData = address; }
    const String& GetLoadingData() const { return sLoadingData; }
    void SetStartUpEnv(const String& text) { sStartUpEnvironment = text; }
    const String& GetStartUpEnv() const { return sStartUpEnvironment; }
    void SetQuitURL(const String& address) { sQuitURL = address; }
    const String& GetQuitURL() const { return sQuitURL; }
    void SetClientType(int32_t type);
    int32_t GetClientType() const override { return iClientType; }
    void SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* data) {
        pPlayOverlayMovie = callback;
        pPlayOverlayMovieData = data;
    }
    void SetClientStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* data) {
        pStopOverlayMovie = callback;
        pStopOverlayMovieData = data;
    }
    void SetClientStopCallback(StopCallback callback, void* data) {
        pStopCallback = callback;
        pStopCallbackData = data;
    }
    // False when no play callback is registered.
    bool CastClientPlayOverlayMovie(const char* movieName);
    void CastClientStopOverlayMovie();
    void CastClientStopCallback();

    // Host windows (opaque) and their rectangles in screen pixels.
    void SetGraphicContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right);
    void SetInputContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right);

    // ---- Option application (ClientEngine_Options.cpp) ----
    // Creates the graphics device for the window from the options; the device
    // when it is (or already was) initialised, else null.
    EngineCore::KernelGraphicsDevice* InitGraphics(void* window);
    EngineCore::KernelGraphicsDevice* _InitGraphics(int16_t x, int16_t y, uint16_t width, uint16_t height,
                                                    bool fullScreen, int16_t antialiasing,
                                                    GraphicOptions::eShadow shadows,
                                                    GraphicOptions::ePostRE postRenderEffects, void* window);
    void ApplyGraphicsOptions();
    void SetFullScreenState(bool fullScreen) override;
    void ChangeFullScreenState() override;
    // Quarter turns: 0, 1 (-90 degrees), 2 (180), 3 (90); others are only stored.
    void SetViewportRotation(int32_t quarterTurns);
    void ApplyAudioOptions() override;
    void ApplyCacheOptions();
    // The download channel count of the options (or option 10) applied to the
    // HTTP connection manager: 1..8 channels, slots never removed.
    void ApplyDownloadChannels(int16_t count);

    // ---- Getters ----
    int32_t GetLoadingState() const { return iLoadingState; }
    const String& GetPackURL() const { return sPackURL; }
    const String& GetConfigURL() const { return sConfigURL; }
    OptionsManager* GetOptionsManager() const override { return pOptionsManager; }
    EngineCore::Kernel* GetCoreKernel() const { return pCoreKernel; }
    void* GetInputContainer() const { return pInputContainer; }
    void* GetGraphicContainer() const { return pGraphicContainer; }
    EngineCore::Game* GetGame() const { return pGame; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    GameManager* GetGameManager() const { return pGameManager; }
    CacheManager* GetCacheManager() const { return pCacheManager; }
    MenuContext* GetMenuContext() const { return pMenuContext; }
    int32_t GetRenderingErrorFrames() const { return iRenderingErrorFrames; }
    const Platform::PlatformCursor& GetCursor() const { return oCursor; }
    // Seconds state 4 waits for its document (tests shorten it).
    void SetConfigTimeout(double seconds) { fConfigTimeoutSeconds = seconds; }

    // ---- Callbacks registered with the kernel and the games ----
    static bool KernelPackLaunch(const String& packURL, const String& configURL, void* data);
    static void KernelSetOption(uint32_t option, uint32_t value, void* data);
    static void GameStop(EngineCore::Game* game, void* data);
    // The panel's last messages, posted as its game quits, are read back
    // before its players go.
    static void GameWillStop(EngineCore::Game* game, void* data);
    static bool GamePlayOverlayMovie(EngineCore::Game* game, const String& movieName, void* data);
    static void GameStopOverlayMovie(EngineCore::Game* game, void* data);

    // Keeps the system cursor in step with the current user's HUD.
    bool UpdateCursor();

    // ---- Right-click menu (ClientEngine_Callbacks.cpp) ----
    void EnableContextMenu(bool on) { bContextMenuEnabled = on; }
    bool IsContextMenuEnabled() const override { return bContextMenuEnabled; }
    // Item texts "first|second|third|"; only a menu not yet shown takes them up.
    void SetContextMenuLocalization(const String& text) { sContextMenuLocalization = text; }
    String GetContextMenuLocalization() const override { return sContextMenuLocalization; }
    // Shows the menu when its conditions hold (MenuContext::Display).
    void DisplayMenuContext();

private:
    // ---- MenuContext::Client ----
    bool HasGameAndGameManager() const override { return pGame && pGameManager; }
    bool IsLocalCursorVisibleInWindow() const override;
    void* GetInputContainerWindow() const override { return pInputContainer; }
    bool IsRightMouseButtonDown() const override;

    void LoadRegistryState();
    void SaveRegistryState();
    void LogSystemInfo();
    // The frame's loading steps (1 to 7 of RunOneFrame); `result` is set when
    // the frame ends there.
    bool RunLoadingSteps(bool& result);
    // Logs that the configuration document `why` ("cannot be read", "was
    // rejected") and forgets its address.
    void GoOnWithoutConfig(const char* why);
    bool RunGameStep();
    bool RenderingFallback();
    // The download progress of a cached address; -1 without a cache manager or
    // for an empty address.
    float GetFileStatus(const String& address);
    void RequestFile(const String& address);
    // Where the cache keeps (or, for a local file, finds) the pack.
    String GetPackLocalPath(const String& address) const;
    // The window rectangle of the input device: the input container's.
    void ApplyInputContainerRect();
    // Switches the display to `fullScreen` (no rotation).
    void SwitchDisplay(bool fullScreen);
    void ApplyRotation(int32_t quarterTurns);
    bool DeviceReady() const;
    void ReleaseGame();
    // The frame's steps for the options panel and the About box
    // (OptionsPanelBridge): the fill once the options pack is open, the
    // read-back at each frame.
    void FillOptionsPanel();
    void ReadOptionsPanel();

    int32_t iLoadingState = kStateNone;
    String sPackURL;
    String sConfigURL;
    EngineCore::Kernel* pCoreKernel = nullptr;
    EngineCore::Game* pGame = nullptr;
    NetworkManager* pNetworkManager = nullptr;
    GameManager* pGameManager = nullptr;
    CacheManager* pCacheManager = nullptr;
    OptionsManager* pOptionsManager = nullptr;
    MenuContext* pMenuContext = nullptr;
    void* pInputContainer = nullptr;
    void* pGraphicContainer = nullptr;
    int32_t aInputRect[4] = {0, 0, 0, 0};  // top, left, bottom, right
    String sLoadingData;
    String sQuitURL;
    String sStartUpEnvironment;
    String sFailure;
    String sContextMenuLocalization;
    char* pWorkPath = nullptr;
    bool bStopRequested = false;
    bool bRestartRequested = true;
    bool bContextMenuEnabled = true;
    int32_t iClientType = kClientPlayer;
    StopCallback pStopCallback = nullptr;
    void* pStopCallbackData = nullptr;
    int32_t iRenderingErrorFrames = 0;
    bool bFallbackWritten = false;
    PlayOverlayMovieCallback pPlayOverlayMovie = nullptr;
    void* pPlayOverlayMovieData = nullptr;
    StopOverlayMovieCallback pStopOverlayMovie = nullptr;
    void* pStopOverlayMovieData = nullptr;
    bool bCursorWantedVisible = true;
    int32_t iLastCursorShape = 0;
    Platform::PlatformCursor oCursor;
    std::chrono::steady_clock::time_point oConfigRequested;
    double fConfigTimeoutSeconds = kConfigTimeoutSeconds;
};

}  // namespace ClientCore
}  // namespace Tarvex
