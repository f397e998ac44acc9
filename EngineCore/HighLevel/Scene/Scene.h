// Scene: one world of objects, made by the scene factory and reference counted.
//
// A scene holds its objects by identifier (one reference on each, taken and
// dropped by Object::SetScene), hands out object identifiers and display
// names, keeps the tags by which scripts find objects, records which of the
// game's users are in it, keeps per-kind tables that make walks over the
// objects of one kind cheap, runs its objects once per game frame (activation
// against the active camera, the camera, sensor contacts sent as AI events)
// and answers queries over its objects.
//
// Promises:
//  - Every object of the scene is in the object table exactly once, group
//    members included, keyed by identifier in ascending unsigned order, so
//    runtime objects (top bit set) come last. An object is in a kind table
//    exactly while it is in the scene and has that kind's type bit; the kind
//    tables and the object tag table are keyed by the object's full address
//    and hold no references; they read in address order, though objects made
//    at run time join them unsorted and are merged in at the next read, so
//    that making n objects costs n log n rather than n squared. The dynamics
//    table (SceneDynamicsTable) holds the objects whose flags carry a
//    rigid-body controller, keyed by identifier, so that bodies step in the
//    same order on every run; an object leaving marks its entry there, so
//    that taking n bodies out one by one costs n look-ups, not n shifts.
//  - The packed arrays (SceneObjectArrays) hold, at each position of the
//    object table, what the frame tests of that object; the scene is their
//    only writer and copies an object's fields whenever the object reports a
//    change (OnObjectChanged), so they never disagree with the objects.
//  - Taking an object out costs a look-up, in any order: its table entry and
//    packed entry stay behind, the object null, and every read by position
//    (GetObjectAt, GetObjectArrays, the scene's own walks) first drops all
//    such entries in one pass. Reads by position, counts and look-ups by
//    identifier therefore see exactly what a table that shifted its tail at
//    each removal would hold, while taking n objects out one by one costs n
//    look-ups and one pass rather than n shifts of the tail.
//  - Each tag holds one reference on its object; an object's first tag is the
//    one the object tag table answers. The tag table reads in its order (by
//    length, then bytes); both tag tables take tags given one by one, in any
//    order, in constant time (they wait, hashed, until the next read by
//    position), so that tagging n objects costs n log n; look-ups by tag and
//    by object stay a bisection and a hash probe.
//  - The work and sensor lists keep their room between uses: a frame
//    allocates nothing once they have grown.
//  - Sensor contacts go, as "onSensorCollision" events, to the kernel's
//    current game's message manager; nothing is remembered between frames.
//  - RemoveAllObjects waits for the particle updater (the kernel's slot) to be
//    idle before it detaches the objects; that is the scene's only contact
//    with another thread.
//
// The scene owns its dynamics manager (rigid bodies, static collision
// geometry), steps it first in each unpaused frame, clears it after its
// objects and reinitialises it after them.
// It owns its navigation mesh and its sectors: the sector manager places each
// object it adds, refreshes, reinitialises and the camera each frame, and a
// scene loaded without proper sectors is sectorized.
// It owns its ocean (SceneOcean), advanced at the end of each frame.
// It owns its terrain, if any (CreateTerrain, DestroyTerrain, Clear), which its
// dynamics manager reads for terrain collisions.
// In editor mode it owns a SceneEditionManager (GetEditionManager, null in
// player mode), which it tells of every object it adds or removes, clears with
// itself and saves and reads in the editor section of the scene file; the
// manager is the edition level's, reached through SceneEditionHook.
//
// Members are spread over Scene.cpp (life, object set, identifiers, names,
// tags, players, cache, model), Scene_Frame.cpp (frame, activation, sensors)
// and Scene_Queries.cpp (searches, rays, bounding sphere). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsTable.h"
#include "EngineCore/HighLevel/Scene/SceneEnvironment.h"
#include "EngineCore/HighLevel/Scene/SceneObjectArrays.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/LazySortedTable.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class ObjectModel;
class SceneDynamicsManager;
class SceneEditionManager;
class SceneFactory;
class SceneNavigationManager;
class SceneOcean;
class SceneOceanSurface;
class GFXMeshInstance;
class GFXTexture;
class SceneSectorManager;
class Terrain;
class SceneSoundManager;
class SceneLightmapManager;

// The tag tables' code is compiled once, with the scene (Scene.cpp): a caller
// built without optimisation (the tests are) would otherwise bring its own
// copy of what the tables do out of line, their merge included, and the
// linker may keep that one for everybody.
extern template class LazySortedTable<String, Object*, StringKeyOrder, kMemTagDefault>;

