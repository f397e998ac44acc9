// GFXMaterial: the material resource (type 3, "Materials/", "mat"), how a mesh
// subset is shaded: colours, opacity, specular power, flag words, texture
// addressing and filtering, an effect type with five parameters, and four map
// slots (base, effect, normal, specular). The base and effect maps may carry an
// animated texture-coordinate modifier.
//
// Promises:
// - Each slot holds at most one counted reference and its kind; the kind's
//   source bit in the flag words is set exactly when the slot holds an object.
//   The getters return the texture to bind (adding no reference).
// - Pixel maps (type 24) and movies (type 16) are held as resources of their
//   type; their texture comes from the function their class installs with
//   SetKindTextureFunction (null until then).
// - Setters that scripts reach refuse out-of-range values with a warning.
// - Loads read files of versions 1 to 20 and convert older layouts; saves write
//   version 20 and report a file that did not reach the disk.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;

class GFXMaterial : public Resource {
public:
    enum TextureAddressingMode : uint8_t { kAddressingRepeat = 0, kAddressingClamp = 1, kAddressingMirroredRepeat = 2 };
    enum TextureFilteringMode : uint8_t {
        kFilteringNearest = 0,
        kFilteringBilinear = 1,
        kFilteringTrilinear = 2,
        kFilteringNearestNoMip = 3,
        kFilteringLinearNoMip = 4,
    };
    enum TextureEffectType : uint8_t { kEffectBaseOnly = 1 };  // 2 to 7: the device's combinations
    enum TextureAlphaMode : uint8_t { kAlphaBlend = 0, kAlphaTest = 1, kAlphaMaskEffect = 2, kAlphaNone = 3 };
    enum PreLightingType : uint8_t { kPreLightingType1 = 1, kPreLightingType2 = 2 };
    enum Flag : uint32_t {
        kFlagBaseTexture = 1u << 0,
        kFlagEffectTexture = 1u << 1,
        kFlagNormalTexture = 1u << 2,
        kFlagSpecularTexture = 1u << 3,
        kFlagSharpDynLighting = 1u << 4,
        kFlagDepthWrite = 1u << 5,
        kFlagAdditiveBlending = 1u << 6,
        kFlagDoubleSided = 1u << 7,
        kFlagBaseModifier = 1u << 8,
        kFlagEffectModifier = 1u << 9,
        kFlagFog = 1u << 10,
        kFlagPreLightingReceiver = 1u << 11,
        kFlagDynLightingReceiver = 1u << 12,
        kFlagDynLightingShadowCaster = 1u << 13,
        kFlagDynLightingShadowReceiver = 1u << 14,
        kFlagPreLightingShadowCaster = 1u << 15,
        kFlagPreLightingType2 = 1u << 16,
        kFlagBaseClip = 1u << 17,
        kFlagEffectClip = 1u << 18,
        kFlagPerPixelDynLighting = 1u << 19,
        kFlagNormalClip = 1u << 20,
        kFlagSpecularClip = 1u << 21,
        kFlagOutline = 1u << 22,
        kFlagNormalMapUseBaseMapUVs = 1u << 23,
        kFlagSpecularMapUseBaseMapUVs = 1u << 24,
        kFlagBaseRenderMap = 1u << 25,
        kFlagEffectRenderMap = 1u << 26,
        kFlagBaseMovie = 1u << 27,
        kFlagAlphaModeMask = 3u << 28,
        kFlagFresnelOpacity = 1u << 30,
        kFlagFresnelInvOpacity = 1u << 31,
    };
    enum Flag2 : uint32_t {
        kFlag2ZShell = 1u << 0,
        kFlag2BasePixelMap = 1u << 1,
        kFlag2EffectMovie = 1u << 2,
        kFlag2EffectPixelMap = 1u << 3,
    };
    enum Slot : uint8_t { kSlotBase = 0, kSlotEffect, kSlotNormal, kSlotSpecular, kSlotCount };
    enum MapKind : uint8_t { kMapNone = 0, kMapTexture, kMapClip, kMapRenderMap, kMapPixelMap, kMapMovie, kMapKindCount };

    // The animated texture-coordinate modifier of the base or effect map.
    struct TextureMappingModifier {
        uint8_t iAnimationFlags = 0;  // 1 offset U, 2 offset V, 4 scale U, 8 scale V animated
        uint8_t iGenerationMode = 0;  // 0 none, 1 to 6 the device's generations
        Wave oScaleU, oScaleV, oOffsetU, oOffsetV, oFifth;
        TextureMappingModifier() { oScaleU.fBase = oScaleV.fBase = 1.0f; }
    };

