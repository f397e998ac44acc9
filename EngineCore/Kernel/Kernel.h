// Kernel: the engine's single root object.
//
// It starts the core services, creates the factories, devices and managers in a
// fixed order, hands them to every other part, drives each running game one
// frame at a time, holds the 32 engine options, the host's callbacks, the work
// path, the pack-name stack and the linked script byte code, and destroys
// everything again in a fixed order. One instance per process, the static
// object reached through GetInstance().
//
// Start-up order (Init): CRC table, maths capabilities, noise tables, log, log
// and memory categories, physics library slot, Lua memory pools; then the timer,
// the object, object-model, resource, scene and game factories, the graphics,
// input, sound devices, the movie player, the video capture device, the vision
// processor, the web browser device, the particle updater, the script API
// registry, the file manager, the location manager, the localisation tables and
// the network state. Shut-down (Shutdown) waits for pending resources, destroys
// the renderer, releases the held objects, shuts the devices down, destroys the
// game factory and the timer, dumps and destroys the rest in its own order.
//
// Parts that other subsystems build (the factories of objects, models, scenes
// and games, the devices, the particle updater, the location manager, the
// physics library and the renderer) join through their slots: each registers
// a creator (SetSubsystemCreator, SetRendererCreator), and the kernel calls it
// at that part's place in the order. An empty slot is skipped everywhere.
//
// Between Init and Shutdown the kernel is installed as the file layer's owner
// (FileServices), as the script resources' linked byte code source and as the
// AI runtime's kernel (AIKernelContext).
//
// This header includes nothing above the core (a check of `make test` keeps it
// so): what it names of higher layers it only declares.
//
// Main thread only; the kernel takes no lock. Callbacks, creators, options, the
// embedded flag and the resource header kind survive Shutdown.
//
// Members are spread over Kernel.cpp (life cycle), Kernel_Frame.cpp,
// Kernel_Options.cpp, Kernel_HostBridge.cpp, Kernel_CacheNames.cpp and
// Kernel_Registries.cpp (pack names, work path, byte code, last AI error) and
// Kernel_AIContext.cpp (the AI runtime's view of the kernel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class AIKernelContext;
class AIScriptAPI;
class Buffer;
class FileManager;
class KernelGame;
class KernelGameFactory;
class KernelGraphicsDevice;
class KernelHUDTree;
class KernelInputDevice;
class KernelMoviePlayer;
class KernelParticleUpdater;
class KernelRenderTarget;
class KernelRenderer;
class KernelSoundDevice;
class KernelSubsystem;
class KernelVisionProcessor;
class Localization;
class Resource;
class ResourceFactory;
class Scene;
class Timer;

class Kernel {
public:
    enum Mode : uint32_t { kModeEditor = 0, kModePlayer = 1 };

    // Places in the start-up order that other subsystems fill (see the header).
    enum Slot : uint32_t {
        kSlotPhysicsLibrary,  // opened with the core services, closed last
        kSlotObjectFactory,
        kSlotObjectModelFactory,
        kSlotSceneFactory,
        kSlotGameFactory,      // a KernelGameFactory
        kSlotGraphicsDevice,   // a KernelGraphicsDevice
        kSlotInputDevice,      // a KernelInputDevice
        kSlotSoundDevice,      // a KernelSoundDevice
        kSlotMoviePlayer,      // a KernelMoviePlayer
        kSlotVideoDevice,
        kSlotVisionProcessor,  // a KernelVisionProcessor
        kSlotWebBrowser,
        kSlotParticleUpdater,  // a KernelParticleUpdater
        kSlotLocationManager,
        kSlotCount
    };
    using SubsystemCreator = KernelSubsystem* (*)();
    using RendererCreator = KernelRenderer* (*)();
    // Makes a new, empty HUD tree (one reference, the caller's); null on failure.
    using HUDTreeCreator = KernelHUDTree* (*)();