class Scene : public RefCounter {
public:
    // State flags.
    enum StateFlag : uint32_t { kStateLoaded = 0x2, kStateModified = 0x8, kStatePaused = 0x10 };
    static constexpr uint32_t kRuntimeIDBit = 0x80000000u;
    static constexpr uint32_t kSkyBoxFaceCount = 6;
    // Sky box face indices.
    enum SkyBoxFace : uint32_t {
        kFaceNegativeX = 0,
        kFacePositiveX = 1,
        kFaceNegativeY = 2,
        kFacePositiveY = 3,
        kFaceNegativeZ = 4,
        kFacePositiveZ = 5
    };

    using ObjectTable = IntegerHashTable<Object*, kMemTagDefault>;
    using KindTable = SceneObjectIterator::KindTable;
    using ObjectList = Array<Object*, kMemTagDefault>;
    using TagTable = LazySortedTable<String, Object*, StringKeyOrder, kMemTagDefault>;
    using DynamicsTable = SceneDynamicsTable;

    // Scenes are made by the scene factory; one reference, the creator's.
    Scene();

    // ---- Life ----
    static SceneFactory* GetFactory();
    const String& GetName() const { return sName; }
    uint32_t GetSceneID() const { return iSceneID; }
    // The factory's naming step (the name and its CRC-32 go together).
    void SetNameAndID(const String& name, uint32_t id) {
        sName = name;
        iSceneID = id;
    }
    // Asks the scene factory to name this scene; its answer.
    bool SetPersistant(const String& name);
    // Empties the scene: players, camera, textures, objects, tags, caches,
    // identifiers and state flags. Keeps the name, identifier and header kind.
    void Clear();
    // Puts every object back to its initial state.
    void Reinit();
    void Optimize() {}
    uint32_t GetStateFlags() const { return iStateFlags; }
    void SetStateFlags(uint32_t flags) { iStateFlags = flags; }
    uint8_t GetHeaderKind() const { return iHeaderKind; }

    // ---- Object set ----
    // Adds the object under a new identifier (or its own); see Scene.cpp.
    bool AddObject(Object* object, bool newID);
    // New identifier unless the object is a runtime object (top bit).
    bool AddObject(Object* object) { return AddObject(object, (object->GetID() & kRuntimeIDBit) == 0); }
    // Puts back an object under its own identifier.
    bool RestoreObject(Object* object) { return AddObject(object, false); }
    // AddObject on each member of the group, in order; false at the first failure.
    bool AddGroupObjectSubObjects(Object* group, bool newID);
    // Takes the object (a group with its members) out; false, logged, when it
    // is not in this scene.
    bool RemoveObject(Object* object);
    // A new object from the object factory, added here; the scene's reference
    // is then its only one. When the add fails the caller owns the factory's.
    Object* CreateObject(uint32_t type);
    Object* CreateObject(const Object* source);
    Object* CreateObject(ObjectModel* model);
    bool RemoveAllObjects();
    bool RemoveAllTemporaryObjects();
    bool RemoveAllImportedObjects();

    uint32_t GetObjectCount() const { return oObjects.GetCount() - iRemovedEntries; }
    Object* GetObjectAt(uint32_t index) const {
        Compact();
        return index < oObjects.GetCount() ? oObjects.GetValueAt(index) : nullptr;
    }
    // The object of that identifier, or null.
    Object* GetObject(uint32_t id) const {
        Object* const* o = oObjects.GetValue(id);
        return o ? *o : nullptr;
    }

    // The packed copies of the objects' bounds, type, flags and state, by
    // position in the object table.
    const SceneObjectArrays& GetObjectArrays() const {
        Compact();
        return oPacked;
    }
    // An object of this scene reports that its bounds, type, flags or state
    // changed: its packed entry takes them. Nothing for an object that is not
    // (or no longer) in the object table.
    void OnObjectChanged(const Object* object);

    // ---- Transforms, bounds and sectors ----
    // Brings every transform and bounding box up to date; the objects that
    // changed (and their direct members) find their sectors again unless
    // `placeInSectors` is false, for a caller that places every object itself
    // right after (a load, whose Reinit does).
    void UpdateAllObjects(bool placeInSectors = true);
    void ForceUpdateAllObjectsSectors();

