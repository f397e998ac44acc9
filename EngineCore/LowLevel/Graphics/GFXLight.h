// GFXLight: one dynamic light as the renderer hands it to the graphics device.
//
// A plain record. The device borrows lights for a frame (its light lists hold
// pointers, never references); the renderer owns them and keeps them alive
// until the device's lists are emptied.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct GFXLight {
    // Every type other than kDirectional is drawn as a point light.
    enum Type : uint32_t { kPoint = 1, kDirectional = 2 };

    uint32_t type = kPoint;
    // The position of a point light, the direction of a directional light.
    Vector3 vector;
    // 1 / range; 0 for a zero range (no attenuation).
    float inverseRange = 0.0f;
    GFXColor color;
};

}  // namespace EngineCore
}  // namespace Tarvex