    // Options (see Kernel_Options.cpp for their effects).
    enum Option : uint32_t {
        kOptionFullscreen = 0,
        kOptionTexturesQuality = 1,
        kOptionDynamicShadowsQuality = 2,
        kOptionSwapInterval = 4,
        kOptionTerrainsQuality = 9,
        kOptionNetworkStreams = 10,
        kOptionShadersQuality = 11,
        kOptionViewportRotation = 12,
        kOptionAutomaticVirtualKeyboard = 13,
        kOptionFullscreenWidth = 14,
        kOptionFullscreenHeight = 15,
        kOptionDynamicShadowsBufferCount = 16,
        kOptionDynamicShadowsBufferSize = 17,
        kOptionDynamicShadowsScreenSpaceBlur = 18,
        kOptionDynamicShadowsPCFSampleCount = 19,
        kOptionDynamicShadowsConstantSampling = 20,
        kOptionHardwareOcclusion = 21,
    };
    static constexpr uint32_t kOptionCount = 32;

    // Property of a cached image (GetCacheFileProperty); 3 to 5 answer nothing.
    enum FileProperty : uint32_t { kPropertyWidth = 1, kPropertyHeight = 2 };

    // Host callbacks; each but the two editor ones gets its user data last.
    using CacheAddFileCallback = void (*)(const String& cacheName, const String& url,
                                          const String& postData, bool streamed, void* data);
    using CacheGetFileStatusCallback = float (*)(const String& name, void* data);
    using CacheGetFileSendStatusCallback = float (*)(const String& cacheName, void* data);
    using CacheCreateFileCallback = bool (*)(const String& cacheName, const Buffer& contents, void* data);
    using CacheDeleteFileCallback = bool (*)(const String& cacheName, void* data);
    using CacheSendFileCallback = bool (*)(const String& cacheName, const String& url, void* data);
    using CacheClearCallback = void (*)(void* data);
    using PackLaunchCallback = bool (*)(const String& packURL, const String& configURL, void* data);
    using OpenURLCallback = void (*)(const String& url, const String& target, void* data);
    using NetworkCreateHostCallback = void (*)(uint16_t port, void* data);
    using NetworkSearchLANServerCallback = void (*)(uint16_t port, void* data);
    using NetworkAuthenticateCallback = void (*)(const String& url, const String& login,
                                                 const String& password, void* data);
    using NetworkDisconnectCallback = void (*)(void* data);
    using OptionCallback = void (*)(uint32_t option, uint32_t value, void* data);
    using RefreshEditorUICallback = void (*)();
    using SetEditorProgressCallback = void (*)(float progress);
    using DebugAIStackCallback = void (*)(const String& text, const AIInstance* instance, void* data);

    struct NetworkInfos;
    struct ServerInfos;
    struct SessionInfos;

    // A host's linked byte code: the bytes stay the host's.
    struct ScriptByteCodeRef {
        uint32_t iSize;
        const uint8_t* pByteCode;
    };

    // Resources pending at shut-down are waited for this long, in 100 ms steps.
    static constexpr uint32_t kDefaultShutdownWaitMilliseconds = 30000;

    static Kernel* GetInstance() { return &oTheKernel; }

    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // ---- Life cycle (Kernel.cpp) ----
    // True when the kernel is initialised after the call. A second call keeps
    // the first mode. False, with everything made so far undone and a log line,
    // when an allocation or a worker's start fails.
    bool Init(Mode mode);
    // Tears everything down; nothing when not initialised.
    void Shutdown();
    bool IsInitialized() const { return bInitialized != 0; }
    Mode GetMode() const { return eMode; }
    uint32_t GetEmbedded() const { return iEmbedded; }
    void SetEmbedded(uint32_t embedded) { iEmbedded = embedded; }
    uint32_t GetResourceHeaderKind() const { return iResourceHeaderKind; }
    void SetResourceHeaderKind(uint32_t kind);
    void RegisterLogCategories();
    void RegisterAllocCategories();
    void RegisterTimers() {}
    void RegisterCounters() {}

