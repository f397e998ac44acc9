// IFFTransform: the two-dimensional inverse discrete Fourier transform of a
// square grid of complex values whose side is a power of two (iterative
// radix-2, rows then columns), with the zero frequency at index N/2, and a
// rescaling of the real part into [0, 1].
//
// Promises:
//  - Initialize allocates both work arrays or neither; Execute and Normalize
//    answer false until it succeeded, and Execute answers false without a
//    source. Execute allocates nothing and calls no sine or cosine.
//  - Single precision throughout, as the waves built on it expect.
// Owns its two arrays (memory tag 0); the source is borrowed. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class IFFTransform {
public:
    IFFTransform() = default;
    ~IFFTransform();
    IFFTransform(const IFFTransform&) = delete;
    IFFTransform& operator=(const IFFTransform&) = delete;

    // False for a side that is not a power of two (0 and negatives included)
    // or when memory runs out (then no arrays; the resolution is n).
    bool Initialize(int32_t n);
    // The grid of resolution² values read by the next Execute; false for null.
    bool SetSource(const Vector2* source);
    // real[r][k] = (-1)^(r+k+1) Re sum source[p][q] e^{+2 pi i (p r + q k) / N}.
    bool Execute();
    // Maps the real part into [0, 1] by (factor + v) / (2 factor); a factor of
    // 0 (or NaN) is the largest absolute value seen so far plus 1e-6.
    bool Normalize(float factor);
    // The real part at (row, column), both below the resolution.
    float GetValue(int32_t row, int32_t column) const { return pReal[row * iResolution + column]; }
    float* GetData() const { return pReal; }
    float GetMaximalValue() const { return fMaximalValue; }
    int32_t GetFFTResolution() const { return iResolution; }

private:
    void Free();
    // The butterflies of one line of n values, `stride` apart.
    void Butterflies(float* re, float* im, uint32_t stride) const;
    // The butterflies of every column at once, pairing whole rows.
    void ColumnButterflies() const;

    const Vector2* pSource = nullptr;
    float* pReal = nullptr;
    float* pImaginary = nullptr;
    int32_t iResolution = -1;
    float fMaximalValue = -1.0f;
    uint32_t iLevels = 0;
    size_t iBytes = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
