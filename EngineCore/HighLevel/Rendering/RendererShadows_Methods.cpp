// RendererShadows: the two ways of placing the map's texels. Cascades cut the
// view into up to four slices, each with an orthographic map; the trapezoid
// method fits one perspective light camera and warps it so that texels
// gather near the camera. Only directional lights cast: any other light is
// skipped for the frame (nothing drawn, no stale matrices used).
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowMath.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A null light, or one without light attributes, counts as not directional, so callers can pass
// aLights[0] without checking it first.
bool IsDirectional(const Object* light) {
    const ObjectLightAttributes* attributes = light ? light->GetLightAttributes() : nullptr;
    return attributes && attributes->GetType() == ObjectLightAttributes::kTypeDirectional;
}

// The direction an object looks along (its -Z), from its local rotation; -Z without one.
Vector3 LookDirection(const Object* object) {
    // The three sums apply the quaternion to the unit Z axis. The identity (0, 0, 0, 1) gives z =
    // (0, 0, 1), so the returned look direction is (0, 0, -1), the same as with no rotation
    // stored. A parent's rotation is not counted here, unlike in the ComputeGlobalZAxis calls used
    // for the fits.
    const Transform& t = object->GetTransform();
    Vector3 z(0, 0, 1);
    if (t.HasRotation(kParentSpace)) {
        const Quaternion q = t.GetRotation(kParentSpace);
        z = Vector3(2.0f * (q.x * q.z - q.w * q.y), 2.0f * (q.y * q.z + q.w * q.x),
                    q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
    }
    return -ShadowMath::NormalisedOrZero(z);
}

// Bits 0, 1 and 2 of i choose the maximum on x, y and z. For i = 5 (binary 101) that is (max x,
// min y, max z), so a loop from 0 to 7 visits each corner once.
Vector3 BoxCorner(const Box& box, int i) {
    return Vector3((i & 1) ? box.vMax.x : box.vMin.x, (i & 2) ? box.vMax.y : box.vMin.y,
                   (i & 4) ? box.vMax.z : box.vMin.z);
}

}  // namespace

// With no renderer or no current scene, the device keeps whatever shadow ambient it had.
void RendererShadows::SetShadowAmbientFromScene() {
    Scene* scene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    if (scene) Device()->SetShadowAmbient(GFXColor(scene->GetEnvironment().iShadowAmbientColor));
}

// ---- Cascades ----

bool RendererShadows::PrepareCascades() {
    if (!oBuffer.HasMap(0)) return false;
    // The order matters. The light list must be cut to one light before the caster list reads
    // aLights[0] for its sweep, and the casters' box comes last so that it covers just the casters
    // that survived culling.
    if (!ComputeShadowReceiversBoundingBox() || !BuildShadowLightList() || !BuildShadowCasterList() ||
        !ComputeShadowCastersBoundingBox())
        return false;
    QuietDevice();
    // Zeroed before the light is checked: a zero count makes BuildShadowReceiversRenderInfos give
    // up, so a skipped light cannot draw receivers with last frame's slots.
    oBuffer.drawnCascadeCount = 0;
    Object* light = aLights[0];
    if (!IsDirectional(light)) return true;
    ComputeCascadeRange();
    // Needs the range set by the call above. Each entry is the far end of its slice, which is also
    // the near end of the next one.
    ShadowMath::SplitDistances(iCascadeCount, oBuffer.shadowNear, oBuffer.shadowFar, oBuffer.splitDistances);
    for (uint8_t c = 0; c < iCascadeCount; ++c) {
        // Stopping at the first failure keeps the drawn slots contiguous from 0, as the receiver
        // pass binds slots 0 to count - 1. If slot 2 fails, slots 0 and 1 are still used.
        if (!ComputeCascadeMatrices(c, light)) break;
        DrawShadowCasters(0, c);
        ++oBuffer.drawnCascadeCount;
    }
    return true;
}