    // ---- Identifiers and names ----
    uint32_t GenerateValidObjectID() { return iNextObjectID++; }
    void ComputeNextValidObjectID();
    uint32_t GetNextObjectID() const { return iNextObjectID; }
    // Where an object's identifier differs from its key: fixed (and logged)
    // with `correct`, else logged and reported false.
    bool CheckIntegrity(bool correct);
    String GenerateValidObjectName(const String& base);
    void RebuildObjectsNames();

    // ---- Tags ----
    bool AddObjectTag(const String& tag, uint32_t objectID);
    void RemoveObjectTag(const String& tag);
    void RemoveAllObjectTags();
    // The tagged object, or null.
    Object* GetTaggedObject(const char* tag) const;
    // The object's first tag, or null.
    const String* GetObjectTag(const Object* object) const;
    uint32_t GetTagCount() const { return oTags.GetCount(); }
    // Tags in table order (by length, then bytes) and their objects.
    const String& GetTagAt(uint32_t index) const { return oTags.GetKeyAt(index); }
    Object* GetTaggedObjectAt(uint32_t index) const { return oTags.GetValueAt(index); }

    // ---- Players (user identifiers present, ascending) ----
    void AddPlayer(uint32_t userID) {
        if (!oPlayers.GetValue(userID)) oPlayers.Add(userID, userID);
    }
    void RemovePlayer(uint32_t userID) { oPlayers.Remove(userID); }
    bool HasPlayer(uint32_t userID) const { return oPlayers.GetValue(userID) != nullptr; }
    void RemoveAllPlayers() { oPlayers.RemoveAll(true); }
    uint32_t GetPlayerCount() const { return oPlayers.GetCount(); }
    uint32_t GetPlayerAt(uint32_t index) const { return oPlayers.GetKeyAt(index); }

    // ---- Fast-access cache ----
    // Puts the object into the kind tables of its type bits (and the dynamics
    // table when it has a rigid-body controller), out of the others.
    void UpdateFastAccessCacheForObject(Object* object);
    // Takes the object's address out of every kind table; safe once it is gone.
    void RemoveFastAccessCacheForObject(const Object* object);
    void ClearFastAccessCacheForObject();
    // Kind index 0..9 (camera first).
    const KindTable& GetKindTable(uint32_t index) const { return aKindTables[index]; }
    const DynamicsTable& GetDynamicsTable() const { return oDynamicsObjects; }
    // Prepares a walk over the objects of `type`: a single kind bit walks that
    // kind's table, anything else the object table.
    void InitIterator(SceneObjectIterator& it, uint32_t type) const;

    // ---- Music (SceneSoundManager.h; owned, null only when memory ran out;
    // run every frame, paused or not) ----
    SceneSoundManager* GetSoundManager() const { return pSoundManager; }
    // ---- Editor state (SceneEditionManager.h; owned, editor mode only: null in
    // player mode, so every caller checks it) ----
    SceneEditionManager* GetEditionManager() const { return pEditionManager; }
    // ---- Lightmaps (SceneLightmapManager.h; owned, null only when memory ran out) ----
    SceneLightmapManager* GetLightmapManager() const { return pLightmapManager; }

    // ---- Dynamics ----
    // The scene's rigid-body world (owned; null only when memory ran out).
    SceneDynamicsManager* GetDynamicsManager() const { return pDynamicsManager; }

    // ---- Terrain (Scene_Terrain.cpp) ----
    // Replaces the terrain by a new empty one, which the dynamics reads; false,
    // with no terrain left, when it cannot be allocated.
    bool CreateTerrain();
    // Destroys the terrain (and its collision geometry) if there is one.
    void DestroyTerrain();
    Terrain* GetTerrain() const { return pTerrain; }

    // ---- Object model ----
    ObjectModel* CreateObjectModel();

    // ---- Navigation and sectors (owned; null only when memory ran out) ----
    SceneNavigationManager* GetNavigationManager() const { return pNavigationManager; }
    SceneSectorManager* GetSectorManager() const { return pSectorManager; }
    // The navigation and sectors sections of the scene file.
    bool SaveNavigationData(File& file) const;
    bool LoadNavigationData(File& file);
    bool SaveSectoringData(File& file) const;
    bool LoadSectoringData(File& file, uint8_t version);

