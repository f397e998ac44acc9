// Game: construction and destruction, the run states, the quit event, the
// message manager and the AI runtime's view of the game.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelMovie.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelVisionProcessor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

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
    const float fps = (average < 0.0f ? -average : average) < 1e-6f ? 0.0f : 1.0f / average;
    Log::MessageF(Log::kNone, "Average FPS : %f", double(fps));

    StopOverlayMovie();
    pCurrentScene = nullptr;
    oPlayers.RemoveAll(true);
    iNextRuntimeObjectID = kFirstRuntimeObjectID;
    aScenesToUnload.RemoveAll(true);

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

bool Game::Run() {
    if (bRunning || bPaused) {
        // Only the flags: the vision processor stays as it was.
        bRunning = true;
        bPaused = false;
        return true;
    }
    Reset();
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

void Game::StartRun() {
    // The default player takes the designated identifier; players join the
    // table through their owner, so a game without one runs on without.
    iDefaultPlayerID = iDesignatedDefaultPlayerID;
    if (KernelGamePlayer* player = GetDefaultPlayer()) {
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
        kernel->SetCurrentGame(this);
        if (pMessageManager) pMessageManager->Reset();
        SendOnApplicationWillQuit();
        // The quit handlers run now, before the reset drops everything.
        if (pMessageManager) pMessageManager->FlushAIMessages();
        kernel->SetCurrentGame(nullptr);
    }
    Reset();
}

void Game::Pause() {
    bRunning = false;
    bPaused = true;
    if (KernelVisionProcessor* vision = Kernel::GetInstance()->GetVisionProcessor()) vision->Pause(true);
}

void Game::Resume() {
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
    kernel->SetCurrentGame(this);
    if (pMessageManager) pMessageManager->Reset();
    if (KernelVisionProcessor* vision = kernel->GetVisionProcessor()) {
        vision->Reset();
        vision->Pause(true);
    }
    StopOverlayMovie();
    if (KernelMoviePlayer* movies = kernel->GetMoviePlayer()) movies->Reset();
    if (KernelSoundDevice* sound = kernel->GetSoundDevice()) sound->Reset();
    pCurrentScene = nullptr;
    UnloadAllReferencedScenes();
    iNextRuntimeObjectID = kFirstRuntimeObjectID;
    kernel->SetCurrentGame(nullptr);

    bRunning = false;
    bPaused = false;
    fTotalFrameTime = 0.0f;
    iFrameCounter = 0;
    iDesignatedDefaultPlayerID = 0;
    return true;
}

void Game::SendOnApplicationWillQuit() {
    KernelGamePlayer* player = GetDefaultPlayer();
    AIController* controller = player ? player->GetAIController() : nullptr;
    if (!controller || !pMessageManager) return;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (!instance || !instance->IsEnabled() || !HasEngineEventHandler(instance->GetModel(), kOnApplicationWillQuit))
            continue;
        pMessageManager->PushMessageArgument(kOnApplicationWillQuit);
        pMessageManager->SendAIMessage(controller->GetUser(), instance->GetModel()->GetLuaName().GetBuffer(),
                                       MessageManager::kAIMessageTypeUserEvent);
    }
}

bool Game::AddPlayer(uint32_t id, KernelGamePlayer* player) {
    if (!player || oPlayers.GetValue(id)) return false;
    return oPlayers.Add(id, player);
}

KernelGamePlayer* Game::GetDefaultPlayer() const {
    KernelGamePlayer* const* player = oPlayers.GetValue(iDefaultPlayerID);
    return player ? *player : nullptr;
}

// A game's objects live in its scenes and among its runtime objects, which
// join the game with their own tables; until then no object answers.
AIController* Game::GetActiveObjectAIController(uint32_t, uint32_t) { return nullptr; }

AIController* Game::GetUserAIController(uint32_t userID) {
    KernelGamePlayer* const* player = oPlayers.GetValue(userID);
    return player && *player ? (*player)->GetAIController() : nullptr;
}

// Scenes join the game with its referenced-scene table; until then no scene
// holds the local user.
bool Game::GetLocalUserInScene(uint32_t, uint32_t&) { return false; }

}  // namespace EngineCore
}  // namespace Tarvex
