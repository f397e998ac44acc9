/*
 * Reads, writes and measures a mesh made of an ordered list of owned subsets and an optional
 * shared skeleton. Load and LoadFromMemory check the header and hand over to ReadBody, which
 * empties the mesh, reads the subsets and then attaches the skeleton, so that the subsets can
 * resolve their joints against it. Save recomputes the volumes and lets WriteBody put the fields
 * in the order ReadBody expects. The box has to be known before the sphere, whose centre comes
 * from it. The whole-mesh operations and the sphere computation set kFlagModified, which a
 * completed load or save clears.
 */
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// The smallest subset record: flags, primitive type and an older-form empty
// vertex buffer record (count, stride, format).
constexpr uint32_t kMinSubsetBytes = 4 + 4 + 6;

// The mesh box starts inverted at this extent (a subset's at the float limit).
constexpr float kMeshEmptyExtent = 9999999.0f;

// Calls visit(position) for every vertex of every subset whose vertex buffer
// has positions first and locks for reading, subset by subset in buffer order.
template <typename Visit>
void VisitMeshPositions(const Array<GFXMeshSubset*, kMemTagMeshes>& subsets, Visit visit) {
    for (GFXMeshSubset* subset : subsets) {
        GFXVertexBuffer* vb = subset->GetVB();
        // Positions are taken from the first bytes of a vertex, so a buffer that keeps them
        // elsewhere is passed over, as is one that is empty or refuses the lock. The lock is the
        // last test, so a buffer skipped by an earlier one is not left locked.
        if (!vb || vb->GetOffset(GFXVertexBuffer::kPosition) != 0 || vb->GetVertexCount() == 0 ||
            !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
            continue;
        const uint8_t* data = vb->GetLockedData();
        const size_t stride = vb->GetStride();
        for (uint32_t v = 0, n = vb->GetVertexCount(); v < n; ++v) {
            const uint8_t* at = data + size_t(v) * stride;
            float x, y, z;
            // memcpy reads the floats without asking any alignment of the raw bytes.
            std::memcpy(&x, at, 4);
            std::memcpy(&y, at + 4, 4);
            std::memcpy(&z, at + 8, 4);
            visit(Vector3(x, y, z));
        }
        vb->Unlock();
    }
}
}  // namespace

GFXMesh::GFXMesh() { AddFlags(kFlagSaveable); }

// The subsets are owned and deleted here; the skeleton is shared, so detaching it gives back the
// reference SetSkeleton took.
GFXMesh::~GFXMesh() {
    DestroyAllSubsets();
    SetSkeleton(nullptr);
}

bool GFXMesh::Create(GFXMesh** mesh) {
    GFXMesh* made = new GFXMesh();
    // Stored before the null test, so the caller's pointer reads null after a failure.
    if (mesh) *mesh = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate mesh.");
        return false;
    }
    // The caller owns the new mesh's first reference. Without an out pointer nobody could release
    // it, so it is dropped here.
    if (!mesh) made->Release();
    return true;
}

GFXMeshSubset* GFXMesh::CreateSubset() {
    GFXMeshSubset* subset = new GFXMeshSubset();
    if (!subset) return nullptr;
    // A subset that did not get into the list would have no owner, so it is deleted at once.
    if (aSubsets.Add(subset) == aSubsets.kInvalidIndex) {
        delete subset;
        return nullptr;
    }
    return subset;
}

// Pointers obtained from CreateSubset or GetSubsetAt are dead after this call.
void GFXMesh::DestroyAllSubsets() {
    for (GFXMeshSubset* subset : aSubsets) delete subset;
    aSubsets.RemoveAll(true);
}

