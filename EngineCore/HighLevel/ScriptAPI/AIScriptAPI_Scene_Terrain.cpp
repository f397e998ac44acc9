// The "scene" package's rows on the scene's terrain (height and normal
// samples, loading state, level of detail, vegetation layers) and on its
// physics step. A scene may have no terrain: the getters then answer their
// neutral values and the setters do nothing. Every scene has a dynamics
// manager; the physics getters of a failed scene answer a new scene's values.
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using H = ScriptAPIHelpers;

inline Terrain* ReadSceneTerrain(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetTerrain() : nullptr;
}

inline TerrainVegetationLayer* ReadSceneVegetationLayer(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    return terrain ? terrain->GetVegetationLayerAt(H::ReadUnsigned(L, 2)) : nullptr;
}

inline SceneDynamicsManager* ReadSceneDynamics(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetDynamicsManager() : nullptr;
}

}  // namespace

// nil, not a neutral number, off the terrain.
int scene_getTerrainHeight(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    float height = 0.0f;
    if (!terrain || !terrain->GetHeight(H::ReadFloat(L, 2), H::ReadFloat(L, 3), height)) return H::PushNils(L, 1);
    return H::PushNumber(L, height);
}

int scene_getTerrainNormal(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    Vector3 normal(0.0f, 1.0f, 0.0f);
    if (!terrain || !terrain->GetNormal(H::ReadFloat(L, 2), H::ReadFloat(L, 3), normal))
        normal = Vector3(0.0f, 1.0f, 0.0f);
    return H::PushVector(L, normal.x, normal.y, normal.z);
}

int scene_getTerrainStatus(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    return H::PushNumber(L, terrain ? double(terrain->GetLoadingProgress()) : -1.0);
}

int scene_setTerrainLODSwitchThreshold(lua_State* L) {
    if (Terrain* terrain = ReadSceneTerrain(L)) terrain->SetNodeScreenSizeThreshold(H::ReadFloat(L, 2));
    return 0;
}

int scene_setTerrainVegetationLayerMaxVisibleInstances(lua_State* L) {
    if (TerrainVegetationLayer* layer = ReadSceneVegetationLayer(L))
        layer->iMaxVisibleInstances = H::ReadUnsigned(L, 3);
    return 0;
}

int scene_setTerrainVegetationLayerVisible(lua_State* L) {
    if (TerrainVegetationLayer* layer = ReadSceneVegetationLayer(L)) {
        if (H::ReadBoolean(L, 3))
            layer->iFlags = uint8_t(layer->iFlags & ~TerrainVegetationLayer::kFlagHidden);
        else
            layer->iFlags = uint8_t(layer->iFlags | TerrainVegetationLayer::kFlagHidden);
    }
    return 0;
}

// The manager refuses, with its warning, steps that are not finite or not positive.
int scene_setDynamicsTimeStep(lua_State* L) {
    if (SceneDynamicsManager* dynamics = ReadSceneDynamics(L)) dynamics->SetFixedTimeStep(H::ReadFloat(L, 2));
    return 0;
}

int scene_getDynamicsTimeStep(lua_State* L) {
    SceneDynamicsManager* dynamics = ReadSceneDynamics(L);
    return H::PushNumber(L, dynamics ? dynamics->GetFixedTimeStep() : SceneDynamicsManager::kDefaultTimeStep);
}

int scene_setDynamicsIterationsPerStep(lua_State* L) {
    if (SceneDynamicsManager* dynamics = ReadSceneDynamics(L)) dynamics->SetIterationsPerStep(H::ReadUnsigned(L, 2));
    return 0;
}

int scene_getDynamicsIterationsPerStep(lua_State* L) {
    SceneDynamicsManager* dynamics = ReadSceneDynamics(L);
    return H::PushNumber(L, dynamics ? dynamics->GetIterationsPerStep() : SceneDynamicsManager::kDefaultIterations);
}

}  // namespace EngineCore
}  // namespace Tarvex
