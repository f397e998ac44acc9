// GFXFastTrig: sine and cosine of one angle together, for per-vertex loops
// that would otherwise call the library twice per vertex.
//
// Promises: within 4e-6 of std::sin / std::cos for |angle| below 2^22 pi
// (the angle is reduced by pi in two parts, then two short series); larger,
// infinite or NaN angles go to the library. No state, any thread.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {

inline void GFXFastSinCos(float angle, float& sine, float& cosine) {
    const float q = angle * 0.31830988618f;  // 1 / pi
    if (!(std::fabs(q) < 4194304.0f)) {
        sine = std::sin(angle);
        cosine = std::cos(angle);
        return;
    }
    const float k = float(int32_t(q < 0.0f ? q - 0.5f : q + 0.5f));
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

// The sines of four angles at once, with the same reduction and series (as
// accurate as GFXFastSinCos); a cosine is the sine of its angle plus pi / 2.
inline void GFXFastSin4(const float (&angle)[4], float (&sine)[4]) {
#if defined(__SSE2__)
    const __m128 a = _mm_loadu_ps(angle);
    const __m128 q = _mm_mul_ps(a, _mm_set1_ps(0.31830988618f));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
    if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(4194304.0f))) == 0xF) {
        const __m128i ki = _mm_cvtps_epi32(q);  // nearest integer
        const __m128 k = _mm_cvtepi32_ps(ki);
        __m128 r = _mm_sub_ps(a, _mm_mul_ps(k, _mm_set1_ps(3.140625f)));
        r = _mm_sub_ps(r, _mm_mul_ps(k, _mm_set1_ps(9.67653589793e-4f)));
        const __m128 r2 = _mm_mul_ps(r, r);
        __m128 p = _mm_add_ps(_mm_set1_ps(-1.98412698e-4f), _mm_mul_ps(r2, _mm_set1_ps(2.75573192e-6f)));
        p = _mm_add_ps(_mm_set1_ps(8.33333333e-3f), _mm_mul_ps(r2, p));
        p = _mm_add_ps(_mm_set1_ps(-0.166666667f), _mm_mul_ps(r2, p));
        __m128 result = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, r2), p));
        // An odd multiple of pi flips the sign.
        result = _mm_xor_ps(result, _mm_castsi128_ps(_mm_slli_epi32(ki, 31)));
        _mm_storeu_ps(sine, result);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i) {
        float c;
        GFXFastSinCos(angle[i], sine[i], c);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