    // ---- Ocean (Scene_Ocean.cpp; the simulation is SceneOcean) ----
    // The ocean's settings and surface (owned; null only when memory ran out).
    SceneOcean* GetOcean() const { return pOcean; }
    // Destroys any ocean, then builds one (program path when the graphics
    // device has vertex and fragment programs); true when one exists.
    bool CreateOcean(uint16_t gridSize, float unitSize, float tiling);
    // Frees the surface and drops the foam map; settings, origin and time stay.
    void DestroyOcean();
    void UpdateOcean(float frameTime);
    float GetOceanHeightAtPoint(float x, float z) const;
    Vector3 GetOceanNormalAtPoint(float x, float z) const;
    // Holds one reference on the texture (null drops it).
    void SetOceanFoamMap(Resource* texture) { Hold(pOceanFoamMap, texture); }
    Resource* GetOceanFoamMap() const { return pOceanFoamMap; }
    bool SaveOceanSettings(File& file) const;
    bool LoadOceanSettings(File& file, uint8_t version);
    // The surface the renderer draws (SceneOceanSurface): null without ocean.
    GFXMeshInstance* GetOceanMeshInstance() const;
    Object* GetOceanReflector() const;
    GFXTexture* GetOceanNormalMap() const;
    // Store the value and pass it to the reflector's refraction fog.
    void SetOceanUnderwaterFogDensity(float density);
    void SetOceanUnderwaterFogColor(uint32_t rgba);

    // ---- Frame (Scene_Frame.cpp) ----
    void RunOneFrame(float frameTime);
    void SetPaused(bool paused) {
        iStateFlags = paused ? (iStateFlags | kStatePaused) : (iStateFlags & ~uint32_t(kStatePaused));
    }
    bool IsPaused() const { return (iStateFlags & kStatePaused) != 0; }
    void SetActiveCamera(Object* camera);
    Object* GetActiveCamera() const { return pActiveCamera; }
    // Settles the distance clipping of the shown kinds against the camera at once.
    void ForceDistanceClippingHardUpdate();
    void DeactivateAllObjects();
    // Tests the active sensor objects of this frame against each other.
    void UpdateSensors();
    // The sensor objects collected by the last frame (sorted by UpdateSensors).
    const ObjectList& GetSensorList() const { return aSensorList; }
    // The strict order of the sensor sweep: ascending key, NaN keys last.
    static bool SensorKeyBefore(float a, float b) { return a < b || (a == a && b != b); }
    // Whether two sectors can overlap (one holds the other); true without sectors.
    bool AreSectorsOverlapping(uint32_t a, uint32_t b) const;

