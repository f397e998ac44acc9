// The "scene" package's table, and its rows on the scene's identity, users,
// tags, runtime objects, object list and pause. The ray rows live in
// AIScriptAPI_SceneRays.cpp, the terrain and physics rows in
// AIScriptAPI_SceneTerrain.cpp.
//
// Runtime objects made here belong to the game from their creation on; the
// scene holds them as its objects. Destruction is always deferred to the end
// of the frame, so a handle to a destroyed object stays usable until then and
// no script call ever sees a freed object.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using SceneAPIHelpers = ScriptAPIHelpers;

// ---- Identity and users ----

int AIScriptAPI_Scene_getName(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return scene ? SceneAPIHelpers::PushString(L, scene->GetName()) : SceneAPIHelpers::PushEmptyText(L);
}

int AIScriptAPI_Scene_getUserCount(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return SceneAPIHelpers::PushNumber(L, scene ? double(scene->GetPlayerCount()) : 0.0);
}

int AIScriptAPI_Scene_getUserAt(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    Game* game = SceneAPIHelpers::GetCurrentGame();
    const uint32_t index = SceneAPIHelpers::ReadUnsigned(L, 2);
    GamePlayer* user = nullptr;
    if (scene && game && index < scene->GetPlayerCount()) user = game->GetPlayer(scene->GetPlayerAt(index));
    return SceneAPIHelpers::PushUser(L, user);
}

// Type 34: delivered in this frame's flush to the named model's instance of
// every user of the scene.
int AIScriptAPI_Scene_sendEventToAllUsers(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    if (!scene) return 0;
    SceneAPIHelpers::SendEvent(L, 3, SceneAPIHelpers::kEventStyleUser, scene, SceneAPIHelpers::ReadText(L, 2),
                               MessageManager::kAIMessageTypeSceneUsersEvent);
    return 0;
}

// ---- Tags ----

int AIScriptAPI_Scene_getTaggedObjectCount(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return SceneAPIHelpers::PushNumber(L, scene ? double(scene->GetTagCount()) : 0.0);
}

int AIScriptAPI_Scene_getTaggedObjectAt(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    const uint32_t index = SceneAPIHelpers::ReadUnsigned(L, 2);
    return SceneAPIHelpers::PushObject(L, scene && index < scene->GetTagCount() ? scene->GetTaggedObjectAt(index)
                                                                                 : nullptr);
}

int AIScriptAPI_Scene_getTaggedObjectTagAt(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    const uint32_t index = SceneAPIHelpers::ReadUnsigned(L, 2);
    if (!scene || index >= scene->GetTagCount()) return SceneAPIHelpers::PushNils(L, 1);
    return SceneAPIHelpers::PushString(L, scene->GetTagAt(index));
}

int AIScriptAPI_Scene_getTaggedObject(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return SceneAPIHelpers::PushObject(L, scene ? scene->GetTaggedObject(SceneAPIHelpers::ReadText(L, 2)) : nullptr);
}

// "" for an object of another scene: the tag table answers only for its own.
int AIScriptAPI_Scene_getObjectTag(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    Object* object = SceneAPIHelpers::ReadObject(L, 2);
    const String* tag = scene && object && object->GetScene() == scene ? scene->GetObjectTag(object) : nullptr;
    return tag ? SceneAPIHelpers::PushString(L, *tag) : SceneAPIHelpers::PushEmptyText(L);
}

int AIScriptAPI_Scene_setRuntimeObjectTag(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    Object* object = SceneAPIHelpers::ReadObject(L, 2);
    uint32_t length = 0;
    const char* tag = SceneAPIHelpers::ReadText(L, 3, &length);
    if (!scene || !object || (object->GetID() & Game::kRuntimeIDBit) == 0 || object->GetScene() != scene)
        return SceneAPIHelpers::PushFalse(L);
    if (length == 0) {
        // A copy: the key lives in the table the removal changes.
        if (const String* old = scene->GetObjectTag(object)) scene->RemoveObjectTag(String(*old));
        return SceneAPIHelpers::PushBoolean(L, true);
    }
    if (scene->GetTaggedObject(tag)) return SceneAPIHelpers::PushFalse(L);
    scene->AddObjectTag(String(tag), object->GetID());
    return SceneAPIHelpers::PushBoolean(L, true);
}

