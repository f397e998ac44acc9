// GFXMeshSubset's derived vertex data: face and averaged normals, smoothing,
// the tangent-space buffer and box-projected texture coordinates.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDistanceWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXScratch.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Derives normals, tangents and texture coordinates from the raw bytes of the locked vertex
// buffer. ComputeNormals and ComputeTexCoordsCubic decide per triangle, so they split shared
// vertices with RemoveIB, write, unlock, and then rebuild the index list with BuildIB and
// OptimizeIB. The averaging and smoothing methods instead gather vertices lying at one place
// through a GFXDistanceWindow, summing from a separate copy of the normals. BuildTangentSpace adds
// up triangle contributions per vertex and stores the result in a second vertex buffer.
constexpr float kSameTolerance = 0.001f;
// A hundred times tighter than kSameTolerance: SmoothNormals joins only vertices that practically
// coincide.
constexpr float kSmoothTolerance = 1e-5f;

// Vectors of length 1e-5 or less come back as zero instead of being divided by a tiny length.
// Degenerate triangles and sums that cancel out therefore end as (0, 0, 0).
Vector3 Normalized(const Vector3& v) {
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (sq <= 1e-10f) return Vector3(0, 0, 0);
    return v / std::sqrt(sq);
}

// The edges are normalized before the cross product so that small triangles survive the cutoff:
// perpendicular sides of 0.001 would give a raw product of 1e-6, whose square falls below 1e-10.
// The result carries no area, so later sums weigh large and small triangles alike.
Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 e1 = Normalized(b - a), e2 = Normalized(c - b);
    return Normalized(e1.Cross(e2));
}

// Copying instead of casting lets the pointer sit at any byte address, whatever the vertex stride.
inline Vector3 ReadVector(const uint8_t* p) {
    Vector3 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void WriteVector(uint8_t* p, const Vector3& v) { std::memcpy(p, &v, sizeof(v)); }

// Formats whose vertex starts with a position then a normal.
bool HasNormal(const GFXVertexBuffer* vb) {
    // Also false for a null buffer, so callers use pVB freely once this has passed.
    return vb && vb->GetOffset(GFXVertexBuffer::kPosition) == 0 && vb->GetOffset(GFXVertexBuffer::kNormal) == 12;
}

// The corners of whole triangles: from the locked index list, or the vertices
// in order. Corners with an index out of range are reported as such.
struct Corners {
    // Null means the mesh is not indexed, and At then returns the corner number itself as the
    // vertex.
    const uint8_t* indices;
    uint8_t indexSize;
    uint32_t count;
    uint32_t vertexCount;
    uint32_t At(uint32_t k) const { return indices ? GFXReadIndex(indices, indexSize, k) : k; }
    // Here t is the number of the triangle's first corner (0, 3, 6 and so on), not of the
    // triangle. Callers stop at a multiple of 3, which keeps t + 2 inside the list.
    bool TriangleInRange(uint32_t t) const {
        return At(t) < vertexCount && At(t + 1) < vertexCount && At(t + 2) < vertexCount;
    }
};

}  // namespace

