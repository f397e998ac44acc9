/*
 * Renders the images that reflective surfaces show, by drawing the scene again through one camera
 * shared by all passes. Update sets the renderer's frustum to the active camera's, lets BuildList
 * pick the reflectors against it, and runs DrawPass twice for each. DrawPass places the shared
 * camera, borrows the renderer's fog and pass flags and the device's inputs for one DrawCamera
 * call, and leaves the result in the reflector's render map. The static geometry functions keep no
 * state.
 */
#include "EngineCore/HighLevel/Rendering/RendererReflectionMaps.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kReflectorKindTable = 8;  // the scene's per-type table of reflectors
// The least value of the plane equation at which the eye still counts as in front of the
// reflector.
constexpr float kFrontEpsilon = 1e-6f;

// Whether the object or one of its ancestors is distance-clipped to nothing.
bool IsClippedAway(const Object* object) {
    // The parent is followed only while the has-parent flag is set, so the walk ends at the first
    // object without it. One clipped ancestor is enough to hide the object.
    for (; object; object = object->GetParent()) {
        if ((object->GetFlags() & Object::kFlagDistanceClipping) && object->fClippingOpacity < 1e-6f) return true;
        if (!(object->GetFlags() & Object::kFlagHasParent)) return false;
    }
    return false;
}

// An object without a parent has its global position in its parent-space translation, so the
// composed one is computed only when needed.
Vector3 GlobalPosition(const Object& object) {
    const Transform& t = object.GetTransform();
    return (object.GetFlags() & Object::kFlagHasParent) ? t.ComputeGlobalTranslation()
                                                        : t.GetTranslation(kParentSpace);
}

GFXRenderMap* AsRenderMap(Resource* resource) {
    return resource && resource->GetType() == Resource::kTypeRenderMap ? static_cast<GFXRenderMap*>(resource)
                                                                       : nullptr;
}

}  // namespace

// The object factory may not exist yet at this point; Update then tries again through MakeCamera.
RendererReflectionMaps::RendererReflectionMaps() { MakeCamera(); }

RendererReflectionMaps::~RendererReflectionMaps() {
    if (pCamera) pCamera->Release();
    pCamera = nullptr;
}

RendererReflectionManager* RendererReflectionMaps::Create() { return new RendererReflectionMaps(); }

// Can be called repeatedly: an existing camera is kept, and false means there is still none.
bool RendererReflectionMaps::MakeCamera() {
    if (pCamera) return true;
    if (ObjectFactory* factory = ObjectFactory::GetKernelFactory())
        pCamera = factory->CreateObject(Object::kTypeCamera, 0);
    return pCamera != nullptr;
}

// ---- Geometry ----

Vector3 RendererReflectionMaps::MirrorPoint(const Plane& plane, const Vector3& point) {
    // Moves the point twice its distance back through the plane, which is exact only for a unit
    // normal. About the ground plane with normal (0, 1, 0), the point (1, 3, 2) becomes (1, -3,
    // 2).
    return point - plane.GetNormal() * (2.0f * plane.Evaluate(point));
}

Vector3 RendererReflectionMaps::MirrorDirection(const Plane& plane, const Vector3& direction) {
    const Vector3 n = plane.GetNormal();
    const Vector3 v = direction - n * (2.0f * n.Dot(direction));
    const float squared = v.GetSquaredLength();
    // Normalising removes scale from the axis. The limit is on the squared length, so lengths up
    // to about 0.00001 give zero instead of a huge factor.
    return squared > 1e-10f ? v * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
}

Quaternion RendererReflectionMaps::MirrorRotation(const Plane& plane, const Vector3& x, const Vector3& y,
                                                  const Vector3& z) {
    // A mirror turns the frame left-handed; negating the image of Y turns it back.
    Quaternion q;
    // For a camera with unrotated axes over a horizontal plane, X and Z stay and Y is mirrored to
    // (0, -1, 0), then negated back to (0, 1, 0).
    q.SetAxis(MirrorDirection(plane, x), -MirrorDirection(plane, y), MirrorDirection(plane, z));
    return q;
}

Plane RendererReflectionMaps::RefractionClipPlane(const Plane& plane) {
    // Negating all four terms keeps the plane in place and swaps its sides. The plane (0, 1, 0,
    // -2) becomes (0, -1, 0, 2), so points below height 2 are now in front.
    Plane q(-plane.a, -plane.b, -plane.c, -plane.d);
    return q.Normalize();
}

float RendererReflectionMaps::FrameAspect(float viewportWidth, float viewportHeight, float width, float height) {
    // A viewport of 1 by 0.5 on an 800 by 600 target gives 800 / 300, about 2.67.
    return viewportHeight > 0.0f ? (width * viewportWidth) / (viewportHeight * height) : 1.0f;
}

float RendererReflectionMaps::CopyViewportFraction(float mapSide, float frameSide) {
    // A 512 map in a 1024 frame takes 0.5 of it; a 2048 map is held to 1, since the viewport
    // cannot exceed the frame.
    return frameSide > 0.0f ? std::fmin(mapSide / frameSide, 1.0f) : 1.0f;
}

