// GFXMesh's geometric queries: segment picking and the box query.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A triangle-list subset's buffers locked for reading for one walk.
class TriangleWalk {
public:
    // Any refusal leaves vb null, which is the one sign of failure: IsValid reads it and the
    // destructor tests it before touching a lock. The vertex buffer is locked before the optional
    // index buffer.
    explicit TriangleWalk(const GFXMeshSubset* subset) {
        if (subset->GetPrimitiveType() != GFXMeshSubset::kTriangleList) return;
        vb = subset->GetVB();
        // Triangle copies each corner from the very start of a vertex, so a format with its
        // position elsewhere is refused. Nulling vb keeps the destructor from unlocking a buffer
        // that was not locked.
        if (!vb || vb->GetOffset(GFXVertexBuffer::kPosition) != 0 ||
            !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
            vb = nullptr;
            return;
        }
        ib = subset->GetIB();
        // A subset with no index buffer is still walked, but one whose index buffer fails to lock
        // is not. The vertex lock has to be undone here, because with vb null the destructor
        // unlocks nothing.
        if (ib && !ib->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
            vb->Unlock();
            vb = nullptr;
            return;
        }
        vertices = vb->GetLockedData();
        stride = vb->GetStride();
        vertexCount = vb->GetVertexCount();
        indices = ib ? ib->GetLockedData() : nullptr;
        indexSize = ib ? ib->GetIndexSize() : 4;
        const uint32_t count = ib ? ib->GetIndexCount() : vertexCount;
        // Drops an unfinished triangle at the end: 11 corners give 9, so for each t stepped by 3,
        // t + 2 stays inside the count.
        whole = count - count % 3;
    }
    ~TriangleWalk() {
        if (!vb) return;
        if (ib) ib->Unlock();
        vb->Unlock();
    }
    bool IsValid() const { return vb != nullptr; }
    uint32_t GetCornerCount() const { return whole; }
    // The corners of the triangle at index position t; false when an index is
    // out of range.
    bool Triangle(uint32_t t, Vector3* corners) const {
        for (uint32_t c = 0; c < 3; ++c) {
            // Without an index buffer the vertices are taken in order, so position t + c is itself
            // the vertex number.
            const uint32_t v = indices ? GFXReadIndex(indices, indexSize, t + c) : t + c;
            // Tested before the copy so a bad index never reads past the vertices. Earlier corners
            // may already be written by then, so the caller must discard all three on false.
            if (v >= vertexCount) return false;
            std::memcpy(&corners[c], vertices + size_t(v) * stride, sizeof(Vector3));
        }
        return true;
    }

private:
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    const uint8_t* vertices = nullptr;
    const uint8_t* indices = nullptr;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint8_t indexSize = 4;
    uint32_t whole = 0;
};

}  // namespace

// Results are appended and the arrays are not cleared first. With distances or faces asked for,
// each hit triangle adds one entry to every array given, so entry n of each describes the same hit
// and a subset number repeats. With neither, a subset is added once, at its first hit.
bool GFXMesh::SearchIntersectingSubsets(const Ray3& segment, Array<uint32_t, kMemTagDefault>& subsets,
                                        Array<float, kMemTagDefault>* distances,
                                        Array<uint32_t, kMemTagDefault>* faces) const {
    // The mesh's bounding sphere turns away a missing segment before any buffer is locked.
    if (aSubsets.IsEmpty() || !segment.Intersect(oSphere)) return false;
    const bool everyHit = distances || faces;
    bool hit = false;
    for (uint32_t s = 0; s < aSubsets.GetCount(); ++s) {
        const TriangleWalk walk(aSubsets[s]);
        if (!walk.IsValid()) continue;
        for (uint32_t t = 0; t < walk.GetCornerCount(); t += 3) {
            Vector3 c[3];
            float sqrDist = 0.0f;
            // A triangle with a bad index is passed over and the walk goes on with the next one.
            if (!walk.Triangle(t, c) || !segment.Intersect(c[0], c[1], c[2], sqrDist, true)) continue;
            hit = true;
            subsets.Add(s);
            if (!everyHit) break;
            if (distances) distances->Add(sqrDist);
            // t counts corners, so t = 12 is face 4, numbered within subset s and not across the
            // mesh.
            if (faces) faces->Add(t / 3);
        }
    }
    return hit;
}

// Appends three corners for each triangle the box meets, after a cheaper box against box test has
// ruled out whole subsets without locking them.
bool GFXMesh::SearchIntersectingTriangles(const Box& box, Array<Vector3, kMemTagDefault>& corners) const {
    if (aSubsets.IsEmpty()) return false;
    const Vector3 qc = (box.vMin + box.vMax) * 0.5f;
    // Full side lengths; fabs keeps them positive even when a box has its minimum and maximum
    // swapped.
    const Vector3 qs(std::fabs(box.vMax.x - box.vMin.x), std::fabs(box.vMax.y - box.vMin.y),
                     std::fabs(box.vMax.z - box.vMin.z));
    bool found = false;
    for (const GFXMeshSubset* subset : aSubsets) {
        if (subset->GetPrimitiveType() != GFXMeshSubset::kTriangleList) continue;
        const Box& sb = subset->GetBoundingBox();
        const Vector3 sc = (sb.vMin + sb.vMax) * 0.5f;
        const Vector3 ss(std::fabs(sb.vMax.x - sb.vMin.x), std::fabs(sb.vMax.y - sb.vMin.y),
                         std::fabs(sb.vMax.z - sb.vMin.z));
        // Two boxes are apart on an axis when their centres are farther apart than half the sum of
        // their sides. With sides 4 and 2 the limit is 3: centres 3.5 apart skip the subset, while
        // exactly 3, just touching, goes on to the triangles.
        if (std::fabs(qc.x - sc.x) > (qs.x + ss.x) * 0.5f || std::fabs(qc.y - sc.y) > (qs.y + ss.y) * 0.5f ||
            std::fabs(qc.z - sc.z) > (qs.z + ss.z) * 0.5f)
            continue;
        const TriangleWalk walk(subset);
        if (!walk.IsValid()) continue;
        for (uint32_t t = 0; t < walk.GetCornerCount(); t += 3) {
            Vector3 c[3];
            if (!walk.Triangle(t, c) || !box.Intersect(c[0], c[1], c[2])) continue;
            corners.Add(c[0]);
            corners.Add(c[1]);
            corners.Add(c[2]);
            found = true;
        }
    }
    return found;
}

}  // namespace EngineCore
}  // namespace Tarvex
