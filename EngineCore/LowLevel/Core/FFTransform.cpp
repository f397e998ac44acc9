#include "EngineCore/LowLevel/Core/FFTransform.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

struct QuarterTables {
    float aSines[FFTransform::kTableSize];
    float aCosines[FFTransform::kTableSize];
    QuarterTables() {
        // The angle accumulates in double precision; each value is taken in single.
        const double step = 3.14159265358979323846 / 4096.0;
        double angle = 0.0;
        for (uint32_t k = 0; k < FFTransform::kTableSize; ++k) {
            aSines[k] = std::sin(float(angle));
            aCosines[k] = std::cos(float(angle));
            angle += step;
        }
    }
};

const QuarterTables& Tables() {
    static const QuarterTables tables;  // filled once, thread-safe
    return tables;
}

// 1 / sqrt(x) by one Newton step from the classic bit-pattern estimate.
inline float FastInverseSqrt(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5F375A84u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

}  // namespace

FFTransform::FFTransform() { (void)Tables(); }

FFTransform::~FFTransform() { Free(); }

const float* FFTransform::GetSineTable() { return Tables().aSines; }
const float* FFTransform::GetCosineTable() { return Tables().aCosines; }

void FFTransform::Free() {
    const size_t bytes = size_t(iCapacity > 0 ? iCapacity : 0) * sizeof(float);
    if (pOutput) TVX_FREE(pOutput, bytes);
    if (pReal) TVX_FREE(pReal, bytes);
    if (pImaginary) TVX_FREE(pImaginary, bytes);
    pOutput = pReal = pImaginary = nullptr;
}

bool FFTransform::Init(int32_t sampleRate, int32_t capacity) {
    Free();
    iSampleRate = sampleRate;
    iLength = 0;
    iCapacity = capacity > 0 ? capacity : 0;
    if (iCapacity == 0) return true;
    const size_t bytes = size_t(iCapacity) * sizeof(float);
    pOutput = static_cast<float*>(TVX_MALLOC(bytes, kMemTagDefault));
    pReal = static_cast<float*>(TVX_MALLOC(bytes, kMemTagDefault));
    pImaginary = static_cast<float*>(TVX_MALLOC(bytes, kMemTagDefault));
    if (pOutput && pReal && pImaginary) return true;
    Free();
    iCapacity = 0;
    return false;
}

bool FFTransform::fftTransformMag(FFTSampleIter& samples, bool realPart) {
    if (!pOutput || !pReal || !pImaginary) return false;
    const int32_t count = samples.GetSampleCount();
    if (count <= 0 || count > iCapacity || (count & (count - 1)) != 0) return false;
    const uint32_t n = uint32_t(count);
    uint32_t nu = 0;
    while ((1u << nu) < n) ++nu;
    iLength = count;

    float* re = pReal;
    float* im = pImaginary;
    for (uint32_t i = 0; i < n; ++i) {
        const float s = samples.Next();
        re[i] = s;
        im[i] = 0.0f;
        if (realPart) pOutput[i] = s;
    }

    // Decimation in time, in place. Group g of a stage (first butterfly at
    // 2 g half) turns by the angle of p = the nu-bit reversal of 2 g, kept
    // from group to group by a reversed increment at bit 1 (no reversal or
    // division per group: at the last stages there are as many groups as
    // butterflies).
    const float* sines = Tables().aSines;
    const float* cosines = Tables().aCosines;
    uint32_t half = n / 2;
    for (uint32_t stage = 0; stage < nu; ++stage, half /= 2) {
        uint32_t p = 0;
        for (uint32_t k = 0; k < n; k += half) {
            // Index into the quarter tables: theta * 2048 / (pi / 2) = 8192 p / N.
            const uint32_t index = uint32_t((uint64_t(p) << 13) >> nu);
            float c, s;
            if (index < kTableSize) {
                c = cosines[index];
                s = sines[index];
            } else {
                const uint32_t q = index - kTableSize < kTableSize ? index - kTableSize : kTableSize - 1;
                c = -sines[q];
                s = cosines[q];
            }
            for (const uint32_t end = k + half; k < end; ++k) {
                const uint32_t b = k + half;
                const float tr = c * re[b] + s * im[b];
                const float ti = c * im[b] - s * re[b];
                re[b] = re[k] - tr;
                im[b] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
            }
            uint32_t bit = n >> 2;
            while (bit && (p & bit)) {
                p ^= bit;
                bit >>= 1;
            }
            p |= bit;
        }
    }

    // Bit-reversal permutation, with the reversed index kept incrementally.
    for (uint32_t k = 0, r = 0; k < n; ++k) {
        if (r > k) {
            float t = re[k];
            re[k] = re[r];
            re[r] = t;
            t = im[k];
            im[k] = im[r];
            im[r] = t;
        }
        uint32_t bit = n >> 1;
        while (bit && (r & bit)) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }

    const float scale = 2.0f / float(n);
    const uint32_t bins = n / 2;
    if (realPart) {
        for (uint32_t k = 0; k < bins; ++k) pOutput[k] = re[k] * scale;
    } else {
        for (uint32_t k = 0; k < bins; ++k) {
            const float squared = re[k] * re[k] + im[k] * im[k];
            const float magnitude = 1.0f / FastInverseSqrt(squared);
            pOutput[k] = k == 0 ? magnitude / float(n) : magnitude * scale;
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
