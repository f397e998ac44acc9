// The "scene" package's ray rows: the first collider, sensor or terrain chunk
// that a segment meets.
//
// Every row reads the same segment: start P and end P + L·D, each number
// narrowed to float and the direction left unnormalised, so the segment is
// L·|D| long. A segment with a non-finite number answers "no hit" before it
// reaches the physics library. The sensor and terrain rows drop hits farther
// than L as given. Nothing is logged; a failed scene gives the no-hit results.
#include <cmath>

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using H = ScriptAPIHelpers;

// A segment read from arguments 2..8; its scene is null when the lookup
// failed or a number is not finite.
struct SceneRayQuery {
    Scene* pScene = nullptr;
    Ray3 oRay;
    float fLength = 0.0f;
};

inline SceneRayQuery ReadSceneRay(lua_State* L) {
    SceneRayQuery q;
    const ScriptStackSlots::Span slots(L);
    const Vector3 start = H::ReadVector(slots, L, 2), direction = H::ReadVector(slots, L, 5);
    q.fLength = float(H::ReadNumber(slots, L, 8));
    const Vector3 end(start.x + q.fLength * direction.x, start.y + q.fLength * direction.y,
                      start.z + q.fLength * direction.z);
    if (!H::IsFinite(start) || !H::IsFinite(end) || !std::isfinite(q.fLength)) return q;
    q.oRay = Ray3(start, end);
    q.pScene = H::ReadScene(L, 1);
    return q;
}

inline SceneDynamicsManager* SceneRayDynamics(const SceneRayQuery& q) {
    return q.pScene ? q.pScene->GetDynamicsManager() : nullptr;
}

// One static-geometry cast: any surface, or only `surface` when `withID`.
struct SceneColliderHit {
    Object* pObject = nullptr;
    Vector3 vPoint;
    Vector3 vNormal;
    float fDistance = 0.0f;
    uint8_t iSurface = 0;
};

inline bool CastSceneColliderRay(lua_State* L, bool withID, SceneColliderHit& hit) {
    const SceneRayQuery q = ReadSceneRay(L);
    SceneDynamicsManager* dynamics = SceneRayDynamics(q);
    if (!dynamics) return false;
    if (!withID)
        return dynamics->LaunchRayOnObjectStaticGeom(q.oRay, hit.pObject, hit.vPoint, hit.vNormal, hit.fDistance,
                                                     hit.iSurface);
    hit.iSurface = H::ReadByte(L, 9);
    return dynamics->LaunchRayOnObjectStaticGeomWithSurfaceID(q.oRay, hit.pObject, hit.vPoint, hit.vNormal,
                                                              hit.fDistance, hit.iSurface);
}

inline int PushScenePointAndNormal(lua_State* L, const SceneColliderHit& hit) {
    H::PushVector(L, hit.vPoint.x, hit.vPoint.y, hit.vPoint.z);
    H::PushVector(L, hit.vNormal.x, hit.vNormal.y, hit.vNormal.z);
    return 6;
}

// The sensor rows share this: the scene answers a squared distance.
enum class SceneSensorFilter { kAny, kID, kRange };

int CastSceneSensorRay(lua_State* L, SceneSensorFilter filter, bool pushID) {
    const SceneRayQuery q = ReadSceneRay(L);
    Object* object = nullptr;
    float squared = 0.0f;
    uint8_t id = 0;
    bool hit = false;
    if (q.pScene) {
        switch (filter) {
            case SceneSensorFilter::kAny: hit = q.pScene->GetFirstHitSensorObject(q.oRay, object, squared, id); break;
            case SceneSensorFilter::kID:
                id = H::ReadByte(L, 9);
                hit = q.pScene->GetFirstHitSensorObjectWithID(q.oRay, object, squared, id);
                break;
            case SceneSensorFilter::kRange:
                hit = q.pScene->GetFirstHitSensorObjectWithIDInRange(q.oRay, object, squared, id, H::ReadByte(L, 9),
                                                                     H::ReadByte(L, 10));
                break;
        }
    }
    const float distance = std::sqrt(squared);
    if (!hit || !object || distance > q.fLength) {
        H::PushNils(L, 1);
        return 1 + H::PushZeros(L, pushID ? 2 : 1);
    }
    H::PushObject(L, object);
    H::PushNumber(L, distance);
    if (pushID) H::PushNumber(L, id);
    return pushID ? 3 : 2;
}

}  // namespace

int scene_getFirstHitCollider(lua_State* L) {
    SceneColliderHit hit;
    if (!CastSceneColliderRay(L, false, hit)) return H::PushNils(L, 1) + H::PushZeros(L, 2);
    H::PushObject(L, hit.pObject);
    H::PushNumber(L, hit.fDistance);
    return 2 + H::PushNumber(L, hit.iSurface);
}

int scene_getFirstHitColliderEx(lua_State* L) {
    SceneColliderHit hit;
    if (!CastSceneColliderRay(L, false, hit)) return H::PushNils(L, 1) + H::PushZeros(L, 8);
    H::PushObject(L, hit.pObject);
    H::PushNumber(L, hit.fDistance);
    H::PushNumber(L, hit.iSurface);
    return 3 + PushScenePointAndNormal(L, hit);
}

int scene_getFirstHitColliderWithID(lua_State* L) {
    SceneColliderHit hit;
    if (!CastSceneColliderRay(L, true, hit)) return H::PushNils(L, 1) + H::PushZeros(L, 1);
    H::PushObject(L, hit.pObject);
    return 1 + H::PushNumber(L, hit.fDistance);
}

int scene_getFirstHitColliderWithIDEx(lua_State* L) {
    SceneColliderHit hit;
    if (!CastSceneColliderRay(L, true, hit)) return H::PushNils(L, 1) + H::PushZeros(L, 7);
    H::PushObject(L, hit.pObject);
    H::PushNumber(L, hit.fDistance);
    return 2 + PushScenePointAndNormal(L, hit);
}

int scene_getFirstHitSensor(lua_State* L) { return CastSceneSensorRay(L, SceneSensorFilter::kAny, true); }

int scene_getFirstHitSensorWithID(lua_State* L) { return CastSceneSensorRay(L, SceneSensorFilter::kID, false); }

int scene_getFirstHitSensorWithIDInRange(lua_State* L) {
    return CastSceneSensorRay(L, SceneSensorFilter::kRange, true);
}

int scene_getFirstHitTerrainChunk(lua_State* L) {
    const SceneRayQuery q = ReadSceneRay(L);
    SceneDynamicsManager* dynamics = SceneRayDynamics(q);
    uint32_t chunk = 0;
    Vector3 point, normal;
    float distance = 0.0f;
    uint8_t surface = 0;
    if (!dynamics || !dynamics->LaunchRayOnTerrainStaticGeom(q.oRay, chunk, point, normal, distance, surface) ||
        distance > q.fLength)
        return H::PushNils(L, 1) + H::PushZeros(L, 2);
    H::PushNumber(L, chunk);
    H::PushNumber(L, distance);
    return 2 + H::PushNumber(L, surface);
}

int scene_launchRay(lua_State* L) {
    SceneColliderHit hit;
    if (!CastSceneColliderRay(L, false, hit)) return H::PushFalse(L) + H::PushZeros(L, 7);
    H::PushBoolean(L, true);
    PushScenePointAndNormal(L, hit);
    return 7 + H::PushNumber(L, hit.fDistance);
}

}  // namespace EngineCore
}  // namespace Tarvex