bool RendererShadows::DrawCascades() {
    if (!oBuffer.HasMap(0)) return false;
    // Nothing to draw is not a failure, so the answer is still true.
    if (aCasters.GetCount() == 0 || aReceivers.GetCount() == 0 || aLights.GetCount() == 0) return true;
    QuietDevice();
    SetShadowAmbientFromScene();
    DrawShadowReceivers(0);
    return true;
}

void RendererShadows::ComputeCascadeRange() {
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    // PrepareCascades does not get here without a lens, because BuildShadowCasterList has already
    // returned false by then.
    if (!lens) return;
    ShadowMath::ShadowRange(oReceiversBox, lens->oFrustum.aPlanes[Frustum::kNear], lens->fMinViewDistance,
                            lens->fMaxViewDistance, fMaxDistance, bFixedResolution, oBuffer.shadowNear,
                            oBuffer.shadowFar);
    const Transform& t = pCamera->GetTransform();
    const Vector3 forward = -ShadowMath::NormalisedOrZero(t.ComputeGlobalZAxis());
    // This volume spans all the slices together. The receiver pass culls against it, where the
    // trapezoid method culls against the light's frustum.
    oBuffer.receiverFrustum = ShadowMath::CutFrustum(lens->oFrustum, t.ComputeGlobalTranslation(), forward,
                                                     oBuffer.shadowNear, oBuffer.shadowFar);
}

bool RendererShadows::ComputeCascadeMatrices(uint8_t slot, Object* light) {
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!lens || slot >= ShadowBuffer::kSlotCount) return false;
    const Transform& t = pCamera->GetTransform();
    const Vector3 forward = -ShadowMath::NormalisedOrZero(t.ComputeGlobalZAxis());
    // With shadowNear 1 and splits 10 and 30, slot 0 covers 1 to 10 and slot 1 covers 10 to 30.
    const float nearDistance = slot == 0 ? oBuffer.shadowNear : oBuffer.splitDistances[slot - 1];
    oBuffer.sliceFrustums[slot] = ShadowMath::CutFrustum(lens->oFrustum, t.ComputeGlobalTranslation(), forward,
                                                         nearDistance, oBuffer.splitDistances[slot]);
    // The box on the next line is built from these corners, and FitCascade takes both, so the
    // corners must be written first.
    ShadowMath::SliceCorners(oBuffer.sliceFrustums[slot], oBuffer.viewFrustumPoints[slot]);
    ComputeViewFrustumBoundingBox(0, slot);
    if (!IsDirectional(light)) return false;

    const Transform& lt = light->GetTransform();
    ShadowMath::CascadeFit fit;
    // The slot's matrices are written only after a successful fit. On failure they keep their old
    // values, and the caller leaves the slot out of the count.
    if (!ShadowMath::FitCascade(oBuffer.viewFrustumPoints[slot], oBuffer.viewFrustumBoxes[slot], oCastersBox,
                                ShadowMath::NormalisedOrZero(lt.ComputeGlobalZAxis()), lt.ComputeGlobalRotation(),
                                bFixedResolution, iMapSize, fit))
        return false;
    oBuffer.viewMatrices[slot] = fit.view;
    oBuffer.projMatrices[slot] = fit.projection;
    // Read from right to left: world to light view, then to clip space, then the slot's bias.
    // DrawShadowReceiver adds the receiver's model matrix on the right.
    oBuffer.shadowMatrices[slot] = oBuffer.biasMatrices[slot] * fit.projection * fit.view;
    oBuffer.lightFrustums[slot].Setup(fit.view, fit.projection);
    return true;
}

// ---- Trapezoid ----

bool RendererShadows::PrepareTrapezoid() {
    if (!oBuffer.HasMap(0)) return false;
    if (!ComputeShadowReceiversBoundingBox() || !BuildShadowLightList() || !BuildShadowCasterList() ||
        !ComputeShadowCastersBoundingBox())
        return false;
    QuietDevice();
    // Cleared before the fit, so that DrawTrapezoid draws nothing if the matrices cannot be made
    // this frame.
    bTrapezoidLightReady = false;
    Object* light = aLights[0];
    if (!ComputeTrapezoidMatrices(light)) return true;
    bTrapezoidLightReady = true;
    DrawShadowCasters(0, 0);
    return true;
}

