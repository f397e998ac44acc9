// Game: one frame of the game (RunOneFrame) and the end-of-frame queues.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelMovie.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"

namespace Tarvex {
namespace EngineCore {

bool Game::RunOneFrame() {
    Kernel* kernel = Kernel::GetInstance();
    // The step of this frame is the time the previous rendering measured.
    const float elapsed = fLastFrameTime;

    if (bRestartRequested) {
        Stop();
        Run();
        bRestartRequested = false;
    }
    if (bStopRequested) {
        Stop();
        if (pStop) pStop(this, pStopData);
        bStopRequested = false;
        return true;
    }

    if (KernelInputDevice* input = kernel->GetInputDevice()) input->Update();
    if (!sOverlayMovieName.IsEmpty() && pOverlayMovie && pOverlayMovie->GetPlaybackProgress() >= 1.0f)
        StopOverlayMovie();
    kernel->SetCurrentGame(this);

    // While an overlay movie plays the HUD gets no input, only the default cursor.
    KernelGamePlayer* player = GetDefaultPlayer();
    KernelHUDTree* hud = player ? player->GetHUDTree() : nullptr;
    if (hud) {
        if (sOverlayMovieName.IsEmpty())
            hud->UpdateFromInput();
        else
            hud->SetCursorShape(KernelHUDTree::kCursorShapeDefault);
    }

    if (pMessageManager) {
        pMessageManager->UpdateAIPendingMessages(elapsed);
        pMessageManager->FlushAIMessages();
    }

    bool result = true;
    if (player) {
        AIController* controller = player->GetAIController();
        if (bRunning && controller) result = controller->RunOneFrame(elapsed);
        // The user's scripts may have paused the game: read the flag again.
        if (bRunning && hud) hud->RunOneFrame(elapsed);
    }

    UpdateSoundListener();
    if (KernelMoviePlayer* movies = kernel->GetMoviePlayer()) movies->Update();

    // A frame that unloaded a scene drops the whole script state with it.
    if (pAIStack) {
        if (FlushSceneUnloadQueue())
            pAIStack->Reinit();
        else
            pAIStack->CallGC();
    } else {
        FlushSceneUnloadQueue();
    }

    ++iFrameCounter;
    kernel->SetCurrentGame(nullptr);
    return result;
}

void Game::UpdateSoundListener() {
    KernelSoundDevice* sound = Kernel::GetInstance()->GetSoundDevice();
    if (!sound) return;
    // The listener follows the default player's camera once the game has a
    // scene to hear; without one it stands at the origin, facing -Z, Y up.
    static const Vector3 kOrigin(0.0f, 0.0f, 0.0f);
    static const Vector3 kForward(0.0f, 0.0f, -1.0f);
    static const Vector3 kUp(0.0f, 1.0f, 0.0f);
    sound->Update(kOrigin, kForward, kUp);
}

void Game::UnloadReferencedScene(uint32_t sceneID) {
    for (uint32_t queued : aScenesToUnload)
        if (queued == sceneID) return;
    aScenesToUnload.Add(sceneID);
}

bool Game::FlushSceneUnloadQueue() {
    const bool any = !aScenesToUnload.IsEmpty();
    // Each identifier clears its referenced scene, last queued first; one
    // without a referenced scene is dropped.
    for (uint32_t i = aScenesToUnload.GetCount(); i-- > 0;)
        if (Scene* scene = GetReferencedScene(aScenesToUnload[i])) scene->Clear();
    aScenesToUnload.RemoveAll(false);
    return any;
}

}  // namespace EngineCore
}  // namespace Tarvex
