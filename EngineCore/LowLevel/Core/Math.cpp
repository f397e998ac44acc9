/*
 * Keeps two random generators as atomic integers and adds spline, polygon area and box overlap
 * routines that hold no state. A draw computes the next state from the one it read and publishes
 * it by compare-and-swap, starting over from the newer state if another thread was faster. Seeds
 * are folded to non-zero values first, because both generators would stay at 0 for good. The array
 * spline functions share one path, in which EvaluateSpline picks the points and SegmentOf the
 * cubic.
 */
#include "EngineCore/LowLevel/Core/Math.h"

#include <cassert>
#include <ctime>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

bool Math::bSupportSSE = false;
bool Math::bSupportVFP = false;
std::atomic<int32_t> Math::seed_val{1};
std::atomic<int32_t> Math::iGaussianRandomSeed{61829450};

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1

// One Park-Miller step by Schrage's method: nothing overflows 32 bits.
inline int32_t ParkMillerStep(int32_t x) {
    // Schrage's split rests on 2^31 - 1 = 16807 * 127773 + 2836. For x = 127774 it gives 16807 * 1
    // - 2836 * 1 = 13971, the same as 16807 * 127774 modulo 2^31 - 1.
    if (x > 127773) {
        int32_t next = 16807 * (x % 127773) - 2836 * (x / 127773);
        if (next <= 0) next += kModulus;
        return next;
    }
    // The largest product here, 16807 * 127773 = 2147480811, still fits in an int32_t.
    return (16807 * x) % kModulus;
}

inline int32_t FoldSeed(int32_t seed) {
    int32_t v = seed % kModulus;  // in (-2^31 + 1, 2^31 - 1)
    // C++ remainders take the sign of the dividend, so -5 becomes 2147483642 here. A seed of
    // 2147483647 leaves remainder 0 and ends as 1.
    if (v < 0) v += kModulus;
    return v == 0 ? 1 : v;
}

inline uint32_t XorShift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The addition is unsigned because it may wrap, which is undefined for signed integers.
inline int32_t WrappingSum(uint32_t a, uint32_t b) { return static_cast<int32_t>(a + b); }

float SegmentOf(uint8_t kind, float p0, float p1, float p2, float p3, float u) {
    switch (kind) {
        case Math::kSplineCatmullRom: return Math::EvaluateCatmullRom(p0, p1, p2, p3, u);
        case Math::kSplineBSpline: return Math::EvaluateBSpline(p0, p1, p2, p3, u);
        // Polylines never reach this function, as EvaluateSpline interpolates them itself; of the
        // kinds it passes on, Bezier is the one left for the default.
        default: return Math::EvaluateBezier(p0, p1, p2, p3, u);
    }
}

float EvaluateValues(uint8_t kind, const float* values, uint32_t count, float t) {
    if (!values) return 0.0f;
    return Math::EvaluateSpline<float>(kind, count, t, 0.0f, [values](uint32_t i) { return values[i]; },
                                       SegmentOf);
}

}  // namespace

int32_t randlcg() {
    int32_t x = Math::seed_val.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = ParkMillerStep(x);
    } while (!Math::seed_val.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return next;
}

int32_t time_seed() { return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu); }

bool Math::Init() {
    if (DetectSSE()) {
        bSupportSSE = true;
        Log::Message(Log::kNone, "SSE Processor detected. Using fast math function");
    }
    if (DetectVFP()) {
        bSupportVFP = true;
        Log::Message(Log::kNone, "VFP Processor detected. Using fast math function");
    }
    SetRandomSeed(time_seed());
    SetGaussianRandomSeed(time_seed());
    // After one step, seeds a second apart differ by just 16807 modulo 2^31 - 1, less than 0.00001
    // in Rand. Discarding eight draws spreads them out.
    for (int i = 0; i < 8; ++i) randlcg();
    return true;
}

void Math::SetRandomSeed(int32_t seed) { seed_val.store(FoldSeed(seed), std::memory_order_relaxed); }

void Math::SetGaussianRandomSeed(int32_t seed) {
    iGaussianRandomSeed.store(seed == 0 ? 1 : seed, std::memory_order_relaxed);
}

float Math::Rand() {
    // The state converts to the nearest float, so states from 2147483584 up give 1.0.
    return static_cast<float>(randlcg()) * (1.0f / 2147483648.0f);
}

