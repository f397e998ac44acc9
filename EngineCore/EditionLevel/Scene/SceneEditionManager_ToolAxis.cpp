// SceneEditionManager: which tool handle lies under the mouse. The tool sits
// on its anchor (the last selected object, else the last selected road
// point); a ray must first enter the sphere of the tool's size around it, then
// the handles are tried X, Y, Z, and the constraints have the last word.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Scale handles turn into the uniform handle for such an object.
constexpr uint16_t kToolBitUniformScale = 0x200;

}  // namespace

void SceneEditionManager::SetToolMode(uint32_t mode) {
    iToolMode = mode;
    ComputeToolConstraints();
    // The handle test uses the tool's size, which depends on the mode.
    ComputeToolAxisOnMouseRay();
}

void SceneEditionManager::SetToolOption(uint32_t option) {
    iToolOption = option;
    ComputeToolConstraints();
    ComputeToolAxisOnMouseRay();
}

uint8_t SceneEditionManager::PickToolHandle(const Ray3& ray, const Vector3& p, float s, const Transform* axes) {
    for (int k = 0; k < 3; ++k) {
        Vector3 axis(k == 0, k == 1, k == 2);
        if (axes) axis = GlobalAxis(*axes, k);
        if (ray.Intersect(Cylinder(p, p + axis * s, 0.1f * s))) return uint8_t(kAxisX + k);
    }
    return kAxisNone;
}

void SceneEditionManager::ComputeToolSelectedAxis() {
    iToolSelectedAxis = kAxisNone;
    const float s = fToolScale;
    const Ray3& ray = oMouseRay;
    const Object* anchor = GetLastSelectedObject(Object::kTypeAll, false);
    Vector3 p;
    if (anchor) {
        p = anchor->GetTransform().ComputeGlobalTranslation();
        if (iToolMode >= kToolTranslation && iToolMode <= kToolScaling && ray.Intersect(Sphere(p, s))) {
            const bool world = iToolOption == kToolOptionGravity ||
                               (iToolMode == kToolTranslation && iTranslationAxisMode == kAxisGlobal);
            if (iToolMode == kToolScaling && ray.Intersect(Sphere(p, 0.175f * s)))
                iToolSelectedAxis = kAxisAll;
            else
                iToolSelectedAxis = PickToolHandle(ray, p, s, world ? nullptr : &anchor->GetTransform());
        }
    } else if (GetToolAnchor(p)) {
        // A road point moves along the world axes only.
        if (iToolMode == kToolTranslation && ray.Intersect(Sphere(p, s)))
            iToolSelectedAxis = PickToolHandle(ray, p, s, nullptr);
    }
    iToolSelectedAxis = ConstrainToolAxis(iToolSelectedAxis, anchor);
}

uint8_t SceneEditionManager::ConstrainToolAxis(uint8_t axis, const Object* anchor) const {
    if (iToolMode < kToolTranslation || iToolMode > kToolScaling) return axis;
    const bool* c = abConstraints + (iToolMode - 1) * 3;
    if (iToolMode == kToolScaling && axis != kAxisNone && anchor && anchor->GetEditionData() &&
        (anchor->GetEditionData()->GetToolBits() & kToolBitUniformScale))
        axis = kAxisAll;
    if (axis >= kAxisX && axis <= kAxisZ) {
        if (!c[axis - kAxisX]) return kAxisNone;
        // Gravity moves along X and Z only.
        if (iToolMode == kToolTranslation && axis == kAxisY && iToolOption == kToolOptionGravity) return kAxisNone;
    } else if (axis == kAxisAll && !(c[0] && c[1] && c[2])) {
        return kAxisNone;
    }
    return axis;
}

}  // namespace EngineCore
}  // namespace Tarvex
