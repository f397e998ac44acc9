/*
 * Inverts, decomposes and builds 4x4 matrices whose rows 0 to 2 hold the axes and row 3 the
 * translation, so vectors multiply from the left. The two Invert versions run the same elimination
 * on a working copy and write the result back at the end. The billboard and look-at builders lay
 * down orthogonal rows from cross products, while the projection builders fill single elements for
 * a clip space with depth from -1 to 1. CreateOblique relies on SetInverse to carry a plane into
 * that space.
 */
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Plane.h"

namespace Tarvex {
namespace EngineCore {

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is not even equal to
// itself.
bool Matrix44::operator==(const Matrix44& o) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c]) return false;
    return true;
}

// Gauss-Jordan elimination on the matrix augmented by the identity. For each
// column the remaining row with the largest magnitude there becomes the pivot
// (the earlier row on a tie); an exactly zero pivot fails. Zero entries of the
// augmented half are left as they are, and rows with a zero factor are skipped.
#if TVX_MATRIX44_SSE

bool Matrix44::Invert() {
    // Whole rows at a time: each element sees the same single multiply and
    // subtract as in the plain form, so the results are the same.
    alignas(16) float a[4][4];
    // Starts as the identity and receives the same row operations as a; once a has been reduced to
    // the identity, b is the inverse.
    alignas(16) float b[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(a, m, sizeof a);
    const __m128 zero = _mm_setzero_ps();
    // Takes the changed value where the mask is set and the old bits elsewhere. Without it a zero
    // multiplied by a negative factor would turn into -0, and one multiplied by infinity into NaN.
    auto keepZeros = [](__m128 mask, __m128 changed, __m128 old) {
        return _mm_or_ps(_mm_and_ps(mask, changed), _mm_andnot_ps(mask, old));
    };
    for (int c = 0; c < 4; ++c) {
        int p = c;
        float best = std::fabs(a[c][c]);
        for (int r = c + 1; r < 4; ++r) {
            const float v = std::fabs(a[r][c]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        // m has not been written yet, so a failed inversion leaves the matrix as it was.
        if (a[p][c] == 0.0f) return false;
        if (p != c) {
            // Both halves swap together; otherwise b would no longer record the operations done on
            // a.
            const __m128 ta = _mm_load_ps(a[p]), tb = _mm_load_ps(b[p]);
            _mm_store_ps(a[p], _mm_load_ps(a[c]));
            _mm_store_ps(b[p], _mm_load_ps(b[c]));
            _mm_store_ps(a[c], ta);
            _mm_store_ps(b[c], tb);
        }
        const __m128 inv = _mm_set1_ps(1.0f / a[c][c]);
        const __m128 ac = _mm_mul_ps(_mm_load_ps(a[c]), inv);
        __m128 bc = _mm_load_ps(b[c]);
        bc = keepZeros(_mm_cmpneq_ps(bc, zero), _mm_mul_ps(bc, inv), bc);
        _mm_store_ps(a[c], ac);
        _mm_store_ps(b[c], bc);
        // The mask comes from the pivot row: where its entry is zero, the subtraction below would
        // change nothing of value, and row r keeps its bits.
        const __m128 nonZero = _mm_cmpneq_ps(bc, zero);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const float f = a[r][c];
            if (f == 0.0f) continue;
            const __m128 vf = _mm_set1_ps(f);
            _mm_store_ps(a[r], _mm_sub_ps(_mm_load_ps(a[r]), _mm_mul_ps(vf, ac)));
            const __m128 br = _mm_load_ps(b[r]);
            _mm_store_ps(b[r], keepZeros(nonZero, _mm_sub_ps(br, _mm_mul_ps(vf, bc)), br));
        }
    }
    std::memcpy(m, b, sizeof b);
    return true;
}

#else

bool Matrix44::Invert() {
    float a[4][4], b[4][4];
    std::memcpy(a, m, sizeof a);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b[r][c] = r == c ? 1.0f : 0.0f;

    for (int c = 0; c < 4; ++c) {
        int p = c;
        float best = std::fabs(a[c][c]);
        for (int r = c + 1; r < 4; ++r) {
            const float v = std::fabs(a[r][c]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (a[p][c] == 0.0f) return false;
        if (p != c) {
            for (int k = 0; k < 4; ++k) {
                std::swap(a[p][k], a[c][k]);
                std::swap(b[p][k], b[c][k]);
            }
        }
        // The reciprocal is taken before the loop because k == c overwrites the pivot with 1 while
        // later columns still need it.
        const float inv = 1.0f / a[c][c];
        for (int k = 0; k < 4; ++k) {
            a[c][k] *= inv;
            if (b[c][k] != 0.0f) b[c][k] *= inv;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // Copied out for the same reason: at k == c the loop clears a[r][c], and the remaining
            // columns and b still need the factor.
            const float f = a[r][c];
            if (f == 0.0f) continue;
            for (int k = 0; k < 4; ++k) {
                a[r][k] -= f * a[c][k];
                if (b[c][k] != 0.0f) b[r][k] -= f * b[c][k];
            }
        }
    }
    std::memcpy(m, b, sizeof b);
    return true;
}

#endif

bool Matrix44::SetInverse(const Matrix44& src) {
    *this = src;
    // When this returns false the matrix holds a plain copy of src, not its former value.
    return Invert();
}

float Matrix44::Determinant44() const {
    // Cofactors along row 0 with alternating signs. For a diagonal of 2, 3, 4, 1 the first minor
    // is 12 and the determinant 2 * 12 = 24.
    auto det3 = [this](int c0, int c1, int c2) {
        // 3x3 minor of rows 1..3 and the given columns.
        return m[1][c0] * (m[2][c1] * m[3][c2] - m[2][c2] * m[3][c1]) -
               m[1][c1] * (m[2][c0] * m[3][c2] - m[2][c2] * m[3][c0]) +
               m[1][c2] * (m[2][c0] * m[3][c1] - m[2][c1] * m[3][c0]);
    };
    return m[0][0] * det3(1, 2, 3) - m[0][1] * det3(0, 2, 3) + m[0][2] * det3(0, 1, 3) -
           m[0][3] * det3(0, 1, 2);
}

namespace {

inline Vector3 LoadVector3(const void* p) {
    Vector3 v;
    // Copying bytes puts no alignment demand on the caller's buffer, so vectors can sit at any
    // offset inside a larger vertex.
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreVector3(void* p, const Vector3& v) { std::memcpy(p, &v, sizeof v); }

template <typename F>
inline void Batch(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                  uint32_t dstStride, F f) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // Strides are in bytes. A vector is loaded whole before its result is stored, so source and
    // destination may be the same buffer with the same stride.
    for (uint32_t i = 0; i < count; ++i, s += srcStride, d += dstStride) StoreVector3(d, f(LoadVector3(s)));
}

}  // namespace

void Matrix44::BatchTransformVector33(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                      uint32_t dstStride) const {
    Batch(count, src, srcStride, dst, dstStride, [this](const Vector3& v) { return TransformVector33(v); });
}

void Matrix44::BatchTransformVector34(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                      uint32_t dstStride) const {
    Batch(count, src, srcStride, dst, dstStride, [this](const Vector3& v) { return TransformVector34(v); });
}

void Matrix44::BatchTransformVector44(uint32_t count, const void* src, uint32_t srcStride, void* dst,
                                      uint32_t dstStride) const {
    Batch(count, src, srcStride, dst, dstStride, [this](const Vector3& v) { return TransformVector44(v); });
}

Matrix44& Matrix44::Rotate(const Quaternion& q) {
    if (q.IsIdentity()) return *this;
    Matrix44 r;
    r.SetRotationPart(q);
    float u[3][3];
    // The rotation goes on the left, so it acts before the existing transform and leaves the
    // translation in row 3 alone. The products go to u first because each old row feeds all three
    // new ones.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            u[i][j] = (r.m[i][0] * m[0][j] + r.m[i][1] * m[1][j]) + r.m[i][2] * m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = u[i][j];
    return *this;
}

bool Matrix44::ExtractTransfo(Vector3& t, Quaternion& q, Vector3& s, Vector3& h) const {
    // The outputs are untouched on failure. Otherwise everything is divided by m[3][3]: with 2
    // there, a translation row of (4, 0, 0) yields t = (2, 0, 0).
    if (std::fabs(m[3][3]) < Math_k_fEps) return false;
    const float k = 1.0f / m[3][3];
    t = Vector3(m[3][0], m[3][1], m[3][2]) * k;
    Vector3 r0 = GetRow3(0) * k, r1 = GetRow3(1) * k, r2 = GetRow3(2) * k;

    s.x = r0.GetLength();
    r0.Normalize();

    // Gram-Schmidt: the part of row 1 along row 0 becomes shear, the rest gives the scale. Rows
    // (2, 0, 0) and (3, 4, 0) give s.x = 2, a projection of 3 and s.y = 4, so h.x ends as 0.75.
    // The length must be read before Normalize discards it.
    h.x = r0.Dot(r1);
    r1 -= r0 * h.x;
    s.y = r1.GetLength();
    r1.Normalize();
    h.x /= s.y;

    h.y = r0.Dot(r2);
    // Row 0's share has to be gone before the projection on row 1, and both before the length is
    // taken as s.z.
    r2 -= r0 * h.y;
    h.z = r1.Dot(r2);
    r2 -= r1 * h.z;
    s.z = r2.GetLength();
    r2.Normalize();
    h.y /= s.z;
    h.z /= s.z;
    // The projections above measure row 2's pull along row 0 directly, while
    // CreateTransfo adds hz * (row1 + hx row0): take hx hz back out so that the
    // shear composes back into the same matrix.
    h.y -= h.x * h.z;

    // A negative triple product means the axes are mirrored, which no quaternion can express.
    // Negating three rows flips the handedness, and negating s as well keeps the products
    // unchanged. A mirror in x thus comes out as scale (-1, -1, -1) with a half turn about x.
    if (r0.Dot(r1.Cross(r2)) < 0.0f) {
        s = -s;
        r0 = -r0;
        r1 = -r1;
        r2 = -r2;
    }
    q.SetAxis(r0, r1, r2);
    return true;
}

Matrix44& Matrix44::CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    const Vector3 f = (target - eye).Normalize();
    // Normalized because up need not be perpendicular to f. It must not be parallel to it, though:
    // the cross product would then be zero and give no side direction.
    const Vector3 s = up.Cross(f).Normalize();
    const Vector3 v = f.Cross(s).Normalize();
    *this = Matrix44();
    SetRow3(0, s);
    SetRow3(1, v);
    SetRow3(2, f);
    // Row 2 points from the eye to the target and row 3 is the eye itself, so this places a camera
    // in the world; it is not the inverse that takes world points into view space.
    SetRow3(3, eye);
    return *this;
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& pos, const Vector3& eye,
                                                const Vector3& up, const Vector3& scale) {
    const Vector3 f = (pos - eye).Normalize();
    // Both cross products are used at the length they come out with, which is 1 when up is a unit
    // vector perpendicular to f.
    const Vector3 a = up.Cross(f);
    const Vector3 b = f.Cross(a);
    *this = Matrix44();
    SetRow3(0, a);
    SetRow3(1, b);
    SetRow3(2, f);
    SetRow3(3, pos);
    // Scaling comes after the rows are set, as SetRow3 would replace scaled ones.
    ScaleRows(scale);
    return *this;
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& pos, const Vector3& eye,
                                                const Vector3& up, const float& scale) {
    return CreatePointBillboardTransfo(pos, eye, up, Vector3(scale, scale, scale));
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& pos, const Vector3& eye,
                                               const Vector3& axis, const Vector3& scale) {
    // Perpendicular to both the axis and the line of sight. Row 1 keeps the given axis, and n x
    // axis is the viewing direction without its part along the axis, so the billboard turns about
    // that axis alone.
    const Vector3 n = axis.Cross(pos - eye).Normalize();
    *this = Matrix44();
    SetRow3(0, n);
    SetRow3(1, axis);
    SetRow3(2, n.Cross(axis));
    SetRow3(3, pos);
    ScaleRows(scale);
    return *this;
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& pos, const Vector3& eye,
                                               const Vector3& axis, const float& scale) {
    return CreateAxisBillboardTransfo(pos, eye, axis, Vector3(scale, scale, scale));
}

namespace {

// Taking the array by reference keeps its size; a pointer parameter would make sizeof cover one
// pointer or row.
inline void Zero(float (&m)[4][4]) { std::memset(m, 0, sizeof m); }

}  // namespace

Matrix44& Matrix44::CreatePersp(float a, float b, float zNear, float zFar) {
    return CreatePerspTile(a, b, zNear, zFar, 0.0f, 0.0f, 1.0f, 1.0f);
}

Matrix44& Matrix44::CreatePerspTile(float a, float b, float zNear, float zFar, float x0, float y0,
                                    float x1, float y1) {
    // b is the angle from the view axis to the top edge of the near plane. With zNear = 1, b =
    // pi/4 and a = pi/8, top is 1 and right is 2.
    const float top = zNear * std::tan(b);
    const float bottom = -top;
    const float right = top * (b / a);
    const float left = -right;
    const float width = right - left, height = top - bottom;
    // For the whole tile (0, 0, 1, 1) these are exactly left, right, bottom, top.
    const float xmin = left + width * x0, xmax = left + width * x1;
    // Tile fractions run from left to right and from bottom to top. With left = -2 and right = 2,
    // the tile 0.5 to 1 covers 0 to 2, and m[2][0] becomes 1 to shift that half to the middle.
    const float ymin = bottom + height * y0, ymax = bottom + height * y1;
    Zero(m);
    m[0][0] = 2.0f * zNear / (xmax - xmin);
    m[1][1] = 2.0f * zNear / (ymax - ymin);
    m[2][0] = (xmax + xmin) / (xmax - xmin);
    m[2][1] = (ymax + ymin) / (ymax - ymin);
    // With w = -z from m[2][3], z = -zNear comes out at depth -1 and z = -zFar at 1. The two
    // distances must differ.
    m[2][2] = -(zFar + zNear) / (zFar - zNear);
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * zFar * zNear) / (zFar - zNear);
    return *this;
}

Matrix44& Matrix44::CreateOrtho(const Vector2& min, const Vector2& max, float zNear, float zFar) {
    Zero(m);
    // An extent narrower than the tolerance keeps its zeros, so that coordinate collapses to 0
    // instead of being divided by almost nothing. For 0 to 800 the scale is 0.0025 and the offset
    // -1, which takes 0 to -1 and 800 to 1.
    if (std::fabs(max.x - min.x) >= Math_k_fEps) {
        m[0][0] = 2.0f / (max.x - min.x);
        m[3][0] = -(max.x + min.x) / (max.x - min.x);
    }
    if (std::fabs(max.y - min.y) >= Math_k_fEps) {
        m[1][1] = 2.0f / (max.y - min.y);
        m[3][1] = -(max.y + min.y) / (max.y - min.y);
    }
    if (std::fabs(zFar - zNear) >= Math_k_fEps) {
        m[2][2] = -2.0f / (zFar - zNear);
        m[3][2] = -(zFar + zNear) / (zFar - zNear);
    } else {
        m[2][2] = -0.0f;
    }
    m[3][3] = 1.0f;
    return *this;
}

Matrix44& Matrix44::CreateOblique(const Matrix44& projection, const Plane& plane) {
    Matrix44 inv;
    inv.SetInverse(projection);  // a singular projection leaves its own copy
    const Matrix44 n = inv.GetTransposed();
    // Planes transform by the inverse transpose of the matrix that moves points, which gives the
    // plane in clip space.
    Vector4 k = n.TransformVector44(Vector4(plane.a, plane.b, plane.c, plane.d));
    if (std::fabs(k.z) > Math_k_fEps) {
        const float az = std::fabs(k.z);
        k = Vector4(k.x / az, k.y / az, k.z / az, k.w / az);
    }
    // With k.z at 1, a point on the plane has product 0 with k; taking 1 from k.w turns that into
    // z = -w, the near limit of the clip volume.
    k.w -= 1.0f;
    if (k.z < 0.0f) k = -k;
    *this = Matrix44();
    // Just the depth column is replaced, so the result is a correction to apply after the
    // projection and does not contain it. The projection was read in full above, so it may be this
    // same matrix.
    m[0][2] = k.x;
    m[1][2] = k.y;
    m[2][2] = k.z;
    m[3][2] = k.w;
    return *this;
}

}  // namespace EngineCore
}  // namespace Tarvex
