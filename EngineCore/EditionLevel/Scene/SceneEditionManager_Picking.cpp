// SceneEditionManager: what lies under the mouse ray. The scene's bound test
// gives the candidates; each kind the selection filter (and, for the kinds
// with a gizmo, the display filter) lets through is tried against its shape,
// then the terrain. Distances are squared from the ray's start; a hit counts
// only beyond 0.05 (so a pick from inside an object finds what lies behind
// it) and when strictly nearer than the best so far: ties keep the earlier.
#include <cmath>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kNearestPick = 0.0025f;  // squared 0.05
constexpr float kPointLightRadius = 0.2f;
constexpr float kGroupRadius = 0.1f;
constexpr float kCameraRadius = 0.5f;
// Where the pointer points when nothing is under it.
constexpr float kEmptyPickDistance = 10.0f;

// The best hit so far under the picking rule.
struct Best {
    Object* object = nullptr;
    float distance = Math_k_fMaxFloat;
    bool Offer(float sq, Object* o) {
        if (!(sq > kNearestPick && sq < distance)) return false;
        distance = sq;
        object = o;
        return true;
    }
};

bool Filter(uint32_t filter, uint32_t a, uint32_t b = 0xFFFFFFFFu) {
    return filter == SceneEditionManager::kSelectAllObjects || filter == a || filter == b;
}

bool ShapeFilter(uint32_t f) {
    using M = SceneEditionManager;
    return f == M::kSelectAllObjects || f == M::kSelectShapes || f == M::kSelectNavigationNodes ||
           f == M::kSelectTerrainChunks || f == M::kSelectTerrainRoadPoints || f == M::kSelectShapePreview;
}

void OfferSphere(Best& best, Object* o, const Ray3& r, const Vector3& centre, float radius) {
    float sq = Math_k_fMaxFloat;
    if (r.Intersect(Sphere(centre, radius), sq)) best.Offer(sq, o);
}

void OfferSensors(Best& best, Object* o, const Ray3& r) {
    const ObjectSensorAttributes* sensors = o->GetSensorAttributes();
    if (!sensors) return;
    // A box is tested in the object's frame, moved and turned but not scaled:
    // distances stay those of the world.
    Ray3 local = r;
    o->GetTransform().GlobalToLocal(local.vStart, true, true, false, false);
    o->GetTransform().GlobalToLocal(local.vEnd, true, true, false, false);
    for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i) {
        float sq = Math_k_fMaxFloat;
        bool hit = false;
        switch (sensors->GetSensorAt(i)->iShapeType) {
            case kObjectSensorShapeBox: hit = local.Intersect(sensors->GetSensorLocalBoxScaledAt(i), sq); break;
            case kObjectSensorShapeCylinder: hit = r.Intersect(sensors->GetSensorCylinderAt(i), sq); break;
            case kObjectSensorShapeSphere: hit = r.Intersect(sensors->GetSensorSphereAt(i), sq); break;
            default: break;
        }
        if (hit) best.Offer(sq, o);
    }
}

// The size of a helper's or sfx object's gizmo as seen from the camera.
float GizmoRadius(const Object* o, const Object* camera) {
    const float d = camera ? (camera->GetTransform().ComputeGlobalTranslation() -
                              o->GetTransform().ComputeGlobalTranslation())
                                 .GetLength()
                           : 0.0f;
    return std::max(0.025f * d, 0.001f);
}

}  // namespace

