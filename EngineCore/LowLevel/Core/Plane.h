// Plane: the normal (a, b, c) and the offset d.
//
// The value of a point p at the plane is a p.x + b p.y + c p.z + d; for frustums
// and clipping the positive side is the inside. Plain value type.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Plane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    Plane() = default;
    constexpr Plane(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
    bool operator==(const Plane& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }

    Vector3 GetNormal() const { return Vector3(a, b, c); }
    // a x + b y + c z + d.
    float Evaluate(const Vector3& p) const { return ((a * p.x + b * p.y) + c * p.z) + d; }

    // Brings the normal to unit length (d scaled alike). A normal already within
    // 1e-6 of unit length is kept; one of squared length <= 1e-10 makes the
    // whole plane zero.
    Plane& Normalize() {
        const float s = a * a + b * b + c * c;
        if (std::fabs(s - 1.0f) < Math_k_fEps) return *this;
        const float k = s > Math_k_fSqrEps ? 1.0f / std::sqrt(s) : 0.0f;
        a *= k;
        b *= k;
        c *= k;
        d *= k;
        return *this;
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
