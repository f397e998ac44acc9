// GFXMeshInstance: the run-time interleaved buffers, which merge a subset's own
// vertices with the instance's colour and lightmap streams for devices that
// draw from one buffer.
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// GetCurrentCaps().driver is compared with this value to decide whether merged colours get bytes 0
// and 2 exchanged.
constexpr uint32_t kDriverDirect3D = 4;

inline bool HasSecondTexCoordSet(uint8_t f) {
    using VB = GFXVertexBuffer;
    // A format listed here forces a merge even when the instance has no streams of its own, and it
    // moves the lightmap pair from the second to the third coordinate set.
    return f == VB::kFormatPNCT0T1 || f == VB::kFormatPNT0T1 || f == VB::kFormatPNT0T1WJ ||
           f == VB::kFormatPNCT0T1T2 || f == VB::kFormatPNCT0T1WJ || f == VB::kFormatPNCT0T1T2WJ;
}

// Formats whose vertices start with a position and a normal.
inline bool StartsWithPositionAndNormal(uint8_t f) {
    // The range test depends on the format enumerators from kFormatPNCT0T1 to kFormatPNCT0 staying
    // contiguous and all starting with position and normal; reordering them would break the fixed
    // 24-byte copy in BuildRuntimeInterleavedVB.
    return f == GFXVertexBuffer::kFormatPNT0 || f == GFXVertexBuffer::kFormatPNT0WJ ||
           (f >= GFXVertexBuffer::kFormatPNCT0T1 && f <= GFXVertexBuffer::kFormatPNCT0);
}

inline GFXVertexBuffer* SubsetVB(const GFXMesh* mesh, uint32_t subset) {
    const GFXMeshSubset* s = mesh->GetSubsetAt(subset);
    return s ? s->GetVB() : nullptr;
}

inline void CopyBytes(uint8_t* to, int8_t toOffset, const uint8_t* from, int8_t fromOffset, uint32_t bytes) {
    // A negative offset means the layout lacks that element; the copy is then skipped and the
    // target bytes stay as they were.
    if (toOffset >= 0 && fromOffset >= 0) std::memcpy(to + toOffset, from + fromOffset, bytes);
}

}  // namespace

// Lightmap coordinates alone justify a merge only if a lightmap texture was assigned as well; a
// colour buffer justifies it by itself.
bool GFXMeshInstance::NeedsInterleavedVB(uint32_t subset, uint8_t sourceFormat) const {
    if (HasSecondTexCoordSet(sourceFormat)) return true;
    if ((iStateFlags & kStateHasColorVBs) && GetColorVBAt(subset)) return true;
    return (iStateFlags & kStateHasLightMapTexture) && (iStateFlags & kStateHasLightMapVBs) &&
           GetLightMapVBAt(subset);
}

GFXVertexBuffer* GFXMeshInstance::GetRuntimeInterleavedVB(uint32_t subset) {
    if (!pMesh || subset >= pMesh->GetSubsetCount()) return nullptr;
    GFXVertexBuffer* own = SubsetVB(pMesh, subset);
    if (!own || !NeedsInterleavedVB(subset, own->GetVertexFormat())) return own;
    // The cached buffer is not compared with the current streams, so a changed colour or lightmap
    // buffer shows up only after this slot has been cleared.
    if (subset < aRuntimeVBs.GetCount() && aRuntimeVBs[subset]) return aRuntimeVBs[subset];
    return BuildRuntimeInterleavedVB(subset) ? aRuntimeVBs[subset] : own;
}

