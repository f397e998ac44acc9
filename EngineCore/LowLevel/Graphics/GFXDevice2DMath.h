// GFXDevice2DMath: the turn of a 2D shape about its box centre, shared by the
// shapes and the text. The turn happens in square pixel units: x is divided by
// the viewport's height-to-width ratio before it and multiplied after.
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

// Identity for |angle| below 1e-6; points map as p * M.
Matrix44 GFXDevice2DRotation(const Vector2& first, const Vector2& second, float angle, float aspectRatio);

}  // namespace EngineCore
}  // namespace Tarvex
