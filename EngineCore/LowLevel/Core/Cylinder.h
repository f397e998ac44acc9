// Cylinder: a capped cylinder given by the two end points of its axis and a
// radius. Its flat end discs lie at the end points, its centre is their
// midpoint. Plain value type.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Cylinder {
    Vector3 vPointA;
    Vector3 vPointB;
    float fRadius = 0.0f;

    Cylinder() = default;
    constexpr Cylinder(const Vector3& a, const Vector3& b, float r) : vPointA(a), vPointB(b), fRadius(r) {}

    Vector3 GetCenter() const { return (vPointA + vPointB) * 0.5f; }
};

}  // namespace EngineCore
}  // namespace Tarvex
