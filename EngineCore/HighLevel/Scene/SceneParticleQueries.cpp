/*
 * Answers particle collision questions by forwarding them to the scene's dynamics manager. A null
 * scene, or one without a manager, yields no colliders, no hit and no locking. Lock and unlock
 * test the same condition, so a pair balances as long as the manager stays in place between them.
 */
#include "EngineCore/HighLevel/Scene/SceneParticleQueries.h"

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Tarvex {
namespace EngineCore {

SceneParticleQueries* SceneParticleQueries::GetShared() {
    static SceneParticleQueries shared;
    return &shared;
}

bool SceneParticleQueries::HasTerrain(const Scene*) const { return false; }

// Leaves height and normal unwritten, so a caller must not read them after the false.
bool SceneParticleQueries::GetTerrainHeightAndNormal(const Scene*, const Vector3&, float&, Vector3&) const {
    return false;
}

bool SceneParticleQueries::HasColliders(const Scene* scene) const {
    return scene && scene->GetDynamicsManager() && scene->ContainsObjectsOfType(Object::kTypeCollider);
}

void SceneParticleQueries::LockColliders(const Scene* scene) const {
    if (scene && scene->GetDynamicsManager()) scene->GetDynamicsManager()->LockObjectGeometry();
}

void SceneParticleQueries::UnlockColliders(const Scene* scene) const {
    if (scene && scene->GetDynamicsManager()) scene->GetDynamicsManager()->UnlockObjectGeometry();
}

// Takes no lock here; the caller brackets its casts with LockColliders and UnlockColliders.
bool SceneParticleQueries::CastColliderRay(const Scene* scene, const Vector3& origin, const Vector3& direction,
                                           float length, Vector3& normal) const {
    SceneDynamicsManager* dynamics = scene ? scene->GetDynamicsManager() : nullptr;
    return dynamics && dynamics->LaunchRayOnObjectStaticGeomFast(origin, direction, length, normal);
}

}  // namespace EngineCore
}  // namespace Tarvex
