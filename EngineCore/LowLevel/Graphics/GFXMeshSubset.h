// GFXMeshSubset: one drawable part of a mesh: a vertex buffer, an optional
// index buffer, an optional tangent-space buffer (format 4, one tangent per
// vertex), optional levels of detail (extra index buffers over the same
// vertices), the skeleton joints that influence its vertices, a primitive type,
// a bounding box and a word of flags.
//
// The subset holds one reference on every buffer it points to. The joint bytes
// of skinned vertices are positions in the influencing-joint list, and each
// entry of that list names a skeleton joint by identifier and caches its index.
//
// Promises:
// - Load reads one subset record from a mesh file of any version 1..9 and
//   answers false for a record that cannot be read: a cut or refused buffer, a
//   level or joint count the bytes left cannot hold, more than 255 joints, or an
//   index (of the subset or of a level) not below the vertex count.
// - Save writes the current layout with flags matching the sections written.
// - Index walks over edited geometry take whole triangles and skip indices out
//   of range, so no operation reads outside a buffer.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXIndexBuffer;
class GFXSkeleton;
class GFXVertexBuffer;

class GFXMeshSubset {
public:
    enum PrimitiveType : uint32_t {
        kTriangleList = 0,
        kTriangleStrip = 1,
        kTriangleFan = 2,
        kLineList = 3,
        kLineStrip = 4,
        kQuadList = 5,
    };
    enum Flag : uint32_t {
        kFlagIndexed = 1,
        kFlagLOD = 2,
        kFlagSkinned = 4,
        kFlagTangentSpace = 16,
        kFlagCleanGeometry = 32,
    };
    static constexpr uint8_t kRecordVersion = 9;
    static constexpr uint32_t kMaxInfluencingJoints = 255;
    static constexpr uint8_t kUnresolvedJoint = 255;

    struct LODInfo {
        GFXIndexBuffer* pIB;
        float fThreshold;
    };
    struct InfluencingJoint {
        uint32_t iJointID;
        uint8_t iJointIndex;
    };
    // A collapsible edge: the first vertex goes, the second stays.
    struct GFXLODEdge {
        uint32_t iFrom;
        uint32_t iTo;
    };
    using EdgeList = Array<GFXLODEdge, kMemTagMeshes>;
    using IndexList = Array<uint32_t, kMemTagMeshes>;