bool RendererShadows::DrawTrapezoid() {
    if (!oBuffer.HasMap(0)) return false;
    if (aCasters.GetCount() == 0 || aReceivers.GetCount() == 0 || aLights.GetCount() == 0) return true;
    if (!bTrapezoidLightReady) return true;
    QuietDevice();
    SetShadowAmbientFromScene();
    DrawShadowReceivers(0);
    return true;
}

void RendererShadows::ComputeTrapezoidFrustumPoints() {
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!lens) return;
    // Worked on as a copy, because the far plane is moved below and the camera's own frustum must
    // stay as it is.
    Frustum frustum = lens->oFrustum;
    Plane& far = frustum.aPlanes[Frustum::kFar];
    float nearest = 3.402823e38f;
    for (int i = 0; i < 8; ++i) {
        const Vector3 p = BoxCorner(oCastersBox, i);
        nearest = std::fmin(nearest, far.a * p.x + far.b * p.y + far.c * p.z + far.d);
    }
    // Plane values are positive on the inside, so the smallest one belongs to the caster corner
    // farthest out, and the shift makes the plane pass through it. If the corners measure 5 to 40,
    // the plane moves in by 5; a smallest value of -3 moves it out by 3.
    far.d -= nearest;
    ShadowMath::SliceCorners(frustum, oBuffer.viewFrustumPoints[0]);
}

bool RendererShadows::ComputeTrapezoidMatrices(Object* light) {
    if (!pCamera || !light) return false;
    const float angle = ShadowMath::AngleDegrees(LookDirection(pCamera), LookDirection(light));
    // At 25 degrees or less the light camera is fitted to the casters' box with no warp. Above
    // that it is fitted to the view volume and then warped.
    bTrapezoidFlag = angle > 25.0f;
    if (bTrapezoidFlag) {
        ComputeTrapezoidFrustumPoints();
        ComputeViewFrustumBoundingBox(0, 0);
    }
    if (!IsDirectional(light)) return false;

    // The second attempt runs only after a warped fit fails. The flag is off by then, so it fits
    // the casters' box instead, and a failure there returns at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Box& fitted = bTrapezoidFlag ? oBuffer.viewFrustumBoxes[0] : oCastersBox;
        const Vector3 c = fitted.GetCenter();
        // r is the radius of the sphere round the box, and the eye stands 32 radii back, which
        // makes the rays nearly parallel. For r = 2, d is 64 and the depth range runs from 58 to
        // 66.5, while the sphere itself spans 62 to 66; the wider near side leaves room towards
        // the light.
        const float r = 0.5f * (fitted.vMax - fitted.vMin).GetLength();
        const float d = 32.0f * r;
        const Transform& lt = light->GetTransform();
        const Vector3 L = -ShadowMath::NormalisedOrZero(lt.ComputeGlobalZAxis());
        const Vector3 eye = c - L * d;
        Matrix44 placement, view;
        placement.CreateTransfo(eye, lt.ComputeGlobalRotation(), Vector3(1, 1, 1));
        if (!view.SetInverse(placement)) return false;
        // A box shrunk to a point gives r = 0 and d = 0, and the test avoids dividing zero by
        // zero.
        float fov = std::atan(d > 0.0f ? 1.1f * r / d : 0.0f);
        if (bTrapezoidFlag) fov *= 2.0f;
        Matrix44 projection;
        projection.CreatePersp(fov, fov, d - 3.0f * r, d + 1.25f * r);

        bool degenerate = false;
        if (bTrapezoidFlag) {
            Matrix44 warp;
            if (ComputeTrapezoidWarp(view, projection, warp)) {
                oBuffer.trapezoidalMatrices[0] = warp;
                // The warp acts on projected points, so it multiplies on the left. Stored this
                // way, it reaches both the caster pass and the receivers' shadow matrix.
                projection = warp * projection;
            } else {
                degenerate = true;
            }
        }
        if (degenerate || !ShadowMath::IsFinite(view) || !ShadowMath::IsFinite(projection)) {
            // Logged once per run of bad frames, not on each of them.
            if (!bTrapezoidDegenerate) Log::Warning(Log::kDebug, "prout");
            bTrapezoidDegenerate = true;
            if (bTrapezoidFlag) {
                // The unwarped fit, as when view and light are close.
                bTrapezoidFlag = false;
                continue;
            }
            return false;
        }
        // A success on the second attempt leaves the flag set, so a light that needs the fallback
        // frame after frame does not log again.
        if (attempt == 0) bTrapezoidDegenerate = false;
        oBuffer.viewMatrices[0] = view;
        oBuffer.projMatrices[0] = projection;
        oBuffer.shadowMatrices[0] = oBuffer.biasMatrices[0] * projection * view;
        oBuffer.lightFrustums[0].Setup(view, projection);
        return true;
    }
    return false;
}