Resource* GFXMesh::GetSkeleton() const { return pSkeleton; }

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton) {
    // Attaching the same skeleton again does nothing, not even for subsets created since. Create
    // the subsets first and attach afterwards, as ReadBody does.
    if (skeleton == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    pSkeleton = skeleton;
    if (pSkeleton) {
        pSkeleton->AddRef();
        iFlags |= kMeshFlagSkinned;
        for (GFXMeshSubset* subset : aSubsets) subset->ComputeInfluencingJointsIndices(pSkeleton);
    } else {
        iFlags &= ~uint32_t(kMeshFlagSkinned);
    }
}

uint32_t GFXMesh::ComputeDeviceMemoryUsed() const {
    // Summed in 64 bits and capped, so a total past 4 GiB reads as the largest 32-bit value
    // instead of wrapping to a small one.
    uint64_t bytes = 0;
    for (const GFXMeshSubset* subset : aSubsets) bytes += subset->ComputeDeviceMemoryUsed();
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

uint32_t GFXMesh::ComputeSystemMemoryUsed() const {
    uint32_t bytes = 32;
    for (const GFXMeshSubset* subset : aSubsets) bytes += subset->ComputeSystemMemoryUsed();
    return bytes;
}

// ---------------------------------------------------------------- file

bool GFXMesh::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    // A higher version number that gets past the header check is read with the version 9 layout.
    return ReadBody(file, version > kVersion ? kVersion : version);
}

bool GFXMesh::LoadFromMemory(const void* data, uint32_t size) {
    File file;
    uint8_t version = 0;
    if (!data || !size || !file.OpenForLoadFromMemory(data, size, true) || !ReadHeader(file, version, kVersion))
        return false;
    return ReadBody(file, version > kVersion ? kVersion : version);
}

bool GFXMesh::Reload() {
    // ReadBody empties the mesh too, but it is not reached when the file cannot be opened.
    // Emptying here means a failed reload leaves no old content behind.
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    return Load();
}

bool GFXMesh::ReadBody(File& file, uint8_t version) {
    // Old content goes first, so a second load does not append to it. The skeleton must be
    // detached before the flags are read, because detaching clears the skinned bit and would
    // otherwise spoil the value from the file.
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    file >> iFlags;
    // The sphere joined the layout in version 3 and the box in version 9. A field read for the
    // wrong version would shift everything after it.
    if (version >= 3) file >> oSphere.vCenter >> oSphere.fRadius;
    if (version >= 9) file >> oBox.vMin >> oBox.vMax;
    uint32_t count = 0;
    file >> count;
    // One test covers all the reads above; count must not be used before it.
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Mesh '%s' is cut short", GetName().GetBuffer());
        return false;
    }
    // The product is taken in 64 bits, since a count near 2^32 times 14 would wrap and pass. With
    // 100 bytes left, 7 subsets (98 bytes) are accepted and 8 (112 bytes) are refused.
    if (uint64_t(count) * kMinSubsetBytes > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Mesh '%s' announces %u subsets, its file holds %u bytes", GetName().GetBuffer(),
                      count, file.GetSectionBytesLeft());
        return false;
    }
    if (count && !aSubsets.Grow(count)) {
        Log::Error(Log::kNone, "Not enougth memory to allocate mesh subsets");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        GFXMeshSubset* subset = CreateSubset();
        if (!subset) return false;
        if (!subset->Load(file, version)) {
            Log::WarningF(Log::kLoadSave, "Mesh '%s': subset %u could not be read", GetName().GetBuffer(), i);
            return false;
        }
    }
    // The skeleton's name follows the subsets and is present just when the bit is set, so it is
    // read even if no factory can use it.
    if (iFlags & kMeshFlagSkinned) {
        // The attached skeleton sets the bit again.
        iFlags &= ~uint32_t(kMeshFlagSkinned);
        String name;
        file >> name;
        GFXSkeleton* skeleton = nullptr;
        ResourceFactory* factory = GetFactory();
        if (!name.IsEmpty() && factory) {
            // The factory's result carries a reference. An object of another class is released
            // here; a skeleton is released below, once SetSkeleton has taken its own reference.
            Resource* found = factory->GetPackResource(kTypeSkeleton, name);
            skeleton = dynamic_cast<GFXSkeleton*>(found);
            if (found && !skeleton) found->Release();
        }
        if (skeleton) {
            SetSkeleton(skeleton);
            skeleton->Release();
        } else {
            Log::Warning(Log::kLoadSave, "Could not load skeleton");
        }
    }
    // Files before version 9 carry no box, so the volumes are computed, which needs the vertices
    // of the subsets read above.
    if (version < 9) ComputeBoundingVolumes();
    if (aSubsets.IsEmpty()) {
        Log::WarningF(Log::kLoadSave, "Mesh '%s' has no subsets", GetName().GetBuffer());
        ZeroVolumes();
    }
    // Has to come last: computing the volumes sets the flag, and a freshly loaded mesh counts as
    // unchanged.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXMesh::WriteBody(File& file) {
    // This order is the version 9 layout of ReadBody; a change here needs the same change there
    // and a new kVersion.
    file << iFlags << oSphere.vCenter << oSphere.fRadius << oBox.vMin << oBox.vMax << aSubsets.GetCount();
    for (GFXMeshSubset* subset : aSubsets)
        if (!subset->Save(file)) return false;
    // Written on the same condition ReadBody tests. A missing skeleton gives an empty name, which
    // loads as unskinned.
    if (iFlags & kMeshFlagSkinned) file << (pSkeleton ? pSkeleton->GetName() : String());
    return !file.HasError();
}

