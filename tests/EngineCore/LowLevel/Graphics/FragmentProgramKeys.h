// The fragment program keys that the per-draw fragment set-up can build: every
// effect type 0-7, light counts 0-3 each, and every flag combination the set-up
// allows (per-pixel flags only with lights; map sub-flags only with their map).
#pragma once

#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXFragmentProgramGenerator.h"

namespace FragmentProgramKeys {

using namespace Tarvex::EngineCore::GFXFragmentProgramKey;

inline uint32_t Lights(uint32_t directional, uint32_t point) {
    return (directional << kDirLightShift) | (point << kPointLightShift);
}

// Calls fn(key) for every valid key.
template <typename Fn>
void ForEachValidKey(Fn&& fn) {
    static const uint32_t kFresnel[8] = {0,
                                         kFresnelOpacity,
                                         kFresnelColor,
                                         kFresnelInverse,
                                         kFresnelOpacity | kFresnelColor,
                                         kFresnelOpacity | kFresnelInverse,
                                         kFresnelColor | kFresnelInverse,
                                         kFresnelOpacity | kFresnelColor | kFresnelInverse};
    static const uint32_t kSpecularMap[3] = {0, kSpecularMapping, kSpecularMapping | kSpecularMapBaseUVs};
    for (uint32_t type = 0; type < 8; ++type)
        for (uint32_t fog = 0; fog < 2; ++fog)
            for (uint32_t d = 0; d < 4; ++d)
                for (uint32_t p = 0; p < 4; ++p) {
                    const bool lit = d + p > 0;
                    // Flags free of lighting: specular lighting (the draw may
                    // have lights that are not per-pixel), lightmap, alpha mask,
                    // effect intensity and the fresnel bits.
                    for (uint32_t free = 0; free < 16; ++free)
                        for (uint32_t fresnel : kFresnel) {
                            const uint32_t base = type | kActive | (fog ? uint32_t(kFog) : 0u) | Lights(d, p) |
                                                  kFresnel[0] |
                                                  ((free & 1) ? uint32_t(kSpecularLighting) : 0u) |
                                                  ((free & 2) ? uint32_t(kLightMapping) : 0u) |
                                                  ((free & 4) ? uint32_t(kBaseAlphaMasksEffect) : 0u) |
                                                  ((free & 8) ? uint32_t(kEffectIntensityActive) : 0u) | fresnel;
                            if (!lit) {
                                fn(base);
                                continue;
                            }
                            for (uint32_t specularMap : kSpecularMap)
                                for (uint32_t normal = 0; normal < 9; ++normal)
                                    for (uint32_t sharp = 0; sharp < 2; ++sharp) {
                                        uint32_t key = base | specularMap | (sharp ? uint32_t(kSharpLighting) : 0u);
                                        if (normal > 0) {
                                            const uint32_t sub = normal - 1;
                                            key |= kNormalMapping | ((sub & 1) ? uint32_t(kNormalMapAlpha) : 0u) |
                                                   ((sub & 2) ? uint32_t(kNormalMapBaseUVs) : 0u) |
                                                   ((sub & 4) ? uint32_t(kNormalMapIntensityActive) : 0u);
                                        }
                                        fn(key);
                                    }
                        }
                }
}

// Every flag the set-up may set at once with the given light counts.
inline uint32_t AllAllowedFlags(uint32_t d, uint32_t p) {
    uint32_t flags = kFog | kSpecularLighting | kLightMapping | kBaseAlphaMasksEffect | kEffectIntensityActive |
                     kFresnelOpacity | kFresnelColor | kFresnelInverse;
    if (d + p > 0)
        flags |= kSpecularMapping | kSpecularMapBaseUVs | kNormalMapping | kNormalMapAlpha | kNormalMapBaseUVs |
                 kNormalMapIntensityActive | kSharpLighting;
    return flags;
}

// A covering set to compile: each effect type with each light count pair, all
// flags off and all allowed flags on; then each flag alone (with the flag it
// depends on) at the most lights, for a plain and a two-map effect type.
inline std::vector<uint32_t> CoveringKeys() {
    std::vector<uint32_t> keys;
    for (uint32_t type = 0; type < 8; ++type)
        for (uint32_t d = 0; d < 4; ++d)
            for (uint32_t p = 0; p < 4; ++p) {
                keys.push_back(type | kActive | Lights(d, p));
                keys.push_back(type | kActive | Lights(d, p) | AllAllowedFlags(d, p));
            }
    static const uint32_t kAlone[] = {kFog,
                                      kSpecularMapping,
                                      kSpecularMapping | kSpecularMapBaseUVs,
                                      kNormalMapping,
                                      kNormalMapping | kNormalMapAlpha,
                                      kNormalMapping | kNormalMapBaseUVs,
                                      kNormalMapping | kNormalMapIntensityActive,
                                      kSharpLighting,
                                      kSpecularLighting,
                                      kSpecularLighting | kSpecularMapping,
                                      kLightMapping,
                                      kBaseAlphaMasksEffect,
                                      kFresnelOpacity,
                                      kFresnelColor,
                                      kFresnelInverse,
                                      kEffectIntensityActive};
    for (uint32_t type : {1u, 2u, 3u, 4u, 5u, 6u, 7u})
        for (uint32_t flag : kAlone) keys.push_back(type | kActive | Lights(3, 3) | flag);
    return keys;
}

}  // namespace FragmentProgramKeys
