// Game: construction and destruction, the run states, the quit event, the
// message manager and the AI runtime's view of the game.
#include "EngineCore/HighLevel/Game/Game.h"

#include <typeinfo>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelVisionProcessor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/KernelMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const char kOnApplicationWillQuit[] = "onApplicationWillQuit";

// An engine event reaches a model only through a handler of its name that has
// a body and is not one of the game's own (custom) events.
bool HasEngineEventHandler(const AIModel* model, const char* name) {
    if (!model) return false;
    const AIModel::Handlers& handlers = model->GetHandlers();
    uint32_t index;
    if (!handlers.SearchIndex(String(name), index)) return false;
    const AIHandler& handler = handlers.GetValueAt(index);
    return !handler.IsCustom() && !handler.IsEmpty();
}

}  // namespace

Game::Game() {
    Kernel* kernel = Kernel::GetInstance();
    iHeaderKind = uint8_t(kernel->GetResourceHeaderKind());
    ResetFrameTimer();
    CreateMessageManager();
    pAIStack = TVX_NEW(AIStack, kMemTagAI);
    // A failed script state is logged and the construction goes on, so pAIStack may be null in a
    // finished game; the same holds for the message manager.
    if (pAIStack) {
        if (AIScriptAPI* api = kernel->GetScriptAPI()) pAIStack->LoadAPI(api);
    } else {
        Log::Error(Log::kGame, "Game : could not create the script state");
    }
    if (kernel->GetMode() == Kernel::kModeEditor) sPackDirectory = kernel->GetWorkPath();
    CreateEditionData();
}

Game::~Game() {
    const float average = fAverageFrameTime;
    // An average within 0.000001 of zero would divide by nearly nothing and is shown as 0. An
    // average of 0.016 gives 62.5.
    const float fps = (average < 0.0f ? -average : average) < 1e-6f ? 0.0f : 1.0f / average;
    Log::MessageF(Log::kNone, "Average FPS : %f", double(fps));

    StopOverlayMovie();
    // Players, scene and runtime objects go while the message manager and the script state still
    // exist, so that their teardown can reach both. Keep that order when adding a step.
    DropPlayersAndRuntimeObjects();
    aScenesToUnload.RemoveAll(true);
    oNewConnectedPlayers.RemoveAll(true);
    oNewDisconnectedPlayers.RemoveAll(true);

    // What the game file filled.
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    RemoveAllPlayerMainAIModels();
    SetPlayerMainObjectModel(nullptr);
    SetPlayerMainCameraModel(nullptr);
    RemoveAllReferencedScenes();
    DestroyEditionData();
    oInitialEnvironment.RemoveAll(true);

    DestroyMessageManager();
    if (KernelGameFactory* factory = GetFactory()) factory->RemoveGame(this);
    TVX_DELETE(pAIStack);
    pAIStack = nullptr;
    oFrameTimeSamples.Release();
}

KernelGameFactory* Game::GetFactory() { return Kernel::GetInstance()->GetGameFactory(); }

Game* Game::GetCurrent() {
    // The null check comes before typeid, which throws on a null pointer. A derived game falls
    // through to the dynamic_cast, and a KernelGame of another kind gives null.
    KernelGame* current = Kernel::GetInstance()->GetCurrentGame();
    // A game of exactly this class (every game the engine makes) is known by
    // its type's identity, one comparison; the dynamic_cast's walk of the two
    // bases compared the types' names with strcmp, twice in each HUD input
    // pass: 11% of the pass over a 1,000-component tree (perf).
    if (current && typeid(*current) == typeid(Game)) return static_cast<Game*>(current);
    return dynamic_cast<Game*>(current);
}

bool Game::CreateMessageManager() {
    if (!pMessageManager) {
        pMessageManager = TVX_NEW(MessageManager, kMemTagMessages);
        if (!pMessageManager) Log::Error(Log::kGame, "Game : could not create the message manager");
    }
    return pMessageManager != nullptr;
}

void Game::DestroyMessageManager() {
    TVX_DELETE(pMessageManager);
    pMessageManager = nullptr;
}

// Starts a stopped game from a full Reset; one already running or paused is only marked as
// running. False comes back only when StartRun throws.
bool Game::Run() {
    if (bRunning || bPaused) {
        // Only the flags: the vision processor stays as it was.
        bRunning = true;
        bPaused = false;
        return true;
    }
    Reset();
    // Whatever the start throws ends here as a logged failure with both flags clear, so the caller
    // sees a stopped game. What StartRun had already made stays until the next Reset.
    try {
        StartRun();
    } catch (...) {
        Log::Error(Log::kDebug, "Unhandled exception... engine stopped.");
        bRunning = false;
        bPaused = false;
        return false;
    }
    return true;
}

// Expects the clean state that Reset leaves. The flags are set last, so a throw on the way never
// leaves the game marked as running. Scenes, HUD and AI are reinitialized only when there is a
// default player.
void Game::StartRun() {
    CreatePlayer(iDesignatedDefaultPlayerID, kRuntimeIDBit, kRuntimeIDBit);
    iDefaultPlayerID = iDesignatedDefaultPlayerID;
    if (GamePlayer* player = GetDefaultPlayer()) {
        for (uint32_t i = 0; i < oReferencedScenes.GetCount(); ++i)
            if (Scene* scene = oReferencedScenes.GetValueAt(i).pScene) scene->Reinit();
        if (KernelHUDTree* hud = player->GetHUDTree()) hud->Reset();
        if (AIController* controller = player->GetAIController()) controller->Reinit();
    }
    if (KernelVisionProcessor* vision = Kernel::GetInstance()->GetVisionProcessor()) vision->Pause(false);
    bRunning = true;
    bPaused = false;
}