bool GFXMesh::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    // Refreshes the volumes before they are written. It also sets the modified flag, which
    // therefore stays set on each failing return below.
    ComputeBoundingVolumes();
    if (!WriteBody(file)) return false;
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------- volumes

void GFXMesh::ZeroVolumes() {
    oBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
    oSphere = Sphere(Vector3(0, 0, 0), 0.0f);
}

void GFXMesh::ComputeBoundingVolumes() {
    if (aSubsets.IsEmpty()) {
        Log::WarningF(Log::kNone, "Mesh '%s' has no subsets", GetName().GetBuffer());
        ZeroVolumes();
        return;
    }
    // Starting inside out lets the first position set both corners.
    oBox = Box(Vector3(kMeshEmptyExtent, kMeshEmptyExtent, kMeshEmptyExtent),
               Vector3(-kMeshEmptyExtent, -kMeshEmptyExtent, -kMeshEmptyExtent));
    VisitMeshPositions(aSubsets, [this](const Vector3& p) { oBox.Extend(p); });
    for (GFXMeshSubset* subset : aSubsets) subset->ComputeBoundingBox();
    ComputeBoundingSphere();
}

void GFXMesh::ComputeBoundingVolumes(const Box& subsetBox) {
    // Preconditions of this shortcut, checked in builds with assertions. With a second subset the
    // mesh box would miss that subset's vertices.
    assert(aSubsets.GetCount() == 1);
    assert(aSubsets[0]->GetVB() && aSubsets[0]->GetVB()->GetVertexCount() != 0 &&
           aSubsets[0]->GetVB()->GetOffset(GFXVertexBuffer::kPosition) == 0);
    aSubsets[0]->SetBoundingBox(subsetBox);
    // Widening the mesh's narrower start by every position keeps, per axis, the
    // first of the start and the subset's corner that Extend would keep.
    auto lower = [](float start, float corner) { return corner < start ? corner : start; };
    auto higher = [](float start, float corner) { return corner > start ? corner : start; };
    // Example: if all vertices lie at x = 20000000, vMin.x stays 9999999 and vMax.x becomes
    // 20000000, just as the walk over the vertices would leave them.
    oBox.vMin = Vector3(lower(kMeshEmptyExtent, subsetBox.vMin.x), lower(kMeshEmptyExtent, subsetBox.vMin.y),
                        lower(kMeshEmptyExtent, subsetBox.vMin.z));
    oBox.vMax = Vector3(higher(-kMeshEmptyExtent, subsetBox.vMax.x), higher(-kMeshEmptyExtent, subsetBox.vMax.y),
                        higher(-kMeshEmptyExtent, subsetBox.vMax.z));
    ComputeBoundingSphere();
}

