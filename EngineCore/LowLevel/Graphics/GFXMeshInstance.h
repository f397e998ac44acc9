// GFXMeshInstance: one placement of a mesh on a shape object (or a terrain
// chunk): everything two users of the same GFXMesh may have differently.
//
// Per subset (by subset index) it holds a material, optional material
// overrides, an optional colour buffer (format 3) and an optional lightmap
// texture-coordinate buffer (format 7), and a cache of run-time interleaved
// buffers merging the subset's vertices with those streams. For the whole
// instance: persistent flags, an opacity, a lightmap texture and, while the
// mesh is skinned, the skinning data that carries its pose.
//
// Promises:
// - The instance holds one reference on everything it points to; every
//   replacement releases the old one.
// - The two shadow counts equal the number of material slots whose material
//   casts (receives) dynamic-light shadows.
// - Setters that scripts reach refuse, with a warning, a subset index at or
//   past the mesh's subset count, and every index while there is no mesh.
// - The record reader is bounded by the bytes it has: counts that cannot fit
//   are refused, colour and lightmap buffers of another format or vertex count
//   than their subset's are dropped with a warning.
// - After the first call for a subset, GetRuntimeInterleavedVB allocates nothing.
// Main thread only (or the one thread loading the object).
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

class GFXMaterial;
class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXSkinningData;
class GFXTexture;
class GFXTextureClip;
class GFXVertexBuffer;
class MOVMovie;

class GFXMeshInstance : public ObjectMeshInstance {
public:
    // Persistent flags (saved): 0x01 occluder, 0x02 point billboard, 0x10 axis
    // billboard; other bits are carried through.
    enum Flag : uint32_t { kFlagOccluder = 0x01, kFlagBillboard = 0x02, kFlagAxisBillboard = 0x10 };
    // Run-time state (never saved).
    enum StateFlag : uint8_t {
        kStateHasOverrides = 0x02,
        kStateHasColorVBs = 0x04,
        kStateHasLightMapVBs = 0x08,
        kStateHasLightMapTexture = 0x10,
        kStateHasSkinningData = 0x20,
    };
    // Map source kinds of an override (the shape scripts' constants).
    enum MapKind : uint8_t {
        kMapNone = 0,
        kMapTexture = 1,
        kMapTextureClip = 2,
        kMapRenderMap = 3,
        kMapMovie = 4,
        kMapPixelMap = 5,
    };
    static constexpr uint32_t kOldFlagsMask = 0x12;  // what records of version 32 and older keep

    // One subset's overrides, as a new entry has them.
    struct MaterialOverride {
        GFXColor oEmissive, oAmbient, oDiffuse, oSpecular;
        uint8_t iBaseMapKind = kMapNone;
        uint8_t iEffectMapKind = kMapNone;
        Resource* pBaseMap = nullptr;  // one reference, or none
        Resource* pEffectMap = nullptr;
        float fOpacity = 0.0f, fOpacityFactor = 0.0f;
        float fAlphaRef = 0.0f, fAlphaRefFactor = 0.0f;
        Vector2 vBaseMapUVOffset{0.0f, 0.0f};
        Vector2 vBaseMapUVScale{1.0f, 1.0f};
        Vector3 vBaseMapUVRotation{0.0f, 0.0f, 0.0f};
        Vector2 vEffectMapUVOffset{0.0f, 0.0f};
        Vector2 vEffectMapUVScale{1.0f, 1.0f};
        Vector3 vEffectMapUVRotation{0.0f, 0.0f, 0.0f};
        float fEffectIntensity = 0.0f, fEffectIntensityFactor = 0.0f;
        float fNormalMapIntensity = 0.0f, fNormalMapIntensityFactor = 0.0f;
    };

    GFXMeshInstance() = default;
    ~GFXMeshInstance() override;
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // The shape block's creator (null when memory runs out).
    static ObjectMeshInstance* Construct();

    // ---- Mesh and skinning ----
    // Binds the mesh (null for none); SetupSkinningData follows. Materials,
    // overrides and buffers stay.
    void SetMesh(GFXMesh* mesh);
    // A mesh that is not a GFXMesh is refused with a warning.
    void SetMesh(ObjectMesh* mesh) override;
    GFXMesh* GetGFXMesh() const { return pMesh; }
    ObjectMesh* GetMesh() const override;
    // Skinning data exists exactly while the mesh is skinned, following its
    // skeleton; false when it cannot be made.
    bool SetupSkinningData();
    GFXSkinningData* GetGFXSkinningData() const { return pSkinningData; }
    ObjectSkinningData* GetSkinningData() const override;
    uint32_t GetSubsetCount() const;

