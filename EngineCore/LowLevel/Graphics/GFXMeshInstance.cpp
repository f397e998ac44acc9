/*
 * Binds one shared mesh to the per-instance state that varies its look: materials, override
 * values, colour and lightmap buffers, and skinning data. The per-subset setters check the index
 * against the current mesh, so a mesh must be set before they succeed. Their arrays grow on demand
 * and may be shorter than the mesh's subset count. Meshes, materials, maps and buffers are held by
 * reference count, mostly swapped through one helper. Bits in iStateFlags record which optional
 * parts are present, and two counters track the shadow casters and receivers among the materials.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Swaps a counted pointer. Storing the same pointer again changes no count, and either side may be
// null.
template <typename T>
inline void Replace(T*& slot, T* value) {
    if (slot == value) return;
    // The new reference is taken before the old one is dropped, because releasing the old object
    // could otherwise destroy the new one if it was kept alive only through it. The slot is
    // overwritten first as well, so code run by that Release no longer finds the old pointer
    // there.
    if (value) value->AddRef();
    T* old = slot;
    slot = value;
    if (old) old->Release();
}

}  // namespace

ObjectMeshInstance* GFXMeshInstance::Construct() { return new GFXMeshInstance(); }

// Drops the references held by the array entries first, then the mesh, lightmap and skinning data,
// and lastly empties the arrays.
GFXMeshInstance::~GFXMeshInstance() {
    ClearRuntimeInterleavedVBs();
    ClearOverrides();
    ClearColorVBs();
    ClearMaterials();
    ClearLightMapVBs();
    // The cast picks an overload: a bare nullptr would fit both the GFXMesh and the ObjectMesh
    // version.
    SetMesh(static_cast<GFXMesh*>(nullptr));
    Replace(pLightMapTexture, static_cast<GFXTexture*>(nullptr));
    // SetMesh returns early when the mesh is already null, so skinning data still held at that
    // point is released here.
    if (pSkinningData) {
        pSkinningData->Release();
        pSkinningData = nullptr;
    }
    aRuntimeVBs.RemoveAll(true);
    aOverrides.RemoveAll(true);
    aColorVBs.RemoveAll(true);
    aMaterials.RemoveAll(true);
    aLightMapVBs.RemoveAll(true);
}

// ---------------------------------------------------------------------------
// Mesh and skinning

void GFXMeshInstance::SetMesh(GFXMesh* mesh) {
    // Setting the current mesh again does nothing, so the skinning data is not set up a second
    // time.
    if (mesh == pMesh) return;
    Replace(pMesh, mesh);
    // Must follow the swap, since it reads the skinned state and skeleton from pMesh.
    SetupSkinningData();
}

// A mesh of another class is refused with a warning and the current mesh stays. Null passes
// through and detaches the mesh.
void GFXMeshInstance::SetMesh(ObjectMesh* mesh) {
    GFXMesh* gfx = dynamic_cast<GFXMesh*>(mesh);
    if (mesh && !gfx) {
        Log::Warning(Log::kRendering, "Mesh instances only show meshes of the graphics resources");
        return;
    }
    SetMesh(gfx);
}

ObjectMesh* GFXMeshInstance::GetMesh() const { return pMesh; }

// Null unless the mesh is skinned and its skinning data could be created. No reference is added
// for the caller.
ObjectSkinningData* GFXMeshInstance::GetSkinningData() const { return pSkinningData; }

uint32_t GFXMeshInstance::GetSubsetCount() const { return pMesh ? pMesh->GetSubsetCount() : 0; }

// Brings the skinning data into line with the current mesh: created or reused for a skinned mesh,
// released otherwise. Returns false only when creation fails, and the instance then keeps its mesh
// without skinning data.
bool GFXMeshInstance::SetupSkinningData() {
    bool ok = true;
    if (pMesh && pMesh->IsSkinned()) {
        if (!pSkinningData && !GFXSkinningData::Create(&pSkinningData)) {
            pSkinningData = nullptr;
            ok = false;
        }
        // Also reached with data kept from an earlier skinned mesh, which must be pointed at the
        // new skeleton.
        if (pSkinningData) pSkinningData->SetSkeleton(pMesh->GetGFXSkeleton());
    } else if (pSkinningData) {
        pSkinningData->Release();
        pSkinningData = nullptr;
    }
    // The flag follows the pointer itself, so it is right after a failed creation too.
    if (pSkinningData)
        iStateFlags |= kStateHasSkinningData;
    else
        iStateFlags &= uint8_t(~kStateHasSkinningData);
    return ok;
}

// ---------------------------------------------------------------------------
// Materials

bool GFXMeshInstance::CheckSubsetIndex(uint32_t subset, const char* what) const {
    // Warns under the caller's name given in `what`. With 3 subsets, indices 0 to 2 pass and 3 is
    // refused.
    if (!pMesh) {
        Log::WarningF(Log::kRendering, "%s: the mesh instance has no mesh", what);
        return false;
    }
    if (subset >= pMesh->GetSubsetCount()) {
        Log::WarningF(Log::kRendering, "%s: subset index %u is out of range (%u subsets)", what, subset,
                      pMesh->GetSubsetCount());
        return false;
    }
    return true;
}

// Adds `sign` to the counter of each shadow flag the material has now. A later -1 cancels an
// earlier +1 only if the flags are unchanged in between; after a flag change,
// RebuildDynShadowProperties recounts from zero.
void GFXMeshInstance::CountShadows(const GFXMaterial* material, int16_t sign) {
    if (!material) return;
    if (material->GetFlags() & GFXMaterial::kFlagDynLightingShadowCaster) iDynShadowCasters += sign;
    if (material->GetFlags() & GFXMaterial::kFlagDynLightingShadowReceiver) iDynShadowReceivers += sign;
}

// Does not look at the mesh; SetMaterial checks the index first. False means the array could not
// grow, and the counters are then untouched.
bool GFXMeshInstance::PutMaterial(uint32_t subset, GFXMaterial* material) {
    if (subset >= aMaterials.GetCount()) {
        // With 2 entries and subset 4, missing is 3, giving 5 entries. The new ones must start
        // null, because the old value is read and released below.
        const uint32_t missing = subset + 1 - aMaterials.GetCount();
        if (aMaterials.AddEmpty(missing, true) == aMaterials.kInvalidIndex) return false;
    }
    GFXMaterial*& slot = aMaterials[subset];
    if (slot == material) return true;
    // The old material is counted out before the swap, since Replace overwrites `slot` and may
    // release the last reference.
    CountShadows(slot, -1);
    Replace(slot, material);
    CountShadows(material, 1);
    return true;
}

bool GFXMeshInstance::SetMaterial(uint32_t subset, GFXMaterial* material) {
    return CheckSubsetIndex(subset, "SetMaterial") && PutMaterial(subset, material);
}

void GFXMeshInstance::ClearMaterials() {
    for (GFXMaterial*& m : aMaterials) {
        if (m) m->Release();
        m = nullptr;
    }
    aMaterials.RemoveAll(false);
    // With no materials left both totals are zero, so there is no need to subtract them one at a
    // time.
    iDynShadowCasters = iDynShadowReceivers = 0;
}

void GFXMeshInstance::RebuildDynShadowProperties() {
    iDynShadowCasters = iDynShadowReceivers = 0;
    for (const GFXMaterial* m : aMaterials) CountShadows(m, 1);
}

Resource* GFXMeshInstance::GetMaterialAt(uint32_t index) const { return GetGFXMaterialAt(index); }

// Leaves `surface` untouched and returns false when there is no material at the index.
bool GFXMeshInstance::GetMaterialSurfaceID(uint32_t index, uint8_t& surface) const {
    const GFXMaterial* m = GetGFXMaterialAt(index);
    if (!m) return false;
    surface = m->iExtraSetting;
    return true;
}

// ---------------------------------------------------------------------------
// Overrides

bool GFXMeshInstance::SetupMissingMaterialsOverriddes(uint32_t subset) {
    // Makes sure an entry exists for `subset`, growing the array as PutMaterial does. On failure
    // the state flag is left as it was.
    if (subset >= aOverrides.GetCount()) {
        const uint32_t missing = subset + 1 - aOverrides.GetCount();
        if (aOverrides.AddEmpty(missing, true) == aOverrides.kInvalidIndex) return false;
    }
    iStateFlags |= kStateHasOverrides;
    return true;
}

void GFXMeshInstance::ClearOverrides() {
    // Testing before the decrement lets the unsigned index stop at zero: 3 entries are visited as
    // 2, 1, 0, and an empty array not at all.
    for (uint32_t i = aOverrides.GetCount(); i-- > 0;) {
        MaterialOverride& o = aOverrides[i];
        Replace(o.pBaseMap, static_cast<Resource*>(nullptr));
        Replace(o.pEffectMap, static_cast<Resource*>(nullptr));
    }
    aOverrides.RemoveAll(false);
}

// The index is checked before growing, so a bad one cannot enlarge the array. The pointer leads
// into aOverrides; use it before anything can grow or clear that array.
GFXMeshInstance::MaterialOverride* GFXMeshInstance::OverrideFor(uint32_t subset, const char* what) {
    if (!CheckSubsetIndex(subset, what) || !SetupMissingMaterialsOverriddes(subset)) return nullptr;
    return &aOverrides[subset];
}

// `Name` forms both the method name and the text in the warning. The two macros after this one
// follow the same pattern, storing a value with its factor, or a UV vector. When no entry can be
// had, nothing is stored.
#define TVX_OVERRIDE_COLOR(Name, field)                                           \
    bool GFXMeshInstance::SetOverridden##Name(uint32_t subset, const GFXColor& color) { \
        MaterialOverride* o = OverrideFor(subset, "SetOverridden" #Name);         \
        if (!o) return false;                                                     \
        o->field = color;                                                         \
        return true;                                                              \
    }
TVX_OVERRIDE_COLOR(Emissive, oEmissive)
TVX_OVERRIDE_COLOR(Ambient, oAmbient)
TVX_OVERRIDE_COLOR(Diffuse, oDiffuse)
TVX_OVERRIDE_COLOR(Specular, oSpecular)
#undef TVX_OVERRIDE_COLOR

#define TVX_OVERRIDE_PAIR(Name, value, factorField)                                           \
    bool GFXMeshInstance::SetOverridden##Name(uint32_t subset, float v, float factor) {       \
        MaterialOverride* o = OverrideFor(subset, "SetOverridden" #Name);                     \
        if (!o) return false;                                                                 \
        o->value = v;                                                                         \
        o->factorField = factor;                                                              \
        return true;                                                                          \
    }
TVX_OVERRIDE_PAIR(Opacity, fOpacity, fOpacityFactor)
TVX_OVERRIDE_PAIR(AlphaRef, fAlphaRef, fAlphaRefFactor)
TVX_OVERRIDE_PAIR(EffectIntensity, fEffectIntensity, fEffectIntensityFactor)
TVX_OVERRIDE_PAIR(NormalMapIntensity, fNormalMapIntensity, fNormalMapIntensityFactor)
#undef TVX_OVERRIDE_PAIR

#define TVX_OVERRIDE_UV(Name, Type, field)                                          \
    bool GFXMeshInstance::SetAdditional##Name(uint32_t subset, const Type& value) { \
        MaterialOverride* o = OverrideFor(subset, "SetAdditional" #Name);           \
        if (!o) return false;                                                       \
        o->field = value;                                                           \
        return true;                                                                \
    }
TVX_OVERRIDE_UV(BaseMapUVOffset, Vector2, vBaseMapUVOffset)
TVX_OVERRIDE_UV(BaseMapUVScale, Vector2, vBaseMapUVScale)
TVX_OVERRIDE_UV(BaseMapUVRotation, Vector3, vBaseMapUVRotation)
TVX_OVERRIDE_UV(EffectMapUVOffset, Vector2, vEffectMapUVOffset)
TVX_OVERRIDE_UV(EffectMapUVScale, Vector2, vEffectMapUVScale)
TVX_OVERRIDE_UV(EffectMapUVRotation, Vector3, vEffectMapUVRotation)
#undef TVX_OVERRIDE_UV

bool GFXMeshInstance::SetOverriddenMap(uint32_t subset, bool base, Resource* source, uint8_t kind) {
    MaterialOverride* o = OverrideFor(subset, base ? "SetOverriddenBaseMap" : "SetOverriddenEffectMap");
    if (!o) return false;
    // The map is kept as a plain Resource, so its kind is stored beside it to tell the classes
    // apart. A null source gives kMapNone whatever kind was passed: a null GFXTexture pointer
    // arrives with kMapTexture but is stored as kMapNone.
    Replace(base ? o->pBaseMap : o->pEffectMap, source);
    (base ? o->iBaseMapKind : o->iEffectMapKind) = source ? kind : uint8_t(kMapNone);
    return true;
}

// The overloads turn the argument's static type into the kind, so the two cannot disagree.
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, GFXTexture* r) { return SetOverriddenMap(s, true, r, kMapTexture); }
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, GFXTextureClip* r) {
    return SetOverriddenMap(s, true, r, kMapTextureClip);
}
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, GFXRenderMap* r) {
    return SetOverriddenMap(s, true, r, kMapRenderMap);
}
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, MOVMovie* r) { return SetOverriddenMap(s, true, r, kMapMovie); }
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, GFXPixelMap* r) {
    return SetOverriddenMap(s, true, r, kMapPixelMap);
}
// Without this overload a literal nullptr would match all the pointer versions equally and not
// compile.
bool GFXMeshInstance::SetOverriddenBaseMap(uint32_t s, std::nullptr_t) { return SetOverriddenMap(s, true, nullptr, kMapNone); }
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, GFXTexture* r) {
    return SetOverriddenMap(s, false, r, kMapTexture);
}
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, GFXTextureClip* r) {
    return SetOverriddenMap(s, false, r, kMapTextureClip);
}
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, GFXRenderMap* r) {
    return SetOverriddenMap(s, false, r, kMapRenderMap);
}
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, MOVMovie* r) { return SetOverriddenMap(s, false, r, kMapMovie); }
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, GFXPixelMap* r) {
    return SetOverriddenMap(s, false, r, kMapPixelMap);
}
bool GFXMeshInstance::SetOverriddenEffectMap(uint32_t s, std::nullptr_t) {
    return SetOverriddenMap(s, false, nullptr, kMapNone);
}

// ---------------------------------------------------------------------------
// Colour and lightmap buffers

bool GFXMeshInstance::SetBufferSlot(Array<GFXVertexBuffer*, kMemTagMeshes>& slots, uint32_t subset,
                                    GFXVertexBuffer* buffer, uint8_t stateFlag) {
    // Shared by colour and lightmap buffers. Keeps `stateFlag` set exactly while `slots` holds at
    // least one buffer.
    if (subset >= slots.GetCount()) {
        if (!buffer) return true;  // nothing to empty
        const uint32_t missing = subset + 1 - slots.GetCount();
        if (slots.AddEmpty(missing, true) == slots.kInvalidIndex) return false;
    }
    Replace(slots[subset], buffer);
    if (buffer) {
        iStateFlags |= stateFlag;
        return true;
    }
    // Emptying a slot clears the flag only when no buffer is left. From {A, null, B}, emptying
    // slot 0 leaves B and the flag; emptying slot 2 next drops the array and the flag.
    for (const GFXVertexBuffer* b : slots)
        if (b) return true;
    slots.RemoveAll(true);
    iStateFlags &= uint8_t(~stateFlag);
    return true;
}

bool GFXMeshInstance::SetColorVB(uint32_t subset, GFXVertexBuffer* buffer) {
    // A buffer of another format is refused without a warning, before the index is checked. Null
    // skips this test and empties the slot.
    if (buffer && buffer->GetVertexFormat() != GFXVertexBuffer::kFormatC) return false;
    return CheckSubsetIndex(subset, "SetColorVB") && SetBufferSlot(aColorVBs, subset, buffer, kStateHasColorVBs);
}

bool GFXMeshInstance::SetLightMapVB(uint32_t subset, GFXVertexBuffer* buffer) {
    if (buffer && buffer->GetVertexFormat() != GFXVertexBuffer::kFormatT0) return false;
    return CheckSubsetIndex(subset, "SetLightMapVB") &&
           SetBufferSlot(aLightMapVBs, subset, buffer, kStateHasLightMapVBs);
}

void GFXMeshInstance::ClearColorVBs() {
    for (GFXVertexBuffer*& b : aColorVBs) Replace(b, static_cast<GFXVertexBuffer*>(nullptr));
    aColorVBs.RemoveAll(false);
    iStateFlags &= uint8_t(~kStateHasColorVBs);
}

void GFXMeshInstance::ClearLightMapVBs() {
    for (GFXVertexBuffer*& b : aLightMapVBs) Replace(b, static_cast<GFXVertexBuffer*>(nullptr));
    aLightMapVBs.RemoveAll(false);
    iStateFlags &= uint8_t(~kStateHasLightMapVBs);
}

namespace {

// Calls edit(colour bytes) for every vertex of a colour buffer.
template <typename Edit>
void EditColors(GFXVertexBuffer* buffer, Edit edit) {
    // A null buffer is accepted and ignored, so callers can pass a subset's missing buffer
    // straight in.
    if (!buffer || buffer->GetVertexCount() == 0) return;
    const int8_t offset = buffer->GetOffset(GFXVertexBuffer::kColor);
    // A negative offset means the format has no colour. It is tested before Lock, so no early
    // return leaves the buffer locked. The lock is for reading and writing because an edit may
    // change some bytes of a colour and must keep the others.
    if (offset < 0 || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    uint8_t* data = buffer->GetLockedData();
    const uint32_t stride = buffer->GetStride();
    // With stride 16 and offset 12, vertex 2 has its colour at byte 44. The product is taken as
    // size_t so that it does not wrap at 32 bits where size_t is wider.
    for (uint32_t v = 0, n = buffer->GetVertexCount(); v < n; ++v) edit(data + size_t(v) * stride + offset);
    buffer->Unlock();
}

}  // namespace

// Zeroes the first three bytes of each colour and leaves the fourth, the alpha, as it is.
void GFXMeshInstance::ClearColorVBColor(uint32_t subset) {
    if (!(iStateFlags & kStateHasColorVBs)) return;
    EditColors(GetColorVBAt(subset), [](uint8_t* c) { c[0] = c[1] = c[2] = 0; });
}

// The counterpart of ClearColorVBColor: sets alpha to 255, fully opaque, and keeps the other three
// bytes.
void GFXMeshInstance::ClearColorVBAlpha(uint32_t subset) {
    if (!(iStateFlags & kStateHasColorVBs)) return;
    EditColors(GetColorVBAt(subset), [](uint8_t* c) { c[3] = 255; });
}

void GFXMeshInstance::SetLightMapTexture(GFXTexture* texture) {
    Replace(pLightMapTexture, texture);
    iStateFlags |= kStateHasLightMapTexture;
}

void GFXMeshInstance::SetLightMapTexture(Resource* texture) {
    // The type tag must be checked before the static_cast below, which does no check of its own.
    // On a mismatch the current texture stays.
    if (texture && texture->GetType() != Resource::kTypeTexture) {
        Log::Warning(Log::kRendering, "A mesh instance's lightmap must be a texture");
        return;
    }
    SetLightMapTexture(static_cast<GFXTexture*>(texture));
}

}  // namespace EngineCore
}  // namespace Tarvex
