// GFXFragmentProgramGenerator: the ARB fragment program text of a material's
// 32-bit fragment program key.
//
// Key bits: 0-7 effect type (1-7 base/effect combinations; 0 and 8-255 no base
// map), 8 primary colour, 9 fog, 10-11 directional lights, 12-13 point lights,
// 14 specular map, 15 normal map, 16 sharp lighting, 17 specular lighting,
// 18 normal map at base coordinates, 19 specular map at base coordinates,
// 21 lightmap, 22 normal map in alpha/green, 23 base alpha masks the effect,
// 24 fresnel opacity, 25 fresnel colour, 26 fresnel inverse, 28 effect
// intensity, 29 normal-map intensity. Bits 20, 27, 30 and 31 are ignored.
//
// Pure function: no state, no allocation; the text goes into the caller's
// bounded writer (8192 bytes hold every key; the longest text is 7126).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXProgramText.h"

namespace Tarvex {
namespace EngineCore {

namespace GFXFragmentProgramKey {
enum : uint32_t {
    kEffectTypeMask = 0xFFu,
    kActive = 1u << 8,
    kFog = 1u << 9,
    kDirLightShift = 10,
    kPointLightShift = 12,
    kSpecularMapping = 1u << 14,
    kNormalMapping = 1u << 15,
    kSharpLighting = 1u << 16,
    kSpecularLighting = 1u << 17,
    kNormalMapBaseUVs = 1u << 18,
    kSpecularMapBaseUVs = 1u << 19,
    kLightMapping = 1u << 21,
    kNormalMapAlpha = 1u << 22,
    kBaseAlphaMasksEffect = 1u << 23,
    kFresnelOpacity = 1u << 24,
    kFresnelColor = 1u << 25,
    kFresnelInverse = 1u << 26,
    kEffectIntensityActive = 1u << 28,
    kNormalMapIntensityActive = 1u << 29,
};
}

// The size of the generator's text buffer.
constexpr uint32_t kFragmentProgramTextSize = 8192;

// Writes the text of `key` (ending with "END"); false when it did not fit.
bool GFXFragmentProgram_Generate(uint32_t key, GFXProgramText& out);

}  // namespace EngineCore
}  // namespace Tarvex
