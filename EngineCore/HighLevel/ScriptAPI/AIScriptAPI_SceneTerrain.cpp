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

using SceneTerrainHelpers = ScriptAPIHelpers;

inline Terrain* ReadSceneTerrain(lua_State* L) {
    Scene* scene = SceneTerrainHelpers::ReadScene(L, 1);
    return scene ? scene->GetTerrain() : nullptr;
}

inline TerrainVegetationLayer* ReadSceneVegetationLayer(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    return terrain ? terrain->GetVegetationLayerAt(SceneTerrainHelpers::ReadUnsigned(L, 2)) : nullptr;
}

inline SceneDynamicsManager* ReadSceneDynamics(lua_State* L) {
    Scene* scene = SceneTerrainHelpers::ReadScene(L, 1);
    return scene ? scene->GetDynamicsManager() : nullptr;
}

}  // namespace

// nil, not a neutral number, off the terrain.
int AIScriptAPI_Scene_getTerrainHeight(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    float height = 0.0f;
    if (!terrain || !terrain->GetHeight(SceneTerrainHelpers::ReadFloat(L, 2), SceneTerrainHelpers::ReadFloat(L, 3),
                                        height))
        return SceneTerrainHelpers::PushNils(L, 1);
    return SceneTerrainHelpers::PushNumber(L, height);
}

int AIScriptAPI_Scene_getTerrainNormal(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    Vector3 normal(0.0f, 1.0f, 0.0f);
    if (!terrain ||
        !terrain->GetNormal(SceneTerrainHelpers::ReadFloat(L, 2), SceneTerrainHelpers::ReadFloat(L, 3), normal))
        normal = Vector3(0.0f, 1.0f, 0.0f);
    return SceneTerrainHelpers::PushVector(L, normal.x, normal.y, normal.z);
}

int AIScriptAPI_Scene_getTerrainStatus(lua_State* L) {
    Terrain* terrain = ReadSceneTerrain(L);
    return SceneTerrainHelpers::PushNumber(L, terrain ? double(terrain->GetLoadingProgress()) : -1.0);
}

int AIScriptAPI_Scene_setTerrainLODSwitchThreshold(lua_State* L) {
    if (Terrain* terrain = ReadSceneTerrain(L)) terrain->SetNodeScreenSizeThreshold(SceneTerrainHelpers::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Scene_setTerrainVegetationLayerMaxVisibleInstances(lua_State* L) {
    if (TerrainVegetationLayer* layer = ReadSceneVegetationLayer(L))
        layer->iMaxVisibleInstances = SceneTerrainHelpers::ReadUnsigned(L, 3);
    return 0;
}

int AIScriptAPI_Scene_setTerrainVegetationLayerVisible(lua_State* L) {
    if (TerrainVegetationLayer* layer = ReadSceneVegetationLayer(L)) {
        if (SceneTerrainHelpers::ReadBoolean(L, 3))
            layer->iFlags = uint8_t(layer->iFlags & ~TerrainVegetationLayer::kFlagHidden);
        else
            layer->iFlags = uint8_t(layer->iFlags | TerrainVegetationLayer::kFlagHidden);
    }
    return 0;
}

// The manager refuses, with its warning, steps that are not finite or not positive.
int AIScriptAPI_Scene_setDynamicsTimeStep(lua_State* L) {
    if (SceneDynamicsManager* dynamics = ReadSceneDynamics(L))
        dynamics->SetFixedTimeStep(SceneTerrainHelpers::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getDynamicsTimeStep(lua_State* L) {
    SceneDynamicsManager* dynamics = ReadSceneDynamics(L);
    return SceneTerrainHelpers::PushNumber(
        L, dynamics ? dynamics->GetFixedTimeStep() : SceneDynamicsManager::kDefaultTimeStep);
}

int AIScriptAPI_Scene_setDynamicsIterationsPerStep(lua_State* L) {
    if (SceneDynamicsManager* dynamics = ReadSceneDynamics(L))
        dynamics->SetIterationsPerStep(SceneTerrainHelpers::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getDynamicsIterationsPerStep(lua_State* L) {
    SceneDynamicsManager* dynamics = ReadSceneDynamics(L);
    return SceneTerrainHelpers::PushNumber(
        L, dynamics ? dynamics->GetIterationsPerStep() : SceneDynamicsManager::kDefaultIterations);
}

}  // namespace EngineCore
}  // namespace Tarvex
