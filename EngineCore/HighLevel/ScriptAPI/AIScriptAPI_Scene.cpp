// The "scene" package's table, and its rows on the scene's identity, users,
// tags, runtime objects, object list and pause. The ray rows live in
// AIScriptAPI_Scene_Rays.cpp, the terrain and physics rows in
// AIScriptAPI_Scene_Terrain.cpp.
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

using H = ScriptAPIHelpers;

// ---- Identity and users ----

int scene_getName(lua_State* L) {
    // Argument 1 is the scene's handle in the rows defined here, and the result is null when it
    // gives no scene. Test it before anything is asked of the scene, because a script can pass a
    // handle that no longer leads anywhere.
    Scene* scene = H::ReadScene(L, 1);
    // The push helpers return how many values they pushed, and that number is what Lua expects
    // back from a C function. A missing scene gives "" instead of nil, so a script can join the
    // name to other text without a test; joining nil would raise an error.
    return scene ? H::PushString(L, scene->GetName()) : H::PushEmptyText(L);
}

// The count is the bound for getUserAt, whose positions start at 0. A missing scene counts as 0,
// so a script loop from 0 to count - 1 then runs from 0 to -1, which is no round at all.
int scene_getUserCount(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return H::PushNumber(L, scene ? double(scene->GetPlayerCount()) : 0.0);
}

// The lookup takes two steps: the scene turns a position into a player's identifier, and the
// current game turns that identifier into the player. Both must therefore be there, and a failure
// at either step leaves the user null.
int scene_getUserAt(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    Game* game = H::GetCurrentGame();
    const uint32_t index = H::ReadUnsigned(L, 2);
    // Starts as null so that a missing scene, a missing game and a position past the end share the
    // one push at the bottom.
    GamePlayer* user = nullptr;
    // The order of the tests matters: the scene is checked before its count is read, and the
    // position before GetPlayerAt is called. With three players, positions 0, 1 and 2 pass, while
    // 3 stops at the comparison and the user stays null.
    if (scene && game && index < scene->GetPlayerCount()) user = game->GetPlayer(scene->GetPlayerAt(index));
    return H::PushUser(L, user);
}

// Type 34: delivered in this frame's flush to the named model's instance of
// every user of the scene.
int scene_sendEventToAllUsers(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    // Without a scene there is nobody to address, so nothing is sent. The row returns no value in
    // either case, and a script can't tell the two apart.
    if (!scene) return 0;
    // Argument 2 names the AI model that receives the event. The 3 is the stack position of the
    // event's name, and the event's own arguments follow it from position 4 on. The message type
    // is what makes this a send to the scene's users, so another type here would change who gets
    // the event.
    H::SendEvent(L, 3, H::kEventStyleUser, scene, H::ReadText(L, 2), MessageManager::kAIMessageTypeSceneUsersEvent);
    return 0;
}

// ---- Tags ----

int scene_getTaggedObjectCount(lua_State* L) {
    // This count is the same GetTagCount that getTaggedObjectAt and getTaggedObjectTagAt compare
    // their positions with, so a position below the number returned here passes their test as long
    // as no tag is added or removed in between.
    Scene* scene = H::ReadScene(L, 1);
    return H::PushNumber(L, scene ? double(scene->GetTagCount()) : 0.0);
}

// Positions follow the sorted tags, not the order of tagging, so a change of tags moves them. With
// the tags "a" and "cc", adding "b" puts it between the two and moves "cc" from position 1 to 2. A
// script that removes tags while it walks the list should go from the last position down, since a
// removal moves only the entries after it.
int scene_getTaggedObjectAt(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // The && binds tighter than the ?:, so the whole test of scene and position guards the call.
    // GetTaggedObjectAt is reached only with a position below the count, and every other case
    // pushes a null object.
    return H::PushObject(L, scene && index < scene->GetTagCount() ? scene->GetTaggedObjectAt(index) : nullptr);
}

