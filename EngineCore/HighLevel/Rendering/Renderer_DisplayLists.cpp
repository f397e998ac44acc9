// Renderer: the display lists of a camera pass and the visibility tests they
// share with the editor overlay and the scripts.
#include <algorithm>
#include <cassert>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Bit index of each per-type table of the scene's fast-access cache.
constexpr uint32_t kShapeTable = 4, kSfxTable = 3, kLightTable = 2, kReflectorTable = 8, kProjectorTable = 9;
constexpr float kFadeEpsilon = 0.000001f;

bool IsChainClear(const Object* object, uint32_t flag) {
    // Walks the parents; a chain is bounded by the object hierarchy.
    for (; object; object = object->GetParent()) {
        if (object->GetFlags() & flag) return false;
        if (!(object->GetFlags() & Object::kFlagHasParent)) return true;
    }
    return true;
}

// The model filter: an object whose model has not been made or read yet
// takes part in nothing.
bool IsModelReady(const Object* object) {
    const ObjectModel* model = object->GetModel();
    return !model || model->GetDefaultObject() != nullptr;
}

bool IsFadedOut(const Object* object) {
    for (; object; object = object->GetParent()) {
        if ((object->GetFlags() & Object::kFlagDistanceClipping) && object->fClippingOpacity < kFadeEpsilon) return true;
        if (!(object->GetFlags() & Object::kFlagHasParent)) return false;
    }
    return false;
}

bool IsOutside(const Vector3& p, const Box& box) {
    return p.x < box.vMin.x || p.y < box.vMin.y || p.z < box.vMin.z || p.x > box.vMax.x || p.y > box.vMax.y ||
           p.z > box.vMax.z;
}

// Whether the instance takes part in the shadow passes at all.
bool IsOpaqueEnough(const GFXMeshInstance* instance) { return instance->GetOpacity() / 255.0f > kFadeEpsilon; }

}  // namespace

bool Renderer::IsVisible(const Object* object) {
    for (; object; object = object->GetParent()) {
        if (!(object->GetFlags() & Object::kFlagVisible)) return false;
        if (!(object->GetFlags() & Object::kFlagHasParent)) return true;
    }
    return true;
}

bool Renderer::IsReflectable(const Object* object) { return IsChainClear(object, Object::kFlagNotReflected); }
bool Renderer::IsRefractable(const Object* object) { return IsChainClear(object, Object::kFlagNotRefracted); }

float Renderer::GetDistanceClippingFade(const Object* object) {
    for (; object; object = object->GetParent()) {
        if (object->GetFlags() & Object::kFlagDistanceClipping) return object->fClippingOpacity;
        if (!(object->GetFlags() & Object::kFlagHasParent)) return 1.0f;
    }
    return 1.0f;
}

bool Renderer::IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const {
    const Box& b = subset->GetBoundingBox();
    Box world;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        Vector3 p(corner & 1 ? b.vMax.x : b.vMin.x, corner & 2 ? b.vMax.y : b.vMin.y, corner & 4 ? b.vMax.z : b.vMin.z);
        transform.LocalToGlobal(p, true, true, true, true);
        if (corner == 0) {
            world = Box(p, p);
        } else {
            world.vMin = Vector3(std::min(world.vMin.x, p.x), std::min(world.vMin.y, p.y), std::min(world.vMin.z, p.z));
            world.vMax = Vector3(std::max(world.vMax.x, p.x), std::max(world.vMax.y, p.y), std::max(world.vMax.z, p.z));
        }
    }
    return oFrustum.Intersect(world) != 0;
}

bool Renderer::PassesCommonFilters(const Object* o, bool mirror) const {
    if (!IsModelReady(o)) return false;
    const uint32_t flags = o->GetFlags();
    if (!(flags & Object::kFlagVisible)) return false;
    const bool hasParent = (flags & Object::kFlagHasParent) != 0;
    if (hasParent && !IsVisible(o->GetParent())) return false;
    if (mirror) {
        if (bReflectionPass &&
            ((flags & Object::kFlagNotReflected) || (hasParent && !IsReflectable(o->GetParent()))))
            return false;
        if (bRefractionPass &&
            ((flags & Object::kFlagNotRefracted) || (hasParent && !IsRefractable(o->GetParent()))))
            return false;
    }
    return true;
}

