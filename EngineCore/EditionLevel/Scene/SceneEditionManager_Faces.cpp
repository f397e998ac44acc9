// SceneEditionManager: the face selection on the preview object's mesh and
// the split of the picked subset by it. A face is a triangle of the picked
// subset: indices 3f..3f+2 of its index buffer, or vertices 3f..3f+2 without
// one. Every face and index is checked against the subset before it is read;
// the highlight buffer (the temporary preview's mesh) never grows past its
// room.
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using VB = GFXVertexBuffer;

// Walks object, shape attributes and mesh instance, giving null as soon as one is missing or the
// mesh is not a GFXMesh. Callers therefore need a single null test, and they never release the
// returned pointer.
GFXMesh* MeshOf(const Object* object) {
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    const ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? dynamic_cast<GFXMesh*>(instance->GetMesh()) : nullptr;
}

// Position, normal and up to three texture coordinate sets, where both
// formats have them; colours, weights and joints are not copied.
void CopyVertex(const VB& from, const uint8_t* src, const VB& to, uint8_t* dst) {
    static const struct {
        VB::Component c;
        uint32_t bytes;
    } kParts[] = {{VB::kPosition, 12}, {VB::kNormal, 12}, {VB::kTexCoord0, 8}, {VB::kTexCoord1, 8},
                  {VB::kTexCoord2, 8}};
    for (const auto& part : kParts) {
        const int8_t a = from.GetOffset(part.c), b = to.GetOffset(part.c);
        if (a != VB::kNoComponent && b != VB::kNoComponent) std::memcpy(dst + b, src + a, part.bytes);
    }
}

Vector3 PositionAt(const VB& buffer, const uint8_t* data, uint32_t vertex) {
    Vector3 p(0, 0, 0);
    const int8_t at = buffer.GetOffset(VB::kPosition);
    // size_t widens the product before it can wrap at 32 bits, and memcpy needs no alignment of
    // the vertex data. A format without positions leaves the origin as the result.
    if (at != VB::kNoComponent) std::memcpy(&p.x, data + size_t(vertex) * buffer.GetStride() + at, 12);
    return p;
}

bool SamePosition(const Vector3& a, const Vector3& b) {
    // The tolerance applies to each axis separately, so a difference of 0.00001 on one axis alone
    // already makes two positions differ.
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f;
}

// The three vertices of face f of a subset, each checked against its
// vertex buffer; false for a face or index outside the subset.
bool FaceVertices(const GFXMeshSubset& subset, const uint8_t* indices, uint32_t f, uint32_t v[3]) {
    const VB* vb = subset.GetVB();
    const GFXIndexBuffer* ib = subset.GetIB();
    // Needs a non-null vertex buffer, which the caller tests first. `indices` may be null without
    // an index buffer, since it is then never read.
    const uint32_t count = ib ? ib->GetIndexCount() : vb->GetVertexCount();
    // The division drops an incomplete last triangle: 10 indices give 3 faces, so f = 2 passes and
    // f = 3 is refused. It also keeps f * 3 + k below count.
    if (f >= count / 3) return false;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t i = f * 3 + k;
        v[k] = !ib ? i
                   : ib->GetIndexSize() == 2 ? reinterpret_cast<const uint16_t*>(indices)[i]
                                             : reinterpret_cast<const uint32_t*>(indices)[i];
        if (v[k] >= vb->GetVertexCount()) return false;
    }
    return true;
}

}  // namespace

