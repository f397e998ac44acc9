// ShadowSweepTest: settles cheaply, for most shadow casters, whether a box
// swept along the light can reach the camera frustum, so that only casters
// close to the border pay for the edge-by-edge polygon clip.
//
// Set up once per frame from the frustum and the sweep: the frustum's corners
// give its extent on a few separating axes (the world axes, the sweep crossed
// with the world axes and with the frustum's edge directions). Classify answers
// kOut only when an axis or a frustum plane separates the swept box from the
// frustum by a margin far above float rounding, and kIn only when a corner's
// swept segment (or the centre's, widened by the box) runs inside every
// plane by such a margin; in both cases the
// clip of the swept edges gives the same answer. Anything nearer is kUnsure.
// A frustum that is not a closed volume (unbounded, flat, non-finite) leaves
// only the plane tests; a non-finite one or sweep leaves everything kUnsure.
//
// The box is read as the clip reads it: from vMin, |vMax - vMin| per axis.
// Plain data, no allocation. One thread at a time: the first caster that
// needs the axes across the sweep builds them. Setup with the same planes and
// sweep (bit for bit) as the last one keeps what that one built.
#pragma once

#include <cmath>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

static_assert(sizeof(Box) == 6 * sizeof(float), "a box is read as six packed floats");

class ShadowSweepTest {
public:
    enum Answer { kOut, kIn, kUnsure };

    void Setup(const Frustum& frustum, const Vector3& sweep);
    // The centre inside (summed as the clip path sums it) answers kIn at once.
    inline Answer Classify(const Box& box) const;

    // Whether the frustum's corners were found (the axis tests are in use).
    bool IsClosed() const { return bClosed; }

    // Margins are this part of the size of the values compared, plus a small
    // floor: about a thousand times the rounding of a float sum, and far above
    // what the clip's intersection points drift.
    static constexpr float kRelativeMargin = 1e-4f;
    static constexpr float kAbsoluteMargin = 1e-4f;
    // The shortest part of a swept segment taken as a stretch inside the frustum.
    static constexpr float kStretch = 1e-3f;

private:
    struct Axis {
        Vector3 n;
        float lo, hi, scale;  // the frustum's extent on n; the size of those values
        float along;          // n dotted with the sweep
    };
    // The planes side by side, four to a group (planes 0-3, then 4, 5, 4, 5),
    // with what the per-caster sums need of them; the masks are all-ones lanes.
    struct Lanes {
        float a[2][4], b[2][4], c[2][4], d[2][4];
        float absA[2][4], absB[2][4], absC[2][4], absD[2][4];
        float absAlong[2][4], alongPositive[2][4], inverseAlong[2][4];
        float rising[2][4], falling[2][4], flat[2][4];
    };
    static constexpr uint32_t kMaxAxes = 3 + 15;

    // The centre outside and the box finite: the planes and axes decide.
    Answer ClassifyNear(const Box& box) const;
    // After the frustum's box and the planes: the axes across the sweep, then the corners' segments.
    Answer ClassifyRest(const Box& box) const;
    // The axes across the sweep and the frustum's extent on each.
    void BuildAxes() const;
    // Whether one of the axes across the sweep separates the swept box (centre, half extents) from the frustum.
    bool SeparatedOnAxes(const Vector3& c, const Vector3& half, const Vector3& absC) const;
    // Whether a stretch of the segment from `q` along the sweep lies inside
    // every plane by the margin plus the reach of a box of `half` extents.
    bool SegmentInside(const Vector3& q, const Vector3& half) const;

    Plane aPlanes[6];
    float afPlaneSweep[6] = {};  // each plane's normal dotted with the sweep
    Vector3 vSweep;
    Lanes oLanes = {};
    // The frustum's box, the size of its values, and the sweep (four floats each, the last 0).
    float afBoxLow[4] = {}, afBoxHigh[4] = {}, afBoxScale[4] = {}, afSweep[4] = {};
    double afCorners[20][3] = {};
    uint32_t iCornerCount = 0;
    // Built on first use after each Setup.
    mutable Axis aAxes[kMaxAxes];
    mutable uint32_t iAxisCount = 0;
    mutable bool bAxesBuilt = true;
    bool bClosed = false;
    bool bUsable = false;
    bool bSetUp = false;  // Setup has run: the planes and sweep above are its last inputs
};

