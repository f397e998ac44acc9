// ObjectShapeAttributes: the shape block (type bit 0x10): what an object draws,
// one mesh instance and a list of 3D curves.
//
// The mesh instance is owned (made through ObjectMeshInstance's creator); the
// curves are held by value, in creation order, and exist at run time only:
// they are neither saved nor copied. Flag bit 0x02 says a mesh instance is
// present and bit 0x04 that curves are; every bit of the flags byte is saved.
//
// Record section: the flags byte (records of version 29 and later), then the
// mesh instance record when bit 0x02 is set (always, before version 29). The
// reader resumes after the section whatever the instance record consumed; an
// instance that cannot be made (no creator, no memory) skips its record with a
// warning and the load still succeeds.
//
// Ray searches map the segment into the object's space, ask the mesh, and
// report squared distances in global space.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Tarvex {
namespace EngineCore {

class ObjectMesh;
class ObjectMeshInstance;

class ObjectShapeAttributes : public ObjectAttributes {
public:
    enum Flag : uint8_t {
        kFlagHasMeshInstance = 0x02,
        kFlagHasCurves = 0x04,
    };

    ObjectShapeAttributes() = default;
    // Destroys the mesh instance and every curve.
    ~ObjectShapeAttributes() override;

    // Shape blocks are cut from a pool of line-sized records in creation
    // order rather than taken from the heap one by one: a scene of shape
    // objects made one after the other has its blocks one after the other on
    // a few large pages, and a scene filled again after a clear takes them
    // back from the pool's free list. Counted and failed as heap blocks.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, uint8_t tag) noexcept;
    static void operator delete(void* block, size_t size) noexcept;
    static void operator delete(void* block, uint8_t tag) noexcept;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Takes the source's mesh instance (see CopyMeshInstance); curves and flags
    // are not copied.
    bool Copy(const Object* source) override;
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool unused) const override;
    // A skinned instance returns to its initial pose.
    void OnObjectReinit() override;
    // The global box of the mesh's box (widened by a non-zero joint box) and the
    // curves' boxes; false with the zero box when there is neither.
    bool ComputeBoundingBox(Box& box) const override;

    // ---- Mesh instance ----
    // Replaces the instance by a new one bound to `mesh` (may be null); false,
    // with no instance left, when none can be made.
    bool CreateMeshInstance(ObjectMesh* mesh);
    void DestroyMeshInstance();
    // Empties the instance (colour buffers, materials, mesh); flags unchanged.
    void ResetMeshInstance();
    // No source: true, nothing changes. Else makes an instance when there is
    // none and copies the source into it.
    bool CopyMeshInstance(const ObjectMeshInstance* source);
    ObjectMeshInstance* GetMeshInstance() const { return pMeshInstance; }

    // ---- Curves ----
    // Appends a new curve (no points) and sets bit 0x04; null, nothing changed,
    // when the list cannot grow. The pointer lasts until the list changes.
    GFXCurve* AddCurve();
    // Out of range does nothing; never clears bit 0x04.
    void RemoveCurveAt(uint32_t index);
    uint32_t GetCurveCount() const { return aCurves.GetCount(); }
    GFXCurve* GetCurveAt(uint32_t index) { return index < aCurves.GetCount() ? &aCurves[index] : nullptr; }

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }

    // ---- Ray searches (segment in global space) ----
    // Appends one entry per triangle hit: subset, squared global distance from
    // the segment's start (when given), triangle index (when given). False,
    // outputs untouched, without a bound mesh or a hit.
    bool SearchIntersectingMeshSubsets(const Ray3& segment, Array<uint32_t, kMemTagDefault>& subsets,
                                       Array<float, kMemTagDefault>* distances,
                                       Array<uint32_t, kMemTagDefault>* faces) const;
    // The hit nearest the segment's start; of equal distances the lower subset,
    // then the earlier triangle. Outputs untouched when false.
    bool SearchNearestIntersectingMeshSubset(const Ray3& segment, uint32_t& subset, float* distance,
                                             uint32_t* face) const;

private:
    // Mutable: Save clears the bits that no longer hold, as it writes them.
    mutable uint8_t iFlags = 0;
    ObjectMeshInstance* pMeshInstance = nullptr;
    Array<GFXCurve, kMemTagDefault> aCurves;
};

}  // namespace EngineCore
}  // namespace Tarvex
