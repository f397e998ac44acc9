/*
 * Keeps the drawable part of an object: one owned mesh instance and a list of run-time curves,
 * with a flags byte that travels in the record. Create, copy and load all go through
 * CreateMeshInstance, and removal through DestroyMeshInstance, so the pointer and bit 0x02 change
 * together. Bounds, resource searches and ray searches read the mesh through that instance and
 * treat a missing instance and an unbound mesh alike. Bounds and hit distances are worked out in
 * the object's space, then carried to global space by the owner's transform.
 */
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"

#include <cassert>
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/RecordPool.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Position of the shape block among an object's blocks; its type bit is 1 << 4, which is 0x10.
constexpr uint32_t kShapeIndex = 4;

inline bool IsZeroBox(const Box& b) { return b.vMin.IsZero() && b.vMax.IsZero(); }

inline void ExtendByBox(Box& box, const Box& other) {
    box.Extend(other.vMin);
    box.Extend(other.vMax);
}

// With onlyModified false the resource is not touched at all; otherwise r must not be null, so
// callers test optional resources first.
inline bool Modified(const Resource* r, bool onlyModified) { return !onlyModified || r->HasBeenModified(); }

inline bool TypeMatches(Resource::Type wanted, Resource::Type type) {
    return wanted == Resource::kTypeAll || wanted == type;
}

// Made once, never destroyed: blocks may be freed at exit.
RecordPool& ShapeRecords() {
    static RecordPool* const pool = new RecordPool(sizeof(ObjectShapeAttributes));
    return *pool;
}

}  // namespace

// Being noexcept, a null return makes the new expression yield null without running the
// constructor. A derived class larger than the pool's records asserts in debug builds and gets
// null in release builds.
void* ObjectShapeAttributes::operator new(size_t size) noexcept {
    assert(size <= ShapeRecords().GetRecordSize());
    return size <= ShapeRecords().GetRecordSize() ? ShapeRecords().Take() : nullptr;
}

void* ObjectShapeAttributes::operator new(size_t size, uint8_t) noexcept { return operator new(size); }

void ObjectShapeAttributes::operator delete(void* block, size_t) noexcept { ShapeRecords().Give(block); }

// Matches the tagged operator new: the language calls it only if a constructor throws after that
// form of allocation, so it must give the block back to the same pool.
void ObjectShapeAttributes::operator delete(void* block, uint8_t) noexcept { ShapeRecords().Give(block); }

ObjectShapeAttributes::~ObjectShapeAttributes() {
    DestroyMeshInstance();
    aCurves.RemoveAll(true);
}

// ---------------------------------------------------------------------------
// Mesh instance

bool ObjectShapeAttributes::CreateMeshInstance(ObjectMesh* mesh) {
    // The old instance goes before the new one is made, so a failed creation leaves a null pointer
    // and a clear bit 0x02.
    DestroyMeshInstance();
    ObjectMeshInstance* instance = ObjectMeshInstance::Create();
    if (!instance) return false;
    instance->SetMesh(mesh);
    pMeshInstance = instance;
    iFlags |= kFlagHasMeshInstance;
    return true;
}

void ObjectShapeAttributes::DestroyMeshInstance() {
    // The pointer and the bit are cleared before the delete, so the block already reads as having
    // no instance while the destructor runs. With no instance, deleting null does nothing.
    ObjectMeshInstance* instance = pMeshInstance;
    pMeshInstance = nullptr;
    iFlags &= ~uint8_t(kFlagHasMeshInstance);
    delete instance;
}

// The emptied instance stays allocated, so bit 0x02 still holds and a later CopyMeshInstance fills
// it again instead of making another.
void ObjectShapeAttributes::ResetMeshInstance() {
    if (!pMeshInstance) return;
    pMeshInstance->ClearColorVBs();
    pMeshInstance->ClearMaterials();
    pMeshInstance->SetMesh(nullptr);
}

bool ObjectShapeAttributes::CopyMeshInstance(const ObjectMeshInstance* source) {
    if (!source || source == pMeshInstance) return true;
    if (!pMeshInstance && !CreateMeshInstance(nullptr)) return false;
    return pMeshInstance->Copy(source);
}

// ---------------------------------------------------------------------------
// Curves

GFXCurve* ObjectShapeAttributes::AddCurve() {
    // The bit is set only once the list has grown, so a failed call leaves both the list and the
    // flags as they were.
    const uint32_t index = aCurves.AddEmpty(1, true);
    if (index == aCurves.kInvalidIndex) return nullptr;
    iFlags |= kFlagHasCurves;
    return &aCurves[index];
}

void ObjectShapeAttributes::RemoveCurveAt(uint32_t index) { aCurves.RemoveAt(index, 1); }

// ---------------------------------------------------------------------------
// Block operations