    // ---- Queries (Scene_Queries.cpp) ----
    bool ContainsObjectsOfType(uint32_t type) const;
    uint32_t SearchObjectCount(uint32_t type) const;
    uint32_t SearchTemporaryObjectCount(uint32_t type) const;
    uint32_t SearchInGroupObjectCount(uint32_t type) const;
    uint32_t SearchSaveableObjectCount(uint32_t type) const;
    bool SearchAllObjects(uint32_t type, ObjectList& list) const;
    // Adds the objects of `type` whose sphere and box meet the frustum, in
    // identifier order, tested from the packed arrays; true when any object of
    // the type was tested.
    bool SearchAllObjectsInFrustum(uint32_t type, const Frustum& frustum, ObjectList& list) const;
    Object* SearchObjectWithName(uint32_t type, const String& name) const;
    bool SearchObjectsWitchNameContains(uint32_t type, const String& text, ObjectList& list,
                                        bool caseSensitive) const;
    bool SearchObjectsWitchNameBeginsWith(uint32_t type, const String& text, ObjectList& list,
                                          bool caseSensitive) const;
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list,
                                      bool terrainOnly) const;
    bool SearchReferencedObjectModelsWitchNameContains(uint32_t type, const String& text,
                                                       Array<ObjectModel*, kMemTagDefault>& list,
                                                       bool caseSensitive) const;
    bool SearchReferencedObjectModelsWitchNameBeginsWith(uint32_t type, const String& text,
                                                         Array<ObjectModel*, kMemTagDefault>& list,
                                                         bool caseSensitive) const;
    bool SearchReferencedResources(uint32_t type, Resource::Type resourceType,
                                   Array<ResourceRef, kMemTagDefault>& list, bool onlyModified, bool skipModels,
                                   bool skipTerrain) const;
    bool SearchReferencedResourcesWitchNameContains(uint32_t type, Resource::Type resourceType,
                                                    const String& text, Array<ResourceRef, kMemTagDefault>& list,
                                                    bool caseSensitive) const;
    bool SearchReferencedResourcesWitchNameBeginsWith(uint32_t type, Resource::Type resourceType,
                                                      const String& text,
                                                      Array<ResourceRef, kMemTagDefault>& list,
                                                      bool caseSensitive) const;
    bool SearchCollidingObjects(uint32_t type, const Object* object, ObjectList& list) const;
    bool SearchCollidingObjects(uint32_t type, const Sphere& sphere, ObjectList& list) const;
    bool SearchCollidingObjects(uint32_t type, const Ray3& ray, ObjectList& list) const;
    // The nearest mesh hit among the shape objects the ray's candidates; the
    // normal is always (0, 1, 0). Outputs may be null; untouched on a miss.
    bool LaunchRay(uint32_t type, const Ray3& ray, Object** hitObject, Vector3* hitPoint, Vector3* hitNormal);
    // The candidates of the last LaunchRay.
    const ObjectList& GetRayCandidates() const { return aRayCandidates; }
    // The nearest active type-2 sensor the ray enters; squared distance.
    bool GetFirstHitSensorObject(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID) const;
    bool GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& object, float& distance, uint8_t sensorID) const;
    bool GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID,
                                              uint8_t minimumID, uint8_t maximumID) const;
    Sphere ComputeBoundingSphere(uint32_t type, bool excludeActiveCamera);

    // ---- Environment textures (each held with one reference) ----
    void SetBackgroundTexture(Resource* texture) { Hold(pBackgroundTexture, texture); }
    Resource* GetBackgroundTexture() const { return pBackgroundTexture; }
    // Faces -X, +X, -Y, +Y, -Z, +Z.
    void SetSkyBoxFaceMap(uint32_t face, Resource* texture) {
        if (face < kSkyBoxFaceCount) Hold(apSkyBoxFaces[face], texture);
    }
    Resource* GetSkyBoxFaceMap(uint32_t face) const { return face < kSkyBoxFaceCount ? apSkyBoxFaces[face] : nullptr; }
    uint32_t GetSkyBoxColor() const { return iSkyBoxColor; }
    void SetSkyBoxColor(uint32_t color) { iSkyBoxColor = color; }
    void SetSkyBoxTextureNegativeX(Resource* t) { SetSkyBoxFaceMap(kFaceNegativeX, t); }
    void SetSkyBoxTexturePositiveX(Resource* t) { SetSkyBoxFaceMap(kFacePositiveX, t); }
    void SetSkyBoxTextureNegativeY(Resource* t) { SetSkyBoxFaceMap(kFaceNegativeY, t); }
    void SetSkyBoxTexturePositiveY(Resource* t) { SetSkyBoxFaceMap(kFacePositiveY, t); }
    void SetSkyBoxTextureNegativeZ(Resource* t) { SetSkyBoxFaceMap(kFaceNegativeZ, t); }
    void SetSkyBoxTexturePositiveZ(Resource* t) { SetSkyBoxFaceMap(kFacePositiveZ, t); }

    // ---- Environment settings (SceneEnvironment.h): fields without a setter
    // are written directly ----
    SceneEnvironment& GetEnvironment() { return oEnvironment; }
    const SceneEnvironment& GetEnvironment() const { return oEnvironment; }
    void SetBloomExposure(float v) { oEnvironment.SetBloomExposure(v); }
    void SetBloomThreshold(float v) { oEnvironment.SetBloomThreshold(v); }
    void SetBloomKernelSize(float v) { oEnvironment.SetBloomKernelSize(v); }
    void SetBloomColoring(float v) { oEnvironment.SetBloomColoring(v); }
    void SetBloomMotionBlur(float v) { oEnvironment.SetBloomMotionBlur(v); }
    void SetLevelsMaster(float v) { oEnvironment.SetLevels(SceneEnvironment::kMaster, v); }
    void SetLevelsRed(float v) { oEnvironment.SetLevels(SceneEnvironment::kRed, v); }
    void SetLevelsGreen(float v) { oEnvironment.SetLevels(SceneEnvironment::kGreen, v); }
    void SetLevelsBlue(float v) { oEnvironment.SetLevels(SceneEnvironment::kBlue, v); }
    void SetSaturationMaster(float v) { oEnvironment.SetSaturation(SceneEnvironment::kMaster, v); }
    void SetSaturationRed(float v) { oEnvironment.SetSaturation(SceneEnvironment::kRed, v); }
    void SetSaturationGreen(float v) { oEnvironment.SetSaturation(SceneEnvironment::kGreen, v); }
    void SetSaturationBlue(float v) { oEnvironment.SetSaturation(SceneEnvironment::kBlue, v); }
    void SetContrastMaster(float v) { oEnvironment.SetContrastMaster(v); }
    void SetMonochromeMaster(float v) { oEnvironment.SetMonochrome(SceneEnvironment::kMaster, v); }
    void SetMonochromeRed(float v) { oEnvironment.SetMonochrome(SceneEnvironment::kRed, v); }
    void SetMonochromeGreen(float v) { oEnvironment.SetMonochrome(SceneEnvironment::kGreen, v); }
    void SetMonochromeBlue(float v) { oEnvironment.SetMonochrome(SceneEnvironment::kBlue, v); }
    void SetSSAOMaster(float v) { oEnvironment.SetSSAO(SceneEnvironment::kMaster, v); }
    void SetSSAORed(float v) { oEnvironment.SetSSAO(SceneEnvironment::kRed, v); }
    void SetSSAOGreen(float v) { oEnvironment.SetSSAO(SceneEnvironment::kGreen, v); }
    void SetSSAOBlue(float v) { oEnvironment.SetSSAO(SceneEnvironment::kBlue, v); }
    void SetSSAODistance(float v) { oEnvironment.SetSSAO(SceneEnvironment::kDistance, v); }
    void SetDepthOutlineMaster(float v) { oEnvironment.SetDepthOutline(SceneEnvironment::kMaster, v); }
    void SetDepthOutlineRed(float v) { oEnvironment.SetDepthOutline(SceneEnvironment::kRed, v); }
    void SetDepthOutlineGreen(float v) { oEnvironment.SetDepthOutline(SceneEnvironment::kGreen, v); }
    void SetDepthOutlineBlue(float v) { oEnvironment.SetDepthOutline(SceneEnvironment::kBlue, v); }
    void SetDepthOutlineDistance(float v) { oEnvironment.SetDepthOutline(SceneEnvironment::kDistance, v); }
    void SetBackgroundTextureUVOffset(const Vector2& v) { oEnvironment.vBackgroundUVOffset = v; }
    void SetBackgroundTextureUVScale(const Vector2& v) { oEnvironment.vBackgroundUVScale = v; }
    void SetBackgroundTextureWrapU(uint8_t mode) { oEnvironment.iBackgroundWrapU = mode; }
    void SetBackgroundTextureWrapV(uint8_t mode) { oEnvironment.iBackgroundWrapV = mode; }

    // ---- File (Scene_File.cpp) ----
    // Written version; files up to it are read, newer ones as it, with a warning.
    static constexpr uint8_t kFileVersion = 32;
    bool IsModified() const { return (iStateFlags & kStateModified) != 0; }
    void SetModified(bool modified) {
        iStateFlags = modified ? (iStateFlags | kStateModified) : (iStateFlags & ~uint32_t(kStateModified));
    }
    void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    // work path + "Scenes/" + whole name + ".scn"; false (warned) for an
    // empty or unsafe name.
    bool GetSavePath(String& path) const;
    // work path + folder part + "Scenes/" + base name + ".scn"; likewise.
    bool GetLoadPath(String& path) const;
    // Writes the scene file; the modified flag is cleared only once the file is
    // on disk. False for an empty or unsafe name, a failed integrity check or a
    // file that could not be written.
    bool Save();
    // Writes every item into an open stream; false when the stream failed.
    bool Save(File& file);
    // Opens the scene's file (silently false when it is nowhere) and checks its
    // tag, which becomes the header kind; `version` gets the file's version (a
    // newer one than `maxVersion` is warned about and read as it).
    bool OpenForLoadAndCheckHeader(File& file, uint8_t& version, uint8_t maxVersion);
    // Clears the scene, reads its file and prepares it for running (a file of
    // version 6 or below is then rewritten). True at once when loaded already.
    bool Load();
    // Reads every item from a stream positioned after the header.
    bool Load(File& file, uint8_t version);
    // Load over a copy of `size` bytes (header included); never writes a file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Clears the loaded flag, then Load.
    bool Reload();
    bool SkipReferencedResources(File& file, uint8_t version);
    bool SaveReferencedResources(File& file) const;
    // Reads item 1 into the preloading list (nothing for version 23 and below).
    bool LoadReferencedResources(File& file, uint8_t version);
    bool SaveObjects(File& file) const;
    bool LoadObjects(File& file, uint8_t version);
    bool SaveObjectTags(File& file) const;
    bool LoadObjectTags(File& file, uint8_t version);
    bool SaveBackgroundSettings(File& file) const;
    bool LoadBackgroundSettings(File& file, uint8_t version);
    bool SaveSkyBoxSettings(File& file) const;
    bool LoadSkyBoxSettings(File& file, uint8_t version);
    // The music section: written by the music manager, read into it.
    bool SaveMusicSection(File& file) const;
    void LoadMusicSection(File& file);
    // The lightmap section: written by the lightmap manager, read into it.
    bool SaveLightmapSection(File& file);
    void LoadLightmapSection(File& file);
    // The editor section: the edition manager's body, empty without one; false
    // when the stream failed.
    bool SaveEditionData(File& file) const;
    // Read into the edition manager; skipped without one. False only when the
    // section cannot be entered.
    bool LoadEditionData(File& file);

    // ---- Preloading (Scene_Preloading.cpp) ----
    // Reads the referenced resources of the scene's file into the pending
    // list; false when the scene is loaded or its file cannot be read.
    bool StartPreloading();
    // Requests the last pending resource (keeping it when it came); the status.
    float StepPreloading();
    // kept / (pending + kept), at most 0.99 while anything is pending; 1 when
    // loaded or nothing is pending.
    float GetPreloadingStatus() const;
    // Releases every kept resource and empties both lists.
    void StopPreloading();
    uint32_t GetPreloadingPendingCount() const { return aPreloadPending.GetCount(); }
    uint32_t GetPreloadingKeptCount() const { return aPreloadKept.GetCount(); }