int scene_getTaggedObjectTagAt(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // Past the end the answer is nil and not "", so a script can tell the end of the list from a
    // text. The test has to leave before GetTagAt, which is called only for a position that
    // exists.
    if (!scene || index >= scene->GetTagCount()) return H::PushNils(L, 1);
    return H::PushString(L, scene->GetTagAt(index));
}

// This is the direct way from a tag to its object, with no walk over positions. A tag belongs to
// at most one object among those set through setRuntimeObjectTag, because that row refuses a tag
// already in use.
int scene_getTaggedObject(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    // The tag's text is read only when the scene is there. A missing scene and a tag that finds no
    // object both end as a null object, so the script sees the same answer for the two.
    return H::PushObject(L, scene ? scene->GetTaggedObject(H::ReadText(L, 2)) : nullptr);
}

// "" for an object of another scene: the tag table answers only for its own.
int scene_getObjectTag(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    Object* object = H::ReadObject(L, 2);
    // The object's scene is compared before the table is asked, and both pointers are tested
    // before either is used. The result is a pointer so that "no tag" can be told apart from a
    // tag's text here.
    const String* tag = scene && object && object->GetScene() == scene ? scene->GetObjectTag(object) : nullptr;
    // A missing scene, a missing object, an object of another scene and an object without a tag
    // all give "". The same text passed to setRuntimeObjectTag removes a tag.
    return tag ? H::PushString(L, *tag) : H::PushEmptyText(L);
}

// The row goes through its cases in a fixed order: refuse what is not a runtime object of this
// scene, then treat an empty text as a removal, then refuse a tag in use, and only then add.
// Nothing is changed before a refusal, so false means that the tags are as they were.
int scene_setRuntimeObjectTag(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    Object* object = H::ReadObject(L, 2);
    // Filled by ReadText below; a length of 0 is what selects the removal.
    uint32_t length = 0;
    const char* tag = H::ReadText(L, 3, &length);
    // Objects without the runtime bit in their identifier can't be retagged by a script. The
    // brackets around the & are needed: == binds tighter, so without them the identifier would be
    // masked with the result of bit == 0, which is 0, and the test would never refuse anything.
    // The null tests stand first because the later ones call into the object.
    if (!scene || !object || (object->GetID() & Game::kRuntimeIDBit) == 0 || object->GetScene() != scene)
        return H::PushFalse(L);
    // An empty text must be handled before the search for a holder below, otherwise "" would be
    // looked up and stored like a real tag.
    if (length == 0) {
        // A copy: the key lives in the table the removal changes.
        if (const String* old = scene->GetObjectTag(object)) scene->RemoveObjectTag(String(*old));
        // Removing the tag of an object that has none also counts as success: the script asked for
        // an untagged object and has one.
        return H::PushBoolean(L, true);
    }
    // A tag in use is refused whoever holds it, even this same object. If one object carries
    // "door", setting "door" on a second gives false until the first is given "" or another call
    // frees the tag; setting "door" again on the first gives false too.
    if (scene->GetTaggedObject(tag)) return H::PushFalse(L);
    // The table is given the object's identifier and not its address, together with its own String
    // made from the script's text.
    scene->AddObjectTag(String(tag), object->GetID());
    return H::PushBoolean(L, true);
}

// ---- Runtime objects ----

