// GFXVertexProgramGenerator: the ARB vertex program text of a 32-bit vertex
// program key.
//
// Key bits: 0-2 skinning weights (0 none, 1-4; larger act as 4), 3-4
// directional lights, 5-6 point lights, 7 colour from the vertex colour, 8
// per-pixel lighting, 9+3s (2 bits) coordinate generation of stage s (0 none,
// 1 sphere map, 2 object linear, 3 eye linear) and 11+3s its texture matrix
// (s = 0..3), 21 normal mapping, 22 light map, 23 vertex alpha, 24 height fog,
// 25 second coordinate set, 26 fresnel, 27 shadow maps. Bits 28-31 are ignored.
//
// Program interface: attributes vertex.position, .normal, .texcoord[0..2],
// .color, weights vertex.attrib[1], joint indices vertex.attrib[5] (each
// multiplied by 3 into the palette), tangent vertex.attrib[6]. Locals: [0]
// the world-height row and [1].x the fog height (height fog); [2 + 3j] to
// [4 + 3j] joint j's three rows. Outputs: position, primary colour, fog,
// texcoord[s] below the stage count, texcoord[4] the eye normal (or [4]-[6]
// the eye tangent frame with normal mapping), texcoord[7] the eye position.
//
// Pure function: no state, no allocation; the text goes into the caller's
// bounded writer. kVertexProgramTextSize holds every key (a test writes the
// largest one).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXProgramText.h"

namespace Tarvex {
namespace EngineCore {

namespace GFXVertexProgramKey {
enum : uint32_t {
    kWeightsMask = 7u,
    kDirLightShift = 3,
    kPointLightShift = 5,
    kVertexColor = 1u << 7,
    kPerPixel = 1u << 8,
    kTexGenShift = 9,  // + 3 * stage, 2 bits
    kTexMatrixShift = 11,  // + 3 * stage
    kNormalMapping = 1u << 21,
    kLightMapping = 1u << 22,
    kVertexAlpha = 1u << 23,
    kHeightFog = 1u << 24,
    kSecondUV = 1u << 25,
    kFresnel = 1u << 26,
    kShadowMaps = 1u << 27,
};
inline constexpr uint32_t TexGen(uint32_t stage, uint32_t mode) { return (mode & 3u) << (kTexGenShift + 3 * stage); }
inline constexpr uint32_t TexMatrix(uint32_t stage) { return 1u << (kTexMatrixShift + 3 * stage); }
}  // namespace GFXVertexProgramKey

// Every line the generator writes is at most 72 characters and a key writes
// at most 384 lines (four-weight skinning of position, normal and tangent,
// six vertex lights, four generated stages with matrices and the
// declarations of all of them); the largest text is about 11 KB.
constexpr uint32_t kVertexProgramTextSize = 384 * 72;

// Writes the text of `key` for a device with `textureUnits` units and at most
// `maxLocalParameters` vertex program parameters; `boneCount` receives the
// palette size. False when the text did not fit, or (with a warning) when
// the key skins but the parameter budget leaves no palette.
bool GFXVertexProgram_Generate(uint32_t key, int32_t textureUnits, int32_t maxLocalParameters,
                               GFXProgramText& out, uint32_t& boneCount);

// The palette size the parameter budget of `key` leaves (0 without room).
uint32_t GFXVertexProgram_GetBoneCount(uint32_t key, int32_t textureUnits, int32_t maxLocalParameters);

}  // namespace EngineCore
}  // namespace Tarvex
