/*
 * Brings the engine up and takes it down again around one static Kernel. Init starts the core
 * services, then fills the subsystem slots through the registered creators, mixed with the
 * managers the kernel allocates itself, in a fixed order. A slot owns its part, and some slots
 * also have a typed pointer to the same object, which CreateSlot and DestroySlot keep in step.
 * TearDown serves both Shutdown and a failed Init, so it has to cope with a kernel that is only
 * partly built.
 */
#include "EngineCore/Kernel/Kernel.h"

#include <cassert>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/Game/Localization.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/Kernel/KernelVisionProcessor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// A static object, so its destructor runs at process exit and takes down an engine that is still
// up.
Kernel Kernel::oTheKernel;

namespace {

// Indexed by Slot, so the order must follow the enum. A slot added without a name here would leave
// a null entry for the error messages to print.
const char* const kSlotNames[Kernel::kSlotCount] = {
    "physics library", "object factory",   "object-model factory", "scene factory", "game factory",
    "graphics device", "input device",     "sound device",         "movie player",  "video capture device",
    "vision processor", "web browser device", "particle system updater", "location manager",
};

constexpr uint32_t kShutdownWaitStepMilliseconds = 100;

// The resource layer's pack name: the top of the kernel's pack-name stack.
const String& KernelPackName() { return Kernel::GetInstance()->GetPackName(); }

}  // namespace

// The AI context link is built here and not in Init, so it lasts as long as the kernel and
// survives a Shutdown followed by another Init.
Kernel::Kernel() {
    BuildAIContextLink();
    // Only the one kernel: the pack names resource files are read under are
    // its own, from start-up on (loads in tests need no Init).
    if (this == GetInstance()) ResourceContext::SetPackNameSource(&KernelPackName);
}

Kernel::~Kernel() {
    // Shutdown comes first, while every member is still alive. It returns at once when the kernel
    // is not initialised, so the pack names and byte code, which can be filled without Init, are
    // cleared again below.
    Shutdown();
    // The source is taken back only if it is still this kernel's, so one installed later by
    // someone else stays.
    if (this == GetInstance() && ResourceContext::GetPackNameSource() == &KernelPackName)
        ResourceContext::SetPackNameSource(nullptr);
    oLinkedByteCode.RemoveAll(true);
    sEmptyPackName.Empty();
    aPackNames.RemoveAll(true);
    sWorkPath.Empty();
    // Last, because TearDown compares the installed AI context with this kernel's own.
    DestroyAIContextLink();
}

// The kind is kept as well as passed on, since Init hands it to the resource layer again; a value
// set before Init therefore holds.
void Kernel::SetResourceHeaderKind(uint32_t kind) {
    iResourceHeaderKind = kind;
    ResourceContext::SetHeaderKind(uint8_t(kind));
}

// A creator is consulted only when Init reaches its slot, so setting one on a running kernel
// changes nothing until the next Init. Creators are not cleared by TearDown and serve again after
// a restart.
void Kernel::SetSubsystemCreator(Slot slot, SubsystemCreator creator) {
    assert(slot < kSlotCount);
    if (slot < kSlotCount) aSlotCreators[slot] = creator;
}

// Runs on each Init, after Log::Init, because TearDown shuts the log down.
void Kernel::RegisterLogCategories() {
    Log::RegisterCategory(Log::kDebug, "Debug");
    Log::RegisterCategory(Log::kRendering, "Rendering");
    Log::RegisterCategory(Log::kLoadSave, "Load/Save");
    Log::RegisterCategory(Log::kImportExport, "Import/Export");
    Log::RegisterCategory(Log::kScripting, "Scripting");
    Log::RegisterCategory(Log::kGame, "Game");
    Log::RegisterCategory(Log::kSound, "Sound");
    Log::RegisterCategory(Log::kHUD, "HUD");
    Log::RegisterCategory(Log::kAnimation, "Animation");
    Log::RegisterCategory(Log::kNetwork, "Network");
}

