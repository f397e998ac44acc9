// SceneDynamicsManager: static collision geometry built from collider
// objects' meshes and from terrain chunks.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Dynamics/DYNODEGuards.h"
#include "EngineCore/HighLevel/Dynamics/DYNTerrainSource.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

// BuildGeom hands ODE the Vector3 array with sizeof(Vector3) as the stride, and the mesh reader
// copies each position as one block of that size.
static_assert(sizeof(Vector3) == 12, "ODE reads vertices as three packed floats");

namespace {

const char* MeshName(const ObjectMesh* mesh) {
    const char* name = mesh ? mesh->GetName().GetBuffer() : nullptr;
    return name ? name : "";
}

// Drops triangles with an index past the vertex count or a vertex ODE would
// refuse (and overwrites such vertices with a kept one); warns once per kind
// with the count.
void DropBadTriangles(const char* meshName, Array<Vector3, kMemTagDynamics>& vertices,
                      Array<int32_t, kMemTagDynamics>& indices) {
    const uint32_t vertexCount = vertices.GetCount();
    uint32_t badIndex = 0, badVertex = 0;
    uint32_t kept = 0;
    // Indices beyond the last full triangle are left out: 8 indices give 6 here, and the RemoveAt
    // after the loop drops the other two.
    const uint32_t whole = indices.GetCount() - indices.GetCount() % 3;
    for (uint32_t t = 0; t < whole; t += 3) {
        bool indexOK = true, vertexOK = true;
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t i = indices[t + k];
            if (i < 0 || uint32_t(i) >= vertexCount) {
                indexOK = false;
            } else if (!DYNODE::IsSafePosition(vertices[uint32_t(i)])) {
                vertexOK = false;
            }
        }
        // A triangle with both faults counts as a bad index only, so each dropped one is counted
        // once.
        if (!indexOK) {
            ++badIndex;
        } else if (!vertexOK) {
            ++badVertex;
        } else {
            // Packs the array in place; kept never passes t, so nothing unread is overwritten.
            // With the second of three triangles bad, indices 6 to 8 move to 3 to 5 and kept ends
            // at 6.
            for (uint32_t k = 0; k < 3; ++k) indices[kept + k] = indices[t + k];
            kept += 3;
        }
    }
    indices.RemoveAt(kept, indices.GetCount() - kept);
    if (badVertex) {
        // ODE bounds a mesh by all of its vertices, used or not: a bad one
        // left in place would still reach the collision pass.
        const Vector3 safe = kept ? vertices[uint32_t(indices[0])] : Vector3();
        for (Vector3& v : vertices)
            if (!DYNODE::IsSafePosition(v)) v = safe;
    }
    if (badIndex)
        Log::WarningF(Log::kNone, "%u polygon(s) with an out of range index in collision mesh '%s' : ignored.",
                      badIndex, meshName);
    if (badVertex)
        Log::WarningF(Log::kNone, "%u polygon(s) with an invalid vertex in collision mesh '%s' : ignored.",
                      badVertex, meshName);
}

}  // namespace

// Removes triangles with an area below 0.000001 from the index array and leaves the vertices
// alone, so the other indices keep their meaning. Right-angled legs of 0.001 give 0.0000005 and
// go; legs of 0.01 give 0.00005 and stay.
uint32_t SceneDynamicsManager::CheckGeometry(const ObjectMesh* mesh, const Array<Vector3, kMemTagDynamics>& vertices,
                                             Array<int32_t, kMemTagDynamics>& indices) {
    uint32_t removed = 0;
    uint32_t t = 0;
    while (t + 3 <= indices.GetCount()) {
        float points[9];
        bool inRange = true;
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t i = indices[t + k];
            if (i < 0 || uint32_t(i) >= vertices.GetCount()) {
                inRange = false;
                break;
            }
            const Vector3& v = vertices[uint32_t(i)];
            points[3 * k] = v.x;
            points[3 * k + 1] = v.y;
            points[3 * k + 2] = v.z;
        }
        const float area = inRange ? Math::Calculate3DPolygonArea(points, 3) : 0.0f;
        // A NaN area fails this test and is removed too. After a removal t stays, because another
        // triangle now stands there.
        if (area >= 0.000001f) {
            t += 3;
        } else {
            indices.RemoveAt(t, 3);
            ++removed;
        }
    }
    if (removed)
        Log::WarningF(Log::kNone, "%d null area polygon(s) detected in collision mesh '%s' : ignored.", int(removed),
                      MeshName(mesh));
    return removed;
}

