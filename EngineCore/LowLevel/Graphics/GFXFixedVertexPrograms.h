// GFXFixedVertexPrograms: the texts of the four fixed ARB vertex programs that
// the grass, ocean and blur draws run instead of a generated one.
//
// Grass: locals [0] wind (x phase, y amplitude), [1] (x the constant 1 of the
// cosine series, yzw the a^3, a^5, a^7 sine coefficients), [2] (the a^2, a^4,
// a^6, a^8 cosine coefficients); a blade sways in proportion to its v, so its
// root (v = 0) stays put. Ocean: locals [0]-[3] reflection rows, [4]-[7]
// refraction rows, [8] origin (xyz offset, w height scale), [9] tiling.
// Blur3U / Blur3V: local [0] three tap distances (xyz) and w; seven taps
// around texcoord[0] along u or v.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

// Slot order of the device's fixed vertex programs.
enum GFXFixedVertexProgram : uint32_t {
    kFixedVertexGrass = 0,
    kFixedVertexBlur3U = 1,
    kFixedVertexBlur3V = 2,
    kFixedVertexOcean = 3,
    kFixedVertexProgramCount = 4,
};

// The text of a slot ("!!ARBvp1.0" ... "END"); null past the last slot.
const char* GFXFixedVertexProgram_GetText(uint32_t slot);
// The name logged after "Created vertex program : ".
const char* GFXFixedVertexProgram_GetName(uint32_t slot);

}  // namespace EngineCore
}  // namespace Tarvex
