// KernelRenderer: what the kernel uses of its main renderer: drawing a scene
// (the 3D view, then the HUD trees queued for this frame), drawing a game's
// overlay movie, queueing a HUD tree, and the shadow and occlusion settings
// that the kernel's options drive.
//
// The renderer class derives from it and registers its creator with
// Kernel::SetRendererCreator; the kernel creates the main renderer on first
// demand once the graphics device is initialised (Kernel::GetMainRenderer).
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelHUDTree;
class KernelMovie;
class Scene;

class KernelRenderer : public KernelSubsystem {
public:
    // Draws the scene (null allowed) through the current camera, then the HUD
    // trees queued for this frame.
    virtual void Draw(Scene* scene, bool drawHUD) = 0;
    // Draws the movie over the whole render target.
    virtual void DrawOverlayMovie(KernelMovie* movie) = 0;
    // Queues the tree for this frame's Draw (the HUD manager's DrawTree).
    virtual void QueueHUDTree(KernelHUDTree* tree) = 0;

    // The shadow manager.
    virtual void SetDynamicShadowsEnabled(bool enabled) = 0;
    virtual void EnableCascadedShadows(bool enabled) = 0;
    virtual void SetShadowCascadeCount(uint16_t count) = 0;  // 1 to 4
    virtual void EnableSoftShadows(bool enabled) = 0;
    virtual void SetShadowPCFSampleCount(uint16_t count) = 0;  // 0, 4 or 8
    virtual void SetShadowMapSize(uint16_t size) = 0;          // 128 to 4096
    virtual void EnableFixedResolution(bool enabled) = 0;
    // The occlusion manager's hardware queries.
    virtual void SetHardwareOcclusionEnabled(bool enabled) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
