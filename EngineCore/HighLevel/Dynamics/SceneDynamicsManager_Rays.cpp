// SceneDynamicsManager: ray casts against the static collision geometry.
#include <cmath>

#include "EngineCore/HighLevel/Dynamics/DYNODEGuards.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Whether the boxes overlap on all three axes (touching counts).
inline bool BoxesOverlap(const dReal* a, const dReal* b) {
    // Both boxes use ODE's layout: min x, max x, min y, max y, min z, max z. A NaN bound fails its
    // comparison, so such a box overlaps nothing.
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
}

// ODE's per-thread data, given once to each thread that casts.
void PrepareODEThread() {
    static thread_local bool prepared = false;
    if (prepared) return;
    dAllocateODEDataForThread(dAllocateMaskAll);
    prepared = true;
}

// Any contact will do, not necessarily the nearest.
constexpr int kAnyContact = 1 | CONTACTS_UNIMPORTANT;

}  // namespace

// Takes the shared ray off the segment it last tested. The direction stays a unit one even at
// length zero, because ODE normalizes it and a null vector cannot be normalized.
void SceneDynamicsManager::ParkProbeRay() {
    dGeomRaySet(pProbeRay, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    dGeomRaySetLength(pProbeRay, 0.0);
}

// Finds the calling thread's ray by a linear search, or creates and records one on its first cast.
// Null means the table is full or ODE gave no ray; the fast cast then falls back to a temporary
// one.
dGeomID SceneDynamicsManager::GetThreadRay() {
    const pthread_t self = pthread_self();
    for (uint32_t i = 0; i < iThreadRayCount; ++i)
        if (pthread_equal(aThreadRays[i].oThread, self)) return aThreadRays[i].pRay;
    if (iThreadRayCount == kMaxThreadRays) return nullptr;
    dGeomID ray = dCreateRay(nullptr, 0.0);
    if (!ray) return nullptr;
    aThreadRays[iThreadRayCount++] = ThreadRay{self, ray};
    return ray;
}

// Follows the owner to its shape, mesh instance and material; a missing link gives false, and
// surface must then not be read. For object geometry iPartIndex is the mesh subset, which doubles
// as the material index here.
bool SceneDynamicsManager::SurfaceOf(const ODEStaticGeom* record, uint8_t& surface) {
    const Object* owner = record->pOwner;
    const ObjectShapeAttributes* shape = owner && owner->HasType(Object::kTypeShape) ? owner->GetShapeAttributes()
                                                                                      : nullptr;
    const ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance || record->iPartIndex >= instance->GetMaterialCount()) return false;
    return instance->GetMaterialSurfaceID(record->iPartIndex, surface);
}