// ---- Runtime objects ----

// The model is looked up in the calling model's folder only.
int AIScriptAPI_Scene_createRuntimeObject(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    Game* game = SceneAPIHelpers::GetCurrentGame();
    if (!scene || !game) return SceneAPIHelpers::PushNils(L, 1);
    const char* name = SceneAPIHelpers::ReadText(L, 2);
    Object* object = nullptr;
    if (*name == 0) {
        object = game->CreateRuntimeObject(nullptr, Game::kRuntimeIDBit);
        if (object) object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    } else {
        ObjectModelFactory* factory = ObjectModelFactory::GetKernelFactory();
        String full;
        SceneAPIHelpers::MakeModelRelativeName(name, full);
        ObjectModel* model = factory ? factory->GetObjectModel(full) : nullptr;
        if (!model) return SceneAPIHelpers::PushNils(L, 1);
        object = game->CreateRuntimeObject(model, Game::kRuntimeIDBit);
        model->Release();
    }
    if (!object) return SceneAPIHelpers::PushNils(L, 1);
    scene->AddObject(object);
    return SceneAPIHelpers::PushObject(L, object);
}

// The tag goes at once (from the scene given); the object at the frame's end.
int AIScriptAPI_Scene_destroyRuntimeObject(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    Object* object = SceneAPIHelpers::ReadObject(L, 2);
    Game* game = SceneAPIHelpers::GetCurrentGame();
    if (!scene || !object || !game || (object->GetID() & Game::kRuntimeIDBit) == 0) return 0;
    if (const String* tag = scene->GetObjectTag(object)) scene->RemoveObjectTag(String(*tag));
    game->DestroyRuntimeObject(object->GetID(), true);
    return 0;
}

// ---- Object list and pause ----

int AIScriptAPI_Scene_getObjectCount(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return SceneAPIHelpers::PushNumber(L, scene ? double(scene->GetObjectCount()) : 0.0);
}

int AIScriptAPI_Scene_getObjectAt(lua_State* L) {
    Scene* scene = SceneAPIHelpers::ReadScene(L, 1);
    return SceneAPIHelpers::PushObject(L, scene ? scene->GetObjectAt(SceneAPIHelpers::ReadUnsigned(L, 2)) : nullptr);
}

// While paused the scene's frame runs only its sound manager.
int AIScriptAPI_Scene_setPaused(lua_State* L) {
    if (Scene* scene = SceneAPIHelpers::ReadScene(L, 1)) scene->SetPaused(SceneAPIHelpers::ReadBoolean(L, 2));
    return 0;
}

}  // namespace

