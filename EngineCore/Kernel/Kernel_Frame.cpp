// Kernel: the frame (RunOneFrame, Render) and the main renderer, render target,
// current game and scene to render that it works with.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// Gives false before initialisation or when a game's own frame fails. A failed frame does not end
// the loop: that game is still drawn and the games after it still run.
bool Kernel::RunOneFrame() {
    if (!bInitialized) return false;
    pTimer->Update();
    if (pFileManager) pFileManager->Update();
    if (KernelSubsystem* location = aSlots[kSlotLocationManager]) location->Update();

    bool result = true;
    if (pGameFactory) {
        // The count is read each turn: a game's frame may add or remove games.
        for (uint32_t i = 0; i < pGameFactory->GetGameCount(); ++i) {
            KernelGame* game = pGameFactory->GetGameAt(i);
            if (!game || !game->IsRunning() || game->IsPaused()) continue;
            // Held across its frame and drawing, whatever the frame does to the list.
            game->AddRef();
            if (!game->RunOneFrame()) result = false;
            // Render draws the current game, so the game is made current around the call; with
            // none set, Render would draw the stand-alone scene instead.
            SetCurrentGame(game);
            Render(true);
            SetCurrentGame(nullptr);
            // May drop the last reference, so the game is not touched after this.
            game->Release();
        }
    }
    return result;
}

// With swapFirst the buffers are swapped before drawing, so what is drawn here waits for a later
// swap; without it the swap follows the drawing.
void Kernel::Render(bool swapFirst) {
    if (!bInitialized) return;
    // Cleared before the early returns, so 1 means that this very call caught an exception.
    iLastRenderingError = 0;
    if (!pMainRenderTarget) {
        Log::Warning(Log::kRendering, "Kernel::Render ( ) failed : main render target not set");
        return;
    }
    KernelRenderer* renderer = GetMainRenderer();
    if (!renderer) {
        Log::Warning(Log::kRendering, "Kernel::Render ( ) failed : main renderer not set");
        return;
    }
    KernelGraphicsDevice* device = pGraphicsDevice;
    // Still needed after the renderer check, since SetMainRenderer can install a renderer while no
    // device is ready.
    if (!device || !device->IsInitialized()) return;

    if (pResourceFactory) pResourceFactory->FlushPendingResources();

    KernelRenderTarget* previousTarget = device->GetRenderTarget();
    device->SetRenderTarget(pMainRenderTarget);
    if (swapFirst) device->Swap();

    if (KernelGame* game = pCurrentGame) {
        try {
            // The game's frame timer is updated right after the swap in both orders, once per
            // call.
            if (swapFirst) game->UpdateFrameTimer();
            KernelGamePlayer* player = game->GetDefaultPlayer();
            // A game that names an overlay movie gets no scene drawing, even while the movie
            // itself is not there yet.
            if (!game->HasOverlayMovieName()) {
                Scene* scene = nullptr;
                if (player) {
                    scene = game->GetCurrentPlayerScene();
                    player->SetupCamera();
                    renderer->QueueHUDTree(player->GetHUDTree());
                }
                renderer->Draw(scene, true);
            } else if (KernelMovie* movie = game->GetOverlayMovie()) {
                renderer->DrawOverlayMovie(movie);
            }
            if (!swapFirst) {
                device->Swap();
                game->UpdateFrameTimer();
            }
        } catch (...) {
            // Shader programs and shadows are turned off on the device and renderer so that later
            // frames take a simpler path; the stored option values stay as they were.
            Log::Warning(Log::kDebug, "Unhandled exception during render... please update your drivers.");
            device->SetUseVertexPrograms(false);
            device->SetUseFragmentPrograms(false);
            renderer->SetDynamicShadowsEnabled(false);
            iLastRenderingError = 1;
        }
    } else {
        renderer->Draw(pSceneToRender, true);
        if (!swapFirst) device->Swap();
    }

    device->SetRenderTarget(previousTarget);
}

// Created on first demand once the device is initialised. A null from the creator is not
// remembered, so the next call tries again.
KernelRenderer* Kernel::GetMainRenderer() {
    if (pMainRenderer) return pMainRenderer;
    if (!pGraphicsDevice || !pGraphicsDevice->IsInitialized() || !pRendererCreator) return nullptr;
    pMainRenderer = pRendererCreator();
    return pMainRenderer;
}

// The kernel owns the renderer and deletes the old one; the equality test keeps it from deleting
// the one being set.
void Kernel::SetMainRenderer(KernelRenderer* renderer) {
    if (renderer == pMainRenderer) return;
    delete pMainRenderer;
    pMainRenderer = renderer;
}

void Kernel::SetMainRenderTarget(KernelRenderTarget* target) {
    if (target == pMainRenderTarget) return;
    if (target) target->AddRef();
    if (pMainRenderTarget) pMainRenderTarget->Release();
    pMainRenderTarget = target;
}

void Kernel::SetCurrentGame(KernelGame* game) {
    if (game == pCurrentGame) return;
    if (game) game->AddRef();
    KernelGame* previous = pCurrentGame;
    pCurrentGame = game;
    PublishCurrentGameToAI(game);
    // Released last, when neither the kernel nor the AI side points to the old game any more, as
    // this may destroy it.
    if (previous) previous->Release();
}

// Takes no reference: the scene must outlive its use here or be replaced first.
void Kernel::SetSceneToRenderOnMainRenderTarget(Scene* scene) {
    if (bInitialized) pSceneToRender = scene;
}

}  // namespace EngineCore
}  // namespace Tarvex
