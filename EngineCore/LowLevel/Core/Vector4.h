// Vector4: four 32-bit floats (homogeneous points, plane coefficients, colours).
//
// Inline arithmetic only; nothing allocates.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

// Arithmetic, dot product and length treat w like the other three components, and a default vector
// has w = 0, so a homogeneous point must be given its w explicitly.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Vector4() = default;
    constexpr Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr Vector4(const Vector3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}

    Vector4 operator+(const Vector4& o) const { return Vector4(x + o.x, y + o.y, z + o.z, w + o.w); }
    Vector4 operator-(const Vector4& o) const { return Vector4(x - o.x, y - o.y, z - o.z, w - o.w); }
    Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
    Vector4 operator*(float s) const { return Vector4(x * s, y * s, z * s, w * s); }
    Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    // Exact comparison without tolerance: 0 equals -0, and a NaN component makes a vector unequal
    // even to itself.
    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4& o) const { return !(*this == o); }

    // With plane (0, 1, 0, -2) and point (5, 3, 0, 1) this gives 3 - 2 = 1.
    float Dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float GetSquaredLength() const { return Dot(*this); }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
    Vector3 GetXYZ() const { return Vector3(x, y, z); }
};

}  // namespace EngineCore
}  // namespace Tarvex