// The model is looked up in the calling model's folder only.
int scene_createRuntimeObject(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    Game* game = H::GetCurrentGame();
    // Both are needed before anything is made: the game creates the object and the scene takes it
    // in. Leaving here means that no object exists without a scene to hold it.
    if (!scene || !game) return H::PushNils(L, 1);
    const char* name = H::ReadText(L, 2);
    Object* object = nullptr;
    // An empty name asks for an object without a model. Both branches pass kRuntimeIDBit to the
    // game, the same bit that setRuntimeObjectTag and destroyRuntimeObject look for in an
    // identifier before they act on an object.
    if (*name == 0) {
        object = game->CreateRuntimeObject(nullptr, Game::kRuntimeIDBit);
        // The visible flag is set explicitly only for the object without a model. The | keeps the
        // flags the object already has; a plain assignment would clear them.
        if (object) object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    } else {
        // The factory can be null, which the lookup below treats like a model that was not found.
        ObjectModelFactory* factory = ObjectModelFactory::GetKernelFactory();
        String full;
        // The script gives a short name, and the factory is asked with the full one built here.
        // The same short name can therefore mean different models for callers in different
        // folders.
        H::MakeModelRelativeName(name, full);
        ObjectModel* model = factory ? factory->GetObjectModel(full) : nullptr;
        // An unknown model gives nil and leaves before any object is made. No reference was
        // obtained on this path, so there is none to let go.
        if (!model) return H::PushNils(L, 1);
        object = game->CreateRuntimeObject(model, Game::kRuntimeIDBit);
        // Lets go of the reference that GetObjectModel gave to this row. It stands before the null
        // test below so that it also runs when the game made no object; moved after that test, a
        // failed creation would keep the model's reference for good.
        model->Release();
    }
    // One test serves both branches, with and without a model, and keeps a null object from being
    // added to the scene.
    if (!object) return H::PushNils(L, 1);
    // The object joins the scene before its handle is pushed, so a script receives it already in
    // place and can go on to tag or move it.
    scene->AddObject(object);
    return H::PushObject(L, object);
}

// The tag goes at once (from the scene given); the object at the frame's end.
int scene_destroyRuntimeObject(lua_State* L) {
    // Unlike setRuntimeObjectTag, this row returns no value, so a call it refuses passes without a
    // sign to the script.
    Scene* scene = H::ReadScene(L, 1);
    Object* object = H::ReadObject(L, 2);
    Game* game = H::GetCurrentGame();
    // The runtime bit protects the objects that were not made at run time: for them the call ends
    // here, with tag and object untouched. The brackets around the & are needed for the same
    // reason as in setRuntimeObjectTag.
    if (!scene || !object || !game || (object->GetID() & Game::kRuntimeIDBit) == 0) return 0;
    // The tag is copied for the same reason as in setRuntimeObjectTag. Removing it now and not at
    // the frame's end frees the name at once: a script can destroy the object tagged "boss",
    // create another and tag that one "boss" in the same handler, where the old tag would
    // otherwise make the new one be refused.
    if (const String* tag = scene->GetObjectTag(object)) scene->RemoveObjectTag(String(*tag));
    // The game destroys by identifier, and the true asks for the destruction to wait for the end
    // of the frame. Passing false here would break the rule that handles held by scripts stay
    // usable until then.
    game->DestroyRuntimeObject(object->GetID(), true);
    return 0;
}

// ---- Object list and pause ----

int scene_getObjectCount(lua_State* L) {
    // As in the other count rows, a missing scene gives 0 and not nil, so the result can go
    // straight into a loop or a sum.
    Scene* scene = H::ReadScene(L, 1);
    return H::PushNumber(L, scene ? double(scene->GetObjectCount()) : 0.0);
}

// Positions follow ascending identifiers, so they can move when objects join or leave the scene
// between two calls. A script that needs an object later should keep its handle, not its position.
int scene_getObjectAt(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return H::PushObject(L, scene ? scene->GetObjectAt(H::ReadUnsigned(L, 2)) : nullptr);
}

// While paused the scene's frame runs only its sound manager.
int scene_setPaused(lua_State* L) {
    // The flag is read from argument 2 only when the scene is there. The same row pauses and
    // resumes, with true and false.
    if (Scene* scene = H::ReadScene(L, 1)) scene->SetPaused(H::ReadBoolean(L, 2));
    return 0;
}

}  // namespace