// Adds face f to the selection, or removes it if already listed, changing aSelectedFaces and the
// highlight triangles together. All the buffers stay locked across both edits, and a face that
// FaceVertices refuses changes neither.
void SceneEditionManager::ToggleObjectFaceSelection(uint32_t s, uint32_t f) {
    // aSelectedFaces holds bare face numbers without their subset, so only faces of the picked
    // subset may enter it.
    if (s != iPickedMeshSubset || !pPreviewObject) return;
    GFXMesh* mesh = MeshOf(pPreviewObject);
    GFXMesh* highlightMesh = MeshOf(pTemporaryPreviewObject);
    if (!mesh || s >= mesh->GetSubsetCount() || !highlightMesh || highlightMesh->GetSubsetCount() == 0) return;
    GFXMeshSubset& subset = *mesh->GetSubsetAt(s);
    VB* source = subset.GetVB();
    VB* highlight = highlightMesh->GetSubsetAt(0)->GetVB();
    GFXIndexBuffer* ib = subset.GetIB();
    if (!source || !highlight) return;
    if (!highlight->Lock(VB::kLockReadWrite, 0, 0, VB::kLockOptionNone)) return;
    // From here each failed lock must undo the ones taken before it, or a buffer would stay locked
    // after the return.
    if (!source->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) {
        highlight->Unlock();
        return;
    }
    if (ib && !ib->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        source->Unlock();
        highlight->Unlock();
        return;
    }
    uint32_t v[3];
    if (FaceVertices(subset, ib ? ib->GetLockedData() : nullptr, f, v)) {
        const uint8_t* from = source->GetLockedData();
        uint8_t* to = highlight->GetLockedData();
        const uint32_t stride = highlight->GetStride();
        const uint32_t used = highlight->GetUsedVertexCount();
        const uint32_t listed = Find(aSelectedFaces, f);
        // The list does not record which highlight triangle belongs to a face, so it is found by
        // comparing corners in order. Faces with identical corners are interchangeable here, which
        // is why the first match will do.
        if (listed != kNone) {
            // The face's highlight triangle: the first one at the same positions.
            for (uint32_t t = 0; t + 3 <= used; t += 3) {
                bool same = true;
                for (uint32_t k = 0; k < 3 && same; ++k)
                    same = SamePosition(PositionAt(*highlight, to, t + k), PositionAt(*source, from, v[k]));
                if (!same) continue;
                // Closes the gap so the used vertices stay contiguous. With used = 9 and t = 3,
                // vertices 6 to 8 move down to 3 to 5 and used becomes 6; for the last triangle
                // the size is 0. The ranges can overlap, hence memmove.
                std::memmove(to + size_t(t) * stride, to + size_t(t + 3) * stride, size_t(used - t - 3) * stride);
                highlight->SetUsedVertexCount(used - 3);
                aSelectedFaces.RemoveAt(listed);
                break;
            }
        } else if (uint64_t(used) + 3 <= highlight->GetVertexCount()) {
            // Appends at vertices used to used + 2. When three more do not fit, this branch is
            // skipped and the face is not listed either, so the list never names a face that was
            // not drawn.
            for (uint32_t k = 0; k < 3; ++k)
                CopyVertex(*source, from + size_t(v[k]) * source->GetStride(), *highlight,
                           to + size_t(used + k) * stride);
            highlight->SetUsedVertexCount(used + 3);
            aSelectedFaces.Add(f);
        }
    }
    if (ib) ib->Unlock();
    source->Unlock();
    highlight->Unlock();

    // Non-null at this point, because highlightMesh was obtained through it. The refresh comes
    // after the unlocks and also runs when the toggle changed nothing.
    Object* preview = pTemporaryPreviewObject;
    preview->GetTransform().Update();
    if (preview->GetGroupAttributes()) preview->Update(true);
    preview->OnUpdate();
    preview->UpdateBoundingBox();
}