void Game::Stop() {
    if (bRunning || bPaused) {
        Kernel* kernel = Kernel::GetInstance();
        // Handlers run by the flush may ask for the current game, so it is set around them and
        // cleared afterwards.
        kernel->SetCurrentGame(this);
        // Drops what was still queued, so the flush below starts with the quit events alone.
        if (pMessageManager) pMessageManager->Reset();
        SendOnApplicationWillQuit();
        // The quit handlers run now, before the reset drops everything.
        if (pMessageManager) pMessageManager->FlushAIMessages();
        kernel->SetCurrentGame(nullptr);
        // The callback runs before Reset, while the players and scenes are still there, but with
        // no current game set.
        if (pWillStop) pWillStop(this, pWillStopData);
    }
    Reset();
}

// Running and paused exclude each other; with both flags clear the game counts as stopped.
void Game::Pause() {
    bRunning = false;
    bPaused = true;
    if (KernelVisionProcessor* vision = Kernel::GetInstance()->GetVisionProcessor()) vision->Pause(true);
}

void Game::Resume() {
    // A stopped game has nothing to resume, so it gets a full start. Otherwise this differs from
    // Run in also waking the vision processor.
    if (!bRunning && !bPaused) {
        Run();
        return;
    }
    bRunning = true;
    bPaused = false;
    if (KernelVisionProcessor* vision = Kernel::GetInstance()->GetVisionProcessor()) vision->Pause(false);
}

bool Game::Reset() {
    Kernel* kernel = Kernel::GetInstance();
    ResetFrameTimer();
    ResetAverageFrameTimeSampleQueue(kDefaultSampleCount);
    // The game is made current for the teardown, since what is destroyed may look it up, and no
    // game is current afterwards, whichever was before.
    kernel->SetCurrentGame(this);
    if (pMessageManager) pMessageManager->Reset();
    if (KernelVisionProcessor* vision = kernel->GetVisionProcessor()) {
        vision->Reset();
        vision->Pause(true);
    }
    StopOverlayMovie();
    if (KernelMoviePlayer* movies = kernel->GetMoviePlayer()) movies->Reset();
    if (KernelSoundDevice* sound = kernel->GetSoundDevice()) sound->Reset();
    DropPlayersAndRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    UnloadAllReferencedScenes();
    kernel->SetCurrentGame(nullptr);

    bRunning = false;
    bPaused = false;
    fTotalFrameTime = 0.0f;
    iFrameCounter = 0;
    iDesignatedDefaultPlayerID = 0;
    return true;
}

void Game::DropPlayersAndRuntimeObjects() {
    DestroyAllPlayers();
    // Without a default player the scene change above keeps the scene: drop
    // it here so that its reference does not outlive the players.
    pPreloadingScene = nullptr;
    if (Scene* scene = pCurrentScene) {
        // Cleared before the release, so that nothing run by it can find the scene through
        // pCurrentScene.
        pCurrentScene = nullptr;
        scene->Release();
    }
    DestroyAllRuntimeObjects();
}

// Queues the quit event for each enabled AI of the default player that handles it; the handlers
// run when Stop flushes the queue.
void Game::SendOnApplicationWillQuit() {
    GamePlayer* player = GetDefaultPlayer();
    AIController* controller = player ? player->GetAIController() : nullptr;
    if (!controller || !pMessageManager) return;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (!instance || !instance->IsEnabled() || !HasEngineEventHandler(instance->GetModel(), kOnApplicationWillQuit))
            continue;
        pMessageManager->PushMessageArgument(kOnApplicationWillQuit);
        // The argument has to be pushed before the send it belongs to. The model is not null here:
        // HasEngineEventHandler has refused that.
        pMessageManager->SendAIMessage(controller->GetUser(), instance->GetModel()->GetLuaName().GetBuffer(),
                                       MessageManager::kAIMessageTypeUserEvent);
    }
}

AIController* Game::GetActiveObjectAIController(uint32_t sceneID, uint32_t objectID) {
    Object* object = GetObject(sceneID, objectID);
    if (!object || !(object->GetRuntimeState() & Object::kStateActive)) return nullptr;
    return object->GetAIController();
}

AIController* Game::GetUserAIController(uint32_t userID) {
    GamePlayer* player = GetPlayer(userID);
    return player ? player->GetAIController() : nullptr;
}

// Only the default player counts as local. userID is written only when that player is in the
// scene.
bool Game::GetLocalUserInScene(uint32_t sceneID, uint32_t& userID) {
    GamePlayer* player = GetDefaultPlayer();
    if (!player) return false;
    Scene* scene = GetReferencedScene(sceneID);
    // The current scene may be missing from the referenced ones, so it is tried by its id as well.
    if (!scene && pCurrentScene && pCurrentScene->GetSceneID() == sceneID) scene = pCurrentScene;
    if (!scene || !scene->HasPlayer(player->GetID())) return false;
    userID = player->GetID();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