    // ---- Flags and opacity ----
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    uint8_t GetStateFlags() const { return iStateFlags; }
    uint8_t GetInstanceFlags() const override { return iStateFlags; }
    uint8_t GetOpacity() const { return iOpacity; }
    void SetOpacity(uint8_t opacity) { iOpacity = opacity; }
    int16_t GetDynShadowCasterCount() const { return iDynShadowCasters; }
    int16_t GetDynShadowReceiverCount() const { return iDynShadowReceivers; }

    // ---- Materials ----
    // False (warning) for an index past the subset count or without a mesh.
    bool SetMaterial(uint32_t subset, GFXMaterial* material);
    void ClearMaterials() override;
    void RebuildDynShadowProperties();
    uint32_t GetMaterialCount() const override { return aMaterials.GetCount(); }
    Resource* GetMaterialAt(uint32_t index) const override;
    GFXMaterial* GetGFXMaterialAt(uint32_t index) const {
        return index < aMaterials.GetCount() ? aMaterials[index] : nullptr;
    }
    // The material's surface identifier is its extra-setting byte.
    bool GetMaterialSurfaceID(uint32_t index, uint8_t& surface) const override;

    // ---- Overrides (each setter refuses indices as SetMaterial does) ----
    // Appends neutral entries up to `subset` and marks overrides present.
    bool SetupMissingMaterialsOverriddes(uint32_t subset);
    // Releases every entry's map sources and empties the list; the
    // overrides-present state stays.
    void ClearOverrides();
    uint32_t GetOverrideCount() const { return aOverrides.GetCount(); }
    const MaterialOverride* GetOverrideAt(uint32_t subset) const {
        return subset < aOverrides.GetCount() ? &aOverrides[subset] : nullptr;
    }
    bool SetOverriddenEmissive(uint32_t subset, const GFXColor& color);
    bool SetOverriddenAmbient(uint32_t subset, const GFXColor& color);
    bool SetOverriddenDiffuse(uint32_t subset, const GFXColor& color);
    bool SetOverriddenSpecular(uint32_t subset, const GFXColor& color);
    bool SetOverriddenOpacity(uint32_t subset, float value, float factor);
    bool SetOverriddenAlphaRef(uint32_t subset, float value, float factor);
    bool SetOverriddenEffectIntensity(uint32_t subset, float value, float factor);
    bool SetOverriddenNormalMapIntensity(uint32_t subset, float value, float factor);
    // The map source of each form, or none; the kind follows.
    bool SetOverriddenBaseMap(uint32_t subset, GFXTexture* source);
    bool SetOverriddenBaseMap(uint32_t subset, GFXTextureClip* source);
    bool SetOverriddenBaseMap(uint32_t subset, GFXRenderMap* source);
    bool SetOverriddenBaseMap(uint32_t subset, MOVMovie* source);
    bool SetOverriddenBaseMap(uint32_t subset, GFXPixelMap* source);
    bool SetOverriddenBaseMap(uint32_t subset, std::nullptr_t);
    bool SetOverriddenEffectMap(uint32_t subset, GFXTexture* source);
    bool SetOverriddenEffectMap(uint32_t subset, GFXTextureClip* source);
    bool SetOverriddenEffectMap(uint32_t subset, GFXRenderMap* source);
    bool SetOverriddenEffectMap(uint32_t subset, MOVMovie* source);
    bool SetOverriddenEffectMap(uint32_t subset, GFXPixelMap* source);
    bool SetOverriddenEffectMap(uint32_t subset, std::nullptr_t);
    bool SetAdditionalBaseMapUVOffset(uint32_t subset, const Vector2& offset);
    bool SetAdditionalBaseMapUVScale(uint32_t subset, const Vector2& scale);
    bool SetAdditionalBaseMapUVRotation(uint32_t subset, const Vector3& rotation);
    bool SetAdditionalEffectMapUVOffset(uint32_t subset, const Vector2& offset);
    bool SetAdditionalEffectMapUVScale(uint32_t subset, const Vector2& scale);
    bool SetAdditionalEffectMapUVRotation(uint32_t subset, const Vector3& rotation);

    // ---- Colour and lightmap buffers ----
    // A buffer of another format than 3 (7) is refused and false answered, as
    // is an index the setters refuse. Null empties the slot; the array is freed
    // when its last buffer goes.
    bool SetColorVB(uint32_t subset, GFXVertexBuffer* buffer);
    bool SetLightMapVB(uint32_t subset, GFXVertexBuffer* buffer);
    void ClearColorVBs() override;
    void ClearLightMapVBs();
    uint32_t GetColorVBCount() const { return aColorVBs.GetCount(); }
    GFXVertexBuffer* GetColorVBAt(uint32_t index) const {
        return index < aColorVBs.GetCount() ? aColorVBs[index] : nullptr;
    }
    uint32_t GetLightMapVBCount() const override { return aLightMapVBs.GetCount(); }
    GFXVertexBuffer* GetLightMapVBAt(uint32_t index) const override {
        return index < aLightMapVBs.GetCount() ? aLightMapVBs[index] : nullptr;
    }
    // Colour bytes 0-2 of every vertex of the subset's colour buffer to 0.
    void ClearColorVBColor(uint32_t subset);
    // Colour byte 3 (alpha) of every vertex to 255.
    void ClearColorVBAlpha(uint32_t subset);
    // Marks the lightmap texture as assigned whatever the value (the mark stays).
    void SetLightMapTexture(GFXTexture* texture);
    void SetLightMapTexture(Resource* texture) override;
    void SetLightMapTexture(std::nullptr_t) { SetLightMapTexture(static_cast<GFXTexture*>(nullptr)); }
    GFXTexture* GetLightMapTexture() const { return pLightMapTexture; }

