// The renderer's managers that other parts of the engine own: dynamic shadows,
// hardware occlusion, reflections, the HUD drawing and the editor overlays.
// Each is a small interface its class implements; the owner registers a
// creator here (as the kernel's slots do) and every renderer makes its own
// manager from it at construction. A manager whose creator is not registered
// is absent, and the renderer skips every step that would use it.
//
// Managers are created and destroyed by the renderer, on the main thread.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class KernelHUDTree;
class Object;
class Renderer;
class Scene;

// The renderer-facing side of the dynamic shadow maps.
class RendererShadowManager {
public:
    using ObjectList = Array<Object*, kMemTagDefault>;
    virtual ~RendererShadowManager() {}
    virtual void SetRenderer(Renderer* renderer) = 0;
    // The frame's lists; the renderer empties them (storage kept) and appends.
    virtual ObjectList& GetReceivers() = 0;
    virtual ObjectList& GetCasters() = 0;
    virtual ObjectList& GetShadowLights() = 0;
    virtual void SetCasterMinScreenSize(float size) = 0;
    virtual void SetClipDistance(float distance) = 0;
    virtual void SetFadeDistance(float distance) = 0;
    // Builds the shadow maps' inputs for the camera from the lists.
    virtual void PrepareDraw(Object* camera) = 0;
    // Draws the frame's dynamic shadows; false when there was nothing to draw.
    virtual bool Draw(Object* camera) = 0;
    // The kernel's shadow options.
    virtual void SetEnabled(bool enabled) = 0;
    virtual void EnableCascades(bool enabled) = 0;
    virtual void SetCascadeCount(uint16_t count) = 0;
    virtual void EnableSoftShadows(bool enabled) = 0;
    virtual void SetPCFSampleCount(uint16_t count) = 0;
    virtual void SetMapSize(uint16_t size) = 0;
    virtual void EnableFixedResolution(bool enabled) = 0;
};

// Hardware occlusion queries. Counts are keyed by the object's token inside
// the manager; the renderer only asks with the object.
class RendererOcclusionManager {
public:
    virtual ~RendererOcclusionManager() {}
    virtual void SetRenderer(Renderer* renderer) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    // Takes the finished queries' results without waiting.
    virtual void CollectResults() = 0;
    virtual void AddQuery(Object* object) = 0;
    virtual void AddOccluder(Object* object) = 0;
    // Issues the queries collected for the pass and empties the list.
    virtual void SubmitQueries() = 0;
    // Consecutive query results without a visible sample for the object.
    virtual uint32_t GetOccludedCount(const Object* object) const = 0;
};

// Draws the reflection and refraction maps of the visible reflectors through
// Renderer::DrawCamera with a clip plane.
class RendererReflectionManager {
public:
    virtual ~RendererReflectionManager() {}
    virtual void SetRenderer(Renderer* renderer) = 0;
    virtual void Update() = 0;
};

// Draws the HUD trees queued for the frame and the off-screen HUD outputs.
class RendererHUDManager {
public:
    virtual ~RendererHUDManager() {}
    virtual void SetRenderer(Renderer* renderer) = 0;
    virtual void QueueTree(KernelHUDTree* tree) = 0;
    virtual void DrawOffscreenOutputs() = 0;
    // True when an opaque HUD covers the whole screen this frame.
    virtual bool IsEntireScreenCovered() const = 0;
    virtual void Draw() = 0;
};

// The editor's overlays; made only when the kernel runs in editor mode.
class RendererEditionManager {
public:
    // A hook the editing host registers to draw its own overlays inside Draw.
    using PrepareDrawCallback = void (*)(RendererEditionManager* manager, void* userData);