// Splits the picked subset into two new meshes by first counting the triangles of each part, then
// copying them. On success the caller receives both meshes unreleased; on failure *rest and
// *selection are left untouched. aSelectedFaces is only read, not cleared.
bool SceneEditionManager::ExplodeMeshFromSelection(GFXMesh** rest, GFXMesh** selection, const String& restName,
                                                   const String& selectionName) {
    if (aSelectedFaces.GetCount() == 0 || !pPreviewObject || !rest || !selection) return false;
    GFXMesh* mesh = MeshOf(pPreviewObject);
    ResourceFactory* factory = Resource::GetFactory();
    if (!mesh || !factory || iPickedMeshSubset >= mesh->GetSubsetCount()) return false;
    GFXMeshSubset& subset = *mesh->GetSubsetAt(iPickedMeshSubset);
    // The split addresses triangle t directly as vertices 3t to 3t + 2, which holds only without
    // an index buffer. This changes the preview object's own mesh, not a copy.
    if (subset.GetIB()) subset.RemoveIB();
    VB* source = subset.GetVB();
    // The new buffers take the vertex format of subset 0, which may differ from the picked
    // subset's, so CopyVertex carries over only components present in both.
    const VB* first = mesh->GetSubsetAt(0)->GetVB();
    if (!source || !first || !source->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) return false;

    // Both meshes are sized from the actual split: a face past the subset's
    // triangles is not counted, and trailing vertices short of a triangle
    // are dropped.
    const uint32_t triangles = source->GetVertexCount() / 3;
    // One flag per triangle makes a repeated face count once and gives the copy loop a direct
    // lookup.
    std::vector<bool> chosen(triangles, false);
    uint32_t picked = 0;
    for (uint32_t f : aSelectedFaces)
        if (f < triangles && !chosen[f]) chosen[f] = true, ++picked;
    // Index 0 is the rest and index 1 the selection in all the arrays below. For example, 14
    // source vertices give 4 triangles; selected faces {1, 1, 9} give picked = 1, so the counts
    // are 9 and 3, and vertices 12 and 13 are left out.
    const uint32_t counts[2] = {3 * (triangles - picked), 3 * picked};
    const String* names[2] = {&restName, &selectionName};
    GFXMesh* made[2] = {nullptr, nullptr};
    VB* buffers[2] = {nullptr, nullptr};
    // A selection made up solely of out-of-range faces creates no mesh and ends in the failure
    // path.
    bool ok = picked != 0;
    for (int m = 0; m < 2 && ok; ++m) {
        Resource* r = factory->CreatePersistantResource(Resource::kTypeMesh, *names[m]);
        made[m] = dynamic_cast<GFXMesh*>(r);
        // A resource that is not a GFXMesh would otherwise be lost, since made[m] is null and the
        // cleanup below cannot reach it.
        if (!made[m] && r) r->Release();
        GFXMeshSubset* out = made[m] ? made[m]->CreateSubset() : nullptr;
        ok = out && VB::Create(first->GetVertexFormat(), source->GetUsage(), counts[m], &buffers[m]);
        if (out && buffers[m]) out->SetVB(buffers[m]);
        // An empty part (every face selected) needs no lock.
        ok = ok && (counts[m] == 0 || buffers[m]->Lock(VB::kLockWrite, 0, 0, VB::kLockOptionNone));
    }
    if (ok) {
        const uint8_t* from = source->GetLockedData();
        uint8_t* to[2] = {buffers[0]->GetLockedData(), buffers[1]->GetLockedData()};
        uint32_t next[2] = {0, 0};
        const uint32_t stride = source->GetStride();
        // Each part has its own write position, so triangles keep their source order within it.
        // next[m] ends at exactly counts[m], because both passes use the same flags.
        for (uint32_t t = 0; t < triangles; ++t) {
            const int m = chosen[t] ? 1 : 0;
            for (uint32_t k = 0; k < 3; ++k)
                CopyVertex(*source, from + size_t(3 * t + k) * stride, *buffers[m],
                           to[m] + size_t(next[m]++) * buffers[m]->GetStride());
        }
    }
    for (int m = 0; m < 2; ++m) {
        // An empty part was never locked, and a failure may leave either buffer missing or
        // unlocked, so both states are tested before unlocking.
        if (buffers[m] && buffers[m]->IsLocked()) buffers[m]->Unlock();
        if (buffers[m]) buffers[m]->Release();
        if (ok) {
            // Runs only after the buffer has been filled and unlocked.
            made[m]->Optimize();
        } else if (made[m]) {
            made[m]->Release();
        }
    }
    if (ok) {
        *rest = made[0];
        *selection = made[1];
    } else {
        Log::Warning(Log::kDebug, "Mesh explode: a new mesh could not be made");
    }
    // Reached on success and failure alike once the source is locked, so the lock is always
    // released before the source mesh is optimized.
    source->Unlock();
    mesh->Optimize();
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