inline ShadowSweepTest::Answer ShadowSweepTest::Classify(const Box& box) const {
#if TVX_MATRIX44_SSE
    // The box's two corners as lanes x, y, z (both loads stay inside the box).
    const __m128 lo = _mm_loadu_ps(&box.vMin.x);
    const __m128 shifted = _mm_loadu_ps(&box.vMin.z);  // vMin.z, vMax.x, vMax.y, vMax.z
    const __m128 hi = _mm_shuffle_ps(shifted, shifted, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128 zero = _mm_setzero_ps(), half1 = _mm_set1_ps(0.5f);
    // The centre first, (vMin + vMax) * 0.5 summed as the clip path sums it.
    __m128 v[2];
    {
        const __m128 g = _mm_mul_ps(_mm_add_ps(lo, hi), half1);
        const __m128 x = _mm_shuffle_ps(g, g, 0x00), y = _mm_shuffle_ps(g, g, 0x55), z = _mm_shuffle_ps(g, g, 0xAA);
        int outside = 0;
        for (int k = 0; k < 2; ++k) {
            v[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(oLanes.a[k]), x),
                                                    _mm_mul_ps(_mm_loadu_ps(oLanes.b[k]), y)),
                                         _mm_mul_ps(_mm_loadu_ps(oLanes.c[k]), z)),
                              _mm_loadu_ps(oLanes.d[k]));
            outside |= _mm_movemask_ps(_mm_cmplt_ps(v[k], zero));
        }
        if (!outside) return kIn;
    }
    if (!bUsable) return kUnsure;
    // Infinite or not a number: left to the clip.
    const int finite = _mm_movemask_ps(
        _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(lo, lo), zero), _mm_cmpeq_ps(_mm_sub_ps(hi, hi), zero)));
    if ((finite & 7) != 7) return kUnsure;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 relative = _mm_set1_ps(kRelativeMargin), absolute = _mm_set1_ps(kAbsoluteMargin);
    // The box as the clip reads it: from vMin, the size unsigned.
    const __m128 extent = _mm_andnot_ps(sign, _mm_sub_ps(hi, lo));
    const __m128 top = _mm_add_ps(lo, extent);
    // The frustum's box: most casters far from the view end there.
    if (bClosed) {
        const __m128 sweep = _mm_loadu_ps(afSweep);
        const __m128 low = _mm_add_ps(lo, _mm_min_ps(sweep, zero));
        const __m128 high = _mm_add_ps(top, _mm_max_ps(sweep, zero));
        const __m128 size = _mm_add_ps(_mm_max_ps(_mm_andnot_ps(sign, low), _mm_andnot_ps(sign, high)),
                                       _mm_loadu_ps(afBoxScale));
        const __m128 m = _mm_add_ps(_mm_mul_ps(relative, size), absolute);
        const __m128 apart = _mm_or_ps(_mm_cmplt_ps(high, _mm_sub_ps(_mm_loadu_ps(afBoxLow), m)),
                                       _mm_cmpgt_ps(low, _mm_add_ps(_mm_loadu_ps(afBoxHigh), m)));
        if (_mm_movemask_ps(apart) & 7) return kOut;
    }
    // Plane by plane, six at once: wholly outside one plane (box and swept box
    // alike), or the centre's swept segment inside every plane by the margin
    // plus the box's reach, so that a stretch of every corner's is too.
    {
        const __m128 halfExtent = _mm_mul_ps(extent, half1);
        const __m128 c = _mm_add_ps(lo, halfExtent);
        const __m128 absC = _mm_andnot_ps(sign, c);
        const __m128 hx = _mm_shuffle_ps(halfExtent, halfExtent, 0x00);
        const __m128 hy = _mm_shuffle_ps(halfExtent, halfExtent, 0x55);
        const __m128 hz = _mm_shuffle_ps(halfExtent, halfExtent, 0xAA);
        const __m128 ax = _mm_shuffle_ps(absC, absC, 0x00), ay = _mm_shuffle_ps(absC, absC, 0x55);
        const __m128 az = _mm_shuffle_ps(absC, absC, 0xAA);
        // A box given with its corners swapped has its centre elsewhere; for a
        // proper one the centre's values differ only by rounding, far inside the margin.
        if ((_mm_movemask_ps(_mm_cmpge_ps(hi, lo)) & 7) != 7) {
            const __m128 cx = _mm_shuffle_ps(c, c, 0x00), cy = _mm_shuffle_ps(c, c, 0x55);
            const __m128 cz = _mm_shuffle_ps(c, c, 0xAA);
            for (int k = 0; k < 2; ++k)
                v[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(oLanes.a[k]), cx),
                                                        _mm_mul_ps(_mm_loadu_ps(oLanes.b[k]), cy)),
                                             _mm_mul_ps(_mm_loadu_ps(oLanes.c[k]), cz)),
                                  _mm_loadu_ps(oLanes.d[k]));
        }
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 t0 = zero, t1 = one;
        int separated = 0, level = 0;
        for (int k = 0; k < 2; ++k) {
            const __m128 absA = _mm_loadu_ps(oLanes.absA[k]), absB = _mm_loadu_ps(oLanes.absB[k]);
            const __m128 absCC = _mm_loadu_ps(oLanes.absC[k]);
            const __m128 reach =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(absA, hx), _mm_mul_ps(absB, hy)), _mm_mul_ps(absCC, hz));
            const __m128 size = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(absA, ax), _mm_mul_ps(absB, ay)), _mm_mul_ps(absCC, az)),
                _mm_add_ps(_mm_add_ps(_mm_loadu_ps(oLanes.absD[k]), reach), _mm_loadu_ps(oLanes.absAlong[k])));
            const __m128 m = _mm_add_ps(_mm_mul_ps(relative, size), absolute);
            const __m128 high = _mm_add_ps(_mm_add_ps(v[k], reach), _mm_loadu_ps(oLanes.alongPositive[k]));
            separated |= _mm_movemask_ps(_mm_cmplt_ps(high, _mm_sub_ps(zero, m)));
            // w + t * along > 0 for t in [t0, t1].
            const __m128 w = _mm_sub_ps(_mm_sub_ps(v[k], reach), m);
            const __m128 t = _mm_mul_ps(_mm_sub_ps(zero, w), _mm_loadu_ps(oLanes.inverseAlong[k]));
            const __m128 rising = _mm_loadu_ps(oLanes.rising[k]), falling = _mm_loadu_ps(oLanes.falling[k]);
            t0 = _mm_max_ps(t0, _mm_and_ps(rising, t));
            t1 = _mm_min_ps(t1, _mm_or_ps(_mm_and_ps(falling, t), _mm_andnot_ps(falling, one)));
            level |= _mm_movemask_ps(_mm_and_ps(_mm_loadu_ps(oLanes.flat[k]), _mm_cmple_ps(w, zero)));
        }
        if (separated) return kOut;
        if (!level) {
            t0 = _mm_max_ps(t0, _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(1, 0, 3, 2)));
            t0 = _mm_max_ps(t0, _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(2, 3, 0, 1)));
            t1 = _mm_min_ps(t1, _mm_shuffle_ps(t1, t1, _MM_SHUFFLE(1, 0, 3, 2)));
            t1 = _mm_min_ps(t1, _mm_shuffle_ps(t1, t1, _MM_SHUFFLE(2, 3, 0, 1)));
            if (_mm_cvtss_f32(t1) - _mm_cvtss_f32(t0) > kStretch) return kIn;
        }
    }
    return ClassifyRest(box);
