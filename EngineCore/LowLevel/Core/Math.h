// Math: the engine's process-wide maths services (static members only).
//
//  - Two pseudo-random generators: a uniform one (Park and Miller's minimal
//    standard, multiplier 16807, modulus 2^31 - 1) and a bell-shaped one (three
//    xorshift steps summed). Both are drawn from several threads (scripts on the
//    main thread, particle emission on the updater thread), so every step is one
//    atomic compare-and-swap: concurrent draws never lose or repeat a state.
//  - Scalar cubic segment evaluators (Catmull-Rom, B-spline, Bezier), the area of
//    a planar 3D polygon and the overlap test of two oriented boxes.
//  - The record of the processor features the maths code may use.
// Init runs once at start-up, before anything draws a random number.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

class Math {
public:
    // Records the processor features and seeds both generators from the clock.
    static bool Init();

    // Folds any seed into the generator's domain 1..2147483646 (0 becomes 1).
    static void SetRandomSeed(int32_t seed);
    // Any non-zero value is a valid state; 0 becomes 1.
    static void SetGaussianRandomSeed(int32_t seed);
    // The uniform generator's current state (for diagnostics and tests).
    static int32_t GetRandomSeed() { return seed_val.load(std::memory_order_relaxed); }

    // Next uniform number in [2^-31, 1].
    static float Rand();
    // Next bell-shaped number within [center - radius, center + radius].
    static float GaussianRand(float center, float radius);

    // Segments of four control values at t, clamped to [0, 1] (NaN counts as 0).
    static inline float EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t);
    static inline float EvaluateBSpline(float p0, float p1, float p2, float p3, float t);
    static inline float EvaluateBezier(float p0, float p1, float p2, float p3, float t);
    // The whole spline through `count` values at t in [0, 1], grouped exactly as
    // Curve3::Evaluate groups its points (0 for no values).
    static float EvaluateCatmullRom(const float* values, uint32_t count, float t);
    static float EvaluateBSpline(const float* values, uint32_t count, float t);
    static float EvaluateBezier(const float* values, uint32_t count, float t);

    // Area of a planar polygon of `count` packed x, y, z points (Newell's method).
    static float Calculate3DPolygonArea(const float* points, uint32_t count);
    // Separating-axis overlap of two oriented boxes: half extents (3), centre (3)
    // and axes (9, axis after axis) of A, then of B. Touching boxes intersect.
    static bool TestOBBIntersection(const float* aHalf, const float* aCenter, const float* aAxes,
                                    const float* bHalf, const float* bCenter, const float* bAxes);

    // Interpolation kinds of EvaluateSpline (Curve3::Type carries the same numbers).
    enum SplineKind : uint8_t {
        kSplinePolyLine = 0,
        kSplineBSpline = 1,
        kSplineBezier = 2,
        kSplineCatmullRom = 3,
    };
    // A spline of `n` points at t, clamped to [0, 1]. `at(i)` returns point i and
    // `segment(kind, a, b, c, d, u)` evaluates one cubic segment; V needs +, - and
    // scaling by a float. B-spline and Bezier points are taken in groups starting
    // at every third point; an unknown kind (with three or more points) gives `zero`.
    template <typename V, typename At, typename Segment>
    static V EvaluateSpline(uint8_t kind, uint32_t n, float t, const V& zero, At at, Segment segment);

    static bool DetectSSE() { return true; }  // the maths code is compiled for SSE
    static bool DetectVFP() { return false; }
    static bool SupportSSE_NotInline();
    static bool SupportVFP_NotInline();

    static bool bSupportSSE;
    static bool bSupportVFP;

private:
    friend int32_t randlcg();
    Math() = delete;
    static inline float ClampParameter(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

    static std::atomic<int32_t> seed_val;
    static std::atomic<int32_t> iGaussianRandomSeed;
};

// One step of the uniform generator; returns the new state.
int32_t randlcg();
// The calendar time in seconds with the top bit cleared.
int32_t time_seed();

// ---------------------------------------------------------------------------

inline float Math::EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t) {
    t = ClampParameter(t);
    if (t >= 1.0f) return p2;  // the p3 terms cancel at the end of the segment
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

inline float Math::EvaluateBSpline(float p0, float p1, float p2, float p3, float t) {
    t = ClampParameter(t);
    const float t2 = t * t, t3 = t2 * t, u = 1.0f - t;
    return u * u * u * p0 + (3.0f * t - 4.5f * t2 + 1.75f * t3) * p1 +
           (1.5f * t2 - 0.9166667f * t3) * p2 + 0.16666667f * t3 * p3;
}

inline float Math::EvaluateBezier(float p0, float p1, float p2, float p3, float t) {
    t = ClampParameter(t);
    const float t2 = t * t, t3 = t2 * t;
    return p0 + 3.0f * (p1 - p0) * t + 3.0f * (p0 - 2.0f * p1 + p2) * t2 +
           (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3;
}

template <typename V, typename At, typename Segment>
V Math::EvaluateSpline(uint8_t kind, uint32_t n, float t, const V& zero, At at, Segment segment) {
    if (n == 0) return zero;
    if (n == 1) return at(0);
    const float a = ClampParameter(t);
    if (n == 2) return at(0) + (at(1) - at(0)) * a;
    const uint32_t last = n - 1;
    const float c = a * static_cast<float>(last);
    const uint32_t m = static_cast<uint32_t>(c);
    // c never exceeds n - 1 for a representable count; >= keeps huge counts in range.
    if (m >= last) return kind <= kSplineCatmullRom ? at(last) : zero;
    const float f = c - static_cast<float>(m);
    switch (kind) {
        case kSplinePolyLine:
            return at(m) + (at(m + 1) - at(m)) * f;
        case kSplineCatmullRom:
            return segment(kind, at(m == 0 ? 0 : m - 1), at(m), at(m + 1), at(m + 2 >= n ? m + 1 : m + 2), f);
        case kSplineBSpline:
        case kSplineBezier: {
            const uint32_t o = 3 * (m / 3);
            const uint32_t span = last - o < 3 ? last - o : 3;
            const float u = (c - static_cast<float>(o)) / static_cast<float>(span);
            const V q1 = at(o + 1);
            const V q2 = o + 2 >= n ? q1 : at(o + 2);
            const V q3 = o + 3 >= n ? q2 : at(o + 3);
            return segment(kind, at(o), q1, q2, q3, u);
        }
        default:
            return zero;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