    GFXMeshSubset();
    ~GFXMeshSubset();
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    // ---- Buffers ----
    // Takes a reference on the new buffer and releases the old; flags untouched.
    void SetVB(GFXVertexBuffer* buffer);
    // As SetVB; sets flag 1 for a buffer and clears it for null.
    void SetIB(GFXIndexBuffer* buffer);
    // As SetVB for the tangent-space buffer; sets or clears flag 16.
    void SetTangentSpaceVB(GFXVertexBuffer* buffer);
    void SetPrimitiveType(uint32_t type) { iPrimitiveType = type; }
    void RemoveTangentSpace();
    // Gives a non-indexed subset the identity index buffer; true when indexed.
    bool BuildIB();
    // Recomputes the box from the positions; keeps it when nothing can be read.
    bool ComputeBoundingBox();
    void SetBoundingBox(const Box& box) { oBoundingBox = box; }
    // The inverted box ComputeBoundingBox widens by each position in buffer
    // order (Box::Extend): a caller that boxes the vertices it writes starts
    // from it to find the same box, bit for bit.
    static constexpr Box EmptyBox() {
        return Box(Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f),
                   Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f));
    }

    // ---- Joints ----
    // Resolves every joint's index against the skeleton (only when skinned).
    void ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton);
    // Appends {id, 255}; sets flag 4. Null when the list is full or memory is short.
    InfluencingJoint* AddInfluencingJoint(uint32_t jointID);
    InfluencingJoint* AddInfluencingJoint(const String& jointName);
    void RemoveAllInfluencingJoints();
    // Drops the joints no vertex weight uses, renumbering the vertices' bytes.
    void RemoveUnusedInfluencingJoints();

    // ---- Levels of detail ----
    // Appends a level over the subset's vertices, taking a reference; sets flag 2.
    // Null changes nothing. False when memory is short.
    bool AddLOD(GFXIndexBuffer* buffer, float threshold);
    // Removes level `index` (past the end: nothing); flag 2 follows the list.
    void RemoveLOD(uint32_t index);
    void RemoveAllLOD();
    // Simplifies the triangle list by edge collapse until `keep` of the faces
    // are left (or no edge can go) and appends the result as a level. False
    // without vertex buffer, for formats without position and normal, when no
    // edge can collapse, and when no collapsible edge remains afterwards.
    bool GenerateLOD(float threshold, float keep);
    // The interior edges that may collapse, and the vertices on the border.
    bool FindCollapsableEdgeList(EdgeList& edges, IndexList& border) const;
    // Collapses the best-scoring edge in `indices`; true when a triangle went.
    bool CollapseEdge(EdgeList& edges, const IndexList& border, IndexList& indices, const uint8_t* vertices,
                      IndexList& removed) const;

    // ---- Clean-up ----
    // Welds equal vertices, drops unreferenced ones and compacts both buffers;
    // false only without an index buffer. Levels are renumbered with the
    // subset (their vertices stay), and a tangent-space buffer is dropped when
    // vertices move.
    bool OptimizeIB();
    // Turns an indexed triangle list into one vertex per index.
    void RemoveIB();
    // True when some triangle has an area below 1e-6; refreshes flag 32.
    bool CheckNullAreaPolygons();

    // ---- Normals, tangent space and texture coordinates ----
    // The operations below answer false, changing nothing, for a subset
    // without vertex buffer or whose format has no normal (3 to 7).
    // Flat normals: every triangle corner gets its face normal (welded again
    // afterwards when the subset was indexed). False for non-triangle lists.
    bool ComputeNormals();
    // Each normal becomes the mean of the normals at the same position (0.001).
    bool AverageNormals();
    // Appends one normal per vertex, averaged from the face normals at its
    // position; vertices no triangle uses get (0, 0, 0).
    bool ComputeAverageNormals(Array<Vector3, kMemTagDefault>& normals);
    // The same, written into the vertex buffer.
    bool ComputeAverageNormals();
    // Averages the normals at the same position (1e-5) within `angle` radians.
    bool SmoothNormals(float angle);
    // Builds the tangent-space buffer and sets flag 16; false (flag 16 clear)
    // when it cannot, so the renderer tries again.
    bool BuildTangentSpace();
    Vector3 CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float a0, float b0,
                                       float a1, float b1, float a2, float b2) const;
    // Box projection of the positions into texture coordinates 0.
    bool ComputeTexCoordsCubic(float scale);
    // Not provided by this engine: they do nothing and answer true.
    bool ComputeTexCoordsPlanar(float) { return true; }
    bool ComputeTexCoordsSpherical(float) { return true; }
    bool ComputeTexCoordsCylindrical(float) { return true; }

    // ---- Memory ----
    uint32_t ComputeDeviceMemoryUsed() const;
    uint32_t ComputeSystemMemoryUsed() const { return 0; }

    // ---- The record inside mesh files ----
    bool Load(File& file, uint8_t version);
    bool Save(File& file);

    // ---- Fields ----
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    uint32_t GetPrimitiveType() const { return iPrimitiveType; }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    GFXVertexBuffer* GetVB() const { return pVB; }
    GFXIndexBuffer* GetIB() const { return pIB; }
    GFXVertexBuffer* GetTangentSpaceVB() const { return pTangentSpaceVB; }
    uint32_t GetLODCount() const { return aLODs.GetCount(); }
    const LODInfo& GetLODAt(uint32_t index) const { return aLODs[index]; }
    uint32_t GetInfluencingJointCount() const { return aInfluencingJoints.GetCount(); }
    const InfluencingJoint& GetInfluencingJointAt(uint32_t index) const { return aInfluencingJoints[index]; }

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagMeshes, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

private:
    bool LoadVB(File& file);
    bool LoadIB(File& file);
    bool LoadTangentSpaceVB(File& file, uint8_t version);
    bool LoadLODInfos(File& file);
    bool LoadSkinningInfos(File& file, uint8_t version);
    bool LoadBoundingBox(File& file, uint8_t version);
    // Every index of the subset and of its levels below the vertex count.
    bool CheckIndexRanges() const;
    // Calls visit(data, index size, position, index) for every index of every
    // level below `vertexCount`, each level locked for reading and writing.
    template <typename Visit>
    void VisitLevelIndices(uint32_t vertexCount, Visit visit);

    uint32_t iFlags = 0;
    uint32_t iPrimitiveType = kTriangleList;
    Box oBoundingBox{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};
    GFXIndexBuffer* pIB = nullptr;
    GFXVertexBuffer* pVB = nullptr;
    GFXVertexBuffer* pTangentSpaceVB = nullptr;
    Array<LODInfo, kMemTagMeshes> aLODs;
    Array<InfluencingJoint, kMemTagMeshes> aInfluencingJoints;
};

}  // namespace EngineCore
}  // namespace Tarvex
