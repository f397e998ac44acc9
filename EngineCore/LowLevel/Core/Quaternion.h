// Quaternion: a rotation as (x, y, z, w), w the scalar part and last.
//
// Conventions every caller relies on:
//  - a * b is Hamilton's product; as a matrix (Matrix44::CreateTransfo), R(a * b)
//    applies a first and b second.
//  - R(q) turns vectors the opposite way from Hamilton's q v q*: TransformVector
//    computes q v q*, so p * R(q) equals TransformVector by the conjugate of q.
//  - The type does not keep itself normalised; R(q) divides by |q|^2.
// Angles are in radians. Plain value type: no allocation, no state.
// The product and TransformVector run four lanes at a time where SSE is
// there, each component through the same operations in the same order as the
// plain code beside them: the results are the same bits either way.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
        // Lanes x, y, z: (w b.i + b.w i) + (j b.k - k b.j); w from the lane products.
        const __m128 qa = _mm_loadu_ps(&x), qb = _mm_loadu_ps(&b.x);
        const __m128 sum = _mm_add_ps(_mm_mul_ps(Splat3(qa), qb), _mm_mul_ps(Splat3(qb), qa));
        const __m128 xyz = _mm_add_ps(sum, Cross(qa, qb));
        // w in lane 0, summed in the plain code's order, then set in lane 3
        // by two shuffles: no trip through memory.
        const __m128 p = _mm_mul_ps(qa, qb);
        const __m128 dot = _mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1))),
                                      _mm_movehl_ps(p, p));
        const __m128 w = _mm_sub_ss(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)), dot);
        const __m128 zw = _mm_shuffle_ps(xyz, w, _MM_SHUFFLE(0, 0, 2, 2));  // z, z, w, w
        Quaternion r;
        _mm_storeu_ps(&r.x, _mm_shuffle_ps(xyz, zw, _MM_SHUFFLE(2, 0, 1, 0)));
        return r;
#else
        return Quaternion(w * b.x + b.w * x + (y * b.z - z * b.y),
                          w * b.y + b.w * y + (z * b.x - x * b.z),
                          w * b.z + b.w * z + (x * b.y - y * b.x),
                          w * b.w - (x * b.x + y * b.y + z * b.z));
#endif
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
#if defined(__SSE2__)
        return TransformVectorBy(_mm_loadu_ps(&x), v);
#else
        const Vector3 u(x, y, z);
        const float uv = u.Dot(v);
        const Vector3 pv = v * w + u.Cross(v);
        return u * uv + pv * w - pv.Cross(u);
#endif
    }
    // GetConjugate().TransformVector(v), the same bits: v * R(q), the vector
    // along the axes of q's frame. Without the copy of the conjugate: its
    // signs are flipped in the lanes.
    Vector3 TransformVectorByConjugate(const Vector3& v) const {
#if defined(__SSE2__)
        const __m128 signs = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN));
        return TransformVectorBy(_mm_xor_ps(_mm_loadu_ps(&x), signs), v);
#else
        return GetConjugate().TransformVector(v);
#endif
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

private:
#if defined(__SSE2__)
    // TransformVector of the quaternion whose lanes are u.
    static Vector3 TransformVectorBy(__m128 u, const Vector3& v) {
        // Lane w of u and of the results is never read back.
        const __m128 ww = Splat3(u);
        const __m128 vv = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)),
                                        _mm_load_ss(&v.z));
        const __m128 d = _mm_mul_ps(u, vv);
        const __m128 uv = _mm_set1_ps((Lane(d, 0) + Lane(d, 1)) + Lane(d, 2));
        const __m128 pv = _mm_add_ps(_mm_mul_ps(vv, ww), Cross(u, vv));
        const __m128 r = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(u, uv), _mm_mul_ps(pv, ww)), Cross(pv, u));
        return Vector3(Lane(r, 0), Lane(r, 1), Lane(r, 2));
    }
    static float Lane(__m128 v, int i) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[i];
    }
    static __m128 Splat3(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }
    // (y, z, x, w) and (z, x, y, w): the lanes a cross product pairs.
    static __m128 YZX(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }
    static __m128 ZXY(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); }
    // Lanes x, y, z of a x b as Vector3::Cross computes them.
    static __m128 Cross(__m128 a, __m128 b) {
        return _mm_sub_ps(_mm_mul_ps(YZX(a), ZXY(b)), _mm_mul_ps(ZXY(a), YZX(b)));
    }
#endif
};

static_assert(sizeof(Quaternion) == 4 * sizeof(float), "x, y, z, w are read as four lanes");

}  // namespace EngineCore
}  // namespace Tarvex
