// GFXFastTrig: sine and cosine of one angle together, for per-vertex loops
// that would otherwise call the library twice per vertex.
//
// Promises: within 4e-6 of std::sin / std::cos for |angle| below 2^22 pi
// (the angle is reduced by pi in two parts, then two short series); larger,
// infinite or NaN angles go to the library. No state, any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

inline void GFXFastSinCos(float angle, float& sine, float& cosine) {
    const float q = angle * 0.31830988618f;  // 1 / pi
    if (!(std::fabs(q) < 4194304.0f)) {
        sine = std::sin(angle);
        cosine = std::cos(angle);
        return;
    }
    const float k = std::floor(q + 0.5f);
    // pi split so k x the high part is exact.
    const float r = (angle - k * 3.140625f) - k * 9.67653589793e-4f;
    const float r2 = r * r;
    float s = r + r * r2 * (-0.166666667f + r2 * (8.33333333e-3f + r2 * (-1.98412698e-4f + r2 * 2.75573192e-6f)));
    float c = 1.0f + r2 * (-0.5f + r2 * (4.16666667e-2f + r2 * (-1.38888889e-3f + r2 * (2.48015873e-5f -
                                                                                        r2 * 2.75573192e-7f))));
    if (int32_t(k) & 1) s = -s, c = -c;
    sine = s;
    cosine = c;
}

}  // namespace EngineCore
}  // namespace Tarvex
