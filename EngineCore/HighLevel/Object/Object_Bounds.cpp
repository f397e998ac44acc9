// Object bounds, frustum test and distance clipping.
#include <algorithm>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Blocks asked for a box, in this order: shape, occluder, group, sensor,
// light, reflector, projector, sfx. Cameras and colliders never contribute.
constexpr uint8_t kBoundsOrder[] = {4, 6, 1, 5, 2, 8, 9, 3};
constexpr uint32_t kBoundsKinds = 0x37E;

constexpr float kNoFade = 1e-6f;

inline bool IsZero(const Box& b) {
    return b.vMin.x == 0.0f && b.vMin.y == 0.0f && b.vMin.z == 0.0f && b.vMax.x == 0.0f && b.vMax.y == 0.0f &&
           b.vMax.z == 0.0f;
}

}  // namespace

void Object::UpdateBoundingBox() {
    bool reported = false;
    if (iType & kBoundsKinds) {
        for (uint8_t index : kBoundsOrder) {
            // The type bit first: it is at hand, the block pointers may not be.
            if (!(iType & (1u << index))) continue;
            const ObjectAttributes* block = apBlocks[index];
            if (!block) continue;
            if (!reported) {
                reported = block->ComputeBoundingBox(oBoundingBox);
                continue;
            }
            Box other;
            block->ComputeBoundingBox(other);
            if (IsZero(other)) continue;  // would pull the union towards the origin
            oBoundingBox.Extend(other.vMin);
            oBoundingBox.Extend(other.vMax);
        }
    }
    if (!reported || IsZero(oBoundingBox)) {
        const Vector3 t =
            oTransform.GetParent() ? oTransform.ComputeGlobalTranslation() : oTransform.GetTranslation(kParentSpace);
        oBoundingBox = Box(t - Vector3(0.5f, 0.5f, 0.5f), t + Vector3(0.5f, 0.5f, 0.5f));
    }
    oBoundingSphere.vCenter = (oBoundingBox.vMin + oBoundingBox.vMax) * 0.5f;
    oBoundingSphere.fRadius = (oBoundingBox.vMax - oBoundingBox.vMin).GetLength() * 0.5f;
    iRuntimeState &= ~uint32_t(kStateBoundsOutOfDate);
    ReportToScene();
}

void Object::UpdateDistanceClipping(float d, float dt) {
    if (!(iFlags & kFlagDistanceClipping)) return;
    const float F = fClippingFadeTime;
    const float T = fClippingFadeTimer;
    if (F <= kNoFade) {
        if (d <= fClippingInDistance)
            fClippingOpacity = 1.0f;
        else if (d >= fClippingOutDistance)
            fClippingOpacity = 0.0f;
        return;
    }
    float next;
    if (d <= fClippingInDistance) {
        if (T >= F) return;
        next = std::min((T > 0.0f ? T : 0.0f) + dt, F);
    } else if (d >= fClippingOutDistance) {
        if (T <= -F) return;
        next = std::max((T < 0.0f ? T : 0.0f) - dt, -F);
    } else if (T > 0.0f && T < F) {
        next = std::min(T + dt, F);
    } else if (T < 0.0f && T > -F) {
        next = std::max(T - dt, -F);
    } else {
        return;
    }
    fClippingFadeTimer = next;
    fClippingOpacity = next >= 0.0f ? next / F : (next + F) / F;
}

}  // namespace EngineCore
}  // namespace Tarvex
