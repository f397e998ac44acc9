/*
 * Drives the client from kernel start-up through pack loading to shutdown. Init builds the
 * managers on top of the kernel, and the host then calls RunOneFrame repeatedly; that call handles
 * a restart or stop request, runs the network, advances the loading state and at last runs the
 * current game. Control between these steps passes through shared members: the loading state, the
 * stop and restart flags, and the pack and configuration addresses, which kernel and game
 * callbacks can change in the middle of a frame. A stop is therefore only a flag, and the next
 * frame does the closing. Teardown follows the dependencies between the managers, with the kernel
 * near the end.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/OptionsPanelBridge.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::PrintableText;

ClientEngine::ClientEngine() {}

// Also cleans up after an Init that failed halfway, which is why each pointer is tested or may be
// null when deleted.
ClientEngine::~ClientEngine() {
    Stop();
    if (pGame) CloseGame(false);
    // Detaches the game even when pGame was already null, so that the manager is not deleted with
    // a game attached.
    if (pGameManager) pGameManager->InitGame(nullptr, String());
    delete pGameManager;
    pGameManager = nullptr;
    // The cache manager was given the network manager in Init, so it goes first.
    delete pCacheManager;
    pCacheManager = nullptr;
    delete pNetworkManager;
    pNetworkManager = nullptr;
    // The log stays open through the kernel's shutdown, so that its last
    // lines (the devices shutting down) reach the file.
    std::FILE* log = nullptr;
    if (pOptionsManager) {
        // Needs pCoreKernel, whose mode it reads, so it has to run before the kernel shuts down.
        SaveRegistryState();
        // Takes the log file out of the options manager before that is deleted; from here on this
        // destructor must close it.
        log = pOptionsManager->ReleaseLog();
        delete pOptionsManager;
        pOptionsManager = nullptr;
    }
    delete pMenuContext;
    pMenuContext = nullptr;
    if (pCoreKernel) {
        sLoadingData.Empty();
        sPackURL.Empty();
        sConfigURL.Empty();
        sQuitURL.Empty();
        sStartUpEnvironment.Empty();
        // Init clears pCoreKernel when it refuses or fails to start the kernel, so a kernel that
        // someone else initialised is not shut down here.
        if (pCoreKernel->IsInitialized()) {
            // Both callbacks carry a pointer to this object, so they are removed before the
            // shutdown can call back into a half-destroyed client.
            pCoreKernel->SetPackLaunchCallback(nullptr, nullptr);
            pCoreKernel->SetOptionCallback(nullptr, nullptr);
            pCoreKernel->Shutdown();
        }
    }
    if (log) {
        // The logger has to drop the file before it is closed, or a later message would write to a
        // closed stream.
        EngineCore::Log::SetOutputFile(nullptr);
        std::fclose(log);
    }
    if (!oCursor.IsShown()) oCursor.Show();
    std::free(pWorkPath);
}

// Each later step relies on objects made by an earlier one, so the order matters. A failure after
// the kernel has started returns with the objects made so far still in their members, and the
// destructor disposes of them.
bool ClientEngine::Init() {
    pCoreKernel = Kernel::GetInstance();
    oCursor.SetThemeCursor(Platform::PlatformCursor::kArrow);
    if (!pCoreKernel || pCoreKernel->IsInitialized()) {
        // Forgetting the pointer marks the kernel as not ours, which the destructor relies on.
        pCoreKernel = nullptr;
        return false;
    }
    pCoreKernel->InstallEngineSubsystems();
    if (!pCoreKernel->Init(Kernel::kModePlayer)) {
        pCoreKernel = nullptr;
        return false;
    }
    iRenderingErrorFrames = 0;
    bFallbackWritten = false;
    // Writing to a socket that the peer has closed raises SIGPIPE, which by default ends the
    // process. When it is ignored, the write fails with an error instead. The setting holds for
    // the whole host process.
    std::signal(SIGPIPE, SIG_IGN);

    // A path given through SetWorkPath comes first, and the system's work directory is used when
    // there is none. A given path gets a closing slash if it lacks one: "data/client" becomes
    // "data/client/", while "data/client/" stays as it is.
    String work(pWorkPath);
    if (work.IsEmpty()) {
        work = SystemInfo::GetWorkDirectory();
    } else if (!work.EndsBy("/")) {
        work += "/";
    }
    if (!work.IsEmpty()) EngineCore::FileUtils::CreateDirectory(work);
    pCoreKernel->SetWorkPath(work);

    EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    EngineCore::File::SetCloseCacheFileCallback(nullptr, nullptr);
    pCoreKernel->SetPackLaunchCallback(&KernelPackLaunch, this);
    pCoreKernel->SetOptionCallback(&KernelSetOption, this);

    pOptionsManager = new (std::nothrow) OptionsManager();
    if (!pOptionsManager) return false;
    String logPath = SystemInfo::GetEngineDirectory();
    logPath += "TVQLog.txt";
    pOptionsManager->SetLogPath(logPath);
    pOptionsManager->SetShowLog(true);
    pOptionsManager->Init(pCoreKernel);

    pMenuContext = new (std::nothrow) MenuContext();
    if (!pMenuContext) return false;
    pMenuContext->InitControls(this);

    pNetworkManager = new (std::nothrow) NetworkManager();
    if (!pNetworkManager) return false;
    pGameManager = new (std::nothrow) GameManager();
    if (!pGameManager) return false;
    // The two managers are given pointers to each other, so both must exist before either is
    // initialised.
    pNetworkManager->Init(pCoreKernel, pGameManager);
    pGameManager->Init(pNetworkManager);
    pGameManager->SetConfigReader(MessageBuilder::GetXMLCallback());
    pGameManager->SetEnvironmentLoader(&MessageBuilder::GamePlayerEnvironmentLoad);
    // SetClientType can be called before Init, when there is no network manager to tell; the
    // stored type is handed over here.
    pNetworkManager->SetClientType(iClientType);

    pCacheManager = new (std::nothrow) CacheManager();
    if (!pCacheManager) return false;
    pCacheManager->Init(pNetworkManager, pCoreKernel);
    String cachePath = SystemInfo::GetWorkDirectory();
    cachePath += ".cache";
    pCacheManager->SetCachePath(cachePath);
    pCacheManager->SetGameKey(String());
    // Reads the setting from the options manager, which must already have been initialised.
    pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());

    LoadRegistryState();
    LogSystemInfo();
    return true;
}

void ClientEngine::LogSystemInfo() {
    const uint32_t processors = SystemInfo::GetNumberOfProcessors();
    for (uint32_t i = 0; i < processors; ++i) {
        Log::MessageF(Log::kSystemInfo, "Processor %i :", int(i));
        // The String returned here is a temporary that lives until the end of the whole statement,
        // so its buffer stays valid during the call.
        Log::MessageF(Log::kSystemInfo, "Processor Type : %s", SystemInfo::GetProcessorType(i).GetBuffer());
        Log::MessageF(Log::kSystemInfo, "Processor Speed : %s", SystemInfo::GetProcessorSpeed(i).GetBuffer());
    }
    Log::MessageF(Log::kSystemInfo, "Display Settings : %s", SystemInfo::GetDisplaySettings().GetBuffer());
    Log::MessageF(Log::kSystemInfo, "OSVersion : %s", SystemInfo::GetOSVersion().GetBuffer());
    Log::MessageF(Log::kSystemInfo, "Plugin Version release : %s", kEngineVersionText);
}

// Despite its name this writes: it stores the engine version in the default settings file. It does
// so for the embedded client type only, and only when the kernel's mode is not 0.
void ClientEngine::LoadRegistryState() {
    if (!pCoreKernel || pCoreKernel->GetMode() == 0 || iClientType != kClientEmbedded) return;
    Config config(true, Config::GetDefaultConfigFile());
    config.SetStringValue("CurrentVersion", kEngineVersionText);
    config.Save();
}

// Writes the same version entry again at shutdown; no other state is saved.
void ClientEngine::SaveRegistryState() { LoadRegistryState(); }

// Keeps a private copy, so the caller may free its own text. Null forgets the path, and a failed
// allocation leaves it null too. Call it before Init, which reads the path to set up the kernel.
void ClientEngine::SetWorkPath(const char* path) {
    std::free(pWorkPath);
    pWorkPath = nullptr;
    if (!path) return;
    const size_t length = std::strlen(path);
    // One byte more than the length makes room for the terminator: "abc" has length 3, and 4 bytes
    // are allocated and copied.
    pWorkPath = static_cast<char*>(std::malloc(length + 1));
    if (pWorkPath) std::memcpy(pWorkPath, path, length + 1);
}

void ClientEngine::SetClientType(int32_t type) {
    iClientType = type;
    if (pNetworkManager) pNetworkManager->SetClientType(type);
}

// False can mean that no callback is registered or that the callback itself answered false. A null
// name is passed on as an empty string, so the host does not receive a null pointer.
bool ClientEngine::CastClientPlayOverlayMovie(const char* movieName) {
    if (!pPlayOverlayMovie) return false;
    return pPlayOverlayMovie(movieName ? movieName : "", pPlayOverlayMovieData);
}

void ClientEngine::CastClientStopOverlayMovie() {
    if (pStopOverlayMovie) pStopOverlayMovie(pStopOverlayMovieData);
}

void ClientEngine::CastClientStopCallback() {
    if (pStopCallback) pStopCallback(pStopCallbackData);
}

// ---- Loading ----

float ClientEngine::GetFileStatus(const String& address) {
    // The loading steps wait for exactly 1.0, so -1 simply keeps them waiting. This is the normal
    // case while sPackURL is still empty.
    if (!pCacheManager || address.IsEmpty()) return -1.0f;
    return pCacheManager->GetCacheFileProgress(address);
}

ClientEngine::String ClientEngine::GetPackLocalPath(const String& address) const {
    // Without a cache there is no stored copy, so the address itself serves as the path.
    if (!pCacheManager) return address;
    // A local file used in place keeps its own path in its entry.
    String path;
    // The entry belongs to the cache and is used only under the lock; its path is taken into a
    // local String before the lock is released.
    pCacheManager->LockCacheAccess(true);
    if (const CacheFileEntry* entry = pCacheManager->FindEntry(address)) path = entry->GetLocalPath();
    pCacheManager->LockCacheAccess(false);
    return path.IsEmpty() ? pCacheManager->GetCacheFileLocalPath(address) : path;
}

void ClientEngine::RequestFile(const String& address) {
    if (!pCacheManager || !pNetworkManager) return;
    const String url = pNetworkManager->BuildValidUrl(address, String());
    // The request carries the original address as well as the built URL, because GetFileStatus and
    // GetPackLocalPath later ask the cache by that address.
    pCacheManager->SendFileRequest(address, url, String(), String(), nullptr, nullptr, nullptr, false);
}

bool ClientEngine::InitLoading() {
    // Clears both request flags and the last failure before anything can return, so an old stop
    // request does not end the new loading.
    bStopRequested = false;
    sFailure.Empty();
    bRestartRequested = false;
    if (!pCoreKernel) return false;
    // Only these two client types set the embedded flag; the options panel and the About box leave
    // the kernel's value alone.
    if (iClientType == kClientPlayer) pCoreKernel->SetEmbedded(0);
    if (iClientType == kClientEmbedded) pCoreKernel->SetEmbedded(1);
    if (sLoadingData.IsEmpty()) {
        Log::Message(Log::kLoading, "No Loading Pack");
        // With no loading pack the client goes straight to waiting for a game pack, and stays
        // there until sPackURL names one that is fully cached.
        iLoadingState = kStateWaitingGamePack;
        return true;
    }
    if (pNetworkManager) pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingData);
    RequestFile(sLoadingData);
    iLoadingState = kStateWaitingFirstPack;
    return true;
}

// Readies the devices, opens the pack, finds its game and only then replaces the current one. On
// false, sFailure holds the reason and the caller is expected to stop the client. The loading
// state must still be the waiting one during the call, since the game key depends on it.
bool ClientEngine::LoadPackFile(const String& address) {
    // Addresses and names from outside are printed escaped, as everywhere.
    Log::MessageF(Log::kLoading, "Loading %s", PrintableText::Escape(address.GetBuffer()).c_str());
    if (pNetworkManager) pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingData);
    if (pCoreKernel) {
        EngineCore::KernelGraphicsDevice* device = pCoreKernel->GetGraphicsDevice();
        if (!device || !device->IsInitialized()) {
            if (!InitGraphics(pGraphicContainer)) {
                const String text = LocalizationOptions::GetTranslationFor("ClientCore_Error",
                                                                           "Cannot create Graphics Device");
                // The device pointer may be null here, in which case the adapter text stays empty.
                const String adapter = device ? device->DetectPrimaryDisplayAdapter() : String();
                Log::ErrorF(Log::kGraphicsDevice, "%s[HTTP]VENDOR=%s", text.GetBuffer(), adapter.GetBuffer());
                sFailure = "the graphics device could not start";
                return false;
            }
            // Runs only when the device has just been created; a second pack reuses the device as
            // it stands.
            ApplyGraphicsOptions();
        }
        if (EngineCore::KernelInputDevice* input = pCoreKernel->GetInputDevice()) {
            if (!input->IsInitialized()) input->Init();
            // Set at every load, not just the first, and falls back to the graphics window when
            // the host gave no input window.
            input->SetWindow(pInputContainer ? pInputContainer : pGraphicContainer);
            input->EnableMouseHandling();
            input->EnableKeyboardHandling();
            input->EnableJoypadHandling();
        }
        if (EngineCore::KernelSoundDevice* sound = pCoreKernel->GetSoundDevice()) {
            if (!sound->IsInitialized()) {
                sound->Init();
                ApplyAudioOptions();
            }
        }
    }

    EngineCore::GameFactory* factory = EngineCore::GameFactory::GetKernelFactory();
    const String localPath = GetPackLocalPath(address);
    // A cached file can begin with a header of the cache's own; its size tells the pack reader
    // where the pack data starts.
    const uint32_t offset = pCacheManager ? pCacheManager->GetCacheFileHeaderSize(address) : 0;
    String gameName = factory ? factory->GetFolder() : String("Games/");
    // LoadPakFile receives gameName by pointer and can extend it with the game it finds. This copy
    // shows afterwards whether it did: "Games/" still equal to "Games/" means no game, while
    // "Games/Demo" names one.
    const String prefix = gameName;
    EngineCore::PakFile* pack = TVX_NEW(EngineCore::PakFile, EngineCore::kMemTagDefault);
    if (!pack || !pack->LoadPakFile(localPath, false, &gameName, String("gam"), offset)) {
        Log::MessageF(Log::kLoading, "%s failed to load", PrintableText::Escape(address.GetBuffer()).c_str());
        sFailure.Format("cannot read pack '%s'", PrintableText::Escape(localPath.GetBuffer()).c_str());
        if (pack) TVX_DELETE(pack);
        // An unreadable pack also drops the game that was running, and the game manager is
        // detached even if there was none.
        ReleaseGame();
        if (pGameManager) pGameManager->InitGame(nullptr, String());
        return false;
    }
    Log::MessageF(Log::kLoading, "%s loaded", PrintableText::Escape(address.GetBuffer()).c_str());
    EngineCore::FileManager* files = pCoreKernel ? pCoreKernel->GetFileManager() : nullptr;
    if (files) {
        // From here on this method no longer deletes the pack; it stays with the file manager,
        // through which the game's files are reached.
        files->AddPakFile(pack);
        pack->SetUsePakSystem(true);
    } else {
        TVX_DELETE(pack);
    }

    // A pack without a game file leaves the prefix: it holds no application.
    EngineCore::Game* game = (factory && gameName != prefix) ? factory->GetGame(gameName) : nullptr;
    if (!game) {
        const String text = LocalizationOptions::GetTranslationFor("ClientCore_Error", "Cannot load Application");
        // Within this block the name hides the outer game pointer, which is null here.
        const std::string game = PrintableText::Escape(gameName.GetBuffer());
        const std::string packPath = PrintableText::Escape(localPath.GetBuffer());
        Log::ErrorF(Log::kStartup, "%s : %s", text.GetBuffer(), game.c_str());
        if (gameName == prefix)
            sFailure.Format("pack '%s' holds no game", packPath.c_str());
        else
            sFailure.Format("the game '%s' of pack '%s' could not load", game.c_str(), packPath.c_str());
        return false;
    }
    // The old game goes only now that the new one has loaded. When the game pack is opened,
    // RunLoadingSteps has already released it and this does nothing.
    ReleaseGame();
    pGame = game;
    pGame->SetPackPath(localPath);
    // Whether the host has a movie callback is checked at load time, so one registered for the
    // first time later is seen by the next game loaded, not by this one.
    if (pPlayOverlayMovie)
        pGame->SetPlayOverlayExternalMovieCallback(&GamePlayOverlayMovie, this);
    else
        pGame->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
    if (pStopOverlayMovie)
        pGame->SetStopOverlayExternalMovieCallback(&GameStopOverlayMovie, this);
    else
        pGame->SetStopOverlayExternalMovieCallback(nullptr, nullptr);

    // The first pack runs under an empty key and the game pack under its own address; the cache
    // and the game manager get the same key.
    const String gameKey = iLoadingState == kStateWaitingFirstPack ? String() : address;
    if (pCacheManager) pCacheManager->InitGame(gameKey);
    ApplyCacheOptions();
    pGame->SetStopCallback(&GameStop, this);
    pGame->SetWillStopCallback(&GameWillStop, this);
    if (pGameManager) pGameManager->InitGame(pGame, gameKey);
    return true;
}

void ClientEngine::ReleaseGame() {
    if (!pGame) return;
    EngineCore::Game* game = pGame;
    // Cleared before the game is stopped, so anything called during the stop finds no current
    // game.
    pGame = nullptr;
    // The game manager lets go of the game before the game can go.
    if (pGameManager && pGameManager->GetAttachedGame() == game) pGameManager->InitGame(nullptr, String());
    if (game->IsRunning()) game->Stop();
    // The callbacks hold a pointer to this client. They are cleared before Release because another
    // holder of a reference could keep the game alive.
    game->SetStopCallback(nullptr, nullptr);
    game->SetWillStopCallback(nullptr, nullptr);
    game->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
    game->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
    game->Release();
}

// Works without a game too: a stopped client calls it again on each further frame. The loading
// data address is kept, so a restart can fetch the same first pack.
bool ClientEngine::CloseGame(bool reset) {
    EngineCore::Game* game = pGame;
    // State 0 matches none of the loading steps, so nothing more loads until InitLoading runs.
    iLoadingState = kStateNone;
    pGame = nullptr;
    // Reset while the game is still attached, so remote users' players go with it.
    if (pGameManager) {
        pGameManager->Reset(reset);
        pGameManager->InitGame(nullptr, String());
    }
    if (game) {
        if (game->IsRunning()) game->Stop();
        game->SetStopCallback(nullptr, nullptr);
        game->SetWillStopCallback(nullptr, nullptr);
        game->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
        game->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
        game->Release();
    }
    if (pCacheManager) pCacheManager->InitGame(String());
    if (pGameManager) pGameManager->InitGame(nullptr, String());
    sPackURL.Empty();
    sConfigURL.Empty();
    return true;
}

// ---- The frame ----

bool ClientEngine::RunOneFrame() {
    UpdateCursor();
    // A restart is looked at before a stop and wins when both are requested, as InitLoading clears
    // both flags. The flag starts out true, which is how loading begins.
    if (bRestartRequested) {
        if (iLoadingState != kStateNone) CloseGame(true);
        InitLoading();
        return false;
    }
    if (bStopRequested) {
        CloseGame(false);
        return false;
    }
    if (pNetworkManager) {
        // The network runs ahead of the loading steps, so a download that completes in this call
        // can be acted on in the same frame.
        pNetworkManager->RunOneFrame();
        if (pCoreKernel && pCoreKernel->GetFileManager()) pCoreKernel->GetFileManager()->Update();
    }
    bool result = false;
    if (RunLoadingSteps(result)) return result;
    return RunGameStep();
}

// The steps are separate tests rather than alternatives, so one frame can pass through several
// states. A cached game pack without a configuration goes from 3 to 4 to 5 in one call, which
// returns false so that the game step follows at once. True means the frame ends here with
// `result` as its answer.
bool ClientEngine::RunLoadingSteps(bool& result) {
    if (iLoadingState == kStateWaitingFirstPack && GetFileStatus(sLoadingData) == 1.0f) {
        if (!LoadPackFile(sLoadingData)) {
            // Sets the flag that makes the next frame close the session.
            Stop();
            GameStop(nullptr, this);
            result = false;
            return true;
        }
        if ((iClientType == kClientOptionsPanel || iClientType == kClientAbout) && pGame &&
            pGame->GetDefaultPlayer()) {
            FillOptionsPanel();
        } else if (!sStartUpEnvironment.IsEmpty() && pGameManager) {
            Log::Message(Log::kStartup, PrintableText::Escape(sStartUpEnvironment.GetBuffer()).c_str());
            pGameManager->GetPendingEnvironment().CreateFromString(sStartUpEnvironment.GetBuffer());
            // Emptied once handed over, so a restart does not apply the start-up environment a
            // second time.
            sStartUpEnvironment.Empty();
        }
        // Moved on only after LoadPackFile, which reads the old state to choose the game key.
        iLoadingState = kStateFirstPackRunning;
    }
    if (iLoadingState == kStateWaitingGamePack && GetFileStatus(sPackURL) == 1.0f) {
        // The loading pack's game kept running while the game pack downloaded; it is released
        // before the new pack is opened.
        ReleaseGame();
        if (!LoadPackFile(sPackURL)) {
            Stop();
            GameStop(nullptr, this);
            result = false;
            return true;
        }
        if (!sConfigURL.IsEmpty() && pGameManager) {
            // Start of the wait that state 4 measures. The steady clock is used because changes to
            // the system time do not affect it.
            oConfigRequested = std::chrono::steady_clock::now();
            if (!pGameManager->GetEnvironnementConfig(sConfigURL)) GoOnWithoutConfig("was rejected");
        }
        iLoadingState = kStateWaitingConfig;
    }
    if (iLoadingState == kStateWaitingConfig) {
        // A local document is read and parsed over frames (as a download is);
        // once handled, nothing pending means it could not be read or its
        // reader took nothing from it.
        const LocalConfigFile::Status local =
            pGameManager ? pGameManager->RunLocalConfig() : LocalConfigFile::kNone;
        if (local == LocalConfigFile::kRejected) GoOnWithoutConfig("was rejected");
        if (local == LocalConfigFile::kUnreadable ||
            (local == LocalConfigFile::kApplied && pGameManager->GetPendingEnvironment().IsEmpty()))
            GoOnWithoutConfig("cannot be read");
        // An empty address covers three cases: no configuration was asked for, it was refused on
        // request, or one of the checks above has just given up on it.
        if (sConfigURL.IsEmpty() || !pGameManager) {
            iLoadingState = kStateRunning;
            return false;
        }
        if (local == LocalConfigFile::kWaiting) {
            // Not timed: the document is there, its parse goes on.
        } else if (!pGameManager->GetPendingEnvironment().IsEmpty()) {
            // Run here because the game step is skipped in this state; it is repeated each frame
            // until the pending environment has been used up.
            pGameManager->RunOneFrame();
            if (pGameManager->GetPendingEnvironment().IsEmpty()) {
                sConfigURL.Empty();
                iLoadingState = kStateRunning;
            }
        } else {
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - oConfigRequested).count();
            // With the default of 30 seconds, a wait of 29.9 goes on and one of 30.0 gives up. The
            // game itself then starts on the next frame.
            if (waited >= fConfigTimeoutSeconds) {
                Log::WarningF(Log::kNetworkConfig,
                              "Network configuration %s did not arrive in %.0f s: going on without it",
                              sConfigURL.GetBuffer(), fConfigTimeoutSeconds);
                sConfigURL.Empty();
                iLoadingState = kStateRunning;
            }
        }
        result = true;
        return true;
    }
    return false;
}

void ClientEngine::GoOnWithoutConfig(const char* why) {
    Log::WarningF(Log::kNetworkConfig, "Network configuration %s %s: going on without it", sConfigURL.GetBuffer(),
                  why);
    // Leaves the state alone; it is the empty address that lets state 4 move on to running.
    sConfigURL.Empty();
}

// Also runs in states 2 and 3, so the loading pack stays alive on screen while the game pack
// downloads. The stop flag is tested again after each stage, because scripts and callbacks run
// there can set it.
bool ClientEngine::RunGameStep() {
    if (!pGame) return false;
    if (pGameManager) pGameManager->RunOneFrame();
    if (bStopRequested) return false;
    if (pGame->IsRunning() && pCoreKernel) pCoreKernel->RunOneFrame();
    // Only the end of the real game stops the client; a loading pack that ends in state 2 or 3
    // does not. pGame is tested again because the kernel frame may have changed it.
    if (iLoadingState == kStateRunning && pGame) bStopRequested = !pGame->IsRunning();
    if (bStopRequested) return false;
    if (iClientType == kClientOptionsPanel || iClientType == kClientAbout) {
        ReadOptionsPanel();
    } else if (pCoreKernel) {
        EngineCore::KernelInputDevice* input = pCoreKernel->GetInputDevice();
        if (input && input->IsKeyDown(EngineCore::KernelInputDevice::kKeyReturn) &&
            (Platform::PlatformCursor::GetCurrentKeyModifiers() & Platform::PlatformCursor::kModOption))
            ChangeFullScreenState();
        DisplayMenuContext();
    }
    if (bStopRequested) return false;
    return RenderingFallback();
}

// ---- Options panel and About box ----

void ClientEngine::FillOptionsPanel() {
    EngineCore::GamePlayer* player = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!player) return;
    OptionsPanelBridge::Fill(*player, iClientType, pOptionsManager,
                             pCoreKernel ? pCoreKernel->GetGraphicsDevice() : nullptr);
    oCursor.SetThemeCursor(Platform::PlatformCursor::kArrow);
}

void ClientEngine::ReadOptionsPanel() {
    EngineCore::GamePlayer* player = pGame ? pGame->GetDefaultPlayer() : nullptr;
    // Does nothing while there is no default player, so it can be called on every frame.
    if (player) OptionsPanelBridge::ReadBack(*player, pOptionsManager, pCacheManager);
}

bool ClientEngine::RenderingFallback() {
    // The count is a running total and a good frame does not lower it. Failures 1 to 3 still
    // return true; the fourth makes 4 > 3 and the client stops.
    if (pCoreKernel && pCoreKernel->GetLastRenderingError()) ++iRenderingErrorFrames;
    if (iRenderingErrorFrames <= kMaxRenderingErrorFrames) return true;
    // Written once: rewriting the file every frame would only wear it.
    if (!bFallbackWritten) {
        bFallbackWritten = true;
        if (pOptionsManager) {
            const int32_t level = pOptionsManager->GetRenderLevel();
            // Level 0 is the lowest and cannot be reduced: level 2 is stored as 1, but at level 0
            // only a warning is logged.
            if (level > 0) {
                Config config(true, String());
                config.SetIntValue("RenderLevel", level - 1);
                config.SetIntValue("ForcedFailsafe", 1);
                config.Save();
                Log::WarningF(Log::kRendering, "Rendering keeps failing: render level lowered to %d",
                              int(level - 1));
            } else {
                Log::Warning(Log::kRendering, "Rendering keeps failing at the lowest render level");
            }
        }
    }
    GameStop(pGame, this);
    Stop();
    return false;
}

}  // namespace ClientCore
}  // namespace Tarvex
