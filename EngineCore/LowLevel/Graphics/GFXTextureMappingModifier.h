// GFXTextureMappingModifier: the animated texture-coordinate modifier of a map
// (a material's base or effect map, or the lightmap of a draw).
//
// A plain record read by the texture stage set-up: a generation kind, which of
// the four values are animated, and one wave per value. The rotation wave is
// carried (files keep it) but never evaluated.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Wave.h"

namespace Tarvex {
namespace EngineCore {

struct GFXTextureMappingModifier {
    // Texture-coordinate generation kinds.
    enum Kind : uint8_t {
        kNone = 0,
        kSphere = 1,
        kWorldXY = 2,
        kWorldYZ = 3,
        kWorldXZ = 4,
        kScreenProjection = 5,
        kObjectXY = 6,
        kObjectYZ = 7,
        kObjectXZ = 8,
    };
    // Bits of flags: which values follow their wave.
    enum Flag : uint8_t { kOffsetU = 0x01, kOffsetV = 0x02, kScaleU = 0x04, kScaleV = 0x08 };

    uint8_t flags = 0;
    uint8_t kind = kNone;
    Wave scaleU;
    Wave scaleV;
    Wave offsetU;
    Wave offsetV;
    Wave rotation;
};

}  // namespace EngineCore
}  // namespace Tarvex
