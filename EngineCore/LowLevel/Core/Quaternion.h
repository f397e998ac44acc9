// Quaternion: a rotation as (x, y, z, w), w the scalar part and last.
//
// Conventions every caller relies on:
//  - a * b is Hamilton's product; as a matrix (Matrix44::CreateTransfo), R(a * b)
//    applies a first and b second.
//  - R(q) turns vectors the opposite way from Hamilton's q v q*: TransformVector
//    computes q v q*, so p * R(q) equals TransformVector by the conjugate of q.
//  - The type does not keep itself normalised; R(q) divides by |q|^2.
// Angles are in radians. Plain value type: no allocation, no state.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    // Hamilton product: vector a.w b.v + b.w a.v + a.v x b.v, scalar a.w b.w - a.v . b.v
    Quaternion operator*(const Quaternion& b) const {
        return Quaternion(w * b.x + b.w * x + (y * b.z - z * b.y),
                          w * b.y + b.w * y + (z * b.x - x * b.z),
                          w * b.z + b.w * z + (x * b.y - y * b.x),
                          w * b.w - (x * b.x + y * b.y + z * b.z));
    }
    Quaternion operator+(const Quaternion& b) const { return Quaternion(x + b.x, y + b.y, z + b.z, w + b.w); }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    Quaternion operator*(float s) const { return Quaternion(x * s, y * s, z * s, w * s); }
    bool operator==(const Quaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const Quaternion& b) const { return !(*this == b); }

    float Dot(const Quaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    float GetLength() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    Quaternion GetConjugate() const { return Quaternion(-x, -y, -z, w); }
    // (x, y, z, -w): the inverse turn of a unit quaternion with the whole sign flipped.
    Quaternion GetNegatedW() const { return Quaternion(x, y, z, -w); }
    Vector3 GetVector() const { return Vector3(x, y, z); }

    // True when R(q) is the identity within 1e-6 (the test CreateTransfo makes).
    bool IsIdentity() const {
        return std::fabs(x) < Math_k_fEps && std::fabs(y) < Math_k_fEps && std::fabs(z) < Math_k_fEps &&
               std::fabs(std::fabs(w) - 1.0f) < Math_k_fEps;
    }

    // Scales to unit length when the length exceeds 1e-6; otherwise unchanged.
    Quaternion& Normalize() {
        const float l = GetLength();
        if (l > Math_k_fEps) {
            const float k = 1.0f / l;
            x *= k;
            y *= k;
            z *= k;
            w *= k;
        }
        return *this;
    }

    // q v q* (Hamilton's sense). A non-unit q also scales by |q|^2.
    Vector3 TransformVector(const Vector3& v) const {
        const Vector3 u(x, y, z);
        const float uv = u.Dot(v);
        const Vector3 pv = v * w + u.Cross(v);
        return u * uv + pv * w - pv.Cross(u);
    }

    // Rotation whose R(q) has the three axes as its rows (axes used as given).
    Quaternion& SetAxis(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    // The rotation whose -Z looks along `look`, Y kept up (a camera's or a
    // light's): X is Y cross the backward axis, straight up or down it stays
    // the X axis; a zero `look` gives the identity.
    Quaternion& SetLookingAlong(const Vector3& look);
    // Turn by `angle` about `axis`; an axis of squared length <= 1e-6 gives the identity.
    Quaternion& SetAxisAngle(const Vector3& axis, float angle);
    // False (angle 0) for the identity; then an axis shorter than 1e-6 becomes (0, 1, 0).
    bool GetAxisAngle(Vector3& axis, float& angle) const;
    // qY(ay) * qZ(az) * qX(ax): through the matrix, Y turns first, then Z, then X.
    Quaternion& SetAngles(float ax, float ay, float az);
    // Inverse of SetAngles; at |az| = 90 degrees the Y angle carries the whole turn.
    bool GetAngles(Vector3& angles) const;
    // qZ(roll) * qX(pitch) * qY(yaw): roll applies first, then pitch, then yaw.
    Quaternion& SetYawPitchRoll(float yaw, float pitch, float roll);
    // Inverse of SetYawPitchRoll; a rotation that turns Y downward gives (0, 0, 0).
    bool GetYawPitchRoll(float& yaw, float& pitch, float& roll) const;

    // The shortest-arc spherical blend from `from` (t = 0) to `to` (t = 1), t
    // taken as given: `to` is negated when the dot product is negative, and the
    // weights are linear when the two are within 1e-6 of each other. The result
    // is not renormalised (a transform renormalises at its next update).
    static Quaternion Blend(const Quaternion& from, const Quaternion& to, float t);

    // Diagnostic: round-trips SetAngles/GetAngles over a grid and logs the errors.
    static bool TestValidity();
};

}  // namespace EngineCore
}  // namespace Tarvex