float Math::GaussianRand(float center, float radius) {
    uint32_t x0 = static_cast<uint32_t>(iGaussianRandomSeed.load(std::memory_order_relaxed));
    uint32_t x1, x2, x3;
    for (;;) {
        x1 = XorShift(x0);
        x2 = XorShift(x1);
        x3 = XorShift(x2);
        int32_t expected = static_cast<int32_t>(x0);
        if (iGaussianRandomSeed.compare_exchange_weak(expected, static_cast<int32_t>(x3),
                                                      std::memory_order_relaxed))
            break;
        // The failed exchange left the current state in expected; all three steps are redone from
        // it.
        x0 = static_cast<uint32_t>(expected);
    }
    // Double holds the sum of three 32-bit integers exactly. The factor below is 2^-31, so the sum
    // scales to -3..3 and a third of the radius keeps the result in range: three terms of 2^30
    // give 1.5, which with radius 2 lands 1 above the center.
    const double sum = double(WrappingSum(x0, x1)) + double(WrappingSum(x1, x2)) + double(WrappingSum(x2, x3));
    const float unit = static_cast<float>(sum * 4.656612875245797e-10);
    return unit * radius * 0.33333334f + center;
}

float Math::EvaluateCatmullRom(const float* values, uint32_t count, float t) {
    return EvaluateValues(kSplineCatmullRom, values, count, t);
}

float Math::EvaluateBSpline(const float* values, uint32_t count, float t) {
    return EvaluateValues(kSplineBSpline, values, count, t);
}

float Math::EvaluateBezier(const float* values, uint32_t count, float t) {
    return EvaluateValues(kSplineBezier, values, count, t);
}

float Math::Calculate3DPolygonArea(const float* p, uint32_t count) {
    if (count == 0 || !p) return 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t k = j + 1 == count ? 0 : j + 1;
        const float* a = p + 3 * size_t(j);
        const float* b = p + 3 * size_t(k);
        // Each edge adds its signed trapezoid in the three coordinate planes. The unit square
        // (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives nz = -1 and area 1; the winding changes the
        // sign, which the root drops.
        nx += (a[2] + b[2]) * (b[1] - a[1]) * 0.5f;
        ny += (a[0] + b[0]) * (b[2] - a[2]) * 0.5f;
        nz += (a[1] + b[1]) * (b[0] - a[0]) * 0.5f;
    }
    return std::sqrt(nx * nx + ny * ny + nz * nz);
}

bool Math::TestOBBIntersection(const float* aHalf, const float* aCenter, const float* aAxes,
                               const float* bHalf, const float* bCenter, const float* bAxes) {
    assert(aHalf && aCenter && aAxes && bHalf && bCenter && bAxes);
    auto A = [aAxes](int i) { return aAxes + 3 * i; };
    auto B = [bAxes](int j) { return bAxes + 3 * j; };
    auto dot = [](const float* u, const float* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };

    // The 15 candidate axes are the three of A, the three of B and their nine cross products. The
    // formulas expect unit, mutually perpendicular axes in both boxes, since distances are
    // compared with half extents directly.
    const float T[3] = {bCenter[0] - aCenter[0], bCenter[1] - aCenter[1], bCenter[2] - aCenter[2]};
    float c[3][3], ac[3][3], ta[3];
    for (int i = 0; i < 3; ++i) {
        ta[i] = dot(T, A(i));
        for (int j = 0; j < 3; ++j) {
            c[i][j] = dot(A(i), B(j));
            ac[i][j] = std::fabs(c[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const float rb = bHalf[0] * ac[i][0] + bHalf[1] * ac[i][1] + bHalf[2] * ac[i][2];
        // The strict comparison lets touching boxes pass: two aligned boxes of half extent 1 with
        // centers 2 apart give 2 > 2, which is false.
        if (std::fabs(ta[i]) > aHalf[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = aHalf[0] * ac[0][j] + aHalf[1] * ac[1][j] + aHalf[2] * ac[2][j];
        // T on B's axis, rebuilt from its components along A's axes.
        const float proj = c[0][j] * ta[0] + c[1][j] * ta[1] + c[2][j] * ta[2];
        if (std::fabs(proj) > bHalf[j] + ra) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Neither side is divided by the length of the cross product, as it would cancel. For
            // exactly parallel edges both sides are 0, so that axis separates nothing.
            const float lhs = std::fabs(ta[i2] * c[i1][j] - ta[i1] * c[i2][j]);
            const float rhs = aHalf[i1] * ac[i2][j] + aHalf[i2] * ac[i1][j] + bHalf[j1] * ac[i][j2] +
                              bHalf[j2] * ac[i][j1];
            if (lhs > rhs) return false;
        }
    }
    return true;
}

bool Math::SupportSSE_NotInline() { return bSupportSSE; }
bool Math::SupportVFP_NotInline() { return bSupportVFP; }

}  // namespace EngineCore
}  // namespace Tarvex