// Rows in the package's order. The look rows are defined in
// AIScriptAPI_SceneEnvironment.cpp, the ocean rows in AIScriptAPI_SceneOcean.cpp.
const ScriptAPIFunction AIScriptAPI_Scene::aTheFunctions[] = {
    {"getName", AIScriptAPI_Scene_getName, "sName", "hScene", "The scene's name.", 0},
    {"getUserCount", AIScriptAPI_Scene_getUserCount, "nCount", "hScene", "The number of users in the scene.", 0},
    {"getUserAt", AIScriptAPI_Scene_getUserAt, "hUser", "hScene, nIndex",
     "The user at that position, by ascending identifier; nil past the last.", 0},
    {"sendEventToAllUsers", AIScriptAPI_Scene_sendEventToAllUsers, "", "hScene, sAIModel, sEvent, ...",
     "Sends an event to that AI model of every user of the scene.", 0},
    {"getTaggedObjectCount", AIScriptAPI_Scene_getTaggedObjectCount, "nCount", "hScene",
     "The number of tagged objects of the scene.", 0},
    {"getTaggedObjectAt", AIScriptAPI_Scene_getTaggedObjectAt, "hObject", "hScene, nIndex",
     "The tagged object at that position (tags by length, then by bytes).", 0},
    {"getTaggedObjectTagAt", AIScriptAPI_Scene_getTaggedObjectTagAt, "sTag", "hScene, nIndex",
     "The tag at that position, in the order of getTaggedObjectAt; nil past the last.", 0},
    {"getTaggedObject", AIScriptAPI_Scene_getTaggedObject, "hObject", "hScene, sTag",
     "The object that carries exactly that tag.", 0},
    {"getObjectTag", AIScriptAPI_Scene_getObjectTag, "sTag", "hScene, hObject",
     "The object's tag in this scene; \"\" when it has none.", 0},
    {"setRuntimeObjectTag", AIScriptAPI_Scene_setRuntimeObjectTag, "bOK", "hScene, hObject, sTag",
     "Tags a runtime object of the scene (\"\" removes its tag); false when the tag is taken.", 0},
    {"createRuntimeObject", AIScriptAPI_Scene_createRuntimeObject, "hObject", "hScene, sModel",
     "Creates an object from a model of the calling AI model's folder (\"\": an empty one) in the scene.", 0},
    {"destroyRuntimeObject", AIScriptAPI_Scene_destroyRuntimeObject, "", "hScene, hObject",
     "Removes the object's tag and destroys the runtime object at the end of the frame.", 0},
    {"setBackgroundColor", AIScriptAPI_Scene_setBackgroundColor, "", "hScene, r, g, b", "The background colour.", 0},
    {"getBackgroundColor", AIScriptAPI_Scene_getBackgroundColor, "r, g, b", "hScene", "The background colour.", 0},
    {"setBackgroundTexture", AIScriptAPI_Scene_setBackgroundTexture, "", "hScene, sTexture",
     "The background texture, from the calling AI model's folder (\"\": none).", 0},
    {"setBackgroundTextureUVOffset", AIScriptAPI_Scene_setBackgroundTextureUVOffset, "", "hScene, nOffsetU, nOffsetV",
     "The background texture's offset.", 0},
    {"setBackgroundTextureUVScale", AIScriptAPI_Scene_setBackgroundTextureUVScale, "", "hScene, nScaleU, nScaleV",
     "The background texture's scale.", 0},
    {"setBackgroundTextureAddressingMode", AIScriptAPI_Scene_setBackgroundTextureAddressingMode, "",
     "hScene, kAddressingModeU, kAddressingModeV", "The background texture's addressing modes.", 0},
    {"setSkyBoxColor", AIScriptAPI_Scene_setSkyBoxColor, "", "hScene, r, g, b", "The sky box colour.", 0},
    {"getSkyBoxColor", AIScriptAPI_Scene_getSkyBoxColor, "r, g, b", "hScene", "The sky box colour.", 0},
    {"setSkyBoxFaceMap", AIScriptAPI_Scene_setSkyBoxFaceMap, "", "hScene, kFace, sMapName",
     "The texture of one sky box face (\"\": none).", 0},
    {"setAmbientColor", AIScriptAPI_Scene_setAmbientColor, "", "hScene, r, g, b", "The ambient colour.", 0},
    {"getAmbientColor", AIScriptAPI_Scene_getAmbientColor, "r, g, b", "hScene", "The ambient colour.", 0},
    {"setShadowAmbientColor", AIScriptAPI_Scene_setShadowAmbientColor, "", "hScene, r, g, b",
     "The ambient colour in shadow.", 0},
    {"getShadowAmbientColor", AIScriptAPI_Scene_getShadowAmbientColor, "r, g, b", "hScene",
     "The ambient colour in shadow.", 0},
    {"setFogDensity", AIScriptAPI_Scene_setFogDensity, "", "hScene, nDensity", "The fog density.", 0},
    {"getFogDensity", AIScriptAPI_Scene_getFogDensity, "nDensity", "hScene", "The fog density.", 0},
    {"setFogColor", AIScriptAPI_Scene_setFogColor, "", "hScene, r, g, b", "The fog colour.", 0},
    {"getFogColor", AIScriptAPI_Scene_getFogColor, "r, g, b", "hScene", "The fog colour.", 0},
    {"createOcean", AIScriptAPI_Scene_createOcean, "bOK", "hScene, nGridSize, nUnitSize, nWavesTiling",
     "Builds the scene's ocean again; false, with no ocean left, for a grid size that is not a power of two.", 0},
    {"destroyOcean", AIScriptAPI_Scene_destroyOcean, "", "hScene", "Removes the scene's ocean.", 0},
    {"setOceanWavesAmplitude", AIScriptAPI_Scene_setOceanWavesAmplitude, "", "hScene, nAmplitude",
     "The ocean's waves amplitude.", 0},
    {"getOceanWavesAmplitude", AIScriptAPI_Scene_getOceanWavesAmplitude, "nAmplitude", "hScene",
     "The ocean's waves amplitude.", 0},
    {"setOceanWavesMeanHeight", AIScriptAPI_Scene_setOceanWavesMeanHeight, "", "hScene, nHeight",
     "The ocean's mean height.", 0},
    {"getOceanWavesMeanHeight", AIScriptAPI_Scene_getOceanWavesMeanHeight, "nHeight", "hScene",
     "The ocean's mean height.", 0},
    {"setOceanWavesFrequency", AIScriptAPI_Scene_setOceanWavesFrequency, "", "hScene, nFrequency",
     "The ocean's waves frequency.", 0},
    {"getOceanWavesFrequency", AIScriptAPI_Scene_getOceanWavesFrequency, "nFrequency", "hScene",
     "The ocean's waves frequency.", 0},
    {"setOceanUnderwaterFogDensity", AIScriptAPI_Scene_setOceanUnderwaterFogDensity, "", "hScene, nDensity",
     "The fog density under the ocean's surface.", 0},
    {"getOceanUnderwaterFogDensity", AIScriptAPI_Scene_getOceanUnderwaterFogDensity, "nDensity", "hScene",
     "The fog density under the ocean's surface.", 0},
    {"setOceanUnderwaterFogColor", AIScriptAPI_Scene_setOceanUnderwaterFogColor, "", "hScene, r, g, b",
     "The fog colour under the ocean's surface.", 0},
    {"getOceanUnderwaterFogColor", AIScriptAPI_Scene_getOceanUnderwaterFogColor, "r, g, b", "hScene",
     "The fog colour under the ocean's surface.", 0},
    {"setOceanSurfaceColor", AIScriptAPI_Scene_setOceanSurfaceColor, "", "hScene, r, g, b",
     "The ocean's surface colour; needs an ocean.", 0},
    {"getOceanSurfaceColor", AIScriptAPI_Scene_getOceanSurfaceColor, "r, g, b", "hScene",
     "The ocean's surface colour; needs an ocean.", 0},
    {"setOceanSurfaceColorFactor", AIScriptAPI_Scene_setOceanSurfaceColorFactor, "", "hScene, nFactor",
     "How much the surface colour shows, from 0 to 1; needs an ocean.", 0},
    {"getOceanSurfaceColorFactor", AIScriptAPI_Scene_getOceanSurfaceColorFactor, "nFactor", "hScene",
     "How much the surface colour shows, from 0 to 1; needs an ocean.", 0},
    {"setOceanSurfaceColorMaxDistance", AIScriptAPI_Scene_setOceanSurfaceColorMaxDistance, "", "hScene, nDistance",
     "The distance of full surface colour; needs an ocean.", 0},
    {"getOceanSurfaceColorMaxDistance", AIScriptAPI_Scene_getOceanSurfaceColorMaxDistance, "nDistance", "hScene",
     "The distance of full surface colour; needs an ocean.", 0},
    {"getOceanHeight", AIScriptAPI_Scene_getOceanHeight, "nHeight", "hScene, x, z",
     "The ocean's height at that point; 0 without ocean.", 0},
    {"getOceanNormal", AIScriptAPI_Scene_getOceanNormal, "i, j, k", "hScene, x, z",
     "The ocean's normal at that point; 0, 1, 0 without ocean.", 0},
    {"setOceanFoamMap", AIScriptAPI_Scene_setOceanFoamMap, "", "hScene, sMapName",
     "The ocean's foam texture, from the calling AI model's folder (\"\": none).", 0},
    {"setOceanFoamMapTiling", AIScriptAPI_Scene_setOceanFoamMapTiling, "", "hScene, nValue",
     "The foam texture's tiling.", 0},
    {"getOceanFoamMapTiling", AIScriptAPI_Scene_getOceanFoamMapTiling, "nValue", "hScene",
     "The foam texture's tiling.", 0},
    {"setOceanNormalMapTiling", AIScriptAPI_Scene_setOceanNormalMapTiling, "", "hScene, nValue",
     "The normal map's tiling.", 0},
    {"getOceanNormalMapTiling", AIScriptAPI_Scene_getOceanNormalMapTiling, "nValue", "hScene",
     "The normal map's tiling.", 0},
    {"setOceanReflectionNoiseScale", AIScriptAPI_Scene_setOceanReflectionNoiseScale, "", "hScene, nScale",
     "The reflection's distortion.", 0},
    {"getOceanReflectionNoiseScale", AIScriptAPI_Scene_getOceanReflectionNoiseScale, "nScale", "hScene",
     "The reflection's distortion.", 0},
    {"setOceanRefractionNoiseScale", AIScriptAPI_Scene_setOceanRefractionNoiseScale, "", "hScene, nScale",
     "The refraction's distortion.", 0},
    {"getOceanRefractionNoiseScale", AIScriptAPI_Scene_getOceanRefractionNoiseScale, "nScale", "hScene",
     "The refraction's distortion.", 0},
    {"setOceanFresnelPower", AIScriptAPI_Scene_setOceanFresnelPower, "", "hScene, nPower", "The Fresnel power.", 0},
    {"getOceanFresnelPower", AIScriptAPI_Scene_getOceanFresnelPower, "nPower", "hScene", "The Fresnel power.", 0},
    {"setOceanFresnelBias", AIScriptAPI_Scene_setOceanFresnelBias, "", "hScene, nBias", "The Fresnel bias.", 0},
    {"getOceanFresnelBias", AIScriptAPI_Scene_getOceanFresnelBias, "nBias", "hScene", "The Fresnel bias.", 0},
    {"setColorLevels", AIScriptAPI_Scene_setColorLevels, "", "hScene, r, g, b, nFactor",
     "The colour levels: red, green, blue from 0 to 2, master from 0 to 1.", 0},
    {"getColorLevels", AIScriptAPI_Scene_getColorLevels, "r, g, b, nFactor", "hScene",
     "The colour levels: red, green, blue from 0 to 2, master from 0 to 1.", 0},
    {"setColorSaturation", AIScriptAPI_Scene_setColorSaturation, "", "hScene, r, g, b, nFactor",
     "The colour saturation, each from 0 to 1.", 0},
    {"getColorSaturation", AIScriptAPI_Scene_getColorSaturation, "r, g, b, nFactor", "hScene",
     "The colour saturation, each from 0 to 1.", 0},
    {"setColorContrast", AIScriptAPI_Scene_setColorContrast, "", "hScene, nContrast",
     "The contrast, from -1 to 100.", 0},
    {"getColorContrast", AIScriptAPI_Scene_getColorContrast, "nContrast", "hScene", "The contrast, from -1 to 100.", 0},
    {"setMonochromeFilter", AIScriptAPI_Scene_setMonochromeFilter, "", "hScene, r, g, b, nFactor",
     "The monochrome filter, each from 0 to 1.", 0},
    {"getMonochromeFilter", AIScriptAPI_Scene_getMonochromeFilter, "r, g, b, nFactor", "hScene",
     "The monochrome filter, each from 0 to 1.", 0},
    {"setBloomIntensity", AIScriptAPI_Scene_setBloomIntensity, "", "hScene, nIntensity",
     "The bloom intensity, from 0 to 3.", 0},
    {"getBloomIntensity", AIScriptAPI_Scene_getBloomIntensity, "nIntensity", "hScene",
     "The bloom intensity, from 0 to 3.", 0},
    {"setBloomThreshold", AIScriptAPI_Scene_setBloomThreshold, "", "hScene, nThreshold",
     "The bloom threshold, from 0 to 1.", 0},
    {"getBloomThreshold", AIScriptAPI_Scene_getBloomThreshold, "nThreshold", "hScene",
     "The bloom threshold, from 0 to 1.", 0},
    {"setBloomColoring", AIScriptAPI_Scene_setBloomColoring, "", "hScene, nColoring",
     "The bloom colouring, from 0 to 1.", 0},
    {"getBloomColoring", AIScriptAPI_Scene_getBloomColoring, "nColoring", "hScene",
     "The bloom colouring, from 0 to 1.", 0},
    {"setBloomMotionBlurFactor", AIScriptAPI_Scene_setBloomMotionBlurFactor, "", "hScene, nFactor",
     "The bloom motion blur, from 0 to 1.", 0},
    {"getBloomMotionBlurFactor", AIScriptAPI_Scene_getBloomMotionBlurFactor, "nFactor", "hScene",
     "The bloom motion blur, from 0 to 1.", 0},
    {"getObjectCount", AIScriptAPI_Scene_getObjectCount, "nCount", "hScene", "The number of objects of the scene.",
     0},
    {"getObjectAt", AIScriptAPI_Scene_getObjectAt, "hObject", "hScene, nIndex",
     "The object at that position, by ascending identifier.", 0},
    {"getFirstHitCollider", AIScriptAPI_Scene_getFirstHitCollider, "hHitObject, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 0},
    {"getFirstHitColliderEx", AIScriptAPI_Scene_getFirstHitColliderEx,
     "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets, with the hit point and normal.", 0},
    {"getFirstHitColliderWithID", AIScriptAPI_Scene_getFirstHitColliderWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The first collider surface of that identifier the ray meets.", 0},
    {"getFirstHitColliderWithIDEx", AIScriptAPI_Scene_getFirstHitColliderWithIDEx,
     "hHitObject, nHitDist, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The first collider surface of that identifier the ray meets, with the hit point and normal.", 0},
    {"getFirstHitSensor", AIScriptAPI_Scene_getFirstHitSensor, "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first active sensor the ray enters within its length.", 0},
    {"getFirstHitSensorWithID", AIScriptAPI_Scene_getFirstHitSensorWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSensorID",
     "The first active sensor of that identifier the ray enters within its length.", 0},
    {"getFirstHitSensorWithIDInRange", AIScriptAPI_Scene_getFirstHitSensorWithIDInRange,
     "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID",
     "The first active sensor with an identifier in that range the ray enters within its length.", 0},
    {"getFirstHitTerrainChunk", AIScriptAPI_Scene_getFirstHitTerrainChunk, "nHitChunk, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first terrain chunk the ray meets within its length.", 0},
    {"getTerrainHeight", AIScriptAPI_Scene_getTerrainHeight, "nHeight", "hScene, x, z",
     "The terrain's height at that point; nil outside the terrain.", 0},
    {"getTerrainNormal", AIScriptAPI_Scene_getTerrainNormal, "i, j, k", "hScene, x, z",
     "The terrain's normal at that point; 0, 1, 0 outside the terrain.", 0},
    {"getTerrainStatus", AIScriptAPI_Scene_getTerrainStatus, "nStatus", "hScene",
     "The terrain's loading progress from 0 to 1; -1 without terrain.", 0},
    {"setTerrainLODSwitchThreshold", AIScriptAPI_Scene_setTerrainLODSwitchThreshold, "", "hScene, nThreshold",
     "The screen size at which a terrain node splits.", 0},
    {"setTerrainVegetationLayerMaxVisibleInstances", AIScriptAPI_Scene_setTerrainVegetationLayerMaxVisibleInstances,
     "", "hScene, nLayer, nCount", "The most instances of that vegetation layer shown at once.", 0},
    {"setTerrainVegetationLayerVisible", AIScriptAPI_Scene_setTerrainVegetationLayerVisible, "",
     "hScene, nLayer, bVisible", "Shows or hides that vegetation layer.", 0},
    {"setDynamicsTimeStep", AIScriptAPI_Scene_setDynamicsTimeStep, "", "hScene, nTimeStep",
     "The physics simulation's fixed step in seconds.", 0},
    {"getDynamicsTimeStep", AIScriptAPI_Scene_getDynamicsTimeStep, "nTimeStep", "hScene",
     "The physics simulation's fixed step in seconds.", 0},
    {"setDynamicsIterationsPerStep", AIScriptAPI_Scene_setDynamicsIterationsPerStep, "", "hScene, nIterations",
     "The solver iterations per physics step, from 1 to 100.", 0},
    {"getDynamicsIterationsPerStep", AIScriptAPI_Scene_getDynamicsIterationsPerStep, "nIterations", "hScene",
     "The solver iterations per physics step.", 0},
    {"setPaused", AIScriptAPI_Scene_setPaused, "", "hScene, bPaused",
     "Pauses or resumes the scene; a paused scene plays only its music and sounds.", 0},
    {"setPerPixelLightingMinScreenSize", AIScriptAPI_Scene_setPerPixelLightingMinScreenSize, "", "hScene, nSize",
     "The screen size under which per-pixel lighting stops.", 0},
    {"getPerPixelLightingMinScreenSize", AIScriptAPI_Scene_getPerPixelLightingMinScreenSize, "nSize", "hScene",
     "The screen size under which per-pixel lighting stops.", 0},
    {"setNormalMappingMinScreenSize", AIScriptAPI_Scene_setNormalMappingMinScreenSize, "", "hScene, nSize",
     "The screen size under which normal mapping stops.", 0},
    {"getNormalMappingMinScreenSize", AIScriptAPI_Scene_getNormalMappingMinScreenSize, "nSize", "hScene",
     "The screen size under which normal mapping stops.", 0},
    {"setNormalMappingFadeScreenSize", AIScriptAPI_Scene_setNormalMappingFadeScreenSize, "", "hScene, nSize",
     "The screen size under which normal mapping fades.", 0},
    {"getNormalMappingFadeScreenSize", AIScriptAPI_Scene_getNormalMappingFadeScreenSize, "nSize", "hScene",
     "The screen size under which normal mapping fades.", 0},
    {"setSpecularLightingMinScreenSize", AIScriptAPI_Scene_setSpecularLightingMinScreenSize, "", "hScene, nSize",
     "The screen size under which specular lighting stops.", 0},
    {"getSpecularLightingMinScreenSize", AIScriptAPI_Scene_getSpecularLightingMinScreenSize, "nSize", "hScene",
     "The screen size under which specular lighting stops.", 0},
    {"setSpecularLightingFadeScreenSize", AIScriptAPI_Scene_setSpecularLightingFadeScreenSize, "", "hScene, nSize",
     "The screen size under which specular lighting fades.", 0},
    {"getSpecularLightingFadeScreenSize", AIScriptAPI_Scene_getSpecularLightingFadeScreenSize, "nSize", "hScene",
     "The screen size under which specular lighting fades.", 0},
    {"setDynamicShadowsFadeDistance", AIScriptAPI_Scene_setDynamicShadowsFadeDistance, "", "hScene, nDistance",
     "The distance from which dynamic shadows fade.", 0},
    {"getDynamicShadowsFadeDistance", AIScriptAPI_Scene_getDynamicShadowsFadeDistance, "nDistance", "hScene",
     "The distance from which dynamic shadows fade.", 0},
    {"setDynamicShadowsMaxDistance", AIScriptAPI_Scene_setDynamicShadowsMaxDistance, "", "hScene, nDistance",
     "The distance past which dynamic shadows stop.", 0},
    {"getDynamicShadowsMaxDistance", AIScriptAPI_Scene_getDynamicShadowsMaxDistance, "nDistance", "hScene",
     "The distance past which dynamic shadows stop.", 0},
    {"launchRay", AIScriptAPI_Scene_launchRay, "bHit, x, y, z, i, j, k, d",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Scene::aTheConstants[] = {
    {"kAddressingModeClamp", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kAddressingModeRepeat", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kSkyBoxFaceFront", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kSkyBoxFaceRight", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kSkyBoxFaceBack", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kSkyBoxFaceLeft", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kSkyBoxFaceTop", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {"kSkyBoxFaceBottom", ScriptAPIConstant::kKindNumber, {5.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Scene::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Scene::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Scene oAIScriptAPI_Scene;

}  // namespace EngineCore
}  // namespace Tarvex