protected:
    // The last release: stops, clears, logs "Closed Scene" and unlists.
    ~Scene() override;

private:
    static void Hold(Resource*& slot, Resource* texture) {
        if (texture == slot) return;
        if (texture) texture->AddRef();
        if (slot) slot->Release();
        slot = texture;
    }
    static bool IsTemporary(const Object* o) {
        return (o->GetFlags() & Object::kFlagTemporary) || (o->GetID() & kRuntimeIDBit);
    }
    // Whether a loaded object that PreInsertLoadedObjects put into the table
    // sits at the entry after the last one found (or at that one): its index.
    bool JoinedAt(uint32_t id, const Object* object, uint32_t& index) const;
    // AddObject for an object not already in the table as loaded: inserted
    // under `id`, then joined. Kept out of AddObject so that a loaded object's
    // join, the path every object of a load takes, goes straight on to
    // JoinObject without this path's frame.
    __attribute__((noinline)) bool InsertObject(Object* object, uint32_t id, bool newID);
    // AddObject's second half, once the object is in the table under `id`.
    bool JoinObject(Object* object, uint32_t id, bool newID);
    // Refreshes one object after it joined: transform (kept when up to date
    // with `keepTransform`), members, bounds.
    static void RefreshHierarchy(Object* object, bool keepTransform = false);
    bool RemoveCollected();
    // Whether the object (taken from position i before handlers ran) is a
    // sensor, and an active one: from the packed entry while the object is
    // still at i, else from the object (Scene_Frame.cpp).
    bool IsSensor(const Object* o, uint32_t i) const;
    bool IsActiveSensor(const Object* o, uint32_t i) const;
    // The object's position in the object table; false when it is not there.
    bool FindObjectIndex(const Object* object, uint32_t& index) const;
    // Takes the entry at `index` out of the object table and the packed
    // arrays: the last one at once, any other by leaving it null for Compact.
    void TakeOutAt(uint32_t index);
    // Drops the entries of objects taken out, if any, from both in one pass.
    // Every read by position calls it first, and so do the walks that call
    // out to objects at each step, as a removal made meanwhile would have
    // shifted the table under them. Const, as the reads are: the table's
    // contents as read do not change.
    void Compact() const {
        if (iRemovedEntries) const_cast<Scene*>(this)->DropRemovedEntries();
    }
    void DropRemovedEntries();
    // The sweep's pair tests (Scene_Frame.cpp).
    void TestSensorPair(Object* a, Object* b);
    void SendSensorEvent(Object* target, uint8_t ownID, Object* other, uint8_t otherID);
    template <typename Match>
    bool SearchByName(uint32_t type, ObjectList& list, Match match) const;
    // Scene_File.cpp: adds the objects of one list, renumbering clashes.
    bool LoadObjectList(File& file, uint8_t version);
    // The objects of a loaded list that AddObject will take (in the list's
    // order, members after their group, up to a group's first refused member),
    // gathered as each object is read (SceneLoadedBatch.h).
    struct LoadedBatch;
    // Puts a loaded list's batch into the identifier and fast-access tables as
    // one batch each, so that the AddObject calls that follow find them there
    // instead of each making a sorted insertion: n log n for a list in any order.
    void PreInsertLoadedObjects(LoadedBatch& batch);
    // Whether `object` is the joining batch's next object with its kind and
    // dynamics entries already in place, so that JoinObject leaves the
    // fast-access tables alone (SceneLoadedBatch.h).
    bool JoinsWithKindsEntered(const Object* object);
    // A texture named in a settings section, through the resource factory.
    Resource* LoadSettingsTexture(const String& name) const;
    // Loads the scene after its header was read from `file`.
    bool LoadOpenFile(File& file, uint8_t version, bool rewriteOldFiles);
    template <typename Visit>
    bool FirstHitSensor(const Ray3& ray, Object*& object, float& distance, uint8_t* sensorID, Visit accept) const;

    String sName;
    uint32_t iSceneID = 0;
    uint32_t iNextObjectID = 1;
    // While set, AddObject takes an object already in the identifier table
    // (PreInsertLoadedObjects put it there).
    bool bJoiningLoaded = false;
    // The loaded batch whose objects are joining, while they are.
    LoadedBatch* pJoiningBatch = nullptr;
    Object* pActiveCamera = nullptr;
    ObjectTable oObjects;
    SceneObjectArrays oPacked;  // parallel to oObjects
    // Entries of objects taken out (null in oObjects) waiting for Compact,
    // and a position at or below the first of them.
    uint32_t iRemovedEntries = 0;
    uint32_t iFirstRemovedEntry = 0;
    // The object RemoveObject is detaching: it is out of the table already.
    const Object* pLeaving = nullptr;
    // The loaded object AddObject is joining: its own reports wait for the one
    // write at the end of its joining (JoinReport).
    const Object* pJoining = nullptr;
    // Where FindObjectIndex last found an object (checked before searching).
    mutable uint32_t iLastFoundIndex = 0;
    TagTable oTags;
    LazySortedTable64<String, kMemTagDefault> oObjectTags;  // by address: the first tag
    ObjectList aWorkList;
    ObjectList aSensorList;
    IntegerHashTable<uint32_t, kMemTagDefault> oPlayers;
    KindTable aKindTables[Object::kBlockCount];
    DynamicsTable oDynamicsObjects;
    ObjectList aRayCandidates;

    // One entry of the sensor sweep: the object's radial range from the
    // origin, and what the cheap pair tests read, packed so that the walk over
    // candidates touches no object.
    struct SweepEntry {
        float fNear;
        float fFar;
        uint32_t iPosition;  // in the collected list: equal keys keep that order
        uint32_t iSector;
        bool bHasAI;
        Vector3 vBoxCentre;
        Vector3 vBoxHalf;
        Object* pObject;
    };
    Array<SweepEntry, kMemTagDefault> aSweep;

    SceneDynamicsManager* pDynamicsManager = nullptr;
    SceneNavigationManager* pNavigationManager = nullptr;
    SceneSectorManager* pSectorManager = nullptr;
    SceneOcean* pOcean = nullptr;
    SceneOceanSurface* pOceanSurface = nullptr;
    Resource* pOceanFoamMap = nullptr;
    Terrain* pTerrain = nullptr;  // owned
    SceneSoundManager* pSoundManager = nullptr;
    SceneLightmapManager* pLightmapManager = nullptr;
    SceneEditionManager* pEditionManager = nullptr;
    Resource* pBackgroundTexture = nullptr;
    Resource* apSkyBoxFaces[kSkyBoxFaceCount] = {};
    uint32_t iSkyBoxColor = 0x7F7F7FFFu;
    SceneEnvironment oEnvironment;
    Array<ResourceRef, kMemTagDefault> aPreloadPending;
    Array<Resource*, kMemTagDefault> aPreloadKept;
    uint32_t iStateFlags = 0;
    uint8_t iHeaderKind = 0;
};

inline Object* SceneObjectIterator::GetNextObject() {
    if (!pScene) return nullptr;
    for (;;) {
        Object* o;
        if (pTable) {
            if (iPosition >= pTable->GetCount()) return nullptr;
            o = pTable->GetValueAt(iPosition++);
        } else {
            if (iPosition >= pScene->GetObjectCount()) return nullptr;
            o = pScene->GetObjectAt(iPosition++);
        }
        if (iKindMask == Object::kTypeAll) return o;
        if (iKindMask == 0 ? o->GetType() == 0 : (o->GetType() & iKindMask) != 0) return o;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
