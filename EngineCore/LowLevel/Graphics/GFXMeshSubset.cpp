/*
 * Holds the buffers, levels of detail and influencing joints of one mesh part, and reads and
 * writes them as one record in a mesh file. The flag word ties the pieces together: the setters
 * and add/remove methods keep its bits in step with what is held, and the loaders use the same
 * bits to decide which sections the record contains. Load therefore reads the flags first, passes
 * the file through the section loaders in record order, and checks indices against the vertex
 * count only once everything is in. Save brings the flags in line with the contents before writing
 * the sections in that same order. Buffers are reference counted, and the subset owns one
 * reference for each pointer it stores.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "vertex and index blocks are copied as they are: the machine order must be the file order");

namespace Tarvex {
namespace EngineCore {

namespace {
// The smallest level in a record: its threshold and the older index-buffer
// header (count and size).
constexpr uint32_t kMinLODBytes = 4 + 5;

// The new buffer gains its reference before the old one loses its own, so the slot never points to
// a buffer it does not own a share of. Null is accepted on either side, which is how the setters
// also serve to clear a slot.
template <typename B>
void ReplaceBuffer(B*& slot, B* buffer) {
    if (slot == buffer) return;
    if (buffer) buffer->AddRef();
    if (slot) slot->Release();
    slot = buffer;
}
}  // namespace

GFXMeshSubset::GFXMeshSubset() = default;

// Clearing goes through the setters and removers so that each stored pointer gives back exactly
// the one reference it took.
GFXMeshSubset::~GFXMeshSubset() {
    SetVB(nullptr);
    SetIB(nullptr);
    RemoveTangentSpace();
    RemoveAllLOD();
    aInfluencingJoints.RemoveAll(true);
}

void GFXMeshSubset::SetVB(GFXVertexBuffer* buffer) { ReplaceBuffer(pVB, buffer); }

void GFXMeshSubset::SetIB(GFXIndexBuffer* buffer) {
    ReplaceBuffer(pIB, buffer);
    // The bit must follow the pointer: Save writes an index section, and LoadIB expects one, only
    // when it is set.
    if (pIB)
        iFlags |= kFlagIndexed;
    else
        iFlags &= ~kFlagIndexed;
}

void GFXMeshSubset::SetTangentSpaceVB(GFXVertexBuffer* buffer) {
    ReplaceBuffer(pTangentSpaceVB, buffer);
    if (pTangentSpaceVB)
        iFlags |= kFlagTangentSpace;
    else
        iFlags &= ~kFlagTangentSpace;
}

void GFXMeshSubset::RemoveTangentSpace() { SetTangentSpaceVB(nullptr); }

// Writes index k for vertex k, so 3 vertices give 0, 1, 2 and the drawn order does not change. An
// existing index buffer is left alone and counts as success; a missing or empty vertex buffer is a
// failure.
bool GFXMeshSubset::BuildIB() {
    if (pIB) return true;
    if (!pVB || pVB->GetVertexCount() == 0) return false;
    const uint32_t n = pVB->GetVertexCount();
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, n, &ib)) {
        if (ib) ib->Release();
        return false;
    }
    // The identity needs no vertex data: only the index buffer is locked.
    if (!ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        ib->Release();
        return false;
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(ib->GetLockedData());
    for (uint32_t k = 0; k < n; ++k) out[k] = k;
    ib->Unlock();
    SetIB(ib);
    // SetIB took its own reference, so the one from creation is given back here and the subset
    // remains the owner.
    ib->Release();
    return true;
}

bool GFXMeshSubset::ComputeBoundingBox() {
    // Positions are read from the start of each vertex, so a layout that puts them elsewhere is
    // not walked and the old box stays.
    if (!pVB || pVB->GetOffset(GFXVertexBuffer::kPosition) != 0) return true;
    if (!pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    Box box = EmptyBox();
    const uint8_t* data = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    for (uint32_t i = 0, n = pVB->GetVertexCount(); i < n; ++i) {
        Vector3 p;
        // The product is widened to size_t so that large buffers do not wrap at 32 bits, and the
        // copy avoids any alignment demand on the vertex data.
        std::memcpy(&p, data + size_t(i) * stride, sizeof(p));
        box.Extend(p);
    }
    pVB->Unlock();
    oBoundingBox = box;
    return true;
}

// ---------------------------------------------------------------- joints

void GFXMeshSubset::ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton) {
    if (!(iFlags & kFlagSkinned) || !skeleton) return;
    const uint32_t n = aInfluencingJoints.GetCount() < 256 ? aInfluencingJoints.GetCount() : 255;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index;
        // A joint the skeleton does not know keeps its earlier index, which is 255 if it was never
        // resolved.
        if (skeleton->SearchJointIndex(aInfluencingJoints[i].iJointID, index))
            aInfluencingJoints[i].iJointIndex = uint8_t(index);
    }
}

GFXMeshSubset::InfluencingJoint* GFXMeshSubset::AddInfluencingJoint(uint32_t jointID) {
    // With at most 255 entries, list positions run from 0 to 254 and fit the single byte a vertex
    // has for each joint.
    if (aInfluencingJoints.GetCount() >= kMaxInfluencingJoints) {
        Log::Warning(Log::kRendering, "A mesh subset holds at most 255 influencing joints");
        return nullptr;
    }
    // Identifiers are not compared with those already present: a repeated one gets its own entry,
    // so positions stay as the vertices number them.
    const uint32_t at = aInfluencingJoints.Add(InfluencingJoint{jointID, kUnresolvedJoint});
    if (at == aInfluencingJoints.kInvalidIndex) {
        Log::Error(Log::kNone, "Not enougth memory to allocate influencing joint");
        return nullptr;
    }
    iFlags |= kFlagSkinned;
    // The pointer leads into the list's own storage; do not keep it across later changes to the
    // list.
    return &aInfluencingJoints[at];
}

GFXMeshSubset::InfluencingJoint* GFXMeshSubset::AddInfluencingJoint(const String& jointName) {
    return AddInfluencingJoint(GFXSkeleton::ComputeJointID(jointName));
}

void GFXMeshSubset::RemoveAllInfluencingJoints() {
    aInfluencingJoints.RemoveAll(true);
    iFlags &= ~kFlagSkinned;
}

// ---------------------------------------------------------------- levels

bool GFXMeshSubset::AddLOD(GFXIndexBuffer* buffer, float threshold) {
    if (!buffer) return true;
    // The reference is taken only after the entry is stored, so a failed append leaves the
    // buffer's count as it was.
    if (aLODs.Add(LODInfo{buffer, threshold}) == aLODs.kInvalidIndex) {
        Log::Error(Log::kNone, "Not enougth memory to allocate level of detail");
        return false;
    }
    buffer->AddRef();
    iFlags |= kFlagLOD;
    return true;
}

void GFXMeshSubset::RemoveLOD(uint32_t index) {
    if (index < aLODs.GetCount()) {
        // The release has to come before RemoveAt, which discards the only pointer the subset has
        // to this level's buffer.
        aLODs[index].pIB->Release();
        aLODs.RemoveAt(index, 1);
    }
    if (aLODs.IsEmpty()) iFlags &= ~kFlagLOD;
}

void GFXMeshSubset::RemoveAllLOD() {
    for (LODInfo& lod : aLODs) lod.pIB->Release();
    aLODs.RemoveAll(true);
    iFlags &= ~kFlagLOD;
}

// ---------------------------------------------------------------- checks

bool GFXMeshSubset::CheckNullAreaPolygons() {
    // The geometry is presumed clean until a small triangle is found, so the early exits below
    // leave the flag set and answer false.
    iFlags |= kFlagCleanGeometry;
    if (!pVB || pVB->GetOffset(GFXVertexBuffer::kPosition) != 0) return false;
    if (!pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    const uint8_t* vertices = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    const uint32_t vertexCount = pVB->GetVertexCount();

    const uint8_t* indices = nullptr;
    uint8_t indexSize = 4;
    // Without indices the vertices are taken in buffer order, three to a triangle.
    uint32_t count = vertexCount;
    if (pIB && pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        indices = pIB->GetLockedData();
        indexSize = pIB->GetIndexSize();
        count = pIB->GetIndexCount();
    }
    // Drops an incomplete last triangle: 10 indices become 9, and t + c stays below the count.
    count -= count % 3;
    for (uint32_t t = 0; t < count; t += 3) {
        float corners[9];
        bool inRange = true;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t v = indices ? GFXReadIndex(indices, indexSize, t + c) : t + c;
            if (v >= vertexCount) {
                inRange = false;
                break;
            }
            std::memcpy(corners + 3 * c, vertices + size_t(v) * stride, 12);
        }
        // A right triangle with both legs 0.001 long has area 5e-7 and is caught; with legs of
        // 0.01 the area is 5e-5 and it passes. One hit settles the answer, so the walk stops.
        if (inRange && Math::Calculate3DPolygonArea(corners, 3) < 1e-6f) {
            iFlags &= ~kFlagCleanGeometry;
            break;
        }
    }
    // The pointer is set only after the index lock succeeded, so it also tells whether there is a
    // lock to undo.
    if (indices) pIB->Unlock();
    pVB->Unlock();
    return (iFlags & kFlagCleanGeometry) == 0;
}

// Adds element size times element count over the buffers: 100 vertices of 32 bytes and 300 indices
// of 2 bytes give 3200 + 600 = 3800. The sum is kept in 64 bits and capped at the largest 32-bit
// value instead of wrapping.
uint32_t GFXMeshSubset::ComputeDeviceMemoryUsed() const {
    uint64_t bytes = 0;
    if (pIB) bytes += uint64_t(pIB->GetIndexSize()) * pIB->GetIndexCount();
    if (pVB) bytes += uint64_t(pVB->GetStride()) * pVB->GetVertexCount();
    if (pTangentSpaceVB) bytes += uint64_t(pTangentSpaceVB->GetStride()) * pTangentSpaceVB->GetVertexCount();
    if (iFlags & kFlagLOD)
        for (const LODInfo& lod : aLODs) bytes += uint64_t(lod.pIB->GetIndexSize()) * lod.pIB->GetIndexCount();
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

bool GFXMeshSubset::CheckIndexRanges() const {
    // A subset without vertex buffer has a limit of 0, so every index fails. With 4 vertices,
    // index 3 passes and 4 does not.
    const uint32_t vertexCount = pVB ? pVB->GetVertexCount() : 0;
    auto check = [vertexCount](const GFXIndexBuffer* ib) {
        const uint8_t* data = ib->GetSystemData();
        const uint32_t n = data ? ib->GetIndexCount() : 0;
        for (uint32_t k = 0; k < n; ++k)
            if (GFXReadIndex(data, ib->GetIndexSize(), k) >= vertexCount) return false;
        return true;
    };
    if (pIB && !check(pIB)) return false;
    for (const LODInfo& lod : aLODs)
        if (!check(lod.pIB)) return false;
    return true;
}

// ---------------------------------------------------------------- record

bool GFXMeshSubset::LoadVB(File& file) {
    GFXVertexBuffer* vb = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&vb)) return false;
    const bool ok = vb->Load(file);
    // A vertex count without a layout (format 0) would be drawn from no data.
    const bool laidOut = vb->GetVertexCount() == 0 || vb->GetStride() != 0;
    if (ok && laidOut) SetVB(vb);
    // Drops the local reference on success and failure alike; after SetVB the subset's own
    // reference keeps the buffer alive.
    vb->Release();
    if (ok && !laidOut) Log::Warning(Log::kLoadSave, "Mesh subset vertex buffer has no vertex format");
    return ok && laidOut;
}

bool GFXMeshSubset::LoadIB(File& file) {
    // A clear flag means the record has no index section, so nothing may be read here or the
    // following sections would be read from the wrong place.
    if (!(iFlags & kFlagIndexed)) return true;
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::CreateEmpty(&ib)) return false;
    const bool ok = ib->Load(file);
    if (ok) SetIB(ib);
    ib->Release();
    return ok;
}

bool GFXMeshSubset::LoadTangentSpaceVB(File& file, uint8_t version) {
    // Records up to version 7 are read as having no tangent-space section, whatever their flag
    // says.
    if (version <= 7) iFlags &= ~kFlagTangentSpace;
    if (!(iFlags & kFlagTangentSpace)) return true;
    GFXVertexBuffer* vb = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&vb)) return false;
    const bool ok = vb->Load(file);
    if (ok) {
        if (vb->GetVertexFormat() == GFXVertexBuffer::kFormatTangent) {
            SetTangentSpaceVB(vb);
        } else {
            // The section has been read in full by now, so the file stands at the next one and
            // loading can go on without this buffer.
            Log::Warning(Log::kLoadSave, "Mesh subset tangent-space buffer is not of the tangent format: dropped");
            RemoveTangentSpace();
        }
    }
    vb->Release();
    return ok;
}

bool GFXMeshSubset::LoadLODInfos(File& file) {
    if (!(iFlags & kFlagLOD)) return true;
    uint32_t count = 0;
    file >> count;
    // Checked before the loop so that a false count cannot drive it. The product is 64-bit:
    // 477218589 levels need 4294967301 bytes, which in 32 bits would wrap to 5 and pass.
    if (uint64_t(count) * kMinLODBytes > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Mesh subset announces %u levels of detail, the record holds %u bytes", count,
                      file.GetSectionBytesLeft());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float threshold = 0.0f;
        file >> threshold;
        GFXIndexBuffer* ib = nullptr;
        if (!GFXIndexBuffer::CreateEmpty(&ib)) return false;
        if (!ib->Load(file)) {
            ib->Release();
            return false;
        }
        // A level without an index draws nothing: it is dropped.
        const bool kept = ib->GetIndexCount() == 0 || AddLOD(ib, threshold);
        ib->Release();
        if (!kept) return false;
    }
    return true;
}

// Fills the joint list in file order, which the joint bytes of the vertices depend on. Entries
// start unresolved; ComputeInfluencingJointsIndices must run with a skeleton before their indices
// mean anything.
bool GFXMeshSubset::LoadSkinningInfos(File& file, uint8_t version) {
    if (version <= 5) iFlags &= ~kFlagSkinned;
    if (!(iFlags & kFlagSkinned)) return true;
    uint32_t count = 0;
    file >> count;
    if (count > kMaxInfluencingJoints) {
        Log::WarningF(Log::kLoadSave, "Mesh subset has %u influencing joints (at most 255)", count);
        return false;
    }
    if (uint64_t(count) * 4 > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Mesh subset announces %u joints, the record holds %u bytes", count,
                      file.GetSectionBytesLeft());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        // Version 6 stores joint names, which are turned into identifiers here; later versions
        // store the identifiers themselves.
        if (version == 6) {
            String name;
            file >> name;
            id = GFXSkeleton::ComputeJointID(name);
        } else {
            file >> id;
        }
        if (!AddInfluencingJoint(id)) return false;
    }
    return true;
}

bool GFXMeshSubset::LoadBoundingBox(File& file, uint8_t version) {
    // Older records carry no box, so the subset keeps the one it has.
    if (version < 9) return true;
    // A cut box is reported with the rest of a cut record.
    file >> oBoundingBox.vMin >> oBoundingBox.vMax;
    return true;
}

// Each section starts where the previous one ended, so the order of calls is the file format and
// must match Save. A false answer does not undo the sections already taken in.
bool GFXMeshSubset::Load(File& file, uint8_t version) {
    file >> iFlags >> iPrimitiveType;
    // The flags decide which sections are read next, so they must be known to be complete first.
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Mesh subset record is cut short");
        return false;
    }
    if (!LoadVB(file) || !LoadIB(file) || !LoadTangentSpaceVB(file, version)) return false;
    if (version == 1) {
        String discarded;
        // The string is not used, but it must be read to bring the file to the next section.
        file >> discarded;
        iFlags &= ~kFlagSkinned;
    }
    if (!LoadLODInfos(file) || !LoadSkinningInfos(file, version) || !LoadBoundingBox(file, version)) return false;
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Mesh subset record is cut short");
        return false;
    }
    // The tangent buffer has one entry per vertex, so a different count makes it unusable; the
    // rest of the subset is still good and is kept.
    if (pVB && pTangentSpaceVB && pVB->GetVertexCount() != pTangentSpaceVB->GetVertexCount()) {
        Log::Warning(Log::kLoadSave, "Mesh subset tangent-space buffer does not match its vertices: dropped");
        RemoveTangentSpace();
    }
    // Has to wait until the vertex buffer, the index buffer and the levels are all loaded, since
    // each level is checked against the same vertex count.
    if (!CheckIndexRanges()) {
        Log::WarningF(Log::kLoadSave, "Mesh subset has an index not below its %u vertices",
                      pVB ? pVB->GetVertexCount() : 0u);
        return false;
    }
    return true;
}

bool GFXMeshSubset::Save(File& file) {
    // A bit left set without its contents would make Load look for a section that was never
    // written, so such bits are cleared before the flags go out.
    if (aInfluencingJoints.IsEmpty()) iFlags &= ~kFlagSkinned;
    if (aLODs.IsEmpty()) iFlags &= ~kFlagLOD;
    if (!pIB) iFlags &= ~kFlagIndexed;
    if (!pTangentSpaceVB) iFlags &= ~kFlagTangentSpace;
    // Called for its effect on the clean-geometry bit, which must be current before the flags are
    // written.
    CheckNullAreaPolygons();
    file << iFlags << iPrimitiveType;
    bool ok = true;
    if (pVB) {
        ok = pVB->Save(file);
    } else {
        // The record always carries a vertex buffer: an empty one.
        GFXVertexBuffer* empty = nullptr;
        ok = GFXVertexBuffer::CreateEmpty(&empty) && empty->Save(file);
        if (empty) empty->Release();
    }
    // The save stands to the left of && so that it runs even after an earlier failure; the result
    // still remembers that failure.
    if (iFlags & kFlagIndexed) ok = pIB->Save(file) && ok;
    if (iFlags & kFlagTangentSpace) ok = pTangentSpaceVB->Save(file) && ok;
    if (iFlags & kFlagLOD) {
        file << aLODs.GetCount();
        for (const LODInfo& lod : aLODs) {
            file << lod.fThreshold;
            ok = lod.pIB->Save(file) && ok;
        }
    }
    if (iFlags & kFlagSkinned) {
        file << aInfluencingJoints.GetCount();
        // Only identifiers are written, as the cached indices belong to one particular skeleton
        // and are looked up again after loading.
        for (const InfluencingJoint& joint : aInfluencingJoints) file << joint.iJointID;
    }
    file << oBoundingBox.vMin << oBoundingBox.vMax;
    return ok && !file.HasError();
}

}  // namespace EngineCore
}  // namespace Tarvex
