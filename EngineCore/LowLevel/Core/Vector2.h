// Vector2: a plain pair of 32-bit floats (texture coordinates, 2D extents).
//
// Value type with inline arithmetic only; no allocation, no state.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    Vector2() = default;
    constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}

    Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }

    float Dot(const Vector2& o) const { return x * o.x + y * o.y; }
    float GetSquaredLength() const { return x * x + y * y; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    // Scales to unit length; a vector of squared length <= 1e-10 becomes zero.
    Vector2& Normalize() {
        const float n = GetSquaredLength();
        if (n > Math_k_fSqrEps) {
            const float k = 1.0f / std::sqrt(n);
            x *= k;
            y *= k;
        } else {
            x = y = 0.0f;
        }
        return *this;
    }
};

inline Vector2 operator*(float s, const Vector2& v) { return v * s; }

}  // namespace EngineCore
}  // namespace Tarvex
