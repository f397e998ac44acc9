// Scene: its terrain, created empty (a scene file or an editing host fills it)
// and destroyed with the scene's contents; the dynamics and the sectors read it.
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

bool Scene::CreateTerrain() {
    DestroyTerrain();
    Terrain* terrain = TVX_NEW(Terrain, kMemTagDefault);
    if (!terrain) {
        Log::Error(Log::kNone, "Not enougth memory to allocate terrain");
        return false;
    }
    terrain->SetScene(this);
    pTerrain = terrain;
    if (pDynamicsManager) pDynamicsManager->SetTerrain(terrain);
    if (pSectorManager) pSectorManager->SetTerrain(terrain);
    return true;
}

void Scene::DestroyTerrain() {
    if (!pTerrain) return;
    if (pDynamicsManager) {
        // The collision geometry reads the chunks: it goes first.
        for (uint32_t c = 0; c < pTerrain->GetChunkCount(); ++c) pDynamicsManager->RemoveTerrainStaticGeom(c);
        if (pDynamicsManager->GetTerrain() == pTerrain) pDynamicsManager->SetTerrain(nullptr);
    }
    if (pSectorManager && pSectorManager->GetTerrain() == pTerrain) pSectorManager->SetTerrain(nullptr);
    Terrain* terrain = pTerrain;
    pTerrain = nullptr;
    TVX_DELETE(terrain);
}

}  // namespace EngineCore
}  // namespace Tarvex
