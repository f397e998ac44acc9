// HUDAction's curves: the delta factor of a timed command's step. The
// single/double precision mix is deliberate: results must not move between
// builds, so keep the conversions as written.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDAction.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// F(u) of curves 1..13.
float HUDInterpolationCurve(uint32_t kind, float u) {
    switch (kind) {
        case 1: return u;
        case 2: return float(std::pow(double(u), 2.0));
        case 3: return float(std::pow(double(u), 3.0));
        case 4: {
            const float square = float(std::pow(double(u), 2.0));
            return float(std::pow(double(square), 2.0));
        }
        case 5: return float(std::sqrt(double(u)));
        case 6: return float(std::pow(double(u), double(1.0f / 3.0f)));
        case 7: return float(std::pow(double(u), 0.25));
        default: {
            // Springs 8..13: stiffness 10..60, a tenfold decay every fifth.
            const float k = float(kind - 7) * 10.0f;
            const float exponent = -5.0f * u;
            const float decay = float(std::pow(10.0, double(exponent)));
            const float ku = k * u;
            const float swing = std::sin(ku) + std::cos(ku);
            const float g = decay * swing;
            if (g <= -1.0f) return 2.0f;
            if (g >= 1.0f) return 0.0f;
            return 1.0f - g;
        }
    }
}

}  // namespace

float HUDAction::ComputeDeltaFactor(uint32_t kind, float t0, float t1, float d) {
    float u0 = 0.0f, u1 = 0.0f;
    if (std::fabs(d) >= kCurveEpsilon) {
        const float r = 1.0f / d;
        u0 = t0 * r;
        u1 = t1 * r;
    }
    if (kind < 1 || kind > 13) return 0.0f;
    if (kind == 1) return LinearDeltaFactor(u0, u1);
    const float f0 = HUDInterpolationCurve(kind, u0);
    const float numerator = HUDInterpolationCurve(kind, u1) - f0;
    const float denominator = 1.0f - f0;
    return std::fabs(denominator) >= kCurveEpsilon ? numerator / denominator : 0.0f;
}

}  // namespace EngineCore
}  // namespace Tarvex