    // The texture to bind for a pixel map or a movie; installed by their classes.
    using KindTextureFunction = GFXTexture* (*)(Resource* object);
    static void SetKindTextureFunction(MapKind kind, KindTextureFunction function);

    static constexpr uint8_t kVersion = 20;

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXMaterial** material);

    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override;
    bool Load() override;
    // Empties the slots and drops the modifiers, then loads.
    bool Reload() override;
    bool Save() override;
    // The record after the header, for a file of `version`; false when it is cut.
    bool LoadBody(File& file, uint8_t version);
    void SaveBody(File& file) const;

    // ---- Flags ----
    uint32_t GetFlags() const { return iFlags; }
    uint32_t GetFlags2() const { return iFlags2; }
    void SetUseSharpDynLighting(bool on) { SetFlag(kFlagSharpDynLighting, on); }
    void SetUseDepthWrite(bool on) { SetFlag(kFlagDepthWrite, on); }
    void SetUseAdditiveBlending(bool on) { SetFlag(kFlagAdditiveBlending, on); }
    void SetDoubleSided(bool on) { SetFlag(kFlagDoubleSided, on); }
    void SetUseFog(bool on) { SetFlag(kFlagFog, on); }
    void SetPreLightingReceiver(bool on) { SetFlag(kFlagPreLightingReceiver, on); }
    void SetDynLightingReceiver(bool on) { SetFlag(kFlagDynLightingReceiver, on); }
    void SetDynLightingShadowCaster(bool on) { SetFlag(kFlagDynLightingShadowCaster, on); }
    void SetDynLightingShadowReceiver(bool on) { SetFlag(kFlagDynLightingShadowReceiver, on); }
    void SetPreLightingShadowCaster(bool on) { SetFlag(kFlagPreLightingShadowCaster, on); }
    void SetUsePerPixelDynLighting(bool on) { SetFlag(kFlagPerPixelDynLighting, on); }
    void SetUseOutline(bool on) { SetFlag(kFlagOutline, on); }
    void SetNormalMapUseBaseMapUVs(bool on) { SetFlag(kFlagNormalMapUseBaseMapUVs, on); }
    void SetSpecularMapUseBaseMapUVs(bool on) { SetFlag(kFlagSpecularMapUseBaseMapUVs, on); }
    void SetUseFresnelOpacity(bool on) { SetFlag(kFlagFresnelOpacity, on); }
    // True sets both Fresnel bits; false clears the inverse bit alone.
    void SetUseFresnelInvOpacity(bool on) {
        if (on)
            iFlags |= kFlagFresnelOpacity | kFlagFresnelInvOpacity;
        else
            iFlags &= ~uint32_t(kFlagFresnelInvOpacity);
    }
    void SetUseZShellForTransparency(bool on) {
        iFlags2 = on ? iFlags2 | kFlag2ZShell : iFlags2 & ~uint32_t(kFlag2ZShell);
    }
    // Modes above 3 are refused with a warning.
    void SetBaseMapAlphaMode(uint8_t mode);
    uint8_t GetBaseMapAlphaMode() const { return uint8_t((iFlags & kFlagAlphaModeMask) >> 28); }
    // Type 2 sets its bit; any other type clears it.
    void SetPreLightingType(uint8_t type) { SetFlag(kFlagPreLightingType2, type == kPreLightingType2); }
    // Marks the material as changed since it was loaded or saved.
    void MarkModified() { AddFlags(kFlagModified); }

    // ---- Values ----
    void SetTextureAddressingMode(uint8_t mode) { iAddressingMode = mode; }
    void SetTextureFilteringMode(uint8_t mode) { iFilteringMode = mode; }
    void SetTextureEffectType(uint8_t type) { iEffectType = type; }
    uint8_t GetTextureAddressingMode() const { return iAddressingMode; }
    uint8_t GetTextureFilteringMode() const { return iFilteringMode; }
    uint8_t GetTextureEffectType() const { return iEffectType; }
    // Indices above 4 are refused with a warning.
    void SetTextureEffectParameter(uint8_t index, float value);
    float GetTextureEffectParameter(uint8_t index) const { return index < 5 ? aEffectParameters[index] : 0.0f; }

    // ---- Maps ----
    void SetBaseMap(GFXTexture* texture);
    void SetBaseMapClip(GFXTextureClip* clip);
    void SetBaseRenderMap(GFXRenderMap* map);
    void SetBasePixelMap(Resource* pixelMap);  // a resource of type 24, or null
    void SetBaseMapMovie(Resource* movie);     // a resource of type 16, or null
    void SetEffectMap(GFXTexture* texture);
    void SetEffectMapClip(GFXTextureClip* clip);
    void SetEffectRenderMap(GFXRenderMap* map);
    void SetEffectPixelMap(Resource* pixelMap);
    void SetEffectMapMovie(Resource* movie);
    void SetNormalMap(GFXTexture* texture);
    void SetNormalMapClip(GFXTextureClip* clip);
    void SetSpecularMap(GFXTexture* texture);
    void SetSpecularMapClip(GFXTextureClip* clip);
    // The texture to bind for a slot, or null.
    GFXTexture* GetBaseMap() const { return SlotTexture(kSlotBase); }
    GFXTexture* GetEffectMap() const { return SlotTexture(kSlotEffect); }
    GFXTexture* GetNormalMap() const { return SlotTexture(kSlotNormal); }
    GFXTexture* GetSpecularMap() const { return SlotTexture(kSlotSpecular); }
    // What a slot holds, and of which kind.
    Resource* GetSlotObject(Slot slot) const { return slot < kSlotCount ? aSlots[slot] : nullptr; }
    MapKind GetSlotKind(Slot slot) const { return slot < kSlotCount ? MapKind(aKinds[slot]) : kMapNone; }
    // Whether setting `object` of `kind` in the slot would change nothing: the
    // slot holds that object as that kind, or null is asked of an empty slot
    // whose source bits are all clear. A caller that sets a map per draw can
    // skip the setter.
    bool SlotHolds(Slot slot, MapKind kind, const Resource* object) const;

    // ---- Modifiers ----
    bool CreateBaseMapModifier() { return CreateModifier(0); }
    bool CreateEffectMapModifier() { return CreateModifier(1); }
    void DestroyBaseMapModifier() { DestroyModifier(0); }
    void DestroyEffectMapModifier() { DestroyModifier(1); }
    TextureMappingModifier* GetBaseMapModifier() const { return aModifiers[0]; }
    TextureMappingModifier* GetEffectMapModifier() const { return aModifiers[1]; }

    // ---- Plain data, read and written by the device, renderer and instances ----
    uint8_t iRenderPriority = 127;
    uint8_t iDepthOffset = 0;
    uint8_t iSpecularPower = 128;
    uint8_t iOpacity = 255;
    uint8_t iOpacityThreshold = 0;
    uint8_t iExtraSetting = 0;
    GFXColor oEmissive{0, 0, 0, 255};
    GFXColor oAmbient{63, 63, 63, 255};
    GFXColor oDiffuse{127, 127, 127, 255};
    GFXColor oSpecular{0, 0, 0, 255};
    GFXColor oFresnel{0, 0, 0, 0};

