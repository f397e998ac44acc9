// GFXVertexV1N1T2: one vertex of a position, a normal and two texture
// coordinates, as editor overlays (the terrain's brush quad) hand them over.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct GFXVertexV1N1T2 {
    Vector3 vPosition;
    Vector3 vNormal;
    Vector2 vTexCoord0;
    Vector2 vTexCoord1;
};

template <>
struct IsRelocatable<GFXVertexV1N1T2> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
