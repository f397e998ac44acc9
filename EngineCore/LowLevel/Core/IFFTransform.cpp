/*
 * Runs an unscaled two-dimensional inverse Fourier transform on an n by n complex grid, then maps
 * the real part to 0..1 on request. Initialize allocates two float planes and SetSource keeps a
 * pointer to the caller's input; Execute needs both. Execute copies the source in bit-reversed
 * order, transforms the rows, then the columns, and fixes the signs. Normalize rewrites the real
 * plane in place, so it belongs after Execute, once per run.
 */
#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

IFFTransform::~IFFTransform() { Free(); }

void IFFTransform::Free() {
    if (pReal) TVX_FREE(pReal, iBytes);
    if (pImaginary) TVX_FREE(pImaginary, iBytes);
    pReal = pImaginary = nullptr;
    iBytes = 0;
}

// Only powers of two pass; a rejected size leaves the present buffers alone. Past that check the
// old buffers are gone, even if allocation then fails, and Execute and Normalize return false
// until a later call succeeds.
bool IFFTransform::Initialize(int32_t n) {
    if (n <= 0 || (n & (n - 1)) != 0) return false;
    Free();
    iResolution = n;
    iLevels = 0;
    while ((1 << iLevels) < n) ++iLevels;
    const size_t bytes = size_t(n) * size_t(n) * sizeof(float);
    float* re = static_cast<float*>(TVX_MALLOC(bytes, kMemTagDefault));
    float* im = re ? static_cast<float*>(TVX_MALLOC(bytes, kMemTagDefault)) : nullptr;
    if (!re || !im) {
        if (re) TVX_FREE(re, bytes);
        return false;
    }
    std::memset(re, 0, bytes);
    std::memset(im, 0, bytes);
    pReal = re;
    pImaginary = im;
    iBytes = bytes;
    return true;
}

// The array is borrowed: it must stay alive and hold resolution squared elements whenever Execute
// runs.
bool IFFTransform::SetSource(const Vector2* source) {
    if (!source) return false;
    pSource = source;
    return true;
}

namespace {

// One butterfly over two whole rows with a shared twiddle: the same arithmetic
// as a column-by-column pass, element for element, but streaming through
// memory (and vectorised) instead of reading N floats apart.
inline void RowPairButterfly(float* __restrict ra, float* __restrict ia, float* __restrict rb,
                             float* __restrict ib, uint32_t n, float u1, float u2) {
    for (uint32_t k = 0; k < n; ++k) {
        const float t1 = u1 * rb[k] - u2 * ib[k];
        const float t2 = u1 * ib[k] + u2 * rb[k];
        rb[k] = ra[k] - t1;
        ib[k] = ia[k] - t2;
        ra[k] = ra[k] + t1;
        ia[k] = ia[k] + t2;
    }
}

}  // namespace