// Answers whether anything is hit and gives one normal; the table order decides which geometry
// answers, not the distance. The normal is left alone on a miss.
bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction,
                                                           float length, Vector3& normal) {
    if (!pWorld || !oObjectGeoms.GetCount()) return false;
    const float d2 = direction.GetSquaredLength();
    // The comparisons are negated so that NaN fails them too. The squared length is checked apart
    // from the components: a direction of (1e20, 0, 0) is finite, but its square overflows a float
    // to infinity. The 1e-10 limit on the square refuses directions shorter than about 0.00001.
    if (!DYNODE::IsSafePosition(origin) || !DYNODE::IsFinite(direction) || !(d2 > 1e-10f) ||
        !std::isfinite(d2) || !(length > 0.0f) || !(length <= float(2.0 * DYNODE::kMaxCoordinate))) {
        // Particles cast every frame: warn on the first bad cast only.
        if (iBadFastCasts.fetch_add(1, std::memory_order_relaxed) == 0)
            Log::Warning(Log::kNone, "Ignoring ray cast with an invalid origin, direction or length");
        return false;
    }
    PrepareODEThread();
    dGeomID ray = GetThreadRay();
    bool ownRay = ray != nullptr;
    if (!ownRay) ray = dCreateRay(nullptr, 0.0);
    if (!ray) return false;
    // ODE normalizes the direction, so the caller need not, and the length is set separately.
    dGeomRaySet(ray, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(ray, length);
    dReal rayBox[6];
    dGeomGetAABB(ray, rayBox);
    bool hit = false;
    for (uint32_t i = 0; i < oObjectGeoms.GetCount() && !hit; ++i) {
        const ODEStaticGeom* record = oObjectGeoms.GetValueAt(i);
        if (!record || !record->pGeom) continue;
        dReal box[6];
        dGeomGetAABB(record->pGeom, box);
        if (!BoxesOverlap(rayBox, box)) continue;
        dContactGeom contact;
        if (dCollide(ray, record->pGeom, kAnyContact, &contact, sizeof(contact)) > 0) {
            normal = DYNODE::FromODEVector(contact.normal);
            hit = true;
        }
    }
    // A thread's own ray is in no space: it needs no parking.
    if (!ownRay) dGeomDestroy(ray);
    return hit;
}

// Finds the nearest hit along the segment through the one shared ray, so the callers hold a lock
// around it. A refused cast returns before distance is written; a cast that runs leaves
// kNoHitDistance in it, and a hit's own distance is in hit.fDistance.
bool SceneDynamicsManager::CastSegment(const Ray3& ray, const GeomTable& table, RayFilter filter, uint8_t surface,
                                       RayHit& hit, float& distance, const char* what) {
    if (!pProbeRay || !table.GetCount()) return false;
    if (!DYNODE::IsSafePosition(ray.vStart) || !DYNODE::IsSafePosition(ray.vEnd)) {
        Log::WarningF(Log::kNone, "Ignoring %s ray cast with an invalid start or end point", what);
        return false;
    }
    Vector3 d = ray.vEnd - ray.vStart;
    const float d2 = d.GetSquaredLength();
    if (d2 > 1e-10f) {
        // From (0, 0, 0) to (0, 0, 5) the square is 25, the direction becomes (0, 0, 1) and the
        // length below is 5.
        d = d * (1.0f / std::sqrt(d2));
    } else {
        d = Vector3();
    }
    const float length = (ray.vStart - ray.vEnd).GetLength();
    // A zero direction only comes with lengths this short, which touch nothing.
    if (!(length > 0.000001f) || !(d2 > 1e-10f)) return false;
    dGeomRaySet(pProbeRay, ray.vStart.x, ray.vStart.y, ray.vStart.z, d.x, d.y, d.z);
    dGeomRaySetLength(pProbeRay, length);
    dReal rayBox[6];
    dGeomGetAABB(pProbeRay, rayBox);
    hit.fDistance = kNoHitDistance;
    hit.pRecord = nullptr;
    distance = kNoHitDistance;
    dContactGeom contacts[kMaxContactsPerPair];
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        ODEStaticGeom* record = table.GetValueAt(i);
        if (!record || !record->pGeom) continue;
        if (filter == RayFilter::kSurface) {
            uint8_t s;
            // Geometry whose surface cannot be found is skipped as well, and s is read only once
            // SurfaceOf has filled it.
            if (!SurfaceOf(record, s) || s != surface) continue;
        }
        dReal box[6];
        dGeomGetAABB(record->pGeom, box);
        if (!BoxesOverlap(rayBox, box)) continue;
        const int n = dCollide(pProbeRay, record->pGeom, int(kMaxContactsPerPair), contacts, sizeof(dContactGeom));
        for (int k = 0; k < n; ++k) {
            // For a ray ODE puts the distance from its start in depth, and the contacts are not
            // taken to be sorted. Depths of 4, 2.5 and 3 leave 2.5; on a tie the first one found
            // stays, and a NaN depth is passed over.
            if (!(float(contacts[k].depth) < hit.fDistance)) continue;
            hit.fDistance = float(contacts[k].depth);
            hit.vPoint = DYNODE::FromODEVector(contacts[k].pos);
            hit.vNormal = DYNODE::FromODEVector(contacts[k].normal);
            hit.pRecord = record;
        }
    }
    ParkProbeRay();
    return hit.pRecord != nullptr;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeom(const Ray3& ray, Object*& object, Vector3& point,
                                                       Vector3& normal, float& distance, uint8_t& surface) {
    RayHit hit;
    oObjectGeomLock.Lock();
    const bool found = CastSegment(ray, oObjectGeoms, RayFilter::kAll, 0, hit, distance, "object");
    oObjectGeomLock.Unlock();
    if (!found) return false;
    object = hit.pRecord->pOwner;
    point = hit.vPoint;
    normal = hit.vNormal;
    distance = hit.fDistance;
    uint8_t s = 0;
    surface = SurfaceOf(hit.pRecord, s) ? s : 0;
    return true;
}

// Here surface is an input: geometry of another surface does not block the ray, so a hit may lie
// behind it.
bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& ray, Object*& object,
                                                                    Vector3& point, Vector3& normal,
                                                                    float& distance, uint8_t surface) {
    RayHit hit;
    oObjectGeomLock.Lock();
    const bool found = CastSegment(ray, oObjectGeoms, RayFilter::kSurface, surface, hit, distance, "object");
    oObjectGeomLock.Unlock();
    if (!found) return false;
    object = hit.pRecord->pOwner;
    point = hit.vPoint;
    normal = hit.vNormal;
    distance = hit.fDistance;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnTerrainStaticGeom(const Ray3& ray, uint32_t& chunk, Vector3& point,
                                                        Vector3& normal, float& distance, uint8_t& surface) {
    RayHit hit;
    // Terrain first, then objects: ODE's trimesh colliders share state, so no
    // two casts may run at once whatever geometry they test.
    oTerrainGeomLock.Lock();
    // Code that needs both locks must take them in this order, or two threads could each wait for
    // the other's.
    oObjectGeomLock.Lock();
    const bool found = CastSegment(ray, oTerrainGeoms, RayFilter::kAll, 0, hit, distance, "terrain");
    oObjectGeomLock.Unlock();
    oTerrainGeomLock.Unlock();
    if (!found) return false;
    // For terrain records iPartIndex holds the chunk, which is also the record's key in the table.
    chunk = hit.pRecord->iPartIndex;
    point = hit.vPoint;
    normal = hit.vNormal;
    distance = hit.fDistance;
    surface = 0;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