    // The creator of a slot's part, called by Init at the slot's place; null
    // empties the slot from the next Init on.
    void SetSubsystemCreator(Slot slot, SubsystemCreator creator);
    // Registers the engine's own creators in the slots that have none
    // (Kernel_Subsystems.cpp); hosts, tools and tests call it before Init.
    void InstallEngineSubsystems();
    // Fills, once per process, the hooks through which the higher layers
    // serve the lower ones (Kernel_Subsystems.cpp): the high level's resource
    // classes in every resource factory, and the editor's data on resources,
    // objects and scenes. Init calls it; a program that makes resources
    // without a kernel (a tool, a test or benchmark binary, a fuzz target)
    // calls it at its start. Hooks already filled stay.
    static void InstallEngineHooks();
    void SetRendererCreator(RendererCreator creator) { pRendererCreator = creator; }
    // The HUD's maker of players' HUD trees; null leaves new players without one.
    void SetHUDTreeCreator(HUDTreeCreator creator) { pHUDTreeCreator = creator; }
    HUDTreeCreator GetHUDTreeCreator() const { return pHUDTreeCreator; }
    // Bounds the wait of Shutdown for pending resources (0: no wait).
    void SetShutdownWaitMilliseconds(uint32_t milliseconds) { iShutdownWaitMilliseconds = milliseconds; }

