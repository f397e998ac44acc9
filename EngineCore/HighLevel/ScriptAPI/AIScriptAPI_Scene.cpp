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

// Rows in the package's order; the background, sky, fog, effect, lighting
// threshold and ocean rows join them in their places.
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
    {"getObjectCount", AIScriptAPI_Scene_getObjectCount, "nCount", "hScene", "The number of objects of the scene.",
     0},
    {"getObjectAt", AIScriptAPI_Scene_getObjectAt, "hObject", "hScene, nIndex",
     "The object at that position, by ascending identifier.", 0},
    {"getFirstHitCollider", AIScriptAPI_Scene_getFirstHitCollider, "hHitObject, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 0},
    {"getFirstHitColliderEx", AIScriptAPI_Scene_getFirstHitColliderEx,
     "hHitObject, nHitDist, nHitSurfaceID, nHitPointX, nHitPointY, nHitPointZ, nHitNormalX, nHitNormalY, nHitNormalZ",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets, with the hit point and normal.", 0},
    {"getFirstHitColliderWithID", AIScriptAPI_Scene_getFirstHitColliderWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The first collider surface of that identifier the ray meets.", 0},
    {"getFirstHitColliderWithIDEx", AIScriptAPI_Scene_getFirstHitColliderWithIDEx,
     "hHitObject, nHitDist, nHitPointX, nHitPointY, nHitPointZ, nHitNormalX, nHitNormalY, nHitNormalZ",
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
    {"launchRay", AIScriptAPI_Scene_launchRay, "bHit, nHitPointX, nHitPointY, nHitPointZ, nHitNormalX, nHitNormalY, "
     "nHitNormalZ, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Scene::aTheConstants[] = {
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
