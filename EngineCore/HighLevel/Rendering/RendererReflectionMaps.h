// RendererReflectionMaps: renders, once per frame and before the main view,
// what the scene's reflectors (mirrors and water; the ocean's reflector
// first) reflect and let through, into the render maps their reflector
// blocks hold.
//
// For each visible reflector with the camera in front of its plane: the
// reflection pass draws the scene from the active camera mirrored about the
// plane, clipped to the plane's front; the refraction pass draws it from the
// camera itself, clipped to the back. Each pass goes into the map's textures
// (render to texture) when the map has colour and depth and the device has
// frame buffer objects, otherwise into the frame buffer's corner, which is
// then copied into the map's colour texture.
//
// Promises:
//  - Nothing happens without a renderer, scene, device, hardware rendering
//    (the software path draws no reflections), active camera or render
//    target: the maps keep their images.
//  - The render target's viewport is restored on every path; render to
//    texture is switched off again when BeginScene fails.
//  - The renderer's reflection, refraction and fog-override flags are
//    raised only for the pass's draw.
//  - The list keeps its storage: no allocation per frame after the first.
// The renderer owns it and calls Update from its frame. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXRenderMap;
class GFXRenderTarget;
class ObjectReflectorAttributes;

class RendererReflectionMaps : public RendererReflectionManager {
public:
    RendererReflectionMaps();
    ~RendererReflectionMaps() override;
    RendererReflectionMaps(const RendererReflectionMaps&) = delete;
    RendererReflectionMaps& operator=(const RendererReflectionMaps&) = delete;

    // The renderer's creator (RendererManagerCreators).
    static RendererReflectionManager* Create();

    void SetRenderer(Renderer* renderer) override { pRenderer = renderer; }
    void Update() override;

    // The reflectors of the last Update, in drawing order.
    const Array<Object*, kMemTagDefault>& GetReflectors() const { return aReflectors; }
    // The manager's camera (null until the object factory could make it).
    Object* GetCamera() const { return pCamera; }

    // Fills the list as Update does; the renderer's frustum must be the
    // active camera's. Public for the benchmark and the tests.
    void BuildList();

    // ---- The geometry of the passes ----
    // The mirror image of a point and of a direction about the plane (the
    // direction normalised; zero when it has no length).
    static Vector3 MirrorPoint(const Plane& plane, const Vector3& point);
    static Vector3 MirrorDirection(const Plane& plane, const Vector3& direction);
    // The rotation of a camera mirrored about the plane from its axes: the
    // reflected axes with Y negated, a right-handed frame again.
    static Quaternion MirrorRotation(const Plane& plane, const Vector3& x, const Vector3& y, const Vector3& z);
    // -P, normalised.
    static Plane RefractionClipPlane(const Plane& plane);
    // The frame's aspect from the target's viewport (1 when its height is 0).
    static float FrameAspect(float viewportWidth, float viewportHeight, float width, float height);
    // The copy path's viewport fraction for a map side over a frame side.
    static float CopyViewportFraction(float mapSide, float frameSide);

private:
    enum PassKind { kReflection, kRefraction };
    void DrawPass(PassKind kind, Object* reflector, Object* activeCamera, bool flip, float aspect);
    bool MakeCamera();

    Renderer* pRenderer = nullptr;
    Array<Object*, kMemTagDefault> aReflectors;
    Object* pCamera = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
