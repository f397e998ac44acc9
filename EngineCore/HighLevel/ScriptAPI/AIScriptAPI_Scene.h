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
// AIScriptAPI_Scene_Rays.cpp, terrain and physics in AIScriptAPI_Scene_Terrain.cpp,
// the look in AIScriptAPI_Scene_Environment.cpp, the ocean in
// AIScriptAPI_Scene_Ocean.cpp.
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

// The ray rows (AIScriptAPI_Scene_Rays.cpp).
int scene_getFirstHitCollider(lua_State* L);
int scene_getFirstHitColliderEx(lua_State* L);
int scene_getFirstHitColliderWithID(lua_State* L);
int scene_getFirstHitColliderWithIDEx(lua_State* L);
int scene_getFirstHitSensor(lua_State* L);
int scene_getFirstHitSensorWithID(lua_State* L);
int scene_getFirstHitSensorWithIDInRange(lua_State* L);
int scene_getFirstHitTerrainChunk(lua_State* L);
int scene_launchRay(lua_State* L);

// The terrain and physics rows (AIScriptAPI_Scene_Terrain.cpp).
int scene_getTerrainHeight(lua_State* L);
int scene_getTerrainNormal(lua_State* L);
int scene_getTerrainStatus(lua_State* L);
int scene_setTerrainLODSwitchThreshold(lua_State* L);
int scene_setTerrainVegetationLayerMaxVisibleInstances(lua_State* L);
int scene_setTerrainVegetationLayerVisible(lua_State* L);
int scene_setDynamicsTimeStep(lua_State* L);
int scene_getDynamicsTimeStep(lua_State* L);
int scene_setDynamicsIterationsPerStep(lua_State* L);
int scene_getDynamicsIterationsPerStep(lua_State* L);

// The look rows (AIScriptAPI_Scene_Environment.cpp).
int scene_setBackgroundColor(lua_State* L);
int scene_getBackgroundColor(lua_State* L);
int scene_setBackgroundTexture(lua_State* L);
int scene_setBackgroundTextureUVOffset(lua_State* L);
int scene_setBackgroundTextureUVScale(lua_State* L);
int scene_setBackgroundTextureAddressingMode(lua_State* L);
int scene_setSkyBoxColor(lua_State* L);
int scene_getSkyBoxColor(lua_State* L);
int scene_setSkyBoxFaceMap(lua_State* L);
int scene_setAmbientColor(lua_State* L);
int scene_getAmbientColor(lua_State* L);
int scene_setShadowAmbientColor(lua_State* L);
int scene_getShadowAmbientColor(lua_State* L);
int scene_setFogDensity(lua_State* L);
int scene_getFogDensity(lua_State* L);
int scene_setFogColor(lua_State* L);
int scene_getFogColor(lua_State* L);
int scene_setColorLevels(lua_State* L);
int scene_getColorLevels(lua_State* L);
int scene_setColorSaturation(lua_State* L);
int scene_getColorSaturation(lua_State* L);
int scene_setColorContrast(lua_State* L);
int scene_getColorContrast(lua_State* L);
int scene_setMonochromeFilter(lua_State* L);
int scene_getMonochromeFilter(lua_State* L);
int scene_setBloomIntensity(lua_State* L);
int scene_getBloomIntensity(lua_State* L);
int scene_setBloomThreshold(lua_State* L);
int scene_getBloomThreshold(lua_State* L);
int scene_setBloomColoring(lua_State* L);
int scene_getBloomColoring(lua_State* L);
int scene_setBloomMotionBlurFactor(lua_State* L);
int scene_getBloomMotionBlurFactor(lua_State* L);
int scene_setPerPixelLightingMinScreenSize(lua_State* L);
int scene_getPerPixelLightingMinScreenSize(lua_State* L);
int scene_setNormalMappingMinScreenSize(lua_State* L);
int scene_getNormalMappingMinScreenSize(lua_State* L);
int scene_setNormalMappingFadeScreenSize(lua_State* L);
int scene_getNormalMappingFadeScreenSize(lua_State* L);
int scene_setSpecularLightingMinScreenSize(lua_State* L);
int scene_getSpecularLightingMinScreenSize(lua_State* L);
int scene_setSpecularLightingFadeScreenSize(lua_State* L);
int scene_getSpecularLightingFadeScreenSize(lua_State* L);
int scene_setDynamicShadowsFadeDistance(lua_State* L);
int scene_getDynamicShadowsFadeDistance(lua_State* L);
int scene_setDynamicShadowsMaxDistance(lua_State* L);
int scene_getDynamicShadowsMaxDistance(lua_State* L);
// The texture a script names, from the calling AI model's folder, with the
// factory's reference (the caller releases it); null for "" or a texture the
// factory cannot give.
Resource* SceneReadTexture(lua_State* L, int index);

// The ocean rows (AIScriptAPI_Scene_Ocean.cpp).
int scene_createOcean(lua_State* L);
int scene_destroyOcean(lua_State* L);
int scene_setOceanWavesAmplitude(lua_State* L);
int scene_getOceanWavesAmplitude(lua_State* L);
int scene_setOceanWavesMeanHeight(lua_State* L);
int scene_getOceanWavesMeanHeight(lua_State* L);
int scene_setOceanWavesFrequency(lua_State* L);
int scene_getOceanWavesFrequency(lua_State* L);
int scene_setOceanUnderwaterFogDensity(lua_State* L);
int scene_getOceanUnderwaterFogDensity(lua_State* L);
int scene_setOceanUnderwaterFogColor(lua_State* L);
int scene_getOceanUnderwaterFogColor(lua_State* L);
int scene_setOceanSurfaceColor(lua_State* L);
int scene_getOceanSurfaceColor(lua_State* L);
int scene_setOceanSurfaceColorFactor(lua_State* L);
int scene_getOceanSurfaceColorFactor(lua_State* L);
int scene_setOceanSurfaceColorMaxDistance(lua_State* L);
int scene_getOceanSurfaceColorMaxDistance(lua_State* L);
int scene_getOceanHeight(lua_State* L);
int scene_getOceanNormal(lua_State* L);
int scene_setOceanFoamMap(lua_State* L);
int scene_setOceanFoamMapTiling(lua_State* L);
int scene_getOceanFoamMapTiling(lua_State* L);
int scene_setOceanNormalMapTiling(lua_State* L);
int scene_getOceanNormalMapTiling(lua_State* L);
int scene_setOceanReflectionNoiseScale(lua_State* L);
int scene_getOceanReflectionNoiseScale(lua_State* L);
int scene_setOceanRefractionNoiseScale(lua_State* L);
int scene_getOceanRefractionNoiseScale(lua_State* L);
int scene_setOceanFresnelPower(lua_State* L);
int scene_getOceanFresnelPower(lua_State* L);
int scene_setOceanFresnelBias(lua_State* L);
int scene_getOceanFresnelBias(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