void Kernel::RegisterAllocCategories() {
    static const char* const kDebugNames[10] = {"Debug0", "Debug1", "Debug2", "Debug3", "Debug4",
                                                "Debug5", "Debug6", "Debug7", "Debug8", "Debug9"};
    // Relies on the ten debug tags being consecutive: i = 3 registers kMemTagDebug0 + 3 as Debug3.
    for (uint8_t i = 0; i < 10; ++i) Memory::RegisterCategory(uint8_t(kMemTagDebug0 + i), kDebugNames[i]);
    Memory::RegisterCategory(kMemTagAI, "AI");
    Memory::RegisterCategory(kMemTagAnimations, "Animations");
    Memory::RegisterCategory(kMemTagDynamics, "Dynamics");
    Memory::RegisterCategory(kMemTagMeshes, "Meshes");
    Memory::RegisterCategory(kMemTagMessages, "Messages");
    Memory::RegisterCategory(kMemTagNavigation, "Navigation");
    Memory::RegisterCategory(kMemTagNetwork, "Network");
    Memory::RegisterCategory(kMemTagSectoring, "Sectoring");
    Memory::RegisterCategory(kMemTagShaders, "Shaders");
    Memory::RegisterCategory(kMemTagSounds, "Sounds");
    Memory::RegisterCategory(kMemTagStrings, "Strings");
    Memory::RegisterCategory(kMemTagTerrain, "Terrain");
    Memory::RegisterCategory(kMemTagTextures, "Textures");
}

// A slot without a creator stays empty and is not a failure; a creator that
// gives nothing (or the wrong kind of part) is.
bool Kernel::CreateSlot(Slot slot) {
    const SubsystemCreator creator = aSlotCreators[slot];
    if (!creator) return true;
    KernelSubsystem* part = creator();
    if (!part) {
        Log::ErrorF(Log::kNone, "Kernel::Init ( ) failed : could not create the %s", kSlotNames[slot]);
        return false;
    }
    // Stored before its type is checked, so that a part with the wrong interface is still owned by
    // the slot and gets deleted when the failed Init tears down.
    aSlots[slot] = part;
    bool typed = true;
    // Each cast both sets the typed pointer and tests the interface; a mismatch leaves the pointer
    // null. Slots under default have no typed pointer and are used through KernelSubsystem alone.
    switch (slot) {
        case kSlotGameFactory: typed = (pGameFactory = dynamic_cast<KernelGameFactory*>(part)) != nullptr; break;
        case kSlotGraphicsDevice:
            typed = (pGraphicsDevice = dynamic_cast<KernelGraphicsDevice*>(part)) != nullptr;
            break;
        case kSlotInputDevice: typed = (pInputDevice = dynamic_cast<KernelInputDevice*>(part)) != nullptr; break;
        case kSlotSoundDevice: typed = (pSoundDevice = dynamic_cast<KernelSoundDevice*>(part)) != nullptr; break;
        case kSlotMoviePlayer: typed = (pMoviePlayer = dynamic_cast<KernelMoviePlayer*>(part)) != nullptr; break;
        case kSlotVisionProcessor:
            typed = (pVisionProcessor = dynamic_cast<KernelVisionProcessor*>(part)) != nullptr;
            break;
        case kSlotParticleUpdater:
            typed = (pParticleUpdater = dynamic_cast<KernelParticleUpdater*>(part)) != nullptr;
            break;
        default: break;
    }
    if (!typed) {
        Log::ErrorF(Log::kNone, "Kernel::Init ( ) failed : the %s has the wrong interface", kSlotNames[slot]);
        return false;
    }
    return true;
}

// Both the typed pointer and the slot are cleared before the delete, so code reached from the
// part's destructor finds null in the kernel instead of a half-destroyed object. An empty slot is
// fine, as deleting null does nothing.
void Kernel::DestroySlot(Slot slot) {
    switch (slot) {
        case kSlotGameFactory: pGameFactory = nullptr; break;
        case kSlotGraphicsDevice: pGraphicsDevice = nullptr; break;
        case kSlotInputDevice: pInputDevice = nullptr; break;
        case kSlotSoundDevice: pSoundDevice = nullptr; break;
        case kSlotMoviePlayer: pMoviePlayer = nullptr; break;
        case kSlotVisionProcessor: pVisionProcessor = nullptr; break;
        case kSlotParticleUpdater: pParticleUpdater = nullptr; break;
        default: break;
    }
    KernelSubsystem* part = aSlots[slot];
    aSlots[slot] = nullptr;
    delete part;
}

