// SceneEditionManager: the deltas of a tool drag from one mouse ray to a later
// one. The pointer's travel is measured between the rays' far points and
// brought back to the anchor's depth; the axis gives only the sign. Nothing
// here changes an object: the host applies the results.
#include <cmath>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kAngleStep = 0.0001f;  // radians per unit of pointer travel
constexpr float kScaleStep = 0.0001f;
constexpr float kUniformScaleFloor = -0.9f;
// Drop height and depth of the gravity ray outside every sector.
constexpr float kOpenDropTop = 250.0f;
constexpr float kOpenDropDepth = 300.0f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Both rays finite and the first one long enough to divide by: a degenerate
// drag gives the neutral delta instead of infinities.
bool IsUsableDrag(const Ray3& r0, const Ray3& r1) {
    return IsFinite(r0.vStart) && IsFinite(r0.vEnd) && IsFinite(r1.vStart) && IsFinite(r1.vEnd) &&
           (r0.vEnd - r0.vStart).GetSquaredLength() > 0.0f;
}

// From the far end of r0 back to the depth of p.
float DepthRatio(const Ray3& r0, const Vector3& p) {
    return (r0.vStart - p).GetLength() / (r0.vEnd - r0.vStart).GetLength();
}

Vector3 UnitAxis(uint8_t axis) {
    return Vector3(axis == SceneEditionManager::kAxisX, axis == SceneEditionManager::kAxisY,
                   axis == SceneEditionManager::kAxisZ);
}

}  // namespace

Vector3 SceneEditionManager::ComputeTranslationVector(const Ray3& r0, const Ray3& r1) const {
    const Vector3 zero(0, 0, 0);
    Vector3 p;
    if (iToolSelectedAxis == kAxisNone || iToolSelectedAxis == kAxisAll || !GetToolAnchor(p) ||
        !IsUsableDrag(r0, r1))
        return zero;
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    const Vector3 d = object && iTranslationAxisMode == kAxisLocal
                          ? GlobalAxis(object->GetTransform(), iToolSelectedAxis - kAxisX)
                          : UnitAxis(iToolSelectedAxis);
    const Vector3 delta = r1.vEnd - r0.vEnd;
    float amount = delta.GetLength() * DepthRatio(r0, p);
    if (d.Dot(delta) < 0.0f) amount = -amount;
    const Vector3 move = d * amount;
    return IsFinite(move) ? move : zero;
}

Quaternion SceneEditionManager::ComputeRotationQuaternion(const Ray3& r0, const Ray3& r1, const Vector3&) const {
    const Quaternion identity(0, 0, 0, 1);
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis < kAxisX || iToolSelectedAxis > kAxisZ || !IsUsableDrag(r0, r1))
        return identity;
    const Vector3 g = GlobalAxis(object->GetTransform(), iToolSelectedAxis - kAxisX);
    const Vector3 n = (r0.vEnd - r0.vStart).GetNormalized();
    const Vector3 delta = r1.vEnd - r0.vEnd;
    float angle = delta.GetLength() * kAngleStep;
    if (n.Cross(g).Dot(delta) > 0.0f) angle = -angle;
    if (!std::isfinite(angle)) return identity;
    Quaternion q;
    q.SetAxisAngle(UnitAxis(iToolSelectedAxis), angle);
    return q;
}

Vector3 SceneEditionManager::ComputeScaleVector(const Ray3& r0, const Ray3& r1, const Vector3& uniform) const {
    const Vector3 one(1, 1, 1);
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis == kAxisNone || !IsUsableDrag(r0, r1)) return one;
    const bool all = iToolSelectedAxis == kAxisAll;
    const Vector3 g = all ? uniform : GlobalAxis(object->GetTransform(), iToolSelectedAxis - kAxisX);
    const Vector3 delta = r1.vEnd - r0.vEnd;
    float e = delta.GetLength() * kScaleStep;
    if (g.Dot(delta) < 0.0f) e = -e;
    if (!std::isfinite(e)) return one;
    if (all) {
        const float f = 1.0f + std::max(e, kUniformScaleFloor);
        return Vector3(f, f, f);
    }
    // One axis has no lower bound: a long backward drag may flip the object.
    Vector3 factors = one;
    (&factors.x)[iToolSelectedAxis - kAxisX] = 1.0f + e;
    return factors;
}

Vector3 SceneEditionManager::ComputeGravityVector(const Ray3& r0, const Ray3& r1) const {
    const Vector3 zero(0, 0, 0);
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis == kAxisNone || !IsUsableDrag(r0, r1)) return zero;
    const Vector3 p = object->GetTransform().ComputeGlobalTranslation();
    const float k = DepthRatio(r0, p);
    Vector3 move = zero;
    if (iToolSelectedAxis == kAxisX || iToolSelectedAxis == kAxisAll) move.x = (r1.vEnd.x - r0.vEnd.x) * k;
    if (iToolSelectedAxis == kAxisZ || iToolSelectedAxis == kAxisAll) move.z = (r1.vEnd.z - r0.vEnd.z) * k;
    if (!IsFinite(move) || !pScene) return IsFinite(move) ? move : zero;

    // The drop ray runs down through the sector holding the object.
    float h = kOpenDropTop, depth = kOpenDropDepth;
    if (const SceneSectorManager* sectors = pScene->GetSectorManager())
        if (const SceneSectorManager::Sector* sector = sectors->GetSector(sectors->FindSector(p))) {
            h = sector->oBox.vMax.y;
            depth = sector->oBox.vMax.y - sector->oBox.vMin.y;
        }
    const Ray3 drop(Vector3(p.x + move.x, h, p.z + move.z), Vector3(p.x + move.x, h - depth, p.z + move.z));

    float t = Math_k_fMaxFloat;
    Scene::ObjectList shapes;
    pScene->SearchAllObjects(Object::kTypeShape, shapes);
    for (const Object* o : shapes) {
        if (o == object || object->IsAncestorOf(o) || IsObjectSelected(o)) continue;
        uint32_t subset = 0;
        float sq = Math_k_fMaxFloat;
        if (o->GetShapeAttributes() && o->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(drop, subset, &sq, nullptr))
            t = std::min(t, std::sqrt(sq));
    }
    float sq = Math_k_fMaxFloat;
    if (const Terrain* terrain = pScene->GetTerrain())
        if (terrain->SearchNearestActiveNodeIntersection(drop, &sq)) t = std::min(t, std::sqrt(sq));
    if (t == Math_k_fMaxFloat) return move;

    // The bottom of the object's box rests on the hit point.
    const Transform& tr = object->GetTransform();
    Vector3 b0 = object->GetBoundingBox().vMin, b1 = object->GetBoundingBox().vMax;
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (const ObjectMesh* mesh = instance ? instance->GetMesh() : nullptr) {
        b0 = mesh->GetBoundingBox().vMin;
        b1 = mesh->GetBoundingBox().vMax;
        tr.LocalToGlobal(b0, true, true, true, true);
        tr.LocalToGlobal(b1, true, true, true, true);
    }
    const float c = object->GetBoundingBox().GetCenter().y;
    move.y = std::fabs(b1.y - b0.y) * 0.5f - c + (h - t);
    return IsFinite(move) ? move : zero;
}

}  // namespace EngineCore
}  // namespace Tarvex