// oBox must be current. The radius starts at 0.01, so a mesh of a single point still gets a sphere
// with some size. Example: a box from (0,0,0) to (2,4,4) has its centre at (1,2,2); a vertex in a
// corner is at squared distance 1 + 4 + 4 = 9, which gives radius 3.
void GFXMesh::ComputeBoundingSphere() {
    const Vector3 center = (oBox.vMin + oBox.vMax) * 0.5f;
    float radius = 0.01f, square = radius * radius;
    VisitMeshPositions(aSubsets, [&center, &radius, &square](const Vector3& p) {
        const Vector3 d = p - center;
        const float sq = d.Dot(d);
        // Comparing squares keeps the square root for vertices that widen the sphere.
        if (sq > square) {
            radius = std::sqrt(sq);
            square = radius * radius;
        }
    });
    oSphere.vCenter = center;
    oSphere.fRadius = radius;
    AddFlags(kFlagModified);
}

// ---------------------------------------------------------------- operations

template <typename Op>
bool GFXMesh::ForEachSubset(Op op) {
    bool all = true;
    // op stands before all in the condition so that it still runs after a failure. Results of
    // true, false, true treat three subsets and answer false.
    for (GFXMeshSubset* subset : aSubsets) all = op(subset) && all;
    AddFlags(kFlagModified);
    return all;
}

bool GFXMesh::Optimize() {
    for (GFXMeshSubset* subset : aSubsets) {
        GFXVertexBuffer* vb = subset->GetVB();
        // Subsets without vertices have nothing to prepare and do not affect the result.
        if (!vb) continue;
        vb->OptimizeSkinningData();
        // An index buffer that already exists is kept and merely optimised.
        if (!subset->GetIB()) subset->BuildIB();
        subset->OptimizeIB();
        subset->RemoveUnusedInfluencingJoints();
    }
    AddFlags(kFlagModified);
    return true;
}

bool GFXMesh::AverageNormals() {
    return ForEachSubset([](GFXMeshSubset* s) { return s->AverageNormals(); });
}
bool GFXMesh::ComputeNormals() {
    return ForEachSubset([](GFXMeshSubset* s) { return s->ComputeNormals(); });
}
bool GFXMesh::ComputeAverageNormals() {
    return ForEachSubset([](GFXMeshSubset* s) { return s->ComputeAverageNormals(); });
}
bool GFXMesh::ComputeTexCoordsCylindrical(float scale) {
    return ForEachSubset([scale](GFXMeshSubset* s) { return s->ComputeTexCoordsCylindrical(scale); });
}
bool GFXMesh::ComputeTexCoordsSpherical(float scale) {
    return ForEachSubset([scale](GFXMeshSubset* s) { return s->ComputeTexCoordsSpherical(scale); });
}
bool GFXMesh::ComputeTexCoordsPlanar(float scale) {
    return ForEachSubset([scale](GFXMeshSubset* s) { return s->ComputeTexCoordsPlanar(scale); });
}
bool GFXMesh::ComputeTexCoordsCubic(float scale) {
    return ForEachSubset([scale](GFXMeshSubset* s) { return s->ComputeTexCoordsCubic(scale); });
}

bool GFXMesh::GetSubsetGeometry(uint32_t index, SubsetGeometry& out) const {
    if (index >= aSubsets.GetCount() || !aSubsets[index]) return false;
    const GFXMeshSubset* subset = aSubsets[index];
    // The field is one byte: without the cap a type of 0x100 would be stored as 0 and pass for
    // another type.
    out.iPrimitiveType = uint8_t(subset->GetPrimitiveType() > 0xFF ? 0xFF : subset->GetPrimitiveType());
    out.iFlags = (subset->GetFlags() & GFXMeshSubset::kFlagCleanGeometry) ? SubsetGeometry::kFlagNullAreaChecked : 0;
    out.pVertexBuffer = subset->GetVB();
    out.pIndexBuffer = subset->GetIB();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
