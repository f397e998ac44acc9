// GFXDeviceMaterialState: the draw's material as the per-draw set-up reads it.
//
// The device takes this snapshot of its current material once per pass, so
// the set-up steps read plain fields (and the map textures already resolved)
// instead of asking the material again at every step. `present` is false for
// a draw without material. Maps are borrowed: the material holds them.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureMappingModifier.h"

namespace Tarvex {
namespace EngineCore {

class GFXTexture;
class Resource;

// float(v) / 255.0f for every byte, worked out once: the per-pass set-up reads
// opacities and colour channels as units without a division each time.
struct GFXByteUnits {
    float value[256];
    constexpr GFXByteUnits() : value() {
        for (int v = 0; v < 256; ++v) value[v] = float(v) / 255.0f;
    }
};
inline constexpr GFXByteUnits kGFXByteUnits{};
inline float GFXByteToUnit(uint8_t v) { return kGFXByteUnits.value[v]; }

struct GFXDeviceMaterialState {
    // Bits of flags.
    enum Flag : uint32_t {
        kSharpDynLighting = 0x10,
        kDepthWrite = 0x20,
        kAdditiveBlending = 0x40,
        kDoubleSided = 0x80,
        kPreLightingReceiver = 0x800,
        kPreLightingType2 = 0x10000,
        kPerPixelDynLighting = 0x80000,
        kNormalMapBaseUVs = 0x800000,
        kSpecularMapBaseUVs = 0x1000000,
        kFresnelOpacity = 0x40000000,
        kFresnelInverse = 0x80000000,
    };
    // Map source kinds (a material's or an override's).
    enum MapKind : uint8_t { kMapNone = 0, kMapTexture = 1, kMapClip = 2, kMapRenderMap = 3, kMapMovie = 4,
                             kMapPixelMap = 5 };

    bool present = false;
    uint32_t flags = 0;
    uint8_t addressingMode = 0;
    uint8_t filteringMode = 1;
    uint8_t effectType = 1;
    uint8_t shininess = 128;
    uint8_t opacity = 255;
    uint8_t opacityThreshold = 0;
    GFXColor emissive{0x000000FFu};
    GFXColor ambient{0x3F3F3FFFu};
    GFXColor diffuse{0x7F7F7FFFu};
    GFXColor specular{0x000000FFu};
    GFXColor fresnel{0u};
    // The base (0) and effect (1) maps: kind and object as the material holds them.
    uint8_t mapKind[2] = {kMapNone, kMapNone};
    Resource* map[2] = {nullptr, nullptr};
    const GFXTextureMappingModifier* modifier[2] = {nullptr, nullptr};
    // The normal and specular maps' textures (a clip's first frame), or null.
    const GFXTexture* normalMap = nullptr;
    const GFXTexture* specularMap = nullptr;
    float effectParameters[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // A material colour blended toward an override whose alpha byte is its
    // weight (0 keeps the colour, 255 takes the override, alpha included).
    static GFXColor Overridden(GFXColor c, GFXColor o) {
        // The weight is a byte: none below 1/255, all above 254/255.
        const int32_t w = o.GetAlpha();
        if (w == 0) return c;
        if (w == 255) return o;
        auto channel = [w](int32_t from, int32_t to) { return uint8_t(from + (to - from) * w / 255); };
        return GFXColor(channel(c.GetRed(), o.GetRed()), channel(c.GetGreen(), o.GetGreen()),
                        channel(c.GetBlue(), o.GetBlue()), channel(c.GetAlpha(), o.GetAlpha()));
    }
    static bool IsBlack(GFXColor c) { return (c.GetValue() >> 8) == 0; }

    uint8_t BaseAlphaMode() const { return uint8_t((flags >> 28) & 3u); }
    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};

}  // namespace EngineCore
}  // namespace Tarvex