// A call on an initialised kernel returns true and ignores the mode given. After a failure
// bInitialized is still 0 and everything made so far has been torn down, so no Shutdown is needed.
bool Kernel::Init(Mode mode) {
    if (bInitialized) return true;
    eMode = mode;
    InstallEngineHooks();

    // Core services.
    Crc32::Init();
    Math::Init();
    Perlin::Init();
    Log::Init();
    RegisterLogCategories();
    RegisterAllocCategories();
    ResourceContext::SetHeaderKind(uint8_t(iResourceHeaderKind));
    FileServices::Install(&oFileServices);
    Script::SetLinkedByteCodeSource(&oByteCodeSource);
    AIKernelContext::Install(GetAIKernelContext());

    // Three states: null while all is well, a name when the error is still to be logged, and an
    // empty string when CreateSlot has failed and already logged it. Once it is set, the later
    // creation steps are skipped.
    const char* failure = nullptr;
    if (!CreateSlot(kSlotPhysicsLibrary)) failure = "";
    if (!failure) LUAMemoryWrapper_Init();

    // Factories, devices and managers, in their fixed order.
    if (!failure && !(pTimer = TVX_NEW(Timer, kMemTagDefault))) failure = "timer";
    if (!failure && !CreateSlot(kSlotObjectFactory)) failure = "";
    if (!failure && !CreateSlot(kSlotObjectModelFactory)) failure = "";
    if (!failure) {
        // The factory is published as soon as it exists, ahead of the scene factory, the game
        // factory and the devices created next.
        if ((pResourceFactory = TVX_NEW(ResourceFactory, kMemTagDefault)) != nullptr)
            ResourceContext::SetFactory(pResourceFactory);
        else
            failure = "resource factory";
    }
    for (Slot slot : {kSlotSceneFactory, kSlotGameFactory, kSlotGraphicsDevice, kSlotInputDevice,
                      kSlotSoundDevice, kSlotMoviePlayer, kSlotVideoDevice, kSlotVisionProcessor,
                      kSlotWebBrowser, kSlotParticleUpdater})
        if (!failure && !CreateSlot(slot)) failure = "";
    if (!failure) {
        pScriptAPI = TVX_NEW(AIScriptAPI, kMemTagAI);
        // An incomplete registry fails Init too; the pointer stays set so that TearDown frees it.
        // The file manager below is handled the same way.
        if (!pScriptAPI || !pScriptAPI->IsComplete()) failure = "script API registry";
    }
    if (!failure) {
        // Its constructor starts the worker.
        pFileManager = TVX_NEW(FileManager, kMemTagDefault);
        if (!pFileManager || !pFileManager->IsValid()) failure = "file manager";
    }
    if (!failure && !CreateSlot(kSlotLocationManager)) failure = "";
    if (!failure && !(pLocalization = TVX_NEW(Localization, kMemTagDefault))) failure = "localisation tables";
    if (!failure && !(pNetworkInfos = TVX_NEW(NetworkInfos, kMemTagDefault))) failure = "network state";

    if (failure) {
        // Logged before TearDown, which closes the log.
        if (*failure) Log::ErrorF(Log::kNone, "Kernel::Init ( ) failed : could not create the %s", failure);
        TearDown();
        return false;
    }

    // Anything a host set before Init is let go, not leaked.
    ReleaseHeldObjects();
    SetMainRenderer(nullptr);
    SetWorkPath(String());
    // Set last, so a Shutdown called while Init is still running does nothing.
    bInitialized = 1;
    return true;
}

// The wait needs the resource factory and its workers' targets alive, so it must precede TearDown.
// Afterwards Init may be called again.
void Kernel::Shutdown() {
    if (!bInitialized) return;
    WaitForPendingResources();
    TearDown();
    bInitialized = 0;
}

// Resources whose loading a worker thread finishes are completed here; the wait
// is bounded so that a load that never ends cannot hold the process. What is
// still pending then is named and left alive: its worker may still write it.
void Kernel::WaitForPendingResources() {
    if (!pResourceFactory) return;
    uint32_t waited = 0;
    while (pResourceFactory->FlushPendingResources() != 0) {
        // The limit is tested after each flush and only the sleeps are counted, so it rounds up to
        // whole steps. With a limit of 250 the flushes come at 0, 100, 200 and 300 ms of sleep,
        // and the last one gives up if something is still pending. A limit of 0 flushes once
        // without sleeping.
        if (waited >= iShutdownWaitMilliseconds) {
            const uint32_t count = pResourceFactory->GetPendingResourceCount();
            Log::WarningF(Log::kNone, "Kernel::Shutdown ( ) : gave up waiting for %u loading resource(s)", count);
            for (uint32_t i = 0; i < count; ++i) {
                const Resource* resource = pResourceFactory->GetPendingResourceAt(i);
                Log::WarningF(Log::kNone, "Kernel::Shutdown ( ) : still loading '%s' (type %u)",
                              resource->GetName().GetBuffer(), uint32_t(resource->GetType()));
            }
            return;
        }
        Thread::Sleep(kShutdownWaitStepMilliseconds);
        waited += kShutdownWaitStepMilliseconds;
    }
}

