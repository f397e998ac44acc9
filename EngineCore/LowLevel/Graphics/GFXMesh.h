// GFXMesh: the mesh resource (type 2, "Meshes/", "msh"): an ordered list of
// subsets, the bounding sphere and box that enclose them, and an optional
// skeleton that makes the mesh skinned. Shape objects, the sky box and the
// generator's shapes draw meshes; picking asks which subsets a segment hits.
//
// Promises:
// - Loading is bounded by the file's bytes: a subset count the bytes left
//   cannot hold fails before anything is reserved, and a subset record that
//   cannot be read fails the load (the subsets read so far stay).
// - The skinned flag (bit 0) is set exactly while a skeleton is attached: a
//   skinned file whose skeleton name is empty or cannot be had loads unskinned
//   with the warning "Could not load skeleton".
// - The searches walk whole triangles of triangle-list subsets only and skip
//   indices out of range.
// - Save answers false, and keeps the modified flag, when the file did not
//   reach the disk.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXMeshSubset;
class GFXSkeleton;

class GFXMesh : public ObjectMesh {
public:
    static constexpr uint8_t kVersion = 9;

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXMesh** mesh);

    bool Load() override;
    bool Reload() override;
    bool Save() override;
    uint32_t ComputeDeviceMemoryUsed() const override;
    uint32_t ComputeSystemMemoryUsed() const override;

    // Loads a mesh file image (header and body) as Load does from its file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Writes the body in the current layout (the volumes as they are).
    bool WriteBody(File& file);

    // ---- Subsets ----
    // A new empty subset appended to the list; null when memory is short.
    GFXMeshSubset* CreateSubset();
    void DestroyAllSubsets();
    uint32_t GetSubsetCount() const override { return aSubsets.GetCount(); }
    GFXMeshSubset* GetSubsetAt(uint32_t index) const { return aSubsets[index]; }
    // What static collision geometry reads of a subset (primitive type, the
    // clean-geometry flag as bit 0x20, buffers); false past the count.
    bool GetSubsetGeometry(uint32_t index, SubsetGeometry& out) const override;

    // ---- Skeleton ----
    // Attaches (taking a reference) or detaches the skeleton; the skinned flag
    // follows, and the subsets resolve their joints against it.
    void SetSkeleton(GFXSkeleton* skeleton);
    GFXSkeleton* GetGFXSkeleton() const { return pSkeleton; }
    Resource* GetSkeleton() const override;

    // ---- Volumes and searches ----
    // The box and sphere of every subset's positions, and each subset's box.
    void ComputeBoundingVolumes();
    // The same volumes for a mesh of one subset whose vertices the caller has
    // just written and boxed itself: `subsetBox` is GFXMeshSubset::EmptyBox()
    // extended by every position in buffer order, as the subset would compute
    // it. The boxes come from it; only the sphere walks the vertices.
    void ComputeBoundingVolumes(const Box& subsetBox);
    const Box& GetBoundingBox() const override { return oBox; }
    const Sphere& GetBoundingSphere() const override { return oSphere; }
    uint32_t GetMeshFlags() const override { return iFlags; }
    bool SearchIntersectingSubsets(const Ray3& segment, Array<uint32_t, kMemTagDefault>& subsets,
                                   Array<float, kMemTagDefault>* distances,
                                   Array<uint32_t, kMemTagDefault>* faces) const override;
    // Appends the three corners of every triangle that overlaps `box`, in index
    // order; true when any was appended.
    bool SearchIntersectingTriangles(const Box& box, Array<Vector3, kMemTagDefault>& corners) const;

    // ---- Whole-mesh operations (every subset; true when all of them were) ----
    // Prepares every subset for drawing: skinning data tidied, indexed,
    // welded, unused joints dropped. Always true.
    bool Optimize();
    bool AverageNormals();
    bool ComputeNormals();
    bool ComputeAverageNormals();
    bool ComputeTexCoordsCylindrical(float scale);
    bool ComputeTexCoordsSpherical(float scale);
    bool ComputeTexCoordsPlanar(float scale);
    bool ComputeTexCoordsCubic(float scale);

protected:
    GFXMesh();
    ~GFXMesh() override;

private:
    bool ReadBody(File& file, uint8_t version);
    void ZeroVolumes();
    // The sphere around the box's centre through the farthest vertex.
    void ComputeBoundingSphere();
    template <typename Op>
    bool ForEachSubset(Op op);

    uint32_t iFlags = 0;
    Sphere oSphere{Vector3(0, 0, 0), 0.0f};
    Box oBox{Vector3(0, 0, 0), Vector3(0, 0, 0)};
    Array<GFXMeshSubset*, kMemTagMeshes> aSubsets;
    GFXSkeleton* pSkeleton = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