void IFFTransform::ColumnButterflies() const {
    const uint32_t n = uint32_t(iResolution);
    float c1 = -1.0f, c2 = 0.0f;
    uint32_t w = 1;
    for (uint32_t level = 0; level < iLevels; ++level) {
        float u1 = 1.0f, u2 = 0.0f;
        for (uint32_t j = 0; j < w; ++j) {
            for (uint32_t i = j; i < n; i += 2 * w) {
                const size_t a = size_t(i) * n, b = size_t(i + w) * n;
                RowPairButterfly(pReal + a, pImaginary + a, pReal + b, pImaginary + b, n, u1, u2);
            }
            // Turns the twiddle (u1, u2) by one step of (c1, c2), a complex product; z holds the
            // new real part because the next line still needs the old u1.
            const float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // Half-angle formulas: the step goes from 180 degrees (-1, 0) to 90 (0, 1), then 45
        // (0.707, 0.707). c2 must come first, as it reads the old c1. The positive sine gives the
        // inverse direction.
        c2 = std::sqrt((1.0f - c1) * 0.5f);
        c1 = std::sqrt((1.0f + c1) * 0.5f);
        w *= 2;
    }
}

void IFFTransform::Butterflies(float* re, float* im, uint32_t stride) const {
    const uint32_t n = uint32_t(iResolution);
    float c1 = -1.0f, c2 = 0.0f;
    uint32_t w = 1;
    for (uint32_t level = 0; level < iLevels; ++level) {
        float u1 = 1.0f, u2 = 0.0f;
        for (uint32_t j = 0; j < w; ++j) {
            for (uint32_t i = j; i < n; i += 2 * w) {
                const uint32_t a = i * stride, b = (i + w) * stride;
                const float t1 = u1 * re[b] - u2 * im[b];
                const float t2 = u1 * im[b] + u2 * re[b];
                re[b] = re[a] - t1;
                im[b] = im[a] - t2;
                re[a] = re[a] + t1;
                im[a] = im[a] + t2;
            }
            const float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        c2 = std::sqrt((1.0f - c1) * 0.5f);
        c1 = std::sqrt((1.0f + c1) * 0.5f);
        w *= 2;
    }
}

bool IFFTransform::Execute() {
    if (!pReal || !pImaginary || !pSource) return false;
    const uint32_t n = uint32_t(iResolution);
    // Rows and columns in bit-reversed order: element (r, k) takes the source
    // element (rev(r), rev(k)).
    auto advance = [n](uint32_t index) {
        // Adds one with the carry running from the top bit down: for n = 8 the sequence is 0, 4,
        // 2, 6, 1, 5, 3, 7. The b >= 1 test ends the loop after the last index, which wraps to 0.
        uint32_t b = n / 2;
        while (b >= 1 && b <= index) {
            index -= b;
            b /= 2;
        }
        return index + b;
    };
    uint32_t rr = 0;
    for (uint32_t r = 0; r < n; ++r) {
        const Vector2* row = pSource + size_t(rr) * n;
        float* re = pReal + size_t(r) * n;
        float* im = pImaginary + size_t(r) * n;
        for (uint32_t k = 0; k < n; ++k) {
            re[k] = row[k].x;
            im[k] = row[k].y;
        }
        rr = advance(rr);
    }
    for (uint32_t r = 0; r < n; ++r) {
        float* re = pReal + size_t(r) * n;
        float* im = pImaginary + size_t(r) * n;
        uint32_t j = 0;
        for (uint32_t k = 0; k + 1 < n; ++k) {
            // Swapping only when k < j handles each pair once; a second swap would undo the first.
            if (k < j) {
                std::swap(re[k], re[j]);
                std::swap(im[k], im[j]);
            }
            j = advance(j);
        }
    }
    for (uint32_t r = 0; r < n; ++r) Butterflies(pReal + size_t(r) * n, pImaginary + size_t(r) * n, 1);
    ColumnButterflies();
    // Negates the real part where r + k is even: (0,0) and (1,1) flip, (0,1) stays. The imaginary
    // plane is left as it is.
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t k = (r & 1); k < n; k += 2) pReal[size_t(r) * n + k] = -pReal[size_t(r) * n + k];
    return true;
}

bool IFFTransform::Normalize(float factor) {
    if (!pReal) return false;
    const size_t count = size_t(iResolution) * size_t(iResolution);
    if (factor == 0.0f || factor != factor) {
        float lo = 1e7f, hi = -1e7f;
        if (count == 0) lo = hi = 1e7f;
        for (size_t i = 0; i < count; ++i) {
            lo = std::fmin(lo, pReal[i]);
            hi = std::fmax(hi, pReal[i]);
        }
        const float peak = std::fmax(std::fabs(lo), std::fabs(hi));
        // The peak only grows across calls, so successive results share one scale unless a larger
        // value appears.
        if (peak > fMaximalValue) fMaximalValue = peak;
        factor = 1e-6f + fMaximalValue;
    }
    const float scale = (1.0f / factor) * 0.5f;
    for (size_t i = 0; i < count; ++i) {
        // Maps -factor to 0, zero to 0.5 and factor to 1: with factor 4, a value of 2 gives 6 *
        // 0.125 = 0.75.
        const float v = (factor + pReal[i]) * scale;
        pReal[i] = v < 0.0f ? 0.0f : (v <= 1.0f ? v : 1.0f);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