// Hands out ids that are neither zero nor in use. After 4294967295 the counter wraps to 0 and is
// set to 1, and ids still in the table are passed over. It reads oObjectGeoms, so the caller must
// hold its lock.
uint32_t SceneDynamicsManager::NextGeomID() {
    for (;;) {
        const uint32_t id = iNextGeomID++;
        if (iNextGeomID == 0) iNextGeomID = 1;
        if (id != 0 && !oObjectGeoms.GetValue(id)) return id;
    }
}

// ODE keeps pointers to these arrays instead of copying them, so they belong to the record and
// must not change or move while its mesh data lives. pMeshData must exist already; on failure the
// caller destroys the record.
bool SceneDynamicsManager::BuildGeom(ODEStaticGeom* record) {
    dGeomTriMeshDataBuildSingle(record->pMeshData, record->aVertices.GetItems(), int(sizeof(Vector3)),
                                int(record->aVertices.GetCount()), record->aIndices.GetItems(),
                                int(record->aIndices.GetCount()), int(3 * sizeof(int32_t)));
    record->pGeom = dCreateTriMesh(pSpace, record->pMeshData, nullptr, nullptr, nullptr);
    return record->pGeom != nullptr;
}

// Takes a record at any stage of building, which lets each failure path end here. The arrays go
// last, with the record, since ODE points into them. The owner's reference is not released: the
// caller has to do that.
void SceneDynamicsManager::DestroyGeom(ODEStaticGeom* record) {
    if (!record) return;
    if (record->pGeom) dGeomTriMeshClearTCCache(record->pGeom);
    if (record->pMeshData) dGeomTriMeshDataDestroy(record->pMeshData);
    if (record->pGeom) dGeomDestroy(record->pGeom);
    TVX_DELETE(record);
}

// Gives the geometry its owner's global position and rotation, so pOwner must be set. Nothing else
// is refreshed: a change that affects the vertices needs a new build.
void SceneDynamicsManager::PlaceGeom(ODEStaticGeom* record) {
    const Transform& t = record->pOwner->GetTransform();
    const Vector3 p = t.ComputeGlobalTranslation();
    const Quaternion q = t.ComputeGlobalRotation();
    if (!DYNODE::IsSafePosition(p) || !DYNODE::CanNormalize(q)) {
        Log::WarningF(Log::kNone, "Invalid placement of collision object '%s' : keeping its last one",
                      record->pOwner->GetName());
        return;
    }
    dQuaternion oq;
    DYNODE::ToODE(q, oq);
    dGeomSetPosition(record->pGeom, p.x, p.y, p.z);
    dGeomSetQuaternion(record->pGeom, oq);
}

// ---------------------------------------------------------------------------
// Objects

