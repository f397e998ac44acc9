// SceneDynamicsManager: one scene's rigid-body world over ODE, its static
// collision geometry (from collider objects' meshes and terrain chunks) and
// the ray casts against that geometry.
//
// The manager owns the ODE world, one hash space, the group of the step's
// contact joints and one probe ray. It takes fixed steps out of the frame
// time, calls the scene's rigid-body controllers around each step (in the
// order of the scene's dynamics table, keyed by object identifier, so two runs
// step alike) and turns touching pairs into contact joints whose surface mixes
// both bodies' settings.
//
// Promises:
//  - No value reaches ODE unless it is finite and within ±1e9 (positions,
//    vertices, ray points) or can be normalised (rotations): bad triangles
//    are dropped, bad placements keep the last good one, bad casts answer
//    false; each with a warning. A frame always ends (step at least 1e-4 s).
//  - ODE's memory goes through the engine's counted heap (prefixed blocks);
//    Init installs the handlers before ODE allocates anything, so Shutdown
//    returns every block.
//  - Static geometry identifiers come from a per-manager counter: never 0,
//    never an address, unique among the live records.
//  - Each object geometry record holds one reference on its owner.
//
// Threads: everything runs on the main thread except
// LaunchRayOnObjectStaticGeomFast, which any thread may call while it holds
// the object geometry lock (LockObjectGeometry); it casts with a ray of the
// calling thread's own. The main thread holds that lock while it builds,
// moves or removes object geometry, around its step loop and its own casts.
// The class-wide "current" pointers are set only inside RunOneFrame: one
// manager steps at a time.
#pragma once

#include <ode/ode.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "EngineCore/HighLevel/Dynamics/DYNControllerBase.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class DYNTerrainSource;
class File;
class Object;
class ObjectMesh;
class Scene;

class SceneDynamicsManager {
public:
    static constexpr float kDefaultTimeStep = 1.0f / 120.0f;
    static constexpr float kMinimumTimeStep = 0.0001f;
    static constexpr uint32_t kDefaultIterations = 10;
    static constexpr uint32_t kMaxIterations = 100;
    static constexpr uint32_t kMaxContactsPerPair = 16;
    // The contact mode: bounce, soft CFM, friction pyramid in both directions.
    static constexpr int kContactMode = dContactBounce | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
    // A cast's distance output when nothing was hit.
    static constexpr float kNoHitDistance = 3.4028235e38f;

    // One static triangle-mesh geometry (no body).
    struct ODEStaticGeom {
        Object* pOwner = nullptr;  // one reference; null for terrain
        dGeomID pGeom = nullptr;
        dTriMeshDataID pMeshData = nullptr;
        Array<Vector3, kMemTagDynamics> aVertices;  // ODE points into these
        Array<int32_t, kMemTagDynamics> aIndices;
        uint32_t iPartIndex = 0;  // mesh subset, or terrain chunk
    };
    using GeomTable = IntegerHashTable<ODEStaticGeom*, kMemTagDynamics>;

    SceneDynamicsManager();
    ~SceneDynamicsManager();
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    // ---- Process ----
    // Installs ODE's memory handlers, starts ODE and gives the calling (main)
    // thread ODE's per-thread data. Nothing when started already.
    static void Init();
    // Closes ODE (every manager is gone by then). Nothing when not started.
    static void Shutdown();
    static bool IsInitialized() { return bInitialized.load(std::memory_order_acquire); }
    // Logs ODE's build configuration, one token per line (category 1).
    static void PrintODEConfiguration();

    // ---- Settings ----
    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // The terrain whose chunks get geometry (not owned); null for none.
    void SetTerrain(const DYNTerrainSource* terrain) { pTerrain = terrain; }
    const DYNTerrainSource* GetTerrain() const { return pTerrain; }
    // Refuses (with a warning) a step that is not finite or not positive;
    // raises one below 1e-4 s to 1e-4 s.
    void SetFixedTimeStep(float step);
    float GetFixedTimeStep() const { return fFixedTimeStep; }
    // 0 stores 1, above 100 stores 100.
    void SetIterationsPerStep(uint32_t count) {
        iIterationsPerStep = count == 0 ? 1u : (count > kMaxIterations ? kMaxIterations : count);
    }
    uint32_t GetIterationsPerStep() const { return iIterationsPerStep; }
    float GetTimeAccumulator() const { return fTimeAccumulator; }

    dWorldID GetWorld() const { return pWorld; }
    dSpaceID GetSpace() const { return pSpace; }

    // ---- Frame ----
    void RunOneFrame(float frameTime);
    bool UpdateObjectCache();
    void UpdateObjectsBeforeODE();
    void UpdateObjectsJustBeforeODE(float step);
    void UpdateObjectsJustAfterODE(float step);
    void UpdateObjectsAfterODE(float fraction);
    const Array<DYNControllerBase*, kMemTagDynamics>& GetControllerCache() const { return aControllers; }
    // Contact joints made by the collision passes of the last frame.
    uint32_t GetLastFrameContactCount() const { return iLastFrameContacts; }
    // One collision pass without a step: the contact joints stay in the group
    // (and attached to their bodies) until EmptyContacts. For diagnostics.
    uint32_t CollideOnce();
    void EmptyContacts() {
        if (pContactGroup) dJointGroupEmpty(pContactGroup);
    }

    static void ODENearCollisionCallback(void* data, dGeomID g1, dGeomID g2);
    // The surface of contacts between two controllers (either may be null for
    // static geometry, not both).
    static void MixContactSurface(const DYNControllerBase* a, const DYNControllerBase* b, dSurfaceParameters& out);