bool GFXMeshInstance::BuildRuntimeInterleavedVB(uint32_t subset) {
    using VB = GFXVertexBuffer;
    if (!pMesh || subset >= pMesh->GetSubsetCount()) return false;
    VB* source = SubsetVB(pMesh, subset);
    if (!source) return false;
    // Grows the cache just far enough: with 2 slots and subset 4 it adds 3. The test that follows
    // relies on new slots reading as null.
    if (subset >= aRuntimeVBs.GetCount() &&
        aRuntimeVBs.AddEmpty(subset + 1 - aRuntimeVBs.GetCount(), true) == aRuntimeVBs.kInvalidIndex)
        return false;
    if (aRuntimeVBs[subset]) return true;

    // What cannot be merged safely is drawn from the subset's own buffer: the
    // copy reads positions and normals first, and one colour and one texture
    // coordinate pair per subset vertex.
    const uint8_t s = source->GetVertexFormat();
    const uint32_t count = source->GetVertexCount();
    VB* colors = (iStateFlags & kStateHasColorVBs) ? GetColorVBAt(subset) : nullptr;
    // Unlike NeedsInterleavedVB this ignores the lightmap texture, so a merge made for colours
    // also takes in, and checks, any lightmap buffer of the subset.
    VB* lightmap = (iStateFlags & kStateHasLightMapVBs) ? GetLightMapVBAt(subset) : nullptr;
    if (!StartsWithPositionAndNormal(s)) return false;
    if (colors && (colors->GetVertexFormat() != VB::kFormatC || colors->GetVertexCount() != count)) return false;
    if (lightmap && (lightmap->GetVertexFormat() != VB::kFormatT0 || lightmap->GetVertexCount() != count))
        return false;

    const bool second = HasSecondTexCoordSet(s);
    const bool skinned = VB::IsSkinnedFormat(s);
    // The target has room for colour and for one texture set more than the base needs, whichever
    // streams exist: an unskinned source without a second set becomes PNCT0T1, a skinned one with
    // a second set PNCT0T1T2WJ.
    const uint8_t target = second ? (skinned ? VB::kFormatPNCT0T1T2WJ : VB::kFormatPNCT0T1T2)
                                  : (skinned ? VB::kFormatPNCT0T1WJ : VB::kFormatPNCT0T1);
    VB* merged = nullptr;
    if (!VB::Create(target, VB::kUsageStatic, count, &merged)) {
        if (merged) merged->Release();
        return false;
    }
    aRuntimeVBs[subset] = merged;  // the creation's reference
    // An empty subset keeps its merged buffer in the cache, as there is nothing to copy.
    if (count == 0 || !merged->Lock(VB::kLockWrite, 0, 0, VB::kLockOptionNone)) return true;

    uint8_t* out = merged->GetLockedData();
    const uint32_t outStride = merged->GetStride();
    if (source->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) {
        const uint8_t* in = source->GetLockedData();
        const uint32_t inStride = source->GetStride();
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* o = out + size_t(v) * outStride;
            const uint8_t* i = in + size_t(v) * inStride;
            // Six floats, 24 bytes, are the position and normal; the format check above guarantees
            // that the source starts with them.
            std::memcpy(o, i, 6 * sizeof(float));
            // The other elements go through GetOffset on both sides because the two layouts place
            // them differently; 8 bytes are one pair of floats.
            CopyBytes(o, merged->GetOffset(VB::kTexCoord0), i, source->GetOffset(VB::kTexCoord0), 8);
            if (second) CopyBytes(o, merged->GetOffset(VB::kTexCoord1), i, source->GetOffset(VB::kTexCoord1), 8);
            if (skinned) {
                CopyBytes(o, merged->GetOffset(VB::kWeights), i, source->GetOffset(VB::kWeights), 4);
                CopyBytes(o, merged->GetOffset(VB::kJointIndices), i, source->GetOffset(VB::kJointIndices), 4);
            }
        }
        source->Unlock();
    }
    if (colors && colors->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) {
        const bool swap = GFXHardwareObjects::GetCurrentCaps().driver == kDriverDirect3D;
        const uint8_t* in = colors->GetLockedData();
        const int8_t at = merged->GetOffset(VB::kColor);
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* c = out + size_t(v) * outStride + at;
            // The kFormatC check above lets the source be read at 4 bytes per vertex.
            std::memcpy(c, in + size_t(v) * 4, 4);
            // On this driver bytes 10 20 30 40 are stored as 30 20 10 40; the instance's own
            // buffer is left unchanged.
            if (swap) {
                const uint8_t t = c[0];
                c[0] = c[2];
                c[2] = t;
            }
        }
        colors->Unlock();
    }
    if (lightmap && lightmap->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) {
        // The lightmap takes the first set the source leaves free: set 1 normally, set 2 when the
        // source has a second set. The merged buffer records which one.
        const uint8_t set = second ? 2 : 1;
        merged->SetLightmapTexCoordSet(set);
        const int8_t at = merged->GetOffset(second ? VB::kTexCoord2 : VB::kTexCoord1);
        const uint8_t* in = lightmap->GetLockedData();
        for (uint32_t v = 0; v < count; ++v) std::memcpy(out + size_t(v) * outStride + at, in + size_t(v) * 8, 8);
        lightmap->Unlock();
    }
    merged->Unlock();
    return true;
}

// The slot itself stays, now null, so the next GetRuntimeInterleavedVB call for this subset can
// build the buffer anew from the current streams.
void GFXMeshInstance::ClearRuntimeInterleavedVB(uint32_t subset) {
    if (subset >= aRuntimeVBs.GetCount() || !aRuntimeVBs[subset]) return;
    aRuntimeVBs[subset]->Release();
    aRuntimeVBs[subset] = nullptr;
}

void GFXMeshInstance::ClearRuntimeInterleavedVBs() {
    for (GFXVertexBuffer*& b : aRuntimeVBs) {
        if (b) b->Release();
        b = nullptr;
    }
    aRuntimeVBs.RemoveAll(false);
}

}  // namespace EngineCore
}  // namespace Tarvex