    virtual ~RendererEditionManager() {}
    virtual void SetRenderer(Renderer* renderer) = 0;
    virtual void DrawGrid(Scene* scene) = 0;
    // The frame's overlays and queued shapes; false (nothing drawn, the
    // queues kept) when the renderer's display mode shows no overlay.
    virtual bool Draw(Scene* scene, Object* camera) = 0;
    // The colour of the object's editor layer for the flat display modes;
    // false when it has none (the renderer then uses its default).
    virtual bool GetObjectLayerColor(const Object* /*object*/, uint32_t& /*rgba*/) const { return false; }
    // Called once per Draw in descending priority (equal priorities in
    // registration order); a function and user data pair is kept once.
    virtual void RegisterPrepareDrawCallback(PrepareDrawCallback /*function*/, void* /*userData*/,
                                             uint8_t /*priority*/) {}
    virtual void UnregisterPrepareDrawCallback(PrepareDrawCallback /*function*/, void* /*userData*/) {}
    // The debug draw queue: any part of the engine may queue a shape, in world
    // space, or a text in the overlay's 2D space (x and y from -1 to 1), to be
    // drawn over the scene in the current frame. The colour's alpha is the
    // shape's opacity. Queuing checks nothing and draws nothing; an object end
    // is where the object is when drawn; an editor without the overlay queue
    // drops the request.
    virtual void QueryDraw3DLine(const Vector3& /*a*/, const Vector3& /*b*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DLine(const Vector3& /*a*/, const Object* /*b*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DLine(const Object* /*a*/, const Vector3& /*b*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DLine(const Object* /*a*/, const Object* /*b*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DFace(const Vector3& /*a*/, const Vector3& /*b*/, const Vector3& /*c*/,
                                 const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCircle(const Vector3& /*centre*/, const Vector3& /*normal*/, float /*radius*/,
                                   const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCircle(const Object* /*centre*/, const Vector3& /*normal*/, float /*radius*/,
                                   const GFXColor& /*color*/) {}
    virtual void QueryDraw3DSphere(const Vector3& /*centre*/, float /*radius*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DSphere(const Object* /*centre*/, float /*radius*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCylinder(const Vector3& /*a*/, const Vector3& /*b*/, float /*radius*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCylinder(const Vector3& /*a*/, const Object* /*b*/, float /*radius*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCylinder(const Object* /*a*/, const Vector3& /*b*/, float /*radius*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw3DCylinder(const Object* /*a*/, const Object* /*b*/, float /*radius*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw3DAABox(const Vector3& /*min*/, const Vector3& /*max*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw3DAABoxCorners(const Vector3& /*min*/, const Vector3& /*max*/, const GFXColor& /*color*/) {}
    virtual void QueryDraw2DRectangle(const Vector2& /*a*/, const Vector2& /*b*/, const GFXColor& /*color*/) {}
    // The text is copied at once.
    virtual void QueryDraw2DText(const char* /*text*/, const Vector2& /*position*/, float /*size*/,
                                 const GFXColor& /*color*/) {}
    virtual void QueryDraw2DValueFloat(float /*value*/, const Vector2& /*position*/, float /*size*/,
                                       const GFXColor& /*color*/) {}
    virtual void QueryDraw2DValueU32(uint32_t /*value*/, const Vector2& /*position*/, float /*size*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw2DValueS32(int32_t /*value*/, const Vector2& /*position*/, float /*size*/,
                                     const GFXColor& /*color*/) {}
    virtual void QueryDraw2DValueVector2(const Vector2& /*value*/, const Vector2& /*position*/, float /*size*/,
                                         const GFXColor& /*color*/) {}
    virtual void QueryDraw2DValueVector3(const Vector3& /*value*/, const Vector2& /*position*/, float /*size*/,
                                         const GFXColor& /*color*/) {}
};

// Where the owners register their creators. A creator answers a new manager
// (the renderer deletes it) or null.
struct RendererManagerCreators {
    using ShadowCreator = RendererShadowManager* (*)();
    using OcclusionCreator = RendererOcclusionManager* (*)();
    using ReflectionCreator = RendererReflectionManager* (*)();
    using HUDCreator = RendererHUDManager* (*)();
    using EditionCreator = RendererEditionManager* (*)();

    ShadowCreator shadow = nullptr;
    OcclusionCreator occlusion = nullptr;
    ReflectionCreator reflection = nullptr;
    HUDCreator hud = nullptr;
    EditionCreator edition = nullptr;

    // The process-wide registry (main thread only).
    static RendererManagerCreators& Get();
};

}  // namespace EngineCore
}  // namespace Tarvex