bool ObjectShapeAttributes::Copy(const Object* source) {
    // The cast gives null when the source has no shape block or has one of another class, and Copy
    // then succeeds without changing anything.
    const ObjectShapeAttributes* other =
        source ? dynamic_cast<const ObjectShapeAttributes*>(source->GetAttributesAt(kShapeIndex)) : nullptr;
    if (!other || other == this || !other->pMeshInstance) return true;
    return CopyMeshInstance(other->pMeshInstance);
}

void ObjectShapeAttributes::OnObjectReinit() {
    if (!pMeshInstance || !(pMeshInstance->GetInstanceFlags() & ObjectMeshInstance::kFlagHasSkinningData)) return;
    if (ObjectSkinningData* skin = pMeshInstance->GetSkinningData()) skin->SetInitialPose();
}

bool ObjectShapeAttributes::ComputeBoundingBox(Box& box) const {
    // The box starts inside out, so the first Extend sets both ends. With curves alone, a first
    // box from 1 to 2 gives exactly 1 to 2, where a start at zero would stretch it to the origin.
    Box local(Vector3(Math_k_fMaxFloat, Math_k_fMaxFloat, Math_k_fMaxFloat),
              Vector3(-Math_k_fMaxFloat, -Math_k_fMaxFloat, -Math_k_fMaxFloat));
    bool found = false;
    const ObjectMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (mesh) {
        local = mesh->GetBoundingBox();
        if (pMeshInstance->GetInstanceFlags() & ObjectMeshInstance::kFlagHasSkinningData) {
            const ObjectSkinningData* skin = pMeshInstance->GetSkinningData();
            // An all-zero joint box means there are no joints; merging it would drag the result
            // towards the mesh's origin.
            if (skin && !IsZeroBox(skin->GetJointsBoundingBox())) ExtendByBox(local, skin->GetJointsBoundingBox());
        }
        found = true;
    }
    for (const GFXCurve& curve : aCurves) {
        ExtendByBox(local, curve.GetBoundingBox());
        found = true;
    }
    if (!found) {
        // Object::UpdateBoundingBox ignores the return value for blocks after the first one that
        // reported, and skips a zero box instead, so the box must be reset here as well.
        box = Box();
        return false;
    }
    // Bits 0, 1 and 2 of i pick the maximum of x, y and z: i = 5 takes max x, min y, max z. All
    // eight corners are mapped because a rotation can make any of them the outermost. Without an
    // owner they stay in local space.
    for (int i = 0; i < 8; ++i) {
        Vector3 corner((i & 1) ? local.vMax.x : local.vMin.x, (i & 2) ? local.vMax.y : local.vMin.y,
                       (i & 4) ? local.vMax.z : local.vMin.z);
        if (pOwner) pOwner->GetTransform().LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(corner);
    }
    return true;
}

bool ObjectShapeAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                      bool onlyModified, bool) const {
    const ObjectMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!mesh) return false;
    // The result says whether the list grew, not whether references exist: a resource that was
    // already listed does not count.
    bool added = false;
    if (TypeMatches(type, Resource::kTypeMesh) && Modified(mesh, onlyModified))
        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeMesh, mesh->GetName()));
    if (TypeMatches(type, Resource::kTypeSkeleton) && mesh->IsSkinned()) {
        const Resource* skeleton = mesh->GetSkeleton();
        if (skeleton && Modified(skeleton, onlyModified))
            added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeSkeleton, skeleton->GetName()));
    }
    const uint32_t subsets = mesh->GetSubsetCount();
    const uint32_t materials = pMeshInstance->GetMaterialCount();
    // Both limits apply, since the instance's material count need not match the mesh's subsets:
    // with 3 subsets and 5 materials only slots 0 to 2 are walked.
    for (uint32_t i = 0; i < subsets && i < materials; ++i) {
        const Resource* material = pMeshInstance->GetMaterialAt(i);
        if (!material) continue;
        if (TypeMatches(type, Resource::kTypeMaterial) && Modified(material, onlyModified))
            added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeMaterial, material->GetName()));
        // Its maps are walked whatever the type: a modified texture of an
        // unmodified material still counts.
        added |= material->SearchReferencedResources(type, list, onlyModified, false);
    }
    return added;
}

// ---------------------------------------------------------------------------
// Ray searches