bool Renderer::IsInCameraSector(const Object* o) const {
    if (iCameraSector == Object::kNoSector || o->GetSectorIndex() == Object::kNoSector) return true;
    const SceneSectorManager* sectors = pScene->GetSectorManager();
    return !sectors || sectors->IsSectorVisibleFrom(o->GetSectorIndex(), iCameraSector);
}

bool Renderer::IsOccluded(const Object* o) const {
    return pOcclusionManager && pOcclusionManager->IsEnabled() && !(o->GetFlags() & Object::kFlagNoOcclusionQuery) &&
           pOcclusionManager->GetOccludedCount(o) > 3;
}

bool Renderer::SetupDisplayLists(Object* camera, bool mainPass) {
    using namespace RendererShapeAccess;
    aVisibleShapes.RemoveAll(false);
    aVisibleSfx.RemoveAll(false);
    aLights.RemoveAll(false);
    aLightFades.RemoveAll(false);
    aProjectors.RemoveAll(false);
    aProjectorFades.RemoveAll(false);
    if (!pScene) return true;
    RendererOcclusionManager* occlusion = mainPass ? pOcclusionManager : nullptr;
    RendererShadowManager* shadows = mainPass ? pShadowManager : nullptr;
    if (occlusion) occlusion->CollectResults();

    const Matrix44& global = camera->GetTransform().GetGlobalMatrix();
    vCameraPosition = Vector3(global.m[3][0], global.m[3][1], global.m[3][2]);
    const SceneSectorManager* sectors = pScene->GetSectorManager();
    iCameraSector = sectors ? sectors->FindSector(vCameraPosition) : Object::kNoSector;

    if (occlusion) {
        const Scene::KindTable& reflectors = pScene->GetKindTable(kReflectorTable);
        for (uint32_t i = 0; i < reflectors.GetCount(); ++i) {
            Object* o = reflectors.GetValueAt(i);
            if (!PassesCommonFilters(o, false) || IsFadedOut(o)) continue;
            if (o->GetFlags() & Object::kFlagNoOcclusionQuery) continue;
            if (IsInFrustum(o) && IsOutside(vCameraPosition, o->GetBoundingBox())) occlusion->AddQuery(o);
        }
    }

    // The planes in their tested form once, not twice per object.
    const FrustumPlanes planes(oFrustum.aPlanes);
    const Scene::KindTable& shapes = pScene->GetKindTable(kShapeTable);
    const uint32_t shapeCount = shapes.GetCount();
    // The walk adds and removes no object: the table's values are read in
    // place, without a merge check at each of the three reads per object.
    Object* const* const shapeObjects = shapes.GetValues();
    // A large walk is bound by memory: it asks ahead.
    const bool ahead = IsLargeWalk(shapeCount);
    // A large walk tests the bounding spheres kBlockAhead objects ahead, to
    // ask for the line the filters read of one in view (its model link) before
    // it is reached; bit k holds the answer for object i + k. The test is the
    // first half of Object::IsInFrustum, made once per object either way.
    static_assert(kBlockAhead < 32 && kBlockAhead <= kLargeWalk, "the answers ahead fit a word");
    uint32_t spheresInView = 0;
    if (ahead)
        for (uint32_t k = 0; k < kBlockAhead; ++k)
            spheresInView |= uint32_t(planes.Intersect(shapeObjects[k]->GetBoundingSphere()) != 0) << k;
    for (uint32_t i = 0; i < shapeCount; ++i) {
        bool sphereInView = false;
        if (ahead) {
            PrefetchAhead([shapeObjects](uint32_t at) { return shapeObjects[at]; }, i, shapeCount);
            if (i + kBlockAhead < shapeCount) {
                const Object* next = shapeObjects[i + kBlockAhead];
                if (planes.Intersect(next->GetBoundingSphere()) != 0) {
                    next->PrefetchFilterData();
                    spheresInView |= 1u << kBlockAhead;
                }
            }
            sphereInView = (spheresInView & 1u) != 0;
            spheresInView >>= 1;
        }
        Object* o = shapeObjects[i];
        // The frustum test comes first: it reads what the flags share a cache
        // line with, and an object outside it matters only to the casters.
        if (!(o->GetFlags() & Object::kFlagVisible)) continue;
        // Object::IsInFrustum: the sphere (tested ahead on a large walk), then the box.
        const bool inFrustum = (ahead ? sphereInView : planes.Intersect(o->GetBoundingSphere()) != 0) &&
                               planes.Intersect(o->GetBoundingBox()) != 0;
        // The instance's fields matter only to the managers of a main pass.
        GFXMeshInstance* instance = nullptr;
        if (!inFrustum) {
            // Outside, an object matters only as a shadow caster: its instance
            // answers that before the longer walks of the filters below.
            if (!shadows) continue;
            instance = MeshInstanceOf(o);
            if (!instance || instance->GetDynShadowCasterCount() <= 0 || !IsOpaqueEnough(instance)) continue;
        } else if (occlusion || shadows) {
            instance = MeshInstanceOf(o);
        }
        if (!PassesCommonFilters(o, true) || !IsInCameraSector(o) || IsFadedOut(o)) continue;
        bool listed = false;
        if (inFrustum) {
            if (occlusion) {
                // An occluder is never queried: its box would test against its own depth.
                if (instance && (instance->GetFlags() & GFXMeshInstance::kFlagOccluder))
                    occlusion->AddOccluder(o);
                else if (!(o->GetFlags() & Object::kFlagNoOcclusionQuery) &&
                         IsOutside(vCameraPosition, o->GetBoundingBox()))
                    occlusion->AddQuery(o);
            }
            if (!IsOccluded(o)) {
                aVisibleShapes.Add(o);
                listed = true;
            }
        }
        if (shadows && instance && IsOpaqueEnough(instance)) {
            if (listed && instance->GetDynShadowReceiverCount() > 0) shadows->GetReceivers().Add(o);
            if (instance->GetDynShadowCasterCount() > 0) shadows->GetCasters().Add(o);
        }
    }

    assert(shapes.GetCount() == shapeCount && shapes.GetValues() == shapeObjects);

    const Scene::KindTable& effects = pScene->GetKindTable(kSfxTable);
    for (uint32_t i = 0; i < effects.GetCount(); ++i) {
        Object* o = effects.GetValueAt(i);
        if (!PassesCommonFilters(o, true) || !IsInCameraSector(o) || IsFadedOut(o) || !IsInFrustum(o)) continue;
        if (occlusion && !(o->GetFlags() & Object::kFlagNoOcclusionQuery) &&
            IsOutside(vCameraPosition, o->GetBoundingBox()))
            occlusion->AddQuery(o);
        if (!IsOccluded(o)) aVisibleSfx.Add(o);
    }

    const Scene::KindTable& lights = pScene->GetKindTable(kLightTable);
    for (uint32_t i = 0; i < lights.GetCount(); ++i) {
        Object* o = lights.GetValueAt(i);
        const ObjectLightAttributes* light = o->GetLightAttributes();
        if (!light || !IsModelReady(o)) continue;
        const uint32_t needed = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        if ((light->iFlags & needed) != needed) continue;
        if (!PassesCommonFilters(o, true) || IsFadedOut(o)) continue;
        if (light->GetType() != ObjectLightAttributes::kTypeDirectional && !IsInFrustum(o)) continue;
        aLights.Add(o);
        aLightFades.Add(GetDistanceClippingFade(o));
        if (shadows && (light->iFlags & 0x2)) shadows->GetShadowLights().Add(o);
    }

    const Scene::KindTable& projectors = pScene->GetKindTable(kProjectorTable);
    for (uint32_t i = 0; i < projectors.GetCount(); ++i) {
        Object* o = projectors.GetValueAt(i);
        const ObjectProjectorAttributes* projector = o->GetProjectorAttributes();
        if (!projector || !PassesCommonFilters(o, true)) continue;
        const float fade = GetDistanceClippingFade(o);
        if (!(fade > 0.0f)) continue;
        if (IsInFrustum(o) && projector->GetColor().GetAlpha() != 0) {
            aProjectors.Add(o);
            aProjectorFades.Add(fade);
        }
    }

    if (apSortSlots[kSortShapes])
        apSortSlots[kSortShapes](*this, camera, mainPass);
    else
        SortShapeObjects(camera);
    if (apSortSlots[kSortSfx]) apSortSlots[kSortSfx](*this, camera, mainPass);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
