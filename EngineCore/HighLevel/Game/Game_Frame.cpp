// Game: one frame of the game (RunOneFrame) and the end-of-frame queues.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Movie/KernelMovie.h"

#include <cmath>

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

    // The players that Run created are announced from the second frame on.
    if (iFrameCounter != 0) {
        HandleNewConnectedPlayers();
        HandleNewDisconnectedPlayers();
        UpdateCurrentPlayerScenePlayerList();
    }

    // While an overlay movie plays the HUD gets no input, only the default cursor.
    GamePlayer* player = GetDefaultPlayer();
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
        if (pPreloadingScene) pPreloadingScene->StepPreloading();
        AIController* controller = player->GetAIController();
        if (bRunning && controller) result = controller->RunOneFrame(elapsed);
        // The user's scripts may have paused the game: read the flag again.
        if (bRunning) {
            if (pCurrentScene) pCurrentScene->RunOneFrame(elapsed);
            if (bRunning && hud) hud->RunOneFrame(elapsed);
        }
    }

    UpdateSoundListener();
    if (KernelMoviePlayer* movies = kernel->GetMoviePlayer()) movies->Update();
    FlushRuntimeObjectDestructionQueue();

    // A frame that unloaded a scene drops the whole script state with it.
    if (pAIStack) {
        if (FlushSceneUnloadQueue())
            pAIStack->Reinit();
        else
            pAIStack->CallGCIfAllocated();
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
    // The listener follows the default player's active (else main) camera
    // while the game has a scene to hear; otherwise it stands at the origin,
    // facing -Z, Y up.
    GamePlayer* player = GetDefaultPlayer();
    Object* camera = player ? player->GetActiveCamera() : nullptr;
    if (player && !camera) camera = player->GetMainCamera();
    if (!camera || !pCurrentScene) {
        static const Vector3 kOrigin(0.0f, 0.0f, 0.0f);
        static const Vector3 kForward(0.0f, 0.0f, -1.0f);
        static const Vector3 kUp(0.0f, 1.0f, 0.0f);
        sound->Update(kOrigin, kForward, kUp);
        return;
    }
    const Transform& transform = camera->GetTransform();
    Vector3 forward = transform.GetZAxis(kGlobalSpace);
    const float squared = forward.x * forward.x + forward.y * forward.y + forward.z * forward.z;
    if (squared > 1e-10f) {
        const float scale = -1.0f / std::sqrt(squared);
        forward = Vector3(forward.x * scale, forward.y * scale, forward.z * scale);
    } else {
        forward = Vector3(0.0f, 0.0f, 0.0f);
    }
    sound->Update(transform.ComputeGlobalTranslation(), forward, transform.GetYAxis(kGlobalSpace));
}

void Game::UnloadReferencedScene(uint32_t sceneID) {
    for (uint32_t queued : aScenesToUnload)
        if (queued == sceneID) return;
    aScenesToUnload.Add(sceneID);
}

bool Game::FlushSceneUnloadQueue() {
    const bool any = !aScenesToUnload.IsEmpty();
    // Each identifier clears its referenced scene, last queued first, with the
    // runtime objects in it; one without a referenced scene is dropped. A
    // scene that became the current one again after it was queued (a script
    // switching away and back within one frame) stays: clearing it would take
    // the user's objects and camera from under it.
    while (!aScenesToUnload.IsEmpty()) {
        const uint32_t last = aScenesToUnload.GetCount() - 1;
        Scene* scene = GetReferencedScene(aScenesToUnload[last]);
        aScenesToUnload.RemoveAt(last);
        if (!scene || scene == pCurrentScene) continue;
        DestroyRuntimeObjectsIn(false, scene);
        scene->Clear();
    }
    return any;
}

}  // namespace EngineCore
}  // namespace Tarvex