// ---- The frame ----

void RendererReflectionMaps::BuildList() {
    aReflectors.RemoveAll(false);
    Scene* scene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    if (!scene) return;
    // The ocean's reflector needs only the ocean's mesh instance. It goes in ahead of the loop and
    // skips the activity, visibility, frustum and occlusion tests made there.
    Object* ocean = scene->GetOceanMeshInstance() ? scene->GetOceanReflector() : nullptr;
    if (ocean) aReflectors.Add(ocean);
    const RendererOcclusionManager* occlusion = pRenderer->GetOcclusionManager();
    const bool occlusionOn = occlusion && occlusion->IsEnabled();
    const Scene::KindTable& reflectors = scene->GetKindTable(kReflectorKindTable);
    // The planes in their tested form once, not twice per reflector.
    const FrustumPlanes planes(pRenderer->GetFrustum().aPlanes);
    for (uint32_t i = 0; i < reflectors.GetCount(); ++i) {
        Object* o = reflectors.GetValueAt(i);
        // The ocean's reflector may also be in this table; skipping it keeps it from being drawn
        // twice.
        if (!o || o == ocean || !ExactTypeCast<ObjectReflectorAttributes>(o->GetAttributesAt(kReflectorKindTable)))
            continue;
        if (!(o->GetRuntimeState() & Object::kStateActive)) continue;
        if ((o->GetFlags() & Object::kFlagHasParent) && !Renderer::IsVisible(o->GetParent())) continue;
        if (IsClippedAway(o) || !o->IsInFrustum(planes)) continue;
        // An occluded count of 1 to 3 still lets the reflector through; it is dropped from 4 on.
        if (occlusionOn && occlusion->GetOccludedCount(o) > 3) continue;
        aReflectors.Add(o);
    }
}

void RendererReflectionMaps::Update() {
    GFXDevice* device = pRenderer ? pRenderer->GetDevice() : nullptr;
    Scene* scene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    if (!device || !scene || !device->GetCaps().hardwareRendering) return;
    Object* active = scene->GetActiveCamera();
    ObjectCameraAttributes* attributes = active ? active->GetCameraAttributes() : nullptr;
    GFXRenderTarget* target = nullptr;
    if (!attributes || !device->GetRenderTarget(target) || !target) return;
    if (!MakeCamera()) return;

    const uint32_t driver = device->GetDriver();
    const bool flip = driver == GFXDevice::kDriverDirect3D || driver == GFXDevice::kDriverGX;
    // Must come before BuildList, which tests reflectors against the renderer's frustum.
    pRenderer->SetFrustum(attributes->oFrustum);
    // Taken once, before the passes narrow the target's viewport.
    const float aspect = FrameAspect(target->GetViewportWidth(), target->GetViewportHeight(),
                                     float(target->GetWidth()), float(target->GetHeight()));
    BuildList();
    for (Object* reflector : aReflectors) {
        DrawPass(kReflection, reflector, active, flip, aspect);
        DrawPass(kRefraction, reflector, active, flip, aspect);
        // The passes draw through the shared camera, so the active camera's frustum is set again
        // before the next reflector and after the last.
        pRenderer->SetFrustum(attributes->oFrustum);
    }
}