void SceneEditionManager::ComputePickedObject() {
    if (!pScene) return;
    const Ray3& r = oMouseRay;
    const uint32_t f = iSelectionFilter;
    const Object* camera = pScene->GetActiveCamera();
    Best best;
    aPickCandidates.RemoveAll(false);
    pScene->SearchCollidingObjects(Object::kTypeAll, r, aPickCandidates);
    for (Object* o : aPickCandidates) {
        if (!o || !o->IsVisible() || IsObjectOnFrozenLayer(o) || o == camera) continue;
        const Vector3 at = o->GetTransform().ComputeGlobalTranslation();
        if (o->HasType(Object::kTypeShape) && ShapeFilter(f)) {
            uint32_t subset = 0;
            float sq = Math_k_fMaxFloat;
            if (o->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(r, subset, &sq, nullptr))
                best.Offer(sq, o);
        }
        if (o->HasType(Object::kTypeLight) && TestDisplayFilter(kShowLights) && Filter(f, kSelectLights)) {
            const ObjectLightAttributes* light = o->GetLightAttributes();
            if (light->GetType() == ObjectLightAttributes::kTypePoint) {
                OfferSphere(best, o, r, at, kPointLightRadius);
            } else if (light->GetType() == ObjectLightAttributes::kTypeDirectional) {
                const Vector3 dir = (Vector3(0, 0, 0) - o->GetTransform().ComputeGlobalZAxis()).GetNormalized();
                float sq = Math_k_fMaxFloat;
                if (r.Intersect(Cylinder(at, at + dir, kPointLightRadius), sq)) best.Offer(sq, o);
            }
        }
        if (o->HasType(Object::kTypeSensor) && TestDisplayFilter(kShowSensors) && Filter(f, kSelectSensors))
            OfferSensors(best, o, r);
        if (o->HasType(Object::kTypeGroup) && Filter(f, kSelectGroups)) OfferSphere(best, o, r, at, kGroupRadius);
        if (o->GetType() == 0 && TestDisplayFilter(kShowHelpers) && f == kSelectAllObjects)
            OfferSphere(best, o, r, o->GetBoundingBox().GetCenter(), GizmoRadius(o, camera));
        if (o->HasType(Object::kTypeSfx) && TestDisplayFilter(kShowSfx) && Filter(f, kSelectSfx))
            OfferSphere(best, o, r, o->GetBoundingBox().GetCenter(), GizmoRadius(o, camera));
        if (o->HasType(Object::kTypeCamera) && TestDisplayFilter(kShowCameras) && Filter(f, kSelectCameras))
            OfferSphere(best, o, r, at, kCameraRadius);
    }

    // The terrain wins only when strictly nearer.
    const Vector3 d = r.GetDirection().GetSquaredLength() > 1e-10f ? r.GetDirection().GetNormalized()
                                                                   : Vector3(0, 0, 0);
    iPickedTerrainChunk = kNone;
    bool hit = best.object != nullptr;
    float sq = Math_k_fMaxFloat;
    if (const Terrain* terrain = pScene->GetTerrain())
        if (terrain->SearchNearestActiveNodeIntersection(r, &sq) && best.Offer(sq, nullptr)) {
            hit = true;
            uint32_t chunk = kNone;
            if (terrain->GetNearestChunk(chunk, r.vStart + d * std::sqrt(sq))) iPickedTerrainChunk = chunk;
        }
    pPickedObject = best.object;
    if (hit)
        vPickedPoint = r.vStart + d * std::sqrt(best.distance);
    else if (camera)
        vPickedPoint = camera->GetTransform().ComputeGlobalTranslation() + d * kEmptyPickDistance;

    pPickedMaterial = nullptr;
    iPickedMeshSubset = kNone;
    const ObjectShapeAttributes* shape = pPickedObject ? pPickedObject->GetShapeAttributes() : nullptr;
    uint32_t subset = 0, face = 0;
    if (shape && shape->SearchNearestIntersectingMeshSubset(r, subset, nullptr, &face)) {
        iPickedMeshSubset = subset;
        iPickedMeshFace = face;
        const ObjectMeshInstance* instance = shape->GetMeshInstance();
        Resource* material = instance && subset < instance->GetMaterialCount() ? instance->GetMaterialAt(subset)
                                                                                : nullptr;
        if (material && material->GetType() == Resource::kTypeMaterial)
            pPickedMaterial = static_cast<GFXMaterial*>(material);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