// Gives every corner the flat normal of its triangle. The index list is taken apart first, because
// a vertex shared by two faces has room for only one normal.
bool GFXMeshSubset::ComputeNormals() {
    if (iPrimitiveType != kTriangleList || !HasNormal(pVB)) return false;
    if (pVB->GetVertexCount() == 0) return true;
    const bool wasIndexed = pIB != nullptr;
    // When it succeeds, this also drops the detail levels and the tangent buffer, which refer to
    // the old vertex numbering.
    if (wasIndexed) RemoveIB();
    // RemoveIB leaves the index buffer in place when it cannot create or lock its buffers.
    // Triangles are then read through the indices, and a shared vertex keeps the normal of the
    // last triangle that uses it.
    const bool ibLocked = pIB && pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    if (pIB && !ibLocked) {
        BuildIB();
        OptimizeIB();
        return true;
    }
    if (pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        uint8_t* data = pVB->GetLockedData();
        const uint32_t stride = pVB->GetStride();
        Corners corners{ibLocked ? pIB->GetLockedData() : nullptr, ibLocked ? pIB->GetIndexSize() : uint8_t(4),
                        ibLocked ? pIB->GetIndexCount() : pVB->GetVertexCount(), pVB->GetVertexCount()};
        const uint32_t whole = corners.count - corners.count % 3;
        for (uint32_t t = 0; t < whole; t += 3) {
            if (!corners.TriangleInRange(t)) continue;
            uint8_t* v[3];
            for (int c = 0; c < 3; ++c) v[c] = data + size_t(corners.At(t + c)) * stride;
            const Vector3 n = FaceNormal(ReadVector(v[0]), ReadVector(v[1]), ReadVector(v[2]));
            for (int c = 0; c < 3; ++c) WriteVector(v[c] + 12, n);
        }
        pVB->Unlock();
    }
    if (ibLocked) pIB->Unlock();
    // The buffers must be unlocked by now, as OptimizeIB locks both again. Corners that compare
    // equal are welded, while those whose normals differ stay separate vertices and keep the edge
    // hard.
    if (wasIndexed) {
        BuildIB();
        OptimizeIB();
    }
    return true;
}