    // ---- Run-time interleaved buffers ----
    // The buffer to draw subset `subset` from: null without a mesh or for an
    // index past the subset count; the subset's own buffer when no merge is
    // needed or possible.
    GFXVertexBuffer* GetRuntimeInterleavedVB(uint32_t subset);
    // Builds the merged buffer of a subset unless it exists; false when the
    // subset's, colour or lightmap buffer cannot be merged (wrong layout or
    // vertex count) or memory runs out.
    bool BuildRuntimeInterleavedVB(uint32_t subset);
    void ClearRuntimeInterleavedVB(uint32_t subset);
    void ClearRuntimeInterleavedVBs();
    uint32_t GetRuntimeInterleavedVBCount() const { return aRuntimeVBs.GetCount(); }

    // ---- The whole instance (record, clean-up, copies) ----
    // Drops per-subset data the materials do not use.
    void Optimize();
    // Copies flags, opacity, mesh, materials and colour buffers (not overrides,
    // lightmaps, run-time buffers or poses); false for a null source or one
    // that is not a GFXMeshInstance.
    bool Copy(const ObjectMeshInstance* source) override;
    // The record inside object records. Load always answers true: the object's
    // reader resumes after the section whatever was read.
    bool Load(File& file, uint8_t version) override;
    // Optimizes first (the instance is changed as it is written) and writes the
    // newest layout; false only when the stream failed.
    bool Save(File& file) const override;
    bool LoadMesh(File& file, uint8_t version);
    bool LoadMaterials(File& file, uint8_t version);
    bool LoadColorVBs(File& file, uint8_t version);
    bool LoadLightMapVBs(File& file, uint8_t version);
    bool SaveMesh(File& file);
    bool SaveMaterials(File& file);
    bool SaveColorVBs(File& file);
    bool SaveLightMapVBs(File& file);

private:
    // Whether a script-reachable setter may touch `subset` (warns when not).
    bool CheckSubsetIndex(uint32_t subset, const char* what) const;
    // Stores `material` in its slot, growing the array; no index check.
    bool PutMaterial(uint32_t subset, GFXMaterial* material);
    void CountShadows(const GFXMaterial* material, int16_t sign);
    MaterialOverride* OverrideFor(uint32_t subset, const char* what);
    bool SetOverriddenMap(uint32_t subset, bool base, Resource* source, uint8_t kind);
    bool SetBufferSlot(Array<GFXVertexBuffer*, kMemTagMeshes>& slots, uint32_t subset, GFXVertexBuffer* buffer,
                       uint8_t stateFlag);
    bool LoadBufferList(File& file, bool inSection, Array<GFXVertexBuffer*, kMemTagMeshes>& slots,
                        uint8_t format, uint8_t stateFlag, const char* failure);
    bool SaveBufferList(File& file, Array<GFXVertexBuffer*, kMemTagMeshes>& slots, const char* failure);
    // Drops loaded buffers that do not match their subset (format, count).
    void DropMismatchedBuffers();
    void TrimToSubsets(Array<GFXVertexBuffer*, kMemTagMeshes>& slots);
    // Whether subset `subset` is drawn from a merged buffer.
    bool NeedsInterleavedVB(uint32_t subset, uint8_t sourceFormat) const;

    uint32_t iFlags = 0;
    uint8_t iStateFlags = 0;
    uint8_t iOpacity = 255;
    int16_t iDynShadowCasters = 0;
    int16_t iDynShadowReceivers = 0;
    GFXMesh* pMesh = nullptr;
    Array<GFXMaterial*, kMemTagMeshes> aMaterials;
    Array<MaterialOverride, kMemTagMeshes> aOverrides;
    Array<GFXVertexBuffer*, kMemTagMeshes> aColorVBs;
    Array<GFXVertexBuffer*, kMemTagMeshes> aLightMapVBs;
    GFXTexture* pLightMapTexture = nullptr;
    GFXSkinningData* pSkinningData = nullptr;
    Array<GFXVertexBuffer*, kMemTagMeshes> aRuntimeVBs;
};

}  // namespace EngineCore
}  // namespace Tarvex