void SceneDynamicsManager::CreateObjectStaticGeom(Object* object) {
    if (!object || !object->HasType(Object::kTypeShape) || !object->HasType(Object::kTypeCollider)) return;
    ObjectColliderAttributes* collider = object->GetColliderAttributes();
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    if (!collider || !shape) return;
    // The old geometry goes before the lock below is taken, as the removal takes the same lock
    // itself. It also goes when there is no space to build in.
    if (collider->GetSceneStaticGeomIDCount()) RemoveObjectStaticGeom(object);
    if (!pSpace) return;
    ObjectMeshInstance* instance = shape->GetMeshInstance();
    ObjectMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return;
    const char* meshName = MeshName(mesh);
    const Transform& transform = object->GetTransform();

    oObjectGeomLock.Lock();
    for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j) {
        ObjectMesh::SubsetGeometry subset;
        if (!mesh->GetSubsetGeometry(j, subset)) continue;
        if (subset.iPrimitiveType != ObjectMesh::SubsetGeometry::kPrimitiveTriangleList) {
            Log::Warning(Log::kDebug, "Cannot build collision mesh from non triangle mesh primitives");
            continue;
        }
        GFXVertexBuffer* vb = subset.pVertexBuffer;
        if (!vb || vb->GetStride() < sizeof(Vector3) ||
            !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
            continue;
        const uint32_t vertexCount = vb->GetVertexCount();
        GFXIndexBuffer* ib = subset.pIndexBuffer;
        aWorkVertices.RemoveAll(false);
        aWorkIndices.RemoveAll(false);
        const uint8_t* data = vb->GetLockedData();
        const uint32_t stride = vb->GetStride();
        for (uint32_t k = 0; k < vertexCount; ++k) {
            Vector3 v;
            // The position is read from the first 12 bytes of each vertex, and memcpy asks nothing
            // of their alignment. With a stride of 32, vertex 3 starts at byte 96.
            std::memcpy(&v, data + size_t(k) * stride, sizeof(v));
            // PlaceGeom gives the geometry its position and rotation later; vertices that already
            // held them would be moved twice.
            transform.LocalToGlobal(v, false, false, true, true);
            aWorkVertices.Add(v);
        }
        if (ib && (ib->GetIndexSize() == 2 || ib->GetIndexSize() == 4) &&
            ib->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
            const uint8_t* idx = ib->GetLockedData();
            const uint32_t n = ib->GetIndexCount();
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t value;
                if (ib->GetIndexSize() == 2) {
                    uint16_t s;
                    std::memcpy(&s, idx + size_t(k) * 2, 2);
                    value = s;
                } else {
                    std::memcpy(&value, idx + size_t(k) * 4, 4);
                }
                // Past INT32_MAX is past any vertex count: DropBadTriangles refuses it.
                aWorkIndices.Add(value > 0x7FFFFFFFu ? -1 : int32_t(value));
            }
            ib->Unlock();
        } else {
            for (uint32_t k = 0; k < vertexCount; ++k) aWorkIndices.Add(int32_t(k));
        }
        vb->Unlock();
        DropBadTriangles(meshName, aWorkVertices, aWorkIndices);
        if (aWorkIndices.GetCount() && !(subset.iFlags & ObjectMesh::SubsetGeometry::kFlagNullAreaChecked))
            CheckGeometry(mesh, aWorkVertices, aWorkIndices);
        if (!aWorkIndices.GetCount()) continue;

        ODEStaticGeom* record = TVX_NEW(ODEStaticGeom, kMemTagDynamics);
        if (!record) continue;
        record->pMeshData = dGeomTriMeshDataCreate();
        if (!record->pMeshData || !record->aVertices.Copy(aWorkVertices) || !record->aIndices.Copy(aWorkIndices)) {
            DestroyGeom(record);
            continue;
        }
        record->iPartIndex = j;
        if (!BuildGeom(record)) {
            DestroyGeom(record);
            continue;
        }
        const uint32_t id = NextGeomID();
        // Up to here the record has no owner reference, so the failure paths need only
        // DestroyGeom.
        if (!oObjectGeoms.Add(id, record)) {
            DestroyGeom(record);
            continue;
        }
        // One reference per record: an object with three subsets built is held three times, and
        // the removal releases it three times.
        object->AddRef();
        record->pOwner = object;
        PlaceGeom(record);
        collider->AddSceneStaticGeomID(id);
    }
    oObjectGeomLock.Unlock();
    aWorkVertices.RemoveAll(true);
    aWorkIndices.RemoveAll(true);
}

void SceneDynamicsManager::RemoveObjectStaticGeom(Object* object) {
    if (!object || !object->HasType(Object::kTypeCollider)) return;
    oObjectGeomLock.Lock();
    // The records may hold the last references to the object. This extra one keeps it alive
    // through the removal, and its release, which may destroy the object, comes after the unlock.
    object->AddRef();
    RemoveObjectStaticGeomLocked(object);
    oObjectGeomLock.Unlock();
    object->Release();
}

// The caller must hold oObjectGeomLock and its own reference, since the loop still uses the
// collider after an owner is released.
void SceneDynamicsManager::RemoveObjectStaticGeomLocked(Object* object) {
    ObjectColliderAttributes* collider = object->GetColliderAttributes();
    if (!collider) return;
    while (collider->GetSceneStaticGeomIDCount()) {
        const uint32_t id = collider->GetSceneStaticGeomIDAt(0);
        ODEStaticGeom* const* held = oObjectGeoms.GetValue(id);
        ODEStaticGeom* record = held ? *held : nullptr;
        // The id leaves the list before the record is checked; otherwise an id without a record
        // would be found at index 0 forever.
        collider->RemoveSceneStaticGeomID(id);
        if (!record) continue;
        oObjectGeoms.Remove(id);
        Object* owner = record->pOwner;
        DestroyGeom(record);
        if (owner) owner->Release();
    }
}

// Moves the geometry of one id to its owner's present placement without rebuilding the mesh; an id
// no longer in the table is ignored.
void SceneDynamicsManager::UpdateStaticGeom(uint32_t id) {
    oObjectGeomLock.Lock();
    ODEStaticGeom* const* held = oObjectGeoms.GetValue(id);
    if (held && *held && (*held)->pOwner) PlaceGeom(*held);
    oObjectGeomLock.Unlock();
}

