// Matrix44: a 4x4 matrix of 32-bit floats, row by row (element m[r][c]).
//
// Rows 0..2 are the images of the X, Y and Z axes (rotation, scale and shear
// together) and row 3 holds the translation: a point is a row vector and maps as
// p' = p * M. The element order is the one OpenGL expects for the same transform,
// so Data() can be handed to the graphics library as is.
//
// A * B applies B first and A second: (A * B)[i][j] = sum_k B[i][k] A[k][j]. A
// node's global matrix is parentGlobal * local.
//
// Builders overwrite every element and return *this. The product and the single
// vector transforms are inline (SSE where available, same results as the scalar
// path); nothing here allocates.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TVX_MATRIX44_SSE 1
#endif

#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Tarvex {
namespace EngineCore {

struct Plane;

struct Matrix44 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    Matrix44() = default;

    const float* Data() const { return &m[0][0]; }
    float* Data() { return &m[0][0]; }
    bool operator==(const Matrix44& o) const;
    bool operator!=(const Matrix44& o) const { return !(*this == o); }

    Matrix44& SetIdentity() { *this = Matrix44(); return *this; }
    Matrix44 GetTransposed() const {
        Matrix44 t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t.m[r][c] = m[c][r];
        return t;
    }
    Vector3 GetRow3(int r) const { return Vector3(m[r][0], m[r][1], m[r][2]); }
    void SetRow3(int r, const Vector3& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }

    // Inverts in place (Gauss-Jordan, partial pivoting); false, unchanged, when a
    // pivot is exactly 0.
    bool Invert();
    // Copies `src` and inverts it; on failure this holds the copy.
    bool SetInverse(const Matrix44& src);
    // The inverse of a matrix whose rows 0..2 are mutually orthogonal and whose
    // column 3 is (0, 0, 0, 1), as CreateTransfo builds without shear: the 3x3
    // transposed, each column divided by its row's squared length, and the
    // translation taken back through it. A row whose squared length lies
    // outside [1e-24, 1e24] (a zero, tiny or huge scale) goes to SetInverse, so
    // a singular matrix still leaves a copy of itself.
    inline bool SetInverseOrthogonal(const Matrix44& src);

    inline Matrix44 operator*(const Matrix44& b) const;
    // this = a * b (either may alias this).
    Matrix44& SetProduct(const Matrix44& a, const Matrix44& b) { *this = a * b; return *this; }
    float Determinant44() const;

    // x row0 + y row1 + z row2 (a direction: no translation).
    inline Vector3 TransformVector33(const Vector3& v) const;
    // x row0 + y row1 + z row2 + row3 (a point).
    inline Vector3 TransformVector34(const Vector3& v) const;
    // All four components: x row0 + y row1 + z row2 + w row3.
    inline Vector4 TransformVector44(const Vector4& v) const;
    // (x, y, z, 1) * M divided by the resulting w, unless w is 0 or NaN.
    inline Vector3 TransformVector44(const Vector3& v) const;
    // The Vector3 forms over `count` elements; strides in bytes, so interleaved
    // arrays can be walked. Each element is read whole before it is written, so
    // the destination may be the source itself.
    void BatchTransformVector33(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                uint32_t dstStride) const;
    void BatchTransformVector34(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                uint32_t dstStride) const;
    void BatchTransformVector44(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                uint32_t dstStride) const;

    // Upper 3x3 becomes R(q) * upper 3x3: the turn applies before the matrix's
    // own rotation. Row 3 and column 3 are untouched; an identity q does nothing.
    Matrix44& Rotate(const Quaternion& q);