    void Reinit();
    void Clear();

    // The manager's record: one byte.
    bool Load(File& file);
    bool Save(File& file);
    bool SearchReferencedResources(Resource::Type, Array<ResourceRef, kMemTagDefault>&, bool) const { return false; }

    // ---- Static geometry (SceneDynamicsManager_StaticGeom.cpp) ----
    void CreateObjectStaticGeom(Object* object);
    void RemoveObjectStaticGeom(Object* object);
    void UpdateStaticGeom(uint32_t id);
    void CreateTerrainStaticGeom(uint32_t chunk);
    void RemoveTerrainStaticGeom(uint32_t chunk);
    void ODEClearSceneStaticGeom();
    void ODERebuildSceneStaticGeom();
    const GeomTable& GetObjectGeomTable() const { return oObjectGeoms; }
    const GeomTable& GetTerrainGeomTable() const { return oTerrainGeoms; }

    // Drops triangles of null area (or NaN area) from `indices`, warning
    // (category 0) with their count and the mesh's name; the number dropped.
    static uint32_t CheckGeometry(const ObjectMesh* mesh, const Array<Vector3, kMemTagDynamics>& vertices,
                                  Array<int32_t, kMemTagDynamics>& indices);

    // ---- Ray casts (SceneDynamicsManager_Rays.cpp) ----
    // Held by any thread that calls LaunchRayOnObjectStaticGeomFast.
    void LockObjectGeometry() { oObjectGeomLock.Lock(); }
    void UnlockObjectGeometry() { oObjectGeomLock.Unlock(); }
    // Any hit against object geometry, normal only. The caller holds the
    // object geometry lock. False without a world or for a bad ray.
    bool LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction, float length,
                                         Vector3& normal);
    bool LaunchRayOnObjectStaticGeom(const Ray3& ray, Object*& object, Vector3& point, Vector3& normal,
                                     float& distance, uint8_t& surface);
    bool LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& ray, Object*& object, Vector3& point,
                                                  Vector3& normal, float& distance, uint8_t surface);
    bool LaunchRayOnTerrainStaticGeom(const Ray3& ray, uint32_t& chunk, Vector3& point, Vector3& normal,
                                      float& distance, uint8_t& surface);

    // World, space and contact group of the manager inside RunOneFrame; null otherwise.
    static dWorldID pODECurrentWorld;
    static dSpaceID pODECurrentSpace;
    static dJointGroupID pODECurrentJointGroup;

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDynamics, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }

private:
    // A cast's outcome shared by the three segment casts.
    struct RayHit {
        ODEStaticGeom* pRecord = nullptr;
        Vector3 vPoint;
        Vector3 vNormal;
        float fDistance = kNoHitDistance;
    };
    enum class RayFilter { kAll, kSurface };
    // The shared preparation and walk; writes the no-hit distance into
    // `distance` once the ray is set up.
    bool CastSegment(const Ray3& ray, const GeomTable& table, RayFilter filter, uint8_t surface, RayHit& hit,
                     float& distance, const char* what);
    void ParkProbeRay();
    // The calling thread's own ray for fast casts (lock held); null when none
    // can be made.
    dGeomID GetThreadRay();
    uint32_t NextGeomID();
    // Places the geometry at the owner's global position and rotation when
    // both are safe; warns and keeps the last placement otherwise.
    static void PlaceGeom(ODEStaticGeom* record);
    // Builds the ODE mesh of a record whose arrays are filled; false (record
    // untouched by ODE) when ODE refuses.
    bool BuildGeom(ODEStaticGeom* record);
    static void DestroyGeom(ODEStaticGeom* record);
    void RemoveObjectStaticGeomLocked(Object* object);
    static bool SurfaceOf(const ODEStaticGeom* record, uint8_t& surface);

    Scene* pScene = nullptr;
    const DYNTerrainSource* pTerrain = nullptr;
    float fTimeAccumulator = 0.0f;
    float fFixedTimeStep = kDefaultTimeStep;
    uint32_t iIterationsPerStep = kDefaultIterations;
    Array<DYNControllerBase*, kMemTagDynamics> aControllers;
    dWorldID pWorld = nullptr;
    dSpaceID pSpace = nullptr;
    dJointGroupID pContactGroup = nullptr;
    dGeomID pProbeRay = nullptr;
    GeomTable oObjectGeoms;
    GeomTable oTerrainGeoms;
    Thread::Mutex oObjectGeomLock;
    Thread::Mutex oTerrainGeomLock;
    uint32_t iNextGeomID = 1;
    uint32_t iLastFrameContacts = 0;
    // Work arrays of geometry building, kept between subsets.
    Array<Vector3, kMemTagDynamics> aWorkVertices;
    Array<int32_t, kMemTagDynamics> aWorkIndices;

    // Fast-cast rays, one per calling thread (object geometry lock held).
    struct ThreadRay {
        pthread_t oThread;
        dGeomID pRay;
    };
    static constexpr uint32_t kMaxThreadRays = 16;
    ThreadRay aThreadRays[kMaxThreadRays] = {};
    uint32_t iThreadRayCount = 0;
    std::atomic<uint32_t> iBadFastCasts{0};

    static std::atomic<bool> bInitialized;
    // Contacts made during the current RunOneFrame (callback side).
    static uint32_t iCurrentContacts;
};

}  // namespace EngineCore
}  // namespace Tarvex
