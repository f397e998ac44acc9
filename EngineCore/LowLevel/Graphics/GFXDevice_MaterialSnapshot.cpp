// The per-draw material snapshot: the fields of the current material that
// the set-up reads, taken again before every draw because callers write the
// material's colours directly. A draw whose material has not changed finds
// the packed copy of those fields equal to the material's and keeps the
// snapshot and its generation as they are; otherwise the snapshot is taken
// field by field and its generation moves only when a field differs.

#include "EngineCore/LowLevel/Core/SameBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceMaterialSource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The material's slot kinds in the device's numbering (movie 4, pixel map 5).
uint8_t DeviceMapKind(GFXMaterial::MapKind kind) {
    switch (kind) {
        case GFXMaterial::kMapTexture: return GFXDeviceMaterialState::kMapTexture;
        case GFXMaterial::kMapClip: return GFXDeviceMaterialState::kMapClip;
        case GFXMaterial::kMapRenderMap: return GFXDeviceMaterialState::kMapRenderMap;
        case GFXMaterial::kMapMovie: return GFXDeviceMaterialState::kMapMovie;
        case GFXMaterial::kMapPixelMap: return GFXDeviceMaterialState::kMapPixelMap;
        default: return GFXDeviceMaterialState::kMapNone;
    }
}

}  // namespace

bool GFXDevice::FillMaterialState(const GFXMaterial* material, GFXDeviceMaterialState& state,
                                  GFXTextureMappingModifier (&modifiers)[2]) {
    if (!material) {
        state = GFXDeviceMaterialState();
        return true;
    }
    // Every field is written in place, each compared with what it held first:
    // a snapshot per draw that knows whether it changed, without a temporary
    // copied over it or read back whole.
    bool changed = false;
    auto put = [&changed](auto& field, auto value) {
        changed |= !(field == value);
        field = value;
    };
    put(state.present, true);
    put(state.flags, material->GetFlags());
    put(state.addressingMode, material->GetTextureAddressingMode());
    put(state.filteringMode, material->GetTextureFilteringMode());
    put(state.effectType, material->GetTextureEffectType());
    put(state.shininess, material->iSpecularPower);
    put(state.opacity, material->iOpacity);
    put(state.opacityThreshold, material->iOpacityThreshold);
    put(state.emissive, material->oEmissive);
    put(state.ambient, material->oAmbient);
    put(state.diffuse, material->oDiffuse);
    put(state.specular, material->oSpecular);
    put(state.fresnel, material->oFresnel);
    const GFXMaterial::Slot slots[2] = {GFXMaterial::kSlotBase, GFXMaterial::kSlotEffect};
    const GFXMaterial::TextureMappingModifier* source[2] = {material->GetBaseMapModifier(),
                                                            material->GetEffectMapModifier()};
    auto putWave = [&changed](Wave& field, const Wave& value) {
        changed |= !SameBytes<sizeof(Wave)>(&field, &value);
        field = value;
    };
    for (int map = 0; map < 2; ++map) {
        Resource* object = material->GetSlotObject(slots[map]);
        put(state.map[map], object);
        put(state.mapKind[map], object ? DeviceMapKind(material->GetSlotKind(slots[map])) : uint8_t(0));
        if (const GFXMaterial::TextureMappingModifier* m = source[map]) {
            GFXTextureMappingModifier& out = modifiers[map];
            put(out.flags, m->iAnimationFlags);
            put(out.kind, m->iGenerationMode);
            putWave(out.scaleU, m->oScaleU);
            putWave(out.scaleV, m->oScaleV);
            putWave(out.offsetU, m->oOffsetU);
            putWave(out.offsetV, m->oOffsetV);
            putWave(out.rotation, m->oFifth);
            put(state.modifier[map], &out);
        } else {
            put(state.modifier[map], static_cast<GFXTextureMappingModifier*>(nullptr));
        }
    }
    put(state.normalMap, material->GetNormalMap());
    put(state.specularMap, material->GetSpecularMap());
    for (uint8_t i = 0; i < 5; ++i) put(state.effectParameters[i], material->GetTextureEffectParameter(i));
    return changed;
}

void GFXDevice::TakeMaterialState() {
    // The generation moves when the snapshot differs from the last one, not
    // when the source's bytes do (a zero of the other sign is the same value).
    if (FillMaterialState(pMaterial, oMaterial, aMaterialModifiers)) TouchMaterial();
    oMaterialSource.Read(*pMaterial);
}

}  // namespace EngineCore
}  // namespace Tarvex