    inline Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q);
    inline Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, float s);
    inline Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s);
    // Scale, then shear, then rotation, then translation (as a map of row vectors).
    // The shear (hx, hy, hz): row1 += hx row0; row2 += hy row0; row2 += hz row1.
    inline Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s,
                                   const Vector3& h);
    // Splits a matrix built by CreateTransfo(t, q, s, h) back into its parts, so
    // that CreateTransfo of the outputs rebuilds the matrix. A negative
    // determinant comes back as a negated scale. False when |m33| < 1e-6.
    bool ExtractTransfo(Vector3& t, Quaternion& q, Vector3& s, Vector3& h) const;

    // Placement (not view) matrix at `eye` whose +Z axis points at `target`.
    Matrix44& CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    // Billboard at `pos` whose +Z points away from `eye`.
    Matrix44& CreatePointBillboardTransfo(const Vector3& pos, const Vector3& eye, const Vector3& up,
                                          const Vector3& scale);
    Matrix44& CreatePointBillboardTransfo(const Vector3& pos, const Vector3& eye, const Vector3& up,
                                          const float& scale);
    // Billboard at `pos` turning about `axis` to face `eye`.
    Matrix44& CreateAxisBillboardTransfo(const Vector3& pos, const Vector3& eye, const Vector3& axis,
                                         const Vector3& scale);
    Matrix44& CreateAxisBillboardTransfo(const Vector3& pos, const Vector3& eye, const Vector3& axis,
                                         const float& scale);
    // OpenGL-style perspective: tan(b) is the vertical half-extent at the near
    // plane, b / a scales it to the horizontal one.
    Matrix44& CreatePersp(float a, float b, float zNear, float zFar);
    // The projection of the tile (x0, y0)-(x1, y1), in fractions of CreatePersp's
    // frustum measured from its left and bottom edges.
    Matrix44& CreatePerspTile(float a, float b, float zNear, float zFar, float x0, float y0,
                              float x1, float y1);
    Matrix44& CreateOrtho(const Vector2& min, const Vector2& max, float zNear, float zFar);
    // Clip-space correction that replaces the near plane of `projection` by
    // `plane`; applied after the projection (correction * projection).
    Matrix44& CreateOblique(const Matrix44& projection, const Plane& plane);

private:
    inline void SetRotationPart(const Quaternion& q);
    inline void ScaleRows(const Vector3& s);
};

// ---------------------------------------------------------------------------
// Inline hot paths.

inline Matrix44 Matrix44::operator*(const Matrix44& b) const {
    Matrix44 r;
#if TVX_MATRIX44_SSE
    // Row i of the result is sum_k b[i][k] * row k of this; the sum runs in the
    // same order as the scalar form, so both give identical results.
    const __m128 a0 = _mm_loadu_ps(m[0]), a1 = _mm_loadu_ps(m[1]);
    const __m128 a2 = _mm_loadu_ps(m[2]), a3 = _mm_loadu_ps(m[3]);
    for (int i = 0; i < 4; ++i) {
        __m128 s = _mm_mul_ps(_mm_set1_ps(b.m[i][0]), a0);
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(b.m[i][1]), a1));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(b.m[i][2]), a2));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(b.m[i][3]), a3));
        _mm_storeu_ps(r.m[i], s);
    }
#else
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = ((b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j]) + b.m[i][2] * m[2][j]) +
                        b.m[i][3] * m[3][j];
#endif
    return r;
}

inline Vector3 Matrix44::TransformVector33(const Vector3& v) const {
    return Vector3((v.x * m[0][0] + v.y * m[1][0]) + v.z * m[2][0],
                   (v.x * m[0][1] + v.y * m[1][1]) + v.z * m[2][1],
                   (v.x * m[0][2] + v.y * m[1][2]) + v.z * m[2][2]);
}

inline Vector3 Matrix44::TransformVector34(const Vector3& v) const {
    return Vector3(((v.x * m[0][0] + v.y * m[1][0]) + v.z * m[2][0]) + m[3][0],
                   ((v.x * m[0][1] + v.y * m[1][1]) + v.z * m[2][1]) + m[3][1],
                   ((v.x * m[0][2] + v.y * m[1][2]) + v.z * m[2][2]) + m[3][2]);
}

inline Vector4 Matrix44::TransformVector44(const Vector4& v) const {
    Vector4 r;
#if TVX_MATRIX44_SSE
    __m128 s = _mm_mul_ps(_mm_set1_ps(v.x), _mm_loadu_ps(m[0]));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(v.y), _mm_loadu_ps(m[1])));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(v.z), _mm_loadu_ps(m[2])));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(v.w), _mm_loadu_ps(m[3])));
    _mm_storeu_ps(&r.x, s);
#else
    r.x = ((v.x * m[0][0] + v.y * m[1][0]) + v.z * m[2][0]) + v.w * m[3][0];
    r.y = ((v.x * m[0][1] + v.y * m[1][1]) + v.z * m[2][1]) + v.w * m[3][1];
    r.z = ((v.x * m[0][2] + v.y * m[1][2]) + v.z * m[2][2]) + v.w * m[3][2];
    r.w = ((v.x * m[0][3] + v.y * m[1][3]) + v.z * m[2][3]) + v.w * m[3][3];
#endif
    return r;
}