    // ---- Owned parts (null while absent) ----
    Timer* GetTimer() const { return pTimer; }
    KernelSubsystem* GetSubsystem(Slot slot) const { return slot < kSlotCount ? aSlots[slot] : nullptr; }
    ResourceFactory* GetResourceFactory() const { return pResourceFactory; }
    KernelGameFactory* GetGameFactory() const { return pGameFactory; }
    KernelGraphicsDevice* GetGraphicsDevice() const { return pGraphicsDevice; }
    KernelInputDevice* GetInputDevice() const { return pInputDevice; }
    KernelSoundDevice* GetSoundDevice() const { return pSoundDevice; }
    KernelMoviePlayer* GetMoviePlayer() const { return pMoviePlayer; }
    KernelVisionProcessor* GetVisionProcessor() const { return pVisionProcessor; }
    KernelParticleUpdater* GetParticleUpdater() const { return pParticleUpdater; }
    AIScriptAPI* GetScriptAPI() const { return pScriptAPI; }
    FileManager* GetFileManager() const { return pFileManager; }
    Localization* GetLocalization() const { return pLocalization; }
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }

    // ---- Frame (Kernel_Frame.cpp) ----
    // Updates the clock, the file manager and the location manager, then runs
    // and draws every running, unpaused game. False when not initialised or
    // when a game's frame returned false.
    bool RunOneFrame();
    // Draws the current game (or the scene to render when none); presents the
    // previous image first when `swapFirst`, else right after drawing.
    void Render(bool swapFirst);
    // The main renderer, created on first demand once the graphics device is
    // initialised; null otherwise.
    KernelRenderer* GetMainRenderer();
    // The host may create the renderer itself; the kernel takes ownership.
    void SetMainRenderer(KernelRenderer* renderer);
    KernelRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }
    // Holds one reference on the target (null releases the held one).
    void SetMainRenderTarget(KernelRenderTarget* target);
    KernelGame* GetCurrentGame() const { return pCurrentGame; }
    // Releases the previous current game and references the new one.
    void SetCurrentGame(KernelGame* game);
    // Ignored while not initialised; no reference is taken.
    void SetSceneToRenderOnMainRenderTarget(Scene* scene);
    Scene* GetSceneToRenderOnMainRenderTarget() const { return pSceneToRender; }
    uint8_t GetLastRenderingError() const { return iLastRenderingError; }

    // ---- Options (Kernel_Options.cpp) ----
    // Stores the value; with `apply`, tells the option callback and applies it.
    // Numbers of kOptionCount and above have no slot and are ignored.
    void SetOption(uint32_t option, uint32_t value, bool apply);
    // The stored value; 0 for numbers without a slot.
    uint32_t GetOption(uint32_t option) const { return option < kOptionCount ? aOptions[option] : 0; }
    void SetOptionCallback(OptionCallback callback, void* data) {
        pOptionCallback = callback;
        pOptionCallbackData = data;
    }
    // A script's number as an option number or value: NaN gives 0, anything
    // else goes through a 64-bit integer clamped to its range and keeps its low
    // 32 bits (so -1 is 0xFFFFFFFF, which no option has).
    static uint32_t ScriptNumberToOptionWord(double number);

    // ---- Host bridge (Kernel_HostBridge.cpp) ----
    void SetCacheAddFileCallback(CacheAddFileCallback f, void* d) { pCacheAddFile = f; pCacheAddFileData = d; }
    void SetCacheGetFileStatusCallback(CacheGetFileStatusCallback f, void* d) {
        pCacheGetFileStatus = f;
        pCacheGetFileStatusData = d;
    }
    void SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback f, void* d) {
        pCacheGetFileSendStatus = f;
        pCacheGetFileSendStatusData = d;
    }
    void SetCacheCreateFileCallback(CacheCreateFileCallback f, void* d) {
        pCacheCreateFile = f;
        pCacheCreateFileData = d;
    }
    void SetCacheDeleteFileCallback(CacheDeleteFileCallback f, void* d) {
        pCacheDeleteFile = f;
        pCacheDeleteFileData = d;
    }
    void SetCacheSendFileCallback(CacheSendFileCallback f, void* d) { pCacheSendFile = f; pCacheSendFileData = d; }
    void SetCacheClearCallback(CacheClearCallback f, void* d) { pCacheClear = f; pCacheClearData = d; }
    void SetPackLaunchCallback(PackLaunchCallback f, void* d) { pPackLaunch = f; pPackLaunchData = d; }
    void SetOpenURLCallback(OpenURLCallback f, void* d) { pOpenURL = f; pOpenURLData = d; }
    void SetNetworkCreateHostCallback(NetworkCreateHostCallback f, void* d) {
        pNetworkCreateHost = f;
        pNetworkCreateHostData = d;
    }
    void SetNetworkSearchLANServerCallback(NetworkSearchLANServerCallback f, void* d) {
        pNetworkSearchLANServer = f;
        pNetworkSearchLANServerData = d;
    }
    void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback f, void* d) {
        pNetworkAuthenticate = f;
        pNetworkAuthenticateData = d;
    }
    void SetNetworkDisconnectCallback(NetworkDisconnectCallback f, void* d) {
        pNetworkDisconnect = f;
        pNetworkDisconnectData = d;
    }
    void SetRefreshEditorUICallback(RefreshEditorUICallback f) { pRefreshEditorUI = f; }
    void SetSetEditorProgressCallback(SetEditorProgressCallback f) { pSetEditorProgress = f; }
    void SetDebugAIStackCallback(DebugAIStackCallback f, void* d) { pDebugAIStack = f; pDebugAIStackData = d; }

    void AddCacheFile(const String& fileName, const String& url, const String& postData, bool stream);
    float GetCacheFileStatus(const String& fileName);
    float GetCacheFileSendStatus(const String& fileName);
    bool CreateCacheFile(const String& fileName, const Buffer& contents);
    bool DeleteCacheFile(const String& fileName);
    bool SendCacheFile(const String& fileName, const String& url);
    void ClearCache();
    // The width or height of a cached TGA, JPEG, DDS or DDZ texture.
    bool GetCacheFileProperty(const String& fileName, uint32_t property, float& value);
    void Install(const String& packURL);
    bool IsInstalled(const String& packURL);
    float GetInstallationStatus(const String& packURL);
    bool Launch(const String& packURL, const String& configURL);
    void OpenURL(const String& url, const String& target);
    void NetworkAuthenticate(const String& url, const String& login, const String& password);
    void NetworkDisconnect();
    void NetworkCreateHost(uint16_t port);
    void NetworkSearchLANServer(uint16_t port);
    float GetConnectionPing() const { return 0.0f; }
    float GetConnectionAveragePing() const { return 0.0f; }
    void RefreshEditorUI();
    void SetEditorProgress(float progress);
    bool IsDebugAIStackActive() const { return pDebugAIStack != nullptr; }
    void DebugAIStack(const String& text, const AIInstance* instance);

    // The name under which the host's cache keeps a file (Kernel_CacheNames.cpp):
    // empty, logged, for a name that is not "name.ext", or that could leave the
    // cache (absolute, "..", a backslash or a control character).
    String BuildCompleteFileNameForCaching(const String& fileName) const;
    // The "name.ext" form and the staying-inside rule, logged when refused.
    static bool CheckCacheFileName(const String& fileName);

    // ---- Pack names, work path, byte code, last AI error (Kernel_Registries.cpp) ----
    void PushPackName(const String& name);
    void PopPackName();
    // The top name, or the empty name; valid until the next push or pop.
    const String& GetPackName() const;
    uint32_t GetPackNameDepth() const { return aPackNames.GetCount(); }
    void SetWorkPath(const String& path);
    const String& GetWorkPath() const { return sWorkPath; }
    // False when the name is already registered (the entry stays) or cannot be
    // stored. A null name is the empty name.
    bool RegisterLinkedScriptByteCode(const char* name, uint32_t size, const uint8_t* byteCode);
    void UnregisterLinkedScriptByteCode(const char* name);
    // The entry of that name when its pointer is not null.
    bool FindLinkedScriptByteCode(const String& name, const uint8_t*& byteCode, uint32_t& size) const;
    // The table as script resources consult it (Script::SetLinkedByteCodeSource).
    const LinkedScriptByteCodeSource* GetLinkedScriptByteCodeSource() const { return &oByteCodeSource; }
    // The kernel as the AI runtime sees it (installed from Init to Shutdown).
    AIKernelContext* GetAIKernelContext();
    uint32_t GetLinkedScriptByteCodeCount() const { return oLinkedByteCode.GetCount(); }
    // Hold one reference each on the script and AI model (resources) that last
    // raised an AI error; null releases.
    void SetLastAIErrorScript(Resource* script);
    void SetLastAIErrorModel(Resource* model);
    Resource* GetLastAIErrorScript() const { return pLastAIErrorScript; }
    Resource* GetLastAIErrorModel() const { return pLastAIErrorModel; }

