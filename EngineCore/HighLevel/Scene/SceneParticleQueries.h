// SceneParticleQueries: the scene's answers to particle emitters: whether
// collider objects exist, and ray casts against their static geometry under
// the dynamics manager's object geometry lock. Terrain collisions answer
// "no terrain" until scenes carry one.
// One shared instance is registered by the kernel's engine parts; stateless,
// so any thread may ask (collider passes run on the main thread).
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"

namespace Tarvex {
namespace EngineCore {

class SceneParticleQueries : public GFXParticleSceneQueries {
public:
    // The shared instance the kernel registers.
    static SceneParticleQueries* GetShared();

    bool HasTerrain(const Scene* scene) const override;
    bool GetTerrainHeightAndNormal(const Scene* scene, const Vector3& point, float& height,
                                   Vector3& normal) const override;
    bool HasColliders(const Scene* scene) const override;
    void LockColliders(const Scene* scene) const override;
    void UnlockColliders(const Scene* scene) const override;
    bool CastColliderRay(const Scene* scene, const Vector3& origin, const Vector3& direction, float length,
                         Vector3& normal) const override;
};

}  // namespace EngineCore
}  // namespace Tarvex