protected:
    GFXMaterial();
    ~GFXMaterial() override;

private:
    // Copies and compares the runs of fields the device's snapshot reads.
    friend struct GFXDeviceMaterialSource;
    void SetFlag(uint32_t bit, bool on) { iFlags = on ? iFlags | bit : iFlags & ~bit; }
    // The one rule of every map setter (see the .cpp).
    void SetSlot(Slot slot, MapKind kind, Resource* object);
    GFXTexture* SlotTexture(Slot slot) const;
    bool CreateModifier(int which);
    void DestroyModifier(int which);
    // Reads one slot's name for `kind` and loads it (or skips it in player mode).
    bool LoadSlot(File& file, Slot slot, MapKind kind);

    uint32_t iFlags = kFlagDepthWrite;
    uint32_t iFlags2 = kFlag2ZShell;
    uint8_t iAddressingMode = kAddressingRepeat;
    uint8_t iFilteringMode = kFilteringBilinear;
    uint8_t iEffectType = kEffectBaseOnly;
    float aEffectParameters[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Resource* aSlots[kSlotCount] = {};
    uint8_t aKinds[kSlotCount] = {};
    TextureMappingModifier* aModifiers[2] = {};

    static KindTextureFunction aKindTextureFunctions[kMapKindCount];
};

}  // namespace EngineCore
}  // namespace Tarvex