private:
    // The kernel as the file layer's owner (work path, mode, file manager).
    class FileServicesLink : public FileServices {
    public:
        explicit FileServicesLink(const Kernel& kernel) : oKernel(kernel) {}
        const String& GetWorkPath() const override { return oKernel.sWorkPath; }
        uint32_t GetMode() const override { return oKernel.eMode; }
        FileManager* GetFileManager() const override { return oKernel.pFileManager; }

    private:
        const Kernel& oKernel;
    };

    // The kernel's byte code table as the script resources' source.
    class ByteCodeSourceLink : public LinkedScriptByteCodeSource {
    public:
        explicit ByteCodeSourceLink(const Kernel& kernel) : oKernel(kernel) {}
        bool FindLinkedScriptByteCode(const String& name, const uint8_t*& bytes, uint32_t& size) const override {
            return oKernel.FindLinkedScriptByteCode(name, bytes, size);
        }

    private:
        const Kernel& oKernel;
    };

    // The kernel as the AI runtime's kernel: the current game's AI context, the
    // pack-name top and the last AI error script. The class is the AI runtime's
    // interface made by the kernel, so it lives in Kernel_AIContext.cpp with its
    // members; it is built in place in aAIContextLink with the kernel and
    // destroyed with it.
    class AIContextLink;
    void BuildAIContextLink();
    void DestroyAIContextLink();
    AIContextLink& GetAIContextLink();
    // Kernel::SetCurrentGame's hand-over to the AI runtime (Kernel_AIContext.cpp).
    void PublishCurrentGameToAI(KernelGame* game);

    // Kernel.cpp
    bool CreateSlot(Slot slot);
    void DestroySlot(Slot slot);
    void WaitForPendingResources();
    void TearDown();
    void ReleaseHeldObjects();
    void ShutdownDevices();
    // Kernel_Options.cpp
    void ApplyOption(uint32_t option, uint32_t value);
    void ApplyShadowProfile(KernelRenderer& renderer, uint32_t profile);

    static Kernel oTheKernel;

    uint8_t bInitialized = 0;
    Mode eMode = kModePlayer;
    uint32_t iEmbedded = 0;
    uint32_t iResourceHeaderKind = 3;
    Timer* pTimer = nullptr;
    ResourceFactory* pResourceFactory = nullptr;
    AIScriptAPI* pScriptAPI = nullptr;
    String sWorkPath;
    Array<String, kMemTagDefault> aPackNames;
    // Pushes that could not be stored, always above the stored names: the pops
    // that balance them remove nothing, so no other load loses its folder.
    uint32_t iUnstoredPackPushes = 0;
    String sEmptyPackName;
    KernelSubsystem* aSlots[kSlotCount] = {};
    SubsystemCreator aSlotCreators[kSlotCount] = {};
    // Typed views of the slots the kernel drives.
    KernelGameFactory* pGameFactory = nullptr;
    KernelGraphicsDevice* pGraphicsDevice = nullptr;
    KernelInputDevice* pInputDevice = nullptr;
    KernelSoundDevice* pSoundDevice = nullptr;
    KernelMoviePlayer* pMoviePlayer = nullptr;
    KernelVisionProcessor* pVisionProcessor = nullptr;
    KernelParticleUpdater* pParticleUpdater = nullptr;
    KernelGame* pCurrentGame = nullptr;
    Scene* pSceneToRender = nullptr;
    KernelRenderer* pMainRenderer = nullptr;
    RendererCreator pRendererCreator = nullptr;
    HUDTreeCreator pHUDTreeCreator = nullptr;
    KernelRenderTarget* pMainRenderTarget = nullptr;
    FileManager* pFileManager = nullptr;
    Localization* pLocalization = nullptr;
    NetworkInfos* pNetworkInfos = nullptr;
    Resource* pLastAIErrorScript = nullptr;
    Resource* pLastAIErrorModel = nullptr;

    CacheAddFileCallback pCacheAddFile = nullptr;
    void* pCacheAddFileData = nullptr;
    CacheGetFileStatusCallback pCacheGetFileStatus = nullptr;
    void* pCacheGetFileStatusData = nullptr;
    CacheGetFileSendStatusCallback pCacheGetFileSendStatus = nullptr;
    void* pCacheGetFileSendStatusData = nullptr;
    CacheCreateFileCallback pCacheCreateFile = nullptr;
    void* pCacheCreateFileData = nullptr;
    CacheDeleteFileCallback pCacheDeleteFile = nullptr;
    void* pCacheDeleteFileData = nullptr;
    CacheSendFileCallback pCacheSendFile = nullptr;
    void* pCacheSendFileData = nullptr;
    CacheClearCallback pCacheClear = nullptr;
    void* pCacheClearData = nullptr;
    PackLaunchCallback pPackLaunch = nullptr;
    void* pPackLaunchData = nullptr;
    OpenURLCallback pOpenURL = nullptr;
    void* pOpenURLData = nullptr;
    NetworkCreateHostCallback pNetworkCreateHost = nullptr;
    void* pNetworkCreateHostData = nullptr;
    NetworkSearchLANServerCallback pNetworkSearchLANServer = nullptr;
    void* pNetworkSearchLANServerData = nullptr;
    NetworkAuthenticateCallback pNetworkAuthenticate = nullptr;
    void* pNetworkAuthenticateData = nullptr;
    NetworkDisconnectCallback pNetworkDisconnect = nullptr;
    void* pNetworkDisconnectData = nullptr;
    OptionCallback pOptionCallback = nullptr;
    void* pOptionCallbackData = nullptr;
    RefreshEditorUICallback pRefreshEditorUI = nullptr;
    SetEditorProgressCallback pSetEditorProgress = nullptr;
    DebugAIStackCallback pDebugAIStack = nullptr;
    void* pDebugAIStackData = nullptr;

    uint32_t aOptions[kOptionCount] = {};
    StringHashTable<ScriptByteCodeRef, kMemTagDefault> oLinkedByteCode;
    uint8_t iLastRenderingError = 0;
    uint32_t iShutdownWaitMilliseconds = kDefaultShutdownWaitMilliseconds;
    FileServicesLink oFileServices{*this};
    ByteCodeSourceLink oByteCodeSource{*this};
    static constexpr size_t kAIContextLinkSize = 6 * sizeof(void*);
    alignas(void*) unsigned char aAIContextLink[kAIContextLinkSize];
};

}  // namespace EngineCore
}  // namespace Tarvex