// Works from the stored normals alone and never looks at triangles, so any primitive type will do.
// Vertices split by a texture seam, for example, end up with a common normal.
bool GFXMeshSubset::AverageNormals() {
    if (!HasNormal(pVB)) return false;
    const uint32_t f = pVB->GetVertexCount();
    if (f == 0) return true;
    ComputeBoundingBox();
    if (!pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    uint8_t* data = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    GFXScratch<Vector3> normals(f);
    GFXDistanceWindow window(f);
    if (normals.IsValid(f) && window.IsValid()) {
        // The results overwrite the normals in place, so the sums need this copy; otherwise later
        // vertices would add up normals that were already averaged.
        for (uint32_t v = 0; v < f; ++v) normals[v] = ReadVector(data + size_t(v) * stride + 12);
        window.Build([&](uint32_t v) { return ReadVector(data + size_t(v) * stride); });
        for (uint32_t v = 0; v < f; ++v) {
            Vector3 sum(0, 0, 0);
            window.ForEachNear(v, kSameTolerance, [&](const GFXDistanceWindow::Entry& e) { sum += normals[e.iIndex]; });
            WriteVector(data + size_t(v) * stride + 12, Normalized(sum));
        }
    }
    pVB->Unlock();
    return true;
}

// Appends one normal per vertex to out, leaving its earlier entries alone. It starts from face
// normals, so what the vertices currently store has no influence.
bool GFXMeshSubset::ComputeAverageNormals(Array<Vector3, kMemTagDefault>& out) {
    if (iPrimitiveType != kTriangleList || !HasNormal(pVB)) return false;
    const uint32_t f = pVB->GetVertexCount();
    if (f == 0) return true;
    if (!pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    const bool ibLocked = pIB && pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    // An index buffer that cannot be locked must end the call: with null indices, Corners would
    // read the vertices in order and form the wrong triangles.
    if (pIB && !ibLocked) {
        pVB->Unlock();
        return false;
    }
    const uint8_t* data = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    const Corners corners{ibLocked ? pIB->GetLockedData() : nullptr, ibLocked ? pIB->GetIndexSize() : uint8_t(4),
                          ibLocked ? pIB->GetIndexCount() : f, f};
    const uint32_t whole = corners.count - corners.count % 3;

    // Per corner of an in-range triangle: its vertex, position and face normal.
    struct Corner {
        uint32_t vertex;
        Vector3 position;
        Vector3 faceNormal;
    };
    // Positions are copied into the list so that both buffers can be unlocked before the window is
    // built.
    GFXScratch<Corner> list(whole);
    bool ok = list.IsValid(whole);
    // Counts only corners of accepted triangles, so it can end below whole; the window covers just
    // these n entries.
    uint32_t n = 0;
    for (uint32_t t = 0; ok && t < whole; t += 3) {
        if (!corners.TriangleInRange(t)) continue;
        Vector3 p[3];
        for (int c = 0; c < 3; ++c) p[c] = ReadVector(data + size_t(corners.At(t + c)) * stride);
        const Vector3 normal = FaceNormal(p[0], p[1], p[2]);
        for (int c = 0; c < 3; ++c) list[n++] = Corner{corners.At(t + c), p[c], normal};
    }
    if (ibLocked) pIB->Unlock();
    pVB->Unlock();
    ComputeBoundingBox();

    GFXDistanceWindow window(n);
    ok = ok && window.IsValid();
    // With 10 entries already in out and 4 vertices, the new normals take places 10 to 13.
    const uint32_t base = out.GetCount();
    if (ok && out.AddEmpty(f, true) == out.kInvalidIndex) ok = false;
    if (!ok) return false;
    // Vertices that no triangle uses keep (0, 0, 0).
    for (uint32_t v = 0; v < f; ++v) out[base + v] = Vector3(0, 0, 0);
    window.Build([&](uint32_t k) { return list[k].position; });
    for (uint32_t k = 0; k < n; ++k) {
        Vector3 sum(0, 0, 0);
        window.ForEachNear(k, kSameTolerance, [&](const GFXDistanceWindow::Entry& e) { sum += list[e.iIndex].faceNormal; });
        // A vertex used by several triangles is written once per corner, but those corners share
        // one position and so reach the same sum.
        out[base + list[k].vertex] = Normalized(sum);
    }
    return true;
}

// Stores the averages in the vertices. The other overload has released its read lock by the time
// the write lock is taken here.
bool GFXMeshSubset::ComputeAverageNormals() {
    Array<Vector3, kMemTagDefault> normals;
    if (!ComputeAverageNormals(normals)) return false;
    const uint32_t f = pVB->GetVertexCount();
    if (normals.GetCount() != f || f == 0) return true;
    if (!pVB->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    for (uint32_t v = 0; v < f; ++v) WriteVector(pVB->GetLockedData() + size_t(v) * pVB->GetStride() + 12, normals[v]);
    pVB->Unlock();
    return true;
}

// Averages normals at one place only where they differ by no more than angle, given in radians, so
// sharper creases survive.
bool GFXMeshSubset::SmoothNormals(float angle) {
    if (!HasNormal(pVB)) return false;
    const uint32_t f = pVB->GetVertexCount();
    if (f == 0) return true;
    const float limit = std::cos(angle);
    if (!pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    uint8_t* data = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    GFXScratch<Vector3> normals(f);
    GFXDistanceWindow window(f);
    if (normals.IsValid(f) && window.IsValid()) {
        for (uint32_t v = 0; v < f; ++v) normals[v] = ReadVector(data + size_t(v) * stride + 12);
        // Positions within 1e-5 on each axis lie inside the distance window,
        // so the window gives what a comparison of all pairs would.
        window.Build([&](uint32_t v) { return ReadVector(data + size_t(v) * stride); });
        for (uint32_t v = 0; v < f; ++v) {
            Vector3 sum(0, 0, 0);
            window.ForEachNear(v, kSmoothTolerance, [&](const GFXDistanceWindow::Entry& e) {
                // For unit normals the dot product is the cosine of the angle between them. At 60
                // degrees the limit is 0.5: normals 45 degrees apart (0.707) are joined, those 90
                // degrees apart (0) are not. Comparing the copied normals keeps the outcome
                // independent of vertex order.
                if (normals[v].Dot(normals[e.iIndex]) >= limit) sum += normals[e.iIndex];
            });
            WriteVector(data + size_t(v) * stride + 12, Normalized(sum));
        }
    }
    pVB->Unlock();
    return true;
}

// Returns the unit direction in which the a values grow across the triangle. For corners (0,0,0),
// (1,0,0), (0,1,0) with pairs (0,0), (1,0), (0,1), t starts as (-1,0,0), b is (0,1,0) and n is
// (0,0,1). The final test is negative, so the result flips to (1,0,0). With the a values mirrored
// the test is positive and (-1,0,0) stays.
Vector3 GFXMeshSubset::CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float a0,
                                                   float b0, float a1, float b1, float a2, float b2) const {
    const Vector3 t = Normalized((p0 - p1) * (b2 - b0) - (p2 - p0) * (b0 - b1));
    const Vector3 b = Normalized((p0 - p1) * (a2 - a0) - (p2 - p0) * (a0 - a1));
    const Vector3 n = Normalized((p2 - p0).Cross(p0 - p1));
    return t.Cross(b).Dot(n) >= 0.0f ? t : -t;
}

bool GFXMeshSubset::BuildTangentSpace() {
    if (iPrimitiveType != kTriangleList || !HasNormal(pVB) || pVB->GetOffset(GFXVertexBuffer::kTexCoord0) < 0)
        return false;
    const uint32_t f = pVB->GetVertexCount();
    if (f == 0) return true;
    // The old tangents go before the new buffer exists, so a failure further down leaves the mesh
    // with none instead of outdated ones.
    RemoveTangentSpace();
    GFXVertexBuffer* tangents = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatTangent, GFXVertexBuffer::kUsageStatic, f, &tangents) ||
        !tangents->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        if (tangents) tangents->Release();
        return false;
    }
    const bool ibLocked = pIB && pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    GFXScratch<Vector3> tan1(f), tan2(f);
    // Locking the vertex buffer is the last operand, so on failure it is never held here. Only the
    // tangent buffer, and the index buffer if its lock succeeded, need releasing.
    if ((pIB && !ibLocked) || !tan1.IsValid(f) || !tan2.IsValid(f) ||
        !pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        if (ibLocked) pIB->Unlock();
        tangents->Unlock();
        tangents->Release();
        return false;
    }
    const uint8_t* data = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    const uint32_t uvAt = uint32_t(pVB->GetOffset(GFXVertexBuffer::kTexCoord0));
    for (uint32_t v = 0; v < f; ++v) tan1[v] = tan2[v] = Vector3(0, 0, 0);
    const Corners corners{ibLocked ? pIB->GetLockedData() : nullptr, ibLocked ? pIB->GetIndexSize() : uint8_t(4),
                          ibLocked ? pIB->GetIndexCount() : f, f};
    const uint32_t whole = corners.count - corners.count % 3;
    for (uint32_t t = 0; t < whole; t += 3) {
        if (!corners.TriangleInRange(t)) continue;
        uint32_t i[3];
        Vector3 p[3];
        float uv[3][2];
        for (int c = 0; c < 3; ++c) {
            i[c] = corners.At(t + c);
            const uint8_t* vtx = data + size_t(i[c]) * stride;
            p[c] = ReadVector(vtx);
            std::memcpy(uv[c], vtx + uvAt, 8);
        }
        const float da1 = uv[1][0] - uv[0][0], db1 = uv[1][1] - uv[0][1];
        const float da2 = uv[2][0] - uv[0][0], db2 = uv[2][1] - uv[0][1];
        const float det = da1 * db2 - da2 * db1;
        Vector3 sdir(0, 0, 0), tdir(0, 0, 0);
        // A determinant near zero means the triangle has almost no area in texture space and hence
        // no usable direction. It then adds zero vectors instead of dividing.
        if (std::fabs(det) >= 1e-6f) {
            const float r = 1.0f / det;
            // Position change per unit of the first coordinate; tdir is the same for the second.
            // Sides (2,0,0) and (0,2,0) with coordinates (0,0), (1,0), (0,1) give det 1, sdir
            // (2,0,0) and tdir (0,2,0). The lengths are kept, so stretched triangles weigh more in
            // the sums.
            sdir = ((p[1] - p[0]) * db2 - (p[2] - p[0]) * db1) * r;
            tdir = ((p[2] - p[0]) * da1 - (p[1] - p[0]) * da2) * r;
        }
        for (int c = 0; c < 3; ++c) {
            tan1[i[c]] += sdir;
            tan2[i[c]] += tdir;
        }
    }
    uint8_t* out = tangents->GetLockedData();
    for (uint32_t v = 0; v < f; ++v) {
        const Vector3 n = ReadVector(data + size_t(v) * stride + 12);
        const Vector3& t = tan1[v];
        // Removes the part along the normal, making the tangent perpendicular to it: n = (0,0,1)
        // and t = (3,0,4) leave (3,0,0), stored as (1,0,0). A vertex without contributions gets a
        // zero tangent and w = 1.
        const Vector3 tangent = Normalized(t - n * n.Dot(t));
        // The sign records handedness, so the second direction can be rebuilt from normal and
        // tangent without being stored. Mirrored texture coordinates yield -1.
        const float w = n.Cross(t).Dot(tan2[v]) >= 0.0f ? 1.0f : -1.0f;
        const float value[4] = {tangent.x, tangent.y, tangent.z, w};
        std::memcpy(out + size_t(v) * 16, value, 16);
    }
    pVB->Unlock();
    if (ibLocked) pIB->Unlock();
    tangents->Unlock();
    SetTangentSpaceVB(tangents);
    tangents->Release();
    return true;
}

// Projects each triangle along the axis its normals favour most. Shared vertices are split first,
// since neighbouring triangles may choose different axes and need different coordinates.
bool GFXMeshSubset::ComputeTexCoordsCubic(float scale) {
    if (!pVB || pVB->GetVertexCount() == 0 || iPrimitiveType != kTriangleList) return false;
    if (!HasNormal(pVB) || pVB->GetOffset(GFXVertexBuffer::kTexCoord0) < 0) return false;
    const bool wasIndexed = pIB != nullptr;
    if (wasIndexed) RemoveIB();
    if (pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        uint8_t* data = pVB->GetLockedData();
        const uint32_t stride = pVB->GetStride();
        const uint32_t uvAt = uint32_t(pVB->GetOffset(GFXVertexBuffer::kTexCoord0));
        const uint32_t whole = pVB->GetVertexCount() - pVB->GetVertexCount() % 3;
        for (uint32_t t = 0; t < whole; t += 3) {
            Vector3 s(0, 0, 0);
            // The sum needs no normalizing, because only the relative size of its components
            // selects the axis.
            for (uint32_t c = 0; c < 3; ++c) s += ReadVector(data + size_t(t + c) * stride + 12);
            const float ax = std::fabs(s.x), ay = std::fabs(s.y), az = std::fabs(s.z);
            // Ties go to the later axis.
            const int rule = (ax > ay && ax > az) ? 0 : (ay >= ax && ay > az) ? 1 : 2;
            for (uint32_t c = 0; c < 3; ++c) {
                uint8_t* vtx = data + size_t(t + c) * stride;
                const Vector3 p = ReadVector(vtx);
                // Rule 0 takes (y, z), rule 1 (x, z) and rule 2 (x, y), leaving out the dominant
                // axis. With scale 0.5 and p = (4,6,8), rule 1 gives (2,4).
                const float uv[2] = {scale * (rule == 0 ? p.y : p.x), scale * (rule == 2 ? p.y : p.z)};
                std::memcpy(vtx + uvAt, uv, 8);
            }
        }
        pVB->Unlock();
    }
    // Vertices that agree again are welded; where neighbouring triangles took different axes,
    // their coordinates generally differ and a seam remains.
    if (wasIndexed) {
        BuildIB();
        OptimizeIB();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