// Rows in the package's order. The look rows are defined in
// AIScriptAPI_Scene_Environment.cpp, the ocean rows in AIScriptAPI_Scene_Ocean.cpp.
const ScriptAPIFunction AIScriptAPI_Scene::aTheFunctions[] = {
    {"getName", &scene_getName, "sName", "hScene", "The scene's name.", 0},
    {"getUserCount", &scene_getUserCount, "nCount", "hScene", "The number of users in the scene.", 0},
    {"getUserAt", &scene_getUserAt, "hUser", "hScene, nIndex",
     "The user at that position, by ascending identifier; nil past the last.", 0},
    {"sendEventToAllUsers", &scene_sendEventToAllUsers, "", "hScene, sAIModel, sEvent, ...",
     "Sends an event to that AI model of every user of the scene.", 0},
    {"getTaggedObjectCount", &scene_getTaggedObjectCount, "nCount", "hScene",
     "The number of tagged objects of the scene.", 0},
    {"getTaggedObjectAt", &scene_getTaggedObjectAt, "hObject", "hScene, nIndex",
     "The tagged object at that position (tags by length, then by bytes).", 0},
    {"getTaggedObjectTagAt", &scene_getTaggedObjectTagAt, "sTag", "hScene, nIndex",
     "The tag at that position, in the order of getTaggedObjectAt; nil past the last.", 0},
    {"getTaggedObject", &scene_getTaggedObject, "hObject", "hScene, sTag",
     "The object that carries exactly that tag.", 0},
    {"getObjectTag", &scene_getObjectTag, "sTag", "hScene, hObject",
     "The object's tag in this scene; \"\" when it has none.", 0},
    {"setRuntimeObjectTag", &scene_setRuntimeObjectTag, "bOK", "hScene, hObject, sTag",
     "Tags a runtime object of the scene (\"\" removes its tag); false when the tag is taken.", 0},
    {"createRuntimeObject", &scene_createRuntimeObject, "hObject", "hScene, sModel",
     "Creates an object from a model of the calling AI model's folder (\"\": an empty one) in the scene.", 0},
    {"destroyRuntimeObject", &scene_destroyRuntimeObject, "", "hScene, hObject",
     "Removes the object's tag and destroys the runtime object at the end of the frame.", 0},
    {"setBackgroundColor", &scene_setBackgroundColor, "", "hScene, r, g, b", "The background colour.", 0},
    {"getBackgroundColor", &scene_getBackgroundColor, "r, g, b", "hScene", "The background colour.", 0},
    {"setBackgroundTexture", &scene_setBackgroundTexture, "", "hScene, sTexture",
     "The background texture, from the calling AI model's folder (\"\": none).", 0},
    {"setBackgroundTextureUVOffset", &scene_setBackgroundTextureUVOffset, "", "hScene, nOffsetU, nOffsetV",
     "The background texture's offset.", 0},
    {"setBackgroundTextureUVScale", &scene_setBackgroundTextureUVScale, "", "hScene, nScaleU, nScaleV",
     "The background texture's scale.", 0},
    {"setBackgroundTextureAddressingMode", &scene_setBackgroundTextureAddressingMode, "",
     "hScene, kAddressingModeU, kAddressingModeV", "The background texture's addressing modes.", 0},
    {"setSkyBoxColor", &scene_setSkyBoxColor, "", "hScene, r, g, b", "The sky box colour.", 0},
    {"getSkyBoxColor", &scene_getSkyBoxColor, "r, g, b", "hScene", "The sky box colour.", 0},
    {"setSkyBoxFaceMap", &scene_setSkyBoxFaceMap, "", "hScene, kFace, sMapName",
     "The texture of one sky box face (\"\": none).", 0},
    {"setAmbientColor", &scene_setAmbientColor, "", "hScene, r, g, b", "The ambient colour.", 0},
    {"getAmbientColor", &scene_getAmbientColor, "r, g, b", "hScene", "The ambient colour.", 0},
    {"setShadowAmbientColor", &scene_setShadowAmbientColor, "", "hScene, r, g, b",
     "The ambient colour in shadow.", 0},
    {"getShadowAmbientColor", &scene_getShadowAmbientColor, "r, g, b", "hScene",
     "The ambient colour in shadow.", 0},
    {"setFogDensity", &scene_setFogDensity, "", "hScene, nDensity", "The fog density.", 0},
    {"getFogDensity", &scene_getFogDensity, "nDensity", "hScene", "The fog density.", 0},
    {"setFogColor", &scene_setFogColor, "", "hScene, r, g, b", "The fog colour.", 0},
    {"getFogColor", &scene_getFogColor, "r, g, b", "hScene", "The fog colour.", 0},
    {"createOcean", &scene_createOcean, "bOK", "hScene, nGridSize, nUnitSize, nWavesTiling",
     "Builds the scene's ocean again; false, with no ocean left, for a grid size that is not a power of two.", 0},
    {"destroyOcean", &scene_destroyOcean, "", "hScene", "Removes the scene's ocean.", 0},
    {"setOceanWavesAmplitude", &scene_setOceanWavesAmplitude, "", "hScene, nAmplitude",
     "The ocean's waves amplitude.", 0},
    {"getOceanWavesAmplitude", &scene_getOceanWavesAmplitude, "nAmplitude", "hScene",
     "The ocean's waves amplitude.", 0},
    {"setOceanWavesMeanHeight", &scene_setOceanWavesMeanHeight, "", "hScene, nHeight",
     "The ocean's mean height.", 0},
    {"getOceanWavesMeanHeight", &scene_getOceanWavesMeanHeight, "nHeight", "hScene",
     "The ocean's mean height.", 0},
    {"setOceanWavesFrequency", &scene_setOceanWavesFrequency, "", "hScene, nFrequency",
     "The ocean's waves frequency.", 0},
    {"getOceanWavesFrequency", &scene_getOceanWavesFrequency, "nFrequency", "hScene",
     "The ocean's waves frequency.", 0},
    {"setOceanUnderwaterFogDensity", &scene_setOceanUnderwaterFogDensity, "", "hScene, nDensity",
     "The fog density under the ocean's surface.", 0},
    {"getOceanUnderwaterFogDensity", &scene_getOceanUnderwaterFogDensity, "nDensity", "hScene",
     "The fog density under the ocean's surface.", 0},
    {"setOceanUnderwaterFogColor", &scene_setOceanUnderwaterFogColor, "", "hScene, r, g, b",
     "The fog colour under the ocean's surface.", 0},
    {"getOceanUnderwaterFogColor", &scene_getOceanUnderwaterFogColor, "r, g, b", "hScene",
     "The fog colour under the ocean's surface.", 0},
    {"setOceanSurfaceColor", &scene_setOceanSurfaceColor, "", "hScene, r, g, b",
     "The ocean's surface colour; needs an ocean.", 0},
    {"getOceanSurfaceColor", &scene_getOceanSurfaceColor, "r, g, b", "hScene",
     "The ocean's surface colour; needs an ocean.", 0},
    {"setOceanSurfaceColorFactor", &scene_setOceanSurfaceColorFactor, "", "hScene, nFactor",
     "How much the surface colour shows, from 0 to 1; needs an ocean.", 0},
    {"getOceanSurfaceColorFactor", &scene_getOceanSurfaceColorFactor, "nFactor", "hScene",
     "How much the surface colour shows, from 0 to 1; needs an ocean.", 0},
    {"setOceanSurfaceColorMaxDistance", &scene_setOceanSurfaceColorMaxDistance, "", "hScene, nDistance",
     "The distance of full surface colour; needs an ocean.", 0},
    {"getOceanSurfaceColorMaxDistance", &scene_getOceanSurfaceColorMaxDistance, "nDistance", "hScene",
     "The distance of full surface colour; needs an ocean.", 0},
    {"getOceanHeight", &scene_getOceanHeight, "nHeight", "hScene, x, z",
     "The ocean's height at that point; 0 without ocean.", 0},
    {"getOceanNormal", &scene_getOceanNormal, "i, j, k", "hScene, x, z",
     "The ocean's normal at that point; 0, 1, 0 without ocean.", 0},
    {"setOceanFoamMap", &scene_setOceanFoamMap, "", "hScene, sMapName",
     "The ocean's foam texture, from the calling AI model's folder (\"\": none).", 0},
    {"setOceanFoamMapTiling", &scene_setOceanFoamMapTiling, "", "hScene, nValue",
     "The foam texture's tiling.", 0},
    {"getOceanFoamMapTiling", &scene_getOceanFoamMapTiling, "nValue", "hScene",
     "The foam texture's tiling.", 0},
    {"setOceanNormalMapTiling", &scene_setOceanNormalMapTiling, "", "hScene, nValue",
     "The normal map's tiling.", 0},
    {"getOceanNormalMapTiling", &scene_getOceanNormalMapTiling, "nValue", "hScene",
     "The normal map's tiling.", 0},
    {"setOceanReflectionNoiseScale", &scene_setOceanReflectionNoiseScale, "", "hScene, nScale",
     "The reflection's distortion.", 0},
    {"getOceanReflectionNoiseScale", &scene_getOceanReflectionNoiseScale, "nScale", "hScene",
     "The reflection's distortion.", 0},
    {"setOceanRefractionNoiseScale", &scene_setOceanRefractionNoiseScale, "", "hScene, nScale",
     "The refraction's distortion.", 0},
    {"getOceanRefractionNoiseScale", &scene_getOceanRefractionNoiseScale, "nScale", "hScene",
     "The refraction's distortion.", 0},
    {"setOceanFresnelPower", &scene_setOceanFresnelPower, "", "hScene, nPower", "The Fresnel power.", 0},
    {"getOceanFresnelPower", &scene_getOceanFresnelPower, "nPower", "hScene", "The Fresnel power.", 0},
    {"setOceanFresnelBias", &scene_setOceanFresnelBias, "", "hScene, nBias", "The Fresnel bias.", 0},
    {"getOceanFresnelBias", &scene_getOceanFresnelBias, "nBias", "hScene", "The Fresnel bias.", 0},
    {"setColorLevels", &scene_setColorLevels, "", "hScene, r, g, b, nFactor",
     "The colour levels: red, green, blue from 0 to 2, master from 0 to 1.", 0},
    {"getColorLevels", &scene_getColorLevels, "r, g, b, nFactor", "hScene",
     "The colour levels: red, green, blue from 0 to 2, master from 0 to 1.", 0},
    {"setColorSaturation", &scene_setColorSaturation, "", "hScene, r, g, b, nFactor",
     "The colour saturation, each from 0 to 1.", 0},
    {"getColorSaturation", &scene_getColorSaturation, "r, g, b, nFactor", "hScene",
     "The colour saturation, each from 0 to 1.", 0},
    {"setColorContrast", &scene_setColorContrast, "", "hScene, nContrast",
     "The contrast, from -1 to 100.", 0},
    {"getColorContrast", &scene_getColorContrast, "nContrast", "hScene", "The contrast, from -1 to 100.", 0},
    {"setMonochromeFilter", &scene_setMonochromeFilter, "", "hScene, r, g, b, nFactor",
     "The monochrome filter, each from 0 to 1.", 0},
    {"getMonochromeFilter", &scene_getMonochromeFilter, "r, g, b, nFactor", "hScene",
     "The monochrome filter, each from 0 to 1.", 0},
    {"setBloomIntensity", &scene_setBloomIntensity, "", "hScene, nIntensity",
     "The bloom intensity, from 0 to 3.", 0},
    {"getBloomIntensity", &scene_getBloomIntensity, "nIntensity", "hScene",
     "The bloom intensity, from 0 to 3.", 0},
    {"setBloomThreshold", &scene_setBloomThreshold, "", "hScene, nThreshold",
     "The bloom threshold, from 0 to 1.", 0},
    {"getBloomThreshold", &scene_getBloomThreshold, "nThreshold", "hScene",
     "The bloom threshold, from 0 to 1.", 0},
    {"setBloomColoring", &scene_setBloomColoring, "", "hScene, nColoring",
     "The bloom colouring, from 0 to 1.", 0},
    {"getBloomColoring", &scene_getBloomColoring, "nColoring", "hScene",
     "The bloom colouring, from 0 to 1.", 0},
    {"setBloomMotionBlurFactor", &scene_setBloomMotionBlurFactor, "", "hScene, nFactor",
     "The bloom motion blur, from 0 to 1.", 0},
    {"getBloomMotionBlurFactor", &scene_getBloomMotionBlurFactor, "nFactor", "hScene",
     "The bloom motion blur, from 0 to 1.", 0},
    {"getObjectCount", &scene_getObjectCount, "nCount", "hScene", "The number of objects of the scene.",
     0},
    {"getObjectAt", &scene_getObjectAt, "hObject", "hScene, nIndex",
     "The object at that position, by ascending identifier.", 0},
    {"getFirstHitCollider", &scene_getFirstHitCollider, "hHitObject, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 0},
    {"getFirstHitColliderEx", &scene_getFirstHitColliderEx,
     "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets, with the hit point and normal.", 0},
    {"getFirstHitColliderWithID", &scene_getFirstHitColliderWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The first collider surface of that identifier the ray meets.", 0},
    {"getFirstHitColliderWithIDEx", &scene_getFirstHitColliderWithIDEx,
     "hHitObject, nHitDist, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The first collider surface of that identifier the ray meets, with the hit point and normal.", 0},
    {"getFirstHitSensor", &scene_getFirstHitSensor, "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first active sensor the ray enters within its length.", 0},
    {"getFirstHitSensorWithID", &scene_getFirstHitSensorWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSensorID",
     "The first active sensor of that identifier the ray enters within its length.", 0},
    {"getFirstHitSensorWithIDInRange", &scene_getFirstHitSensorWithIDInRange,
     "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID",
     "The first active sensor with an identifier in that range the ray enters within its length.", 0},
    {"getFirstHitTerrainChunk", &scene_getFirstHitTerrainChunk, "nHitChunk, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first terrain chunk the ray meets within its length.", 0},
    {"getTerrainHeight", &scene_getTerrainHeight, "nHeight", "hScene, x, z",
     "The terrain's height at that point; nil outside the terrain.", 0},
    {"getTerrainNormal", &scene_getTerrainNormal, "i, j, k", "hScene, x, z",
     "The terrain's normal at that point; 0, 1, 0 outside the terrain.", 0},
    {"getTerrainStatus", &scene_getTerrainStatus, "nStatus", "hScene",
     "The terrain's loading progress from 0 to 1; -1 without terrain.", 0},
    {"setTerrainLODSwitchThreshold", &scene_setTerrainLODSwitchThreshold, "", "hScene, nThreshold",
     "The screen size at which a terrain node splits.", 0},
    {"setTerrainVegetationLayerMaxVisibleInstances", &scene_setTerrainVegetationLayerMaxVisibleInstances,
     "", "hScene, nLayer, nCount", "The most instances of that vegetation layer shown at once.", 0},
    {"setTerrainVegetationLayerVisible", &scene_setTerrainVegetationLayerVisible, "",
     "hScene, nLayer, bVisible", "Shows or hides that vegetation layer.", 0},
    {"setDynamicsTimeStep", &scene_setDynamicsTimeStep, "", "hScene, nTimeStep",
     "The physics simulation's fixed step in seconds.", 0},
    {"getDynamicsTimeStep", &scene_getDynamicsTimeStep, "nTimeStep", "hScene",
     "The physics simulation's fixed step in seconds.", 0},
    {"setDynamicsIterationsPerStep", &scene_setDynamicsIterationsPerStep, "", "hScene, nIterations",
     "The solver iterations per physics step, from 1 to 100.", 0},
    {"getDynamicsIterationsPerStep", &scene_getDynamicsIterationsPerStep, "nIterations", "hScene",
     "The solver iterations per physics step.", 0},
    {"setPaused", &scene_setPaused, "", "hScene, bPaused",
     "Pauses or resumes the scene; a paused scene plays only its music and sounds.", 0},
    {"setPerPixelLightingMinScreenSize", &scene_setPerPixelLightingMinScreenSize, "", "hScene, nSize",
     "The screen size under which per-pixel lighting stops.", 0},
    {"getPerPixelLightingMinScreenSize", &scene_getPerPixelLightingMinScreenSize, "nSize", "hScene",
     "The screen size under which per-pixel lighting stops.", 0},
    {"setNormalMappingMinScreenSize", &scene_setNormalMappingMinScreenSize, "", "hScene, nSize",
     "The screen size under which normal mapping stops.", 0},
    {"getNormalMappingMinScreenSize", &scene_getNormalMappingMinScreenSize, "nSize", "hScene",
     "The screen size under which normal mapping stops.", 0},
    {"setNormalMappingFadeScreenSize", &scene_setNormalMappingFadeScreenSize, "", "hScene, nSize",
     "The screen size under which normal mapping fades.", 0},
    {"getNormalMappingFadeScreenSize", &scene_getNormalMappingFadeScreenSize, "nSize", "hScene",
     "The screen size under which normal mapping fades.", 0},
    {"setSpecularLightingMinScreenSize", &scene_setSpecularLightingMinScreenSize, "", "hScene, nSize",
     "The screen size under which specular lighting stops.", 0},
    {"getSpecularLightingMinScreenSize", &scene_getSpecularLightingMinScreenSize, "nSize", "hScene",
     "The screen size under which specular lighting stops.", 0},
    {"setSpecularLightingFadeScreenSize", &scene_setSpecularLightingFadeScreenSize, "", "hScene, nSize",
     "The screen size under which specular lighting fades.", 0},
    {"getSpecularLightingFadeScreenSize", &scene_getSpecularLightingFadeScreenSize, "nSize", "hScene",
     "The screen size under which specular lighting fades.", 0},
    {"setDynamicShadowsFadeDistance", &scene_setDynamicShadowsFadeDistance, "", "hScene, nDistance",
     "The distance from which dynamic shadows fade.", 0},
    {"getDynamicShadowsFadeDistance", &scene_getDynamicShadowsFadeDistance, "nDistance", "hScene",
     "The distance from which dynamic shadows fade.", 0},
    {"setDynamicShadowsMaxDistance", &scene_setDynamicShadowsMaxDistance, "", "hScene, nDistance",
     "The distance past which dynamic shadows stop.", 0},
    {"getDynamicShadowsMaxDistance", &scene_getDynamicShadowsMaxDistance, "nDistance", "hScene",
     "The distance past which dynamic shadows stop.", 0},
    {"launchRay", &scene_launchRay, "bHit, x, y, z, i, j, k, d",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The first collider the ray meets.", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Scripts see these values under their names, so a changed number changes what existing scripts
// pass on. The value is written out in each row and does not come from the row's place:
// kAddressingModeClamp stands first and is 1, kAddressingModeRepeat second and is 0. The faces run
// from 0 to 5. The closing row with a null name must stay last, since the count leaves out exactly
// one row.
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

// The division works only where the table's full definition is visible, which is why the count is
// computed here, below the rows. A new row is counted by itself; the 1 taken off is the closing
// null row, and without that row the last real function would drop out of the count.
uint32_t AIScriptAPI_Scene::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// Worked through: the table has nine rows, eight constants and the closing one, so the division
// gives 9 and the result is 8, with valid positions from 0 to 7.
uint32_t AIScriptAPI_Scene::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

// Stands outside the unnamed namespace, so other source files can refer to it. The row functions
// defined above are private to this file and are reached from outside through the pointers in the
// table.
AIScriptAPI_Scene oAIScriptAPI_Scene;

}  // namespace EngineCore
}  // namespace Tarvex
