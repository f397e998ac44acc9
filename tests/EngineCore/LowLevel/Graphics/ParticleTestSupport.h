// What particle emitters ask of a scene, answered as flat ground at one height
// everywhere and no colliders; safe to ask from the particle updater thread.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

class FlatTerrain : public GFXParticleSceneQueries {
public:
    explicit FlatTerrain(float height = 0.0f) : fHeight(height) {}
    bool HasTerrain(const Scene*) const override { return true; }
    bool GetTerrainHeightAndNormal(const Scene*, const Vector3&, float& height, Vector3& normal) const override {
        height = fHeight;
        normal = Vector3(0, 1, 0);
        return true;
    }
    bool HasColliders(const Scene*) const override { return false; }
    void LockColliders(const Scene*) const override {}
    void UnlockColliders(const Scene*) const override {}
    bool CastColliderRay(const Scene*, const Vector3&, const Vector3&, float, Vector3&) const override {
        return false;
    }

private:
    const float fHeight;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
