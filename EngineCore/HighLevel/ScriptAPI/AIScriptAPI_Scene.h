// AIScriptAPI_Scene: the script package "scene": a scene's name, users, tags,
// runtime objects, object list and pause, ray queries against its colliders,
// sensors and terrain, its terrain samples and its physics step.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. The functions are defined
// by theme: objects and tags in AIScriptAPI_Scene.cpp, rays in
// AIScriptAPI_SceneRays.cpp, terrain and physics in AIScriptAPI_SceneTerrain.cpp.
// Every function takes a scene handle first and keeps no state of its own. One
// static instance, oAIScriptAPI_Scene, lives for the whole run of the program;
// its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Scene : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "scene"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Scene oAIScriptAPI_Scene;

// The ray rows (AIScriptAPI_SceneRays.cpp).
int AIScriptAPI_Scene_getFirstHitCollider(lua_State* L);
int AIScriptAPI_Scene_getFirstHitColliderEx(lua_State* L);
int AIScriptAPI_Scene_getFirstHitColliderWithID(lua_State* L);
int AIScriptAPI_Scene_getFirstHitColliderWithIDEx(lua_State* L);
int AIScriptAPI_Scene_getFirstHitSensor(lua_State* L);
int AIScriptAPI_Scene_getFirstHitSensorWithID(lua_State* L);
int AIScriptAPI_Scene_getFirstHitSensorWithIDInRange(lua_State* L);
int AIScriptAPI_Scene_getFirstHitTerrainChunk(lua_State* L);
int AIScriptAPI_Scene_launchRay(lua_State* L);

// The terrain and physics rows (AIScriptAPI_SceneTerrain.cpp).
int AIScriptAPI_Scene_getTerrainHeight(lua_State* L);
int AIScriptAPI_Scene_getTerrainNormal(lua_State* L);
int AIScriptAPI_Scene_getTerrainStatus(lua_State* L);
int AIScriptAPI_Scene_setTerrainLODSwitchThreshold(lua_State* L);
int AIScriptAPI_Scene_setTerrainVegetationLayerMaxVisibleInstances(lua_State* L);
int AIScriptAPI_Scene_setTerrainVegetationLayerVisible(lua_State* L);
int AIScriptAPI_Scene_setDynamicsTimeStep(lua_State* L);
int AIScriptAPI_Scene_getDynamicsTimeStep(lua_State* L);
int AIScriptAPI_Scene_setDynamicsIterationsPerStep(lua_State* L);
int AIScriptAPI_Scene_getDynamicsIterationsPerStep(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