// Used by Init to drop what was set beforehand and by TearDown before the factories go. Four
// references are dropped through their setters; the scene pointer is merely cleared, as the kernel
// does not own the scene.
void Kernel::ReleaseHeldObjects() {
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);
    SetCurrentGame(nullptr);
    SetMainRenderTarget(nullptr);
    pSceneToRender = nullptr;
}

// Stops the devices but leaves the objects in their slots, so the games destroyed next can still
// reach them through the kernel. DestroySlot deletes them much later in TearDown.
void Kernel::ShutdownDevices() {
    for (Slot slot : {kSlotSoundDevice, kSlotWebBrowser, kSlotVisionProcessor, kSlotVideoDevice, kSlotGraphicsDevice})
        if (aSlots[slot]) aSlots[slot]->Shutdown();
}

// Destroys whatever exists, in the shut-down order; also undoes a failed Init.
void Kernel::TearDown() {
    // The renderer goes first, while the graphics device is still running, and is detached before
    // the delete so that nothing finds it through the kernel meanwhile.
    KernelRenderer* renderer = pMainRenderer;
    pMainRenderer = nullptr;
    delete renderer;

    ReleaseHeldObjects();
    ShutdownDevices();

    DestroySlot(kSlotGameFactory);  // it logs and releases the games it still holds
    // A game's teardown may still have recorded a failing script: let it go
    // before the resource factory is dumped and destroyed.
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);
    TVX_DELETE(pTimer);
    pTimer = nullptr;

    // All four dumps run before any of these factories is destroyed, and after the game factory
    // has let its games go, so they show what outlived the games.
    if (aSlots[kSlotObjectFactory]) aSlots[kSlotObjectFactory]->DumpContent();
    if (aSlots[kSlotObjectModelFactory]) aSlots[kSlotObjectModelFactory]->DumpContent();
    if (pResourceFactory) pResourceFactory->DumpContent();
    if (aSlots[kSlotSceneFactory]) aSlots[kSlotSceneFactory]->DumpContent();

    DestroySlot(kSlotObjectFactory);
    DestroySlot(kSlotObjectModelFactory);
    // Withdrawn from the resource layer before the delete, so that no lookup reaches a factory
    // being destroyed.
    ResourceContext::SetFactory(nullptr);
    TVX_DELETE(pResourceFactory);
    pResourceFactory = nullptr;
    DestroySlot(kSlotSceneFactory);
    TVX_DELETE(pScriptAPI);
    pScriptAPI = nullptr;
    TVX_DELETE(pNetworkInfos);
    pNetworkInfos = nullptr;
    TVX_DELETE(pLocalization);
    pLocalization = nullptr;
    {
        // The file layer stops asking for the manager before its worker stops.
        FileManager* manager = pFileManager;
        pFileManager = nullptr;
        TVX_DELETE(manager);
    }
    // The graphics device is the last of the devices to go. The physics library, the first slot
    // filled in Init, is destroyed after every other slot.
    for (Slot slot : {kSlotLocationManager, kSlotParticleUpdater, kSlotWebBrowser, kSlotVisionProcessor,
                      kSlotVideoDevice, kSlotMoviePlayer, kSlotInputDevice, kSlotSoundDevice, kSlotGraphicsDevice})
        DestroySlot(slot);

    // Init starts the Lua memory wrapper right after the physics library, so the two are undone in
    // reverse, once the script API and the games are gone.
    LUAMemoryWrapper_Shutdown();
    DestroySlot(kSlotPhysicsLibrary);

    // Clears what belongs to one run, so the next Init does not inherit pack names, linked byte
    // code or a work path. The header kind, the slot creators and the pack-name source are kept.
    SetWorkPath(String());
    sEmptyPackName.Empty();
    aPackNames.RemoveAll(true);
    iUnstoredPackPushes = 0;
    oLinkedByteCode.RemoveAll(true);
    Script::SetLinkedByteCodeSource(nullptr);
    // The context and the file services are removed only if they are this kernel's own, which
    // leaves a replacement installed by someone else in place.
    if (AIKernelContext::Get() == GetAIKernelContext()) AIKernelContext::Install(nullptr);
    if (FileServices::Get() == &oFileServices) FileServices::Install(nullptr);

    // Comes after everything the kernel owns has been freed, so that its objects are not reported
    // as leaks. The log closes last because the steps above may still write to it.
    Memory::DumpMemoryLeaks();
    Log::Shutdown();
}

}  // namespace EngineCore
}  // namespace Tarvex
