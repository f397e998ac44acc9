// Sphere: a centre and a radius. Plain value type.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Sphere {
    Vector3 vCenter;
    float fRadius = 0.0f;

    Sphere() = default;
    constexpr Sphere(const Vector3& c, float r) : vCenter(c), fRadius(r) {}
};

}  // namespace EngineCore
}  // namespace Tarvex
