// AIScriptAPI_Scene: the script package "scene": a scene's name, users, tags,
// runtime objects, object list and pause, ray queries against its colliders,
// sensors and terrain, its terrain samples and its physics step, its look
// (background, sky box, ambient, fog, colour effects, bloom, lighting
// thresholds) and its ocean.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. The functions are defined
// by theme: objects and tags in AIScriptAPI_Scene.cpp, rays in
// AIScriptAPI_SceneRays.cpp, terrain and physics in AIScriptAPI_SceneTerrain.cpp,
// the look in AIScriptAPI_SceneEnvironment.cpp, the ocean in
// AIScriptAPI_SceneOcean.cpp.
// Every function takes a scene handle first and keeps no state of its own. One
// static instance, oAIScriptAPI_Scene, lives for the whole run of the program;
// its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class Resource;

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

// The look rows (AIScriptAPI_SceneEnvironment.cpp).
int AIScriptAPI_Scene_setBackgroundColor(lua_State* L);
int AIScriptAPI_Scene_getBackgroundColor(lua_State* L);
int AIScriptAPI_Scene_setBackgroundTexture(lua_State* L);
int AIScriptAPI_Scene_setBackgroundTextureUVOffset(lua_State* L);
int AIScriptAPI_Scene_setBackgroundTextureUVScale(lua_State* L);
int AIScriptAPI_Scene_setBackgroundTextureAddressingMode(lua_State* L);
int AIScriptAPI_Scene_setSkyBoxColor(lua_State* L);
int AIScriptAPI_Scene_getSkyBoxColor(lua_State* L);
int AIScriptAPI_Scene_setSkyBoxFaceMap(lua_State* L);
int AIScriptAPI_Scene_setAmbientColor(lua_State* L);
int AIScriptAPI_Scene_getAmbientColor(lua_State* L);
int AIScriptAPI_Scene_setShadowAmbientColor(lua_State* L);
int AIScriptAPI_Scene_getShadowAmbientColor(lua_State* L);
int AIScriptAPI_Scene_setFogDensity(lua_State* L);
int AIScriptAPI_Scene_getFogDensity(lua_State* L);
int AIScriptAPI_Scene_setFogColor(lua_State* L);
int AIScriptAPI_Scene_getFogColor(lua_State* L);
int AIScriptAPI_Scene_setColorLevels(lua_State* L);
int AIScriptAPI_Scene_getColorLevels(lua_State* L);
int AIScriptAPI_Scene_setColorSaturation(lua_State* L);
int AIScriptAPI_Scene_getColorSaturation(lua_State* L);
int AIScriptAPI_Scene_setColorContrast(lua_State* L);
int AIScriptAPI_Scene_getColorContrast(lua_State* L);
int AIScriptAPI_Scene_setMonochromeFilter(lua_State* L);
int AIScriptAPI_Scene_getMonochromeFilter(lua_State* L);
int AIScriptAPI_Scene_setBloomIntensity(lua_State* L);
int AIScriptAPI_Scene_getBloomIntensity(lua_State* L);
int AIScriptAPI_Scene_setBloomThreshold(lua_State* L);
int AIScriptAPI_Scene_getBloomThreshold(lua_State* L);
int AIScriptAPI_Scene_setBloomColoring(lua_State* L);
int AIScriptAPI_Scene_getBloomColoring(lua_State* L);
int AIScriptAPI_Scene_setBloomMotionBlurFactor(lua_State* L);
int AIScriptAPI_Scene_getBloomMotionBlurFactor(lua_State* L);
int AIScriptAPI_Scene_setPerPixelLightingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_getPerPixelLightingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_setNormalMappingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_getNormalMappingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_setNormalMappingFadeScreenSize(lua_State* L);
int AIScriptAPI_Scene_getNormalMappingFadeScreenSize(lua_State* L);
int AIScriptAPI_Scene_setSpecularLightingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_getSpecularLightingMinScreenSize(lua_State* L);
int AIScriptAPI_Scene_setSpecularLightingFadeScreenSize(lua_State* L);
int AIScriptAPI_Scene_getSpecularLightingFadeScreenSize(lua_State* L);
int AIScriptAPI_Scene_setDynamicShadowsFadeDistance(lua_State* L);
int AIScriptAPI_Scene_getDynamicShadowsFadeDistance(lua_State* L);
int AIScriptAPI_Scene_setDynamicShadowsMaxDistance(lua_State* L);
int AIScriptAPI_Scene_getDynamicShadowsMaxDistance(lua_State* L);
// The texture a script names, from the calling AI model's folder, with the
// factory's reference (the caller releases it); null for "" or a texture the
// factory cannot give.
Resource* AIScriptAPI_Scene_GetTexture(lua_State* L, int index);

// The ocean rows (AIScriptAPI_SceneOcean.cpp).
int AIScriptAPI_Scene_createOcean(lua_State* L);
int AIScriptAPI_Scene_destroyOcean(lua_State* L);
int AIScriptAPI_Scene_setOceanWavesAmplitude(lua_State* L);
int AIScriptAPI_Scene_getOceanWavesAmplitude(lua_State* L);
int AIScriptAPI_Scene_setOceanWavesMeanHeight(lua_State* L);
int AIScriptAPI_Scene_getOceanWavesMeanHeight(lua_State* L);
int AIScriptAPI_Scene_setOceanWavesFrequency(lua_State* L);
int AIScriptAPI_Scene_getOceanWavesFrequency(lua_State* L);
int AIScriptAPI_Scene_setOceanUnderwaterFogDensity(lua_State* L);
int AIScriptAPI_Scene_getOceanUnderwaterFogDensity(lua_State* L);
int AIScriptAPI_Scene_setOceanUnderwaterFogColor(lua_State* L);
int AIScriptAPI_Scene_getOceanUnderwaterFogColor(lua_State* L);
int AIScriptAPI_Scene_setOceanSurfaceColor(lua_State* L);
int AIScriptAPI_Scene_getOceanSurfaceColor(lua_State* L);
int AIScriptAPI_Scene_setOceanSurfaceColorFactor(lua_State* L);
int AIScriptAPI_Scene_getOceanSurfaceColorFactor(lua_State* L);
int AIScriptAPI_Scene_setOceanSurfaceColorMaxDistance(lua_State* L);
int AIScriptAPI_Scene_getOceanSurfaceColorMaxDistance(lua_State* L);
int AIScriptAPI_Scene_getOceanHeight(lua_State* L);
int AIScriptAPI_Scene_getOceanNormal(lua_State* L);
int AIScriptAPI_Scene_setOceanFoamMap(lua_State* L);
int AIScriptAPI_Scene_setOceanFoamMapTiling(lua_State* L);
int AIScriptAPI_Scene_getOceanFoamMapTiling(lua_State* L);
int AIScriptAPI_Scene_setOceanNormalMapTiling(lua_State* L);
int AIScriptAPI_Scene_getOceanNormalMapTiling(lua_State* L);
int AIScriptAPI_Scene_setOceanReflectionNoiseScale(lua_State* L);
int AIScriptAPI_Scene_getOceanReflectionNoiseScale(lua_State* L);
int AIScriptAPI_Scene_setOceanRefractionNoiseScale(lua_State* L);
int AIScriptAPI_Scene_getOceanRefractionNoiseScale(lua_State* L);
int AIScriptAPI_Scene_setOceanFresnelPower(lua_State* L);
int AIScriptAPI_Scene_getOceanFresnelPower(lua_State* L);
int AIScriptAPI_Scene_setOceanFresnelBias(lua_State* L);
int AIScriptAPI_Scene_getOceanFresnelBias(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