bool ObjectShapeAttributes::SearchIntersectingMeshSubsets(const Ray3& segment,
                                                          Array<uint32_t, kMemTagDefault>& subsets,
                                                          Array<float, kMemTagDefault>* distances,
                                                          Array<uint32_t, kMemTagDefault>* faces) const {
    const ObjectMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!mesh || !pOwner) return false;
    const Transform& transform = pOwner->GetTransform();
    // Both ends are mapped, not a start and a direction, so the local segment covers the same
    // points as the global one under scale and shear.
    const Ray3 local(transform.GetInverseGlobalMatrix().TransformVector34(segment.vStart),
                     transform.GetInverseGlobalMatrix().TransformVector34(segment.vEnd));
    // The caller's arrays may already hold entries from earlier searches. These counts mark where
    // the new ones begin, so that only those are converted below.
    const uint32_t first = subsets.GetCount();
    const uint32_t firstDistance = distances ? distances->GetCount() : 0;
    if (!mesh->SearchIntersectingSubsets(local, subsets, distances, faces)) return false;
    if (distances) {
        // Local squared distances become squared global ones: scales and shears
        // change lengths.
        Vector3 u = local.GetDirection();
        // A segment of almost no length cannot be normalised without dividing by nearly zero; with
        // a zero direction each hit is taken to lie at the start point.
        if (u.GetSquaredLength() <= Math_k_fSqrEps)
            u = Vector3();
        else
            u.Normalize();
        const uint32_t hits = subsets.GetCount() - first;
        for (uint32_t i = 0; i < hits && firstDistance + i < distances->GetCount(); ++i) {
            float& d = (*distances)[firstDistance + i];
            // Rebuilds the hit point from its local distance, then measures it globally. Under a
            // uniform scale of 2, a hit 3 local units away arrives as 9; its point maps to 6 units
            // from the start, so 36 is stored.
            const Vector3 p = transform.GetGlobalMatrix().TransformVector34(local.vStart + u * std::sqrt(d));
            d = (p - segment.vStart).GetSquaredLength();
        }
    }
    return true;
}

bool ObjectShapeAttributes::SearchNearestIntersectingMeshSubset(const Ray3& segment, uint32_t& subset,
                                                                float* distance, uint32_t* face) const {
    // Hits are gathered in local arrays, so the caller's outputs are written only once a nearest
    // hit is known.
    Array<uint32_t, kMemTagDefault> subsets;
    Array<float, kMemTagDefault> distances;
    Array<uint32_t, kMemTagDefault> faces;
    if (!SearchIntersectingMeshSubsets(segment, subsets, &distances, &faces)) return false;
    const uint32_t n = subsets.GetCount();
    if (n == 0 || distances.GetCount() < n) return false;
    uint32_t best = 0;
    // The strict comparison keeps the first of equal hits: distances 9, 4, 4 select entry 1.
    // Squared values order the same way as the distances themselves, so no root is needed.
    for (uint32_t i = 1; i < n; ++i)
        if (distances[i] < distances[best]) best = i;
    subset = subsets[best];
    if (distance) *distance = distances[best];
    if (face) *face = best < faces.GetCount() ? faces[best] : 0;
    return true;
}

// ---------------------------------------------------------------------------
// Record section

bool ObjectShapeAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // SetFlags can store any bits, so they are checked against what the block really holds. The
    // save below relies on this: it calls through pMeshInstance whenever bit 0x02 is still set.
    if (!pMeshInstance) iFlags &= ~uint8_t(kFlagHasMeshInstance);
    if (aCurves.IsEmpty()) iFlags &= ~uint8_t(kFlagHasCurves);
    file << iFlags;
    if ((iFlags & kFlagHasMeshInstance) && !pMeshInstance->Save(file)) {
        Log::Warning(Log::kLoadSave, "Could not save mesh instance data");
        // The section is closed on failure too, so that the file's begin and end calls stay paired
        // for whatever is written next.
        file.EndWriteSection();
        return false;
    }
    return file.EndWriteSection();
}

bool ObjectShapeAttributes::Load(File& file, uint8_t version) {
    if (!BeginReadSection(file)) return false;
    // An empty section counts as success and leaves the block as it was, flags included.
    if (file.GetCurrentSectionSize() == 0) {
        file.EndReadSection();
        return true;
    }
    if (version > 28) {
        // Bit 0x04 can come back set although no curves follow, so the curve count, not the bit,
        // tells whether there are any; the next Save clears it if the list is still empty.
        file >> iFlags;
    } else {
        // Older records always hold a mesh instance and never curves.
        iFlags = uint8_t((iFlags & ~(kFlagHasMeshInstance | kFlagHasCurves)) | kFlagHasMeshInstance);
    }
    if (iFlags & kFlagHasMeshInstance) {
        // A failed creation has already cleared bit 0x02, so the flags just read do not claim an
        // instance that is absent.
        if (!CreateMeshInstance(nullptr)) {
            Log::Warning(Log::kLoadSave,
                         ObjectMeshInstance::GetCreator() ? "Could not create mesh instance: out of memory"
                                                          : "Could not create mesh instance: not available in this build");
        } else if (!pMeshInstance->Load(file, version)) {
            // A partly read instance is dropped along with its bit rather than left in use, and
            // the section is still closed so the reader can go on to the next one.
            DestroyMeshInstance();
            Log::Warning(Log::kLoadSave, "Could not load mesh instance data");
            file.EndReadSection();
            return false;
        }
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
