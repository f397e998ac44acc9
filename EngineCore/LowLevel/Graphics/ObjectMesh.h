// ObjectMesh: a mesh resource (type 2) as the object blocks read it.
//
// The graphics resources' mesh class derives from this one; the shape block,
// its ray searches and its reference walk need no more of a mesh than what is
// declared here. Reference counted like every resource. It lives beside
// the class that derives from it, below the blocks that read it.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class GFXIndexBuffer;
class GFXVertexBuffer;

class ObjectMesh : public Resource {
public:
    enum MeshFlag : uint32_t { kMeshFlagSkinned = 0x01 };

    // What static collision geometry reads of one subset: its primitive type
    // (0 triangle list), flags byte (bit 0x20: null-area polygons already
    // tested) and buffers (not referenced for the caller; index buffer optional).
    struct SubsetGeometry {
        static constexpr uint8_t kPrimitiveTriangleList = 0;
        static constexpr uint8_t kFlagNullAreaChecked = 0x20;
        uint8_t iPrimitiveType = kPrimitiveTriangleList;
        uint8_t iFlags = 0;
        GFXVertexBuffer* pVertexBuffer = nullptr;
        GFXIndexBuffer* pIndexBuffer = nullptr;
    };

    ObjectMesh() : Resource(kTypeMesh) {}

    // The mesh's flags word (bit 0x01: skinned, with a skeleton).
    virtual uint32_t GetMeshFlags() const = 0;
    bool IsSkinned() const { return (GetMeshFlags() & kMeshFlagSkinned) != 0; }
    virtual uint32_t GetSubsetCount() const = 0;
    // Local space.
    virtual const Box& GetBoundingBox() const = 0;
    virtual const Sphere& GetBoundingSphere() const = 0;
    // The skeleton resource (type 11), or null.
    virtual Resource* GetSkeleton() const = 0;
    // Tests a local segment against every triangle-list subset (after the
    // bounding sphere) and appends, per triangle hit in subset then triangle
    // order, the subset index and, when given, the squared distance from the
    // segment's start and the triangle's index in its subset. With neither
    // optional array each hit subset is listed once. True when a hit was listed.
    virtual bool SearchIntersectingSubsets(const Ray3& segment, Array<uint32_t, kMemTagDefault>& subsets,
                                           Array<float, kMemTagDefault>* distances,
                                           Array<uint32_t, kMemTagDefault>* faces) const = 0;
    // Fills `out` for subset `index`; false for an index past the count. A mesh
    // class without subset buffers answers false for every subset.
    virtual bool GetSubsetGeometry(uint32_t index, SubsetGeometry& out) const { return false; }

protected:
    ~ObjectMesh() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
