// SceneTerrainSource: what the scene's sectors read of its terrain: the
// terrain's bounding box, its chunk boxes (DYNTerrainSource), the surface
// height at a point, and the chunk tree's hook that gives each terrain node
// its sector. The terrain classes implement it. Main thread only.
#pragma once

#include "EngineCore/HighLevel/Dynamics/DYNTerrainSource.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Tarvex {
namespace EngineCore {

class SceneTerrainSource : public DYNTerrainSource {
public:
    // The terrain's box, global.
    virtual Box GetTerrainBoundingBox() const = 0;
    // False when (x, z) lies outside the terrain's box (faces count as inside).
    virtual bool GetHeight(float x, float z, float& height) const = 0;
    // Places every node of the chunk tree with SceneSectorManager::UpdateObject.
    virtual void UpdateNodesSectors() = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
