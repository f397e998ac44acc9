// Frustum: the view volume as six planes whose inside is the positive side, in
// the fixed order right, left, bottom, top, far, near.
//
// The tests answer 0 when the volume lies wholly outside one plane, 2 when it lies
// wholly inside all six, 1 otherwise; a point exactly on a plane counts as
// outside it. They run for every object, subset and terrain chunk each frame:
// inline and allocation-free; with SSE all six planes are tested side by side
// without branches (same sums, so the same answers as the plane-by-plane form).
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Tarvex {
namespace EngineCore {

static_assert(sizeof(Plane) == 4 * sizeof(float), "planes are loaded as four packed floats");

struct Frustum {
    enum PlaneIndex { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5 };

    Plane aPlanes[6];

    // Rebuilds the planes from a view matrix and a projection matrix (a point
    // maps to p * view * projection); each plane is normalised.
    void Setup(const Matrix44& view, const Matrix44& projection);

    inline int Intersect(const Box& box) const;
    inline int Intersect(const Sphere& sphere) const;
    // 0 when the capped cylinder lies wholly outside one plane, else 1.
    int Intersect(const Cylinder& cylinder) const;
};

// The planes in the form the tests read them. A loop testing many volumes
// against one frustum builds this once (Frustum's own tests build it per call).
// It borrows the planes: the frustum must outlive it.
struct FrustumPlanes {
    explicit FrustumPlanes(const Plane* planes);
    inline int Intersect(const Box& box) const;
    inline int Intersect(const Sphere& sphere) const;

#if TVX_MATRIX44_SSE
    // Four planes side by side: a, b, c and d of each in one register. The second
    // group repeats planes 4 and 5, which changes no "any" or "all" answer.
    __m128 a[2], b[2], c[2], d[2];
#else
    const Plane* pPlanes;
#endif
};

inline int Frustum::Intersect(const Box& box) const { return FrustumPlanes(aPlanes).Intersect(box); }
inline int Frustum::Intersect(const Sphere& sphere) const { return FrustumPlanes(aPlanes).Intersect(sphere); }

#if TVX_MATRIX44_SSE
inline FrustumPlanes::FrustumPlanes(const Plane* p) {
    for (int g = 0; g < 2; ++g) {
        const int i0 = g ? 4 : 0, i1 = g ? 5 : 1, i2 = g ? 4 : 2, i3 = g ? 5 : 3;
        __m128 r0 = _mm_loadu_ps(&p[i0].a), r1 = _mm_loadu_ps(&p[i1].a);
        __m128 r2 = _mm_loadu_ps(&p[i2].a), r3 = _mm_loadu_ps(&p[i3].a);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        a[g] = r0;
        b[g] = r1;
        c[g] = r2;
        d[g] = r3;
    }
}
#else
inline FrustumPlanes::FrustumPlanes(const Plane* p) : pPlanes(p) {}
#endif

inline int FrustumPlanes::Intersect(const Box& box) const {
    const Vector3 center = box.GetCenter();
    const Vector3 h = box.GetHalfExtents();
    const float x0 = center.x - h.x, x1 = center.x + h.x;
    const float y0 = center.y - h.y, y1 = center.y + h.y;
    const float z0 = center.z - h.z, z1 = center.z + h.z;
    // The largest and smallest values over the eight corners, each summed in the
    // corner's own order: float addition is monotonic, so these equal the extremes
    // of the eight corner values computed one by one. The volume is outside when
    // no corner of some plane is positive, inside when all are for all six.
#if TVX_MATRIX44_SSE
    const __m128 vx0 = _mm_set1_ps(x0), vx1 = _mm_set1_ps(x1);
    const __m128 vy0 = _mm_set1_ps(y0), vy1 = _mm_set1_ps(y1);
    const __m128 vz0 = _mm_set1_ps(z0), vz1 = _mm_set1_ps(z1);
    const __m128 zero = _mm_setzero_ps();
    int outside = 0, inside = 0xF;
    for (int g = 0; g < 2; ++g) {
        const __m128 ax0 = _mm_mul_ps(a[g], vx0), ax1 = _mm_mul_ps(a[g], vx1);
        const __m128 by0 = _mm_mul_ps(b[g], vy0), by1 = _mm_mul_ps(b[g], vy1);
        const __m128 cz0 = _mm_mul_ps(c[g], vz0), cz1 = _mm_mul_ps(c[g], vz1);
        const __m128 hi = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_max_ps(ax0, ax1), _mm_max_ps(by0, by1)), _mm_max_ps(cz0, cz1)), d[g]);
        const __m128 lo = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_min_ps(ax0, ax1), _mm_min_ps(by0, by1)), _mm_min_ps(cz0, cz1)), d[g]);
        outside |= _mm_movemask_ps(_mm_cmpngt_ps(hi, zero));  // not positive, NaN included
        inside &= _mm_movemask_ps(_mm_cmpgt_ps(lo, zero));
    }
    if (outside) return 0;
    return inside == 0xF ? 2 : 1;
#else
    int inside = 0;
    for (int i = 0; i < 6; ++i) {
        const Plane& p = pPlanes[i];
        const float ax0 = p.a * x0, ax1 = p.a * x1;
        const float by0 = p.b * y0, by1 = p.b * y1;
        const float cz0 = p.c * z0, cz1 = p.c * z1;
        const float hi = (((ax0 > ax1 ? ax0 : ax1) + (by0 > by1 ? by0 : by1)) + (cz0 > cz1 ? cz0 : cz1)) + p.d;
        if (!(hi > 0.0f)) return 0;
        const float lo = (((ax0 < ax1 ? ax0 : ax1) + (by0 < by1 ? by0 : by1)) + (cz0 < cz1 ? cz0 : cz1)) + p.d;
        if (lo > 0.0f) ++inside;
    }
    return inside == 6 ? 2 : 1;
#endif
}

inline int FrustumPlanes::Intersect(const Sphere& sphere) const {
#if TVX_MATRIX44_SSE
    const __m128 x = _mm_set1_ps(sphere.vCenter.x), y = _mm_set1_ps(sphere.vCenter.y);
    const __m128 z = _mm_set1_ps(sphere.vCenter.z);
    const __m128 r = _mm_set1_ps(sphere.fRadius), negR = _mm_set1_ps(-sphere.fRadius);
    int outside = 0, inside = 0xF;
    for (int g = 0; g < 2; ++g) {
        // ((a x + b y) + c z) + d, as Plane::Evaluate sums it.
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[g], x), _mm_mul_ps(b[g], y)), _mm_mul_ps(c[g], z)),
                                    d[g]);
        outside |= _mm_movemask_ps(_mm_cmple_ps(v, negR));
        inside &= _mm_movemask_ps(_mm_cmpgt_ps(v, r));
    }
    if (outside) return 0;
    return inside == 0xF ? 2 : 1;
#else
    int inside = 0;
    for (int i = 0; i < 6; ++i) {
        const float v = pPlanes[i].Evaluate(sphere.vCenter);
        if (v <= -sphere.fRadius) return 0;
        if (v > sphere.fRadius) ++inside;
    }
    return inside == 6 ? 2 : 1;
#endif
}

}  // namespace EngineCore
}  // namespace Tarvex
