// GFXEntityAnchor: where one grass blade stands and how it is tinted.
//
// The terrain fills arrays of anchors (one per visible blade) and the device
// draws them. A local blade point p reaches world space as p x transform (row
// vector, translation in the fourth row); the blade spans x -0.5..0.5 and
// y 0..1 at z = 0, so the matrix's scale is the blade's width and height.
// Plain data: copied and moved as bytes.
#pragma once

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Tarvex {
namespace EngineCore {

struct GFXEntityAnchor {
    Matrix44 oTransform;
    GFXColor oColor{0xFFFFFFFFu};  // alpha in the low byte
};

}  // namespace EngineCore
}  // namespace Tarvex