// ---------------------------------------------------------------------------
// Terrain

void SceneDynamicsManager::CreateTerrainStaticGeom(uint32_t chunk) {
    if (!pTerrain || !(pTerrain->GetTerrainFlags() & DYNTerrainSource::kFlagCollisions)) return;
    if (!pSpace || chunk >= pTerrain->GetChunkCount()) return;
    RemoveTerrainStaticGeom(chunk);
    oTerrainGeomLock.Lock();
    const uint32_t n = pTerrain->GetChunkSamplesPerSide(chunk);
    if (n >= 2) {
        const Box box = pTerrain->GetChunkBoundingBox(chunk);
        const float width = std::fabs(box.vMax.x - box.vMin.x);
        const float s = std::floor(width / float(n - 1));
        // The grid is centred on the chunk's node. A width of 256 with 33 samples gives a step of
        // 8 and an offset of -16 * 8 = -128, so the coordinates run from -128 to 128.
        const float o = -float((n - 1) / 2) * s;
        auto coordinate = [s, o](uint32_t k) { return std::trunc(float(k) * s + o); };
        aWorkVertices.RemoveAll(false);
        aWorkIndices.RemoveAll(false);
        // Rows follow z and columns x, so the sample at column j of row i is vertex i * n + j.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                aWorkVertices.Add(Vector3(coordinate(j), pTerrain->GetChunkHeight(chunk, j, i), coordinate(i)));
        for (uint32_t r = 0; r + 1 < n; ++r) {
            for (uint32_t q = 0; q + 1 < n; ++q) {
                const int32_t b = int32_t(q * n + r);
                const int32_t nn = int32_t(n);
                // Two triangles share the cell's diagonal, wound so that a flat cell faces up +y.
                // With n = 3, q = 1 and r = 0, b is 3 and the triangles are 3, 7, 4 and 7, 3, 6.
                const int32_t tri[6] = {b, b + nn + 1, b + 1, b + nn + 1, b, b + nn};
                for (int32_t v : tri) aWorkIndices.Add(v);
            }
        }
        DropBadTriangles("terrain", aWorkVertices, aWorkIndices);
        const Vector3 at = pTerrain->GetChunkNodeTranslation(chunk);
        if (!DYNODE::IsSafePosition(at)) {
            Log::WarningF(Log::kNone, "Invalid position of terrain chunk %u : no collision geometry", chunk);
        } else if (aWorkIndices.GetCount()) {
            ODEStaticGeom* record = TVX_NEW(ODEStaticGeom, kMemTagDynamics);
            if (record) {
                record->pMeshData = dGeomTriMeshDataCreate();
                record->iPartIndex = chunk;
                // The tests run left to right and stop at the first failure, so the record enters
                // the table only when fully built.
                if (!record->pMeshData || !record->aVertices.Copy(aWorkVertices) ||
                    !record->aIndices.Copy(aWorkIndices) || !BuildGeom(record) ||
                    !oTerrainGeoms.Add(chunk, record)) {
                    DestroyGeom(record);
                } else {
                    dGeomSetPosition(record->pGeom, at.x, at.y, at.z);
                }
            }
        }
        aWorkVertices.RemoveAll(true);
        aWorkIndices.RemoveAll(true);
    }
    oTerrainGeomLock.Unlock();
}

void SceneDynamicsManager::RemoveTerrainStaticGeom(uint32_t chunk) {
    oTerrainGeomLock.Lock();
    ODEStaticGeom* const* held = oTerrainGeoms.GetValue(chunk);
    if (held) {
        ODEStaticGeom* record = *held;
        oTerrainGeoms.Remove(chunk);
        DestroyGeom(record);
    }
    oTerrainGeomLock.Unlock();
}

// Empties the terrain table only; object geometry stays until its objects remove it.
void SceneDynamicsManager::ODEClearSceneStaticGeom() {
    while (oTerrainGeoms.GetCount()) RemoveTerrainStaticGeom(oTerrainGeoms.GetKeyAt(0));
    oTerrainGeoms.RemoveAll(true);
}

void SceneDynamicsManager::ODERebuildSceneStaticGeom() {
    // Terrain only as well; CreateTerrainStaticGeom removes a chunk's old record before it builds
    // the new one.
    if (!pWorld || !pSpace || !pTerrain) return;
    for (uint32_t c = 0; c < pTerrain->GetChunkCount(); ++c) CreateTerrainStaticGeom(c);
}

}  // namespace EngineCore
}  // namespace Tarvex
