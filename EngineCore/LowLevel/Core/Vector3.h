// Vector3: three 32-bit floats, the engine's point and direction type.
//
// Space is right-handed with Y up. A point is a row vector (see Matrix44).
// All arithmetic is inline; nothing allocates.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // a x b = (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x)
    Vector3 Cross(const Vector3& o) const {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    // Component-wise product.
    Vector3 Scale(const Vector3& o) const { return Vector3(x * o.x, y * o.y, z * o.z); }
    float GetSquaredLength() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Scales to unit length; a vector of squared length <= 1e-10 becomes zero.
    Vector3& Normalize() {
        const float n = GetSquaredLength();
        if (n > Math_k_fSqrEps) {
            const float k = 1.0f / std::sqrt(n);
            x *= k;
            y *= k;
            z *= k;
        } else {
            x = y = z = 0.0f;
        }
        return *this;
    }
    // A normalised copy, with the same zero rule.
    Vector3 GetNormalized() const {
        Vector3 v(*this);
        return v.Normalize();
    }
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

}  // namespace EngineCore
}  // namespace Tarvex
