// GFXParticleSceneQueries: what particle emitters ask of the scene they run
// in: the terrain's height and normal under a point, whether collider objects
// exist, and ray casts against the colliders' static geometry under the
// dynamics manager's lock. The scene registers its implementation with Set;
// without one (tools, tests without a scene) particles collide with nothing.
//
// Threads: terrain queries may come from the particle updater thread; collider
// passes (Lock, casts, Unlock) run on the main thread. Implementations answer
// in world space.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Scene;

class GFXParticleSceneQueries {
public:
    virtual ~GFXParticleSceneQueries() {}

    // The registered queries, or null. Null empties the slot.
    static void Set(GFXParticleSceneQueries* queries);
    static GFXParticleSceneQueries* Get();

    virtual bool HasTerrain(const Scene* scene) const = 0;
    // False where the terrain has no height under `point`.
    virtual bool GetTerrainHeightAndNormal(const Scene* scene, const Vector3& point, float& height,
                                           Vector3& normal) const = 0;
    virtual bool HasColliders(const Scene* scene) const = 0;
    // Held around a pass of ray casts.
    virtual void LockColliders(const Scene* scene) const = 0;
    virtual void UnlockColliders(const Scene* scene) const = 0;
    // Any hit of the ray (unit direction, length) on collider geometry; its normal.
    virtual bool CastColliderRay(const Scene* scene, const Vector3& origin, const Vector3& direction, float length,
                                 Vector3& normal) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