// Checks that the pass can run, chooses where to draw, places the camera, draws, then undoes its
// changes to the viewport and pass flags. A return before the viewport is changed has nothing to
// restore there.
void RendererReflectionMaps::DrawPass(PassKind kind, Object* reflector, Object* active, bool flip, float aspect) {
    ObjectReflectorAttributes* block = reflector->GetReflectorAttributes();
    if (!block) return;
    const bool reflection = kind == kReflection;
    GFXRenderMap* map = AsRenderMap(reflection ? block->GetReflectionRenderMap() : block->GetRefractionRenderMap());
    if (!map || !map->GetColorTexture()) return;
    const Plane plane = block->GetPlane();
    const Vector3 eye = GlobalPosition(*active);
    if (plane.Evaluate(eye) <= kFrontEpsilon) return;  // on the plane or behind it

    GFXDevice& device = *pRenderer->GetDevice();
    GFXRenderTarget* target = nullptr;
    if (!device.GetRenderTarget(target) || !target) return;
    const float frameWidth = float(target->GetWidth()), frameHeight = float(target->GetHeight());

    // The target: the map's own textures when possible, else the frame's corner.
    bool intoTexture = false;
    // Drawing straight into the map needs a depth texture as well as colour. If enabling it fails,
    // intoTexture stays false and the pass goes on by the copy path.
    if (map->GetDepthTexture() && device.GetCaps().framebufferObjects) {
        map->AdjustSizeToDesiredSize();
        if (map->GetColorTexture() && map->GetDepthTexture())
            intoTexture = device.EnableRenderToTexture(map->GetColorTexture(), map->GetDepthTexture());
    } else {
        map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());
    }
    // Read again because the size adjustment above may have changed the map's textures.
    GFXTexture* color = map->GetColorTexture();
    if (!color) {
        if (intoTexture) device.DisableRenderToTexture();
        return;
    }
    // Only the size is kept, since the viewport's corner is passed back unchanged in both calls.
    const float keptWidth = target->GetViewportWidth(), keptHeight = target->GetViewportHeight();
    // On the copy path a 512 by 256 texture in a 1024 by 768 frame gets a viewport of 0.5 by
    // 0.333, so the drawn area matches the texture's size.
    const float width = intoTexture ? 1.0f : CopyViewportFraction(float(color->GetWidth()), frameWidth);
    const float height = intoTexture ? 1.0f : CopyViewportFraction(float(color->GetHeight()), frameHeight);
    target->SetViewport(target->GetViewportX(), target->GetViewportY(), width, height);

    // The pass's camera: mirrored for the reflection, the active one for the refraction.
    const ObjectCameraAttributes& activeCamera = *active->GetCameraAttributes();
    const Transform& from = active->GetTransform();
    const bool parented = (active->GetFlags() & Object::kFlagHasParent) != 0;
    Transform& to = pCamera->GetTransform();
    // The reflection clips with the reflector's plane as it is; the refraction swaps its sides
    // below.
    Plane clip = plane;
    if (reflection) {
        const Vector3 x = parented ? from.ComputeGlobalXAxis() : from.GetXAxis(kParentSpace);
        const Vector3 y = parented ? from.ComputeGlobalYAxis() : from.GetYAxis(kParentSpace);
        const Vector3 z = parented ? from.ComputeGlobalZAxis() : from.GetZAxis(kParentSpace);
        to.SetTranslation(MirrorPoint(plane, eye), kGlobalSpace);
        to.SetRotation(MirrorRotation(plane, x, y, z), kGlobalSpace);
    } else {
        clip = RefractionClipPlane(plane);
        to.SetTranslation(eye, kGlobalSpace);
        to.SetRotation(parented ? from.ComputeGlobalRotation() : from.GetRotation(kParentSpace), kGlobalSpace);
    }
    to.Update();
    pCamera->Update(true);
    ObjectCameraAttributes& camera = *pCamera->GetCameraAttributes();
    camera.fFieldOfView = activeCamera.fFieldOfView;
    // On the copy path this cancels the frame's aspect: 800 by 600 at full viewport gives 1 /
    // 1.333 = 0.75. An aspect near zero gives 0 and avoids the division.
    camera.fAspectRatioScale = intoTexture ? 1.0f : (std::fabs(aspect) >= 1e-6f ? 1.0f / aspect : 0.0f);
    camera.fMaxViewDistance = reflection ? block->fReflectionViewDistance : block->fRefractionViewDistance;

    GFXDeviceInputDatas& inputs = device.GetInputs();
    inputs.clearColor = reflection ? block->oReflectionBackgroundColor : block->oRefractionBackgroundColor;
    if (device.BeginScene(true)) {
        inputs.flipY = flip;
        // The reflector's fog stands in for the scene's during the pass.
        inputs.fogStart = camera.fMinViewDistance;
        // The fog ends at the view distance set for this pass, so the two limits move together.
        inputs.fogEnd = camera.fMaxViewDistance;
        inputs.fogDensity = reflection ? block->fReflectionFogDensity : block->fRefractionFogDensity;
        inputs.fogColor = reflection ? block->oReflectionFogColor : block->oRefractionFogColor;
        inputs.fogHeight = reflection ? block->fReflectionFogHeight : block->fRefractionFogHeight;
        const uint32_t heightFogBit = reflection ? ObjectReflectorAttributes::kFlagReflectionHeightFog
                                                 : ObjectReflectorAttributes::kFlagRefractionHeightFog;
        pRenderer->bHeightFog = (block->iFlags & heightFogBit) != 0;
        // The height is kept in the renderer as well as in the device inputs, and both must carry
        // the same value for the pass.
        pRenderer->fFogHeight = inputs.fogHeight;
        (reflection ? pRenderer->bReflectionPass : pRenderer->bRefractionPass) = true;
        // The pass flag just raised also makes RendererOcean::DrawWith return early, so the ocean
        // stays out of these images.
        pRenderer->bFogOverride = true;

        // The shared camera holds the map only for this draw; otherwise it would carry this
        // reflector's map into the next pass.
        camera.SetRenderMap(map);
        pRenderer->DrawCamera(pCamera, &clip);
        camera.SetRenderMap(nullptr);

        pRenderer->bFogOverride = false;
        // Only one of the two was raised, but clearing both needs no test of the kind.
        pRenderer->bReflectionPass = pRenderer->bRefractionPass = false;
        inputs.flipY = false;
        // The scene is ended before the frame is copied or render to texture is switched off.
        device.EndScene();
        if (intoTexture)
            device.DisableRenderToTexture();
        else
            target->CopyToTexture(color);
    } else if (intoTexture) {
        device.DisableRenderToTexture();
    }
    target->SetViewport(target->GetViewportX(), target->GetViewportY(), keptWidth, keptHeight);
}

}  // namespace EngineCore
}  // namespace Tarvex