#else
    {
        const Vector3 g = box.GetCenter();
        bool inside = true;
        for (const Plane& p : aPlanes) inside = inside && !(p.a * g.x + p.b * g.y + p.c * g.z + p.d < 0.0f);
        if (inside) return kIn;
    }
    if (!bUsable) return kUnsure;
    const Vector3 lo = box.vMin, hi = box.vMax;
    const float probe = (lo.x + lo.y + lo.z) + (hi.x + hi.y + hi.z);
    if (!(probe - probe == 0.0f)) return kUnsure;  // infinite or not a number: left to the clip
    if (bClosed) {
        const float ls[3] = {lo.x, lo.y, lo.z}, hs[3] = {hi.x, hi.y, hi.z};
        for (int k = 0; k < 3; ++k) {
            const float s = afSweep[k];
            const float low = ls[k] + (s < 0.0f ? s : 0.0f);
            const float high = ls[k] + std::fabs(hs[k] - ls[k]) + (s > 0.0f ? s : 0.0f);
            const float size = std::fabs(low) > std::fabs(high) ? std::fabs(low) : std::fabs(high);
            const float m = kRelativeMargin * (size + afBoxScale[k]) + kAbsoluteMargin;
            if (high < afBoxLow[k] - m || low > afBoxHigh[k] + m) return kOut;
        }
    }
    return ClassifyNear(box);
#endif
}

}  // namespace EngineCore
}  // namespace Tarvex