inline Vector3 Matrix44::TransformVector44(const Vector3& v) const {
    const Vector4 h = TransformVector44(Vector4(v.x, v.y, v.z, 1.0f));
    if (h.w != 0.0f && h.w == h.w) {
        const float k = 1.0f / h.w;
        return Vector3(h.x * k, h.y * k, h.z * k);
    }
    return Vector3(h.x, h.y, h.z);
}

inline void Matrix44::SetRotationPart(const Quaternion& q) {
    if (q.IsIdentity()) {
        m[0][0] = 1; m[0][1] = 0; m[0][2] = 0;
        m[1][0] = 0; m[1][1] = 1; m[1][2] = 0;
        m[2][0] = 0; m[2][1] = 0; m[2][2] = 1;
        return;
    }
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float s = 2.0f / (((w * w + x * x) + y * y) + z * z);
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y - w * z);
    m[0][2] = s * (x * z + w * y);
    m[1][0] = s * (x * y + w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z - w * x);
    m[2][0] = s * (x * z - w * y);
    m[2][1] = s * (y * z + w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
}

inline void Matrix44::ScaleRows(const Vector3& s) {
    for (int r = 0; r < 3; ++r) {
        const float k = s[r];
        if (std::fabs(k - 1.0f) >= Math_k_fEps) {
            m[r][0] *= k;
            m[r][1] *= k;
            m[r][2] *= k;
        }
    }
}

inline bool Matrix44::SetInverseOrthogonal(const Matrix44& src) {
    const float(&a)[4][4] = src.m;
    const float n0 = (a[0][0] * a[0][0] + a[0][1] * a[0][1]) + a[0][2] * a[0][2];
    const float n1 = (a[1][0] * a[1][0] + a[1][1] * a[1][1]) + a[1][2] * a[1][2];
    const float n2 = (a[2][0] * a[2][0] + a[2][1] * a[2][1]) + a[2][2] * a[2][2];
    auto inRange = [](float n) { return n >= 1e-24f && n <= 1e24f; };  // false for NaN
    if (!(inRange(n0) && inRange(n1) && inRange(n2)) || &src == this) return SetInverse(src);
    const float k0 = 1.0f / n0, k1 = 1.0f / n1, k2 = 1.0f / n2;
    // Column c of the inverse is row c of src over its squared length; the
    // elements stay in locals, so the translation never reads back a store.
    const float b00 = a[0][0] * k0, b01 = a[1][0] * k1, b02 = a[2][0] * k2;
    const float b10 = a[0][1] * k0, b11 = a[1][1] * k1, b12 = a[2][1] * k2;
    const float b20 = a[0][2] * k0, b21 = a[1][2] * k1, b22 = a[2][2] * k2;
    const float tx = a[3][0], ty = a[3][1], tz = a[3][2];
    m[0][0] = b00; m[0][1] = b01; m[0][2] = b02; m[0][3] = 0.0f;
    m[1][0] = b10; m[1][1] = b11; m[1][2] = b12; m[1][3] = 0.0f;
    m[2][0] = b20; m[2][1] = b21; m[2][2] = b22; m[2][3] = 0.0f;
    m[3][0] = -((tx * b00 + ty * b10) + tz * b20);
    m[3][1] = -((tx * b01 + ty * b11) + tz * b21);
    m[3][2] = -((tx * b02 + ty * b12) + tz * b22);
    m[3][3] = 1.0f;
    return true;
}

inline Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q) {
    SetRotationPart(q);
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    m[3][3] = 1.0f;
    return *this;
}

inline Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, float s) {
    CreateTransfo(t, q);
    if (std::fabs(s - 1.0f) >= Math_k_fEps) {
        for (int r = 0; r < 3; ++r) {
            m[r][0] *= s;
            m[r][1] *= s;
            m[r][2] *= s;
        }
    }
    return *this;
}

inline Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s) {
    CreateTransfo(t, q);
    ScaleRows(s);
    return *this;
}

inline Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s,
                                         const Vector3& h) {
    CreateTransfo(t, q);
    if (std::fabs(h.x) >= Math_k_fEps)
        for (int c = 0; c < 3; ++c) m[1][c] += h.x * m[0][c];
    if (std::fabs(h.y) >= Math_k_fEps)
        for (int c = 0; c < 3; ++c) m[2][c] += h.y * m[0][c];
    if (std::fabs(h.z) >= Math_k_fEps)
        for (int c = 0; c < 3; ++c) m[2][c] += h.z * m[1][c];
    ScaleRows(s);
    return *this;
}

}  // namespace EngineCore
}  // namespace Tarvex