// The warp is found in the light's projected plane, so both the view corners and the caster
// corners go through the unwarped projection first and lose their depth. A false answer sends the
// caller to the unwarped fit.
bool RendererShadows::ComputeTrapezoidWarp(const Matrix44& view, const Matrix44& projection, Matrix44& warp) {
    const Matrix44 toLight = projection * view;
    Vector3 viewPoints[8], casterPoints[8];
    for (int i = 0; i < 8; ++i) {
        viewPoints[i] = toLight.TransformVector44(oBuffer.viewFrustumPoints[0][i]);
        casterPoints[i] = toLight.TransformVector44(BoxCorner(oCastersBox, i));
        viewPoints[i].z = casterPoints[i].z = 0.0f;
    }
    Vector3 baseA, baseB, topB, topA;
    if (!ShadowMath::Trapezoid(viewPoints, casterPoints, baseA, baseB, topB, topA)) return false;
    return ShadowMath::TrapezoidMatrix(baseA, baseB, topB, topA, warp);
}

// ---- Debug views ----

void RendererShadows::DebugDrawShadowCastersBoundingBox() {
    RendererEditionManager* edition = pRenderer ? pRenderer->GetEditionManager() : nullptr;
    if (!edition) return;
    edition->QueryDraw3DAABox(oCastersBox.vMin, oCastersBox.vMax, GFXColor(255, 255, 255, 64));
}

void RendererShadows::DebugDrawLightFrustum(uint8_t buffer, uint8_t slot) {
    RendererEditionManager* edition = pRenderer ? pRenderer->GetEditionManager() : nullptr;
    if (!edition) return;
    // Only buffer 0 exists; an index past it would read outside the slot arrays.
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount) {
        if (!bDebugIndexWarned)
            Log::WarningF(Log::kRendering, "DebugDrawLightFrustum : no shadow buffer %d slot %d", int(buffer),
                          int(slot));
        bDebugIndexWarned = true;
        return;
    }
    // Clip space back to world space: the inverse of view then projection.
    Matrix44 toWorld;
    // If the product cannot be inverted, or the result is not finite, nothing is drawn.
    if (!toWorld.SetInverse(oBuffer.projMatrices[slot] * oBuffer.viewMatrices[slot]) || !ShadowMath::IsFinite(toWorld))
        return;
    // Corners 0-3 on the near face, 4-7 the same x, y on the far face. The
    // engine's projections put depth in -1..1, so the near face is z = -1
    // (a z = 0 face would cut the volume at half its depth).
    static const float kXY[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The low two bits of i choose the x, y pair and i >= 4 the far face: corner 6 is (1, 1) at z
    // = 1, straight behind corner 2.
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = toWorld.TransformVector44(Vector3(kXY[i & 3][0], kXY[i & 3][1], i < 4 ? -1.0f : 1.0f));
    const GFXColor white(255, 255, 255, 255);
    // The near face, the far face, then the four edges joining them.
    for (int face = 0; face < 8; face += 4)
        for (int i = 0; i < 4; ++i) edition->QueryDraw3DLine(corners[face + i], corners[face + ((i + 1) & 3)], white);
    for (int i = 0; i < 4; ++i) edition->QueryDraw3DLine(corners[i], corners[4 + i], white);
}

}  // namespace EngineCore
}  // namespace Tarvex
