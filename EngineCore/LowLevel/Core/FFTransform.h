// FFTransform: the microphone analyser's spectrum transform: a radix-2
// decimation-in-time Fourier transform of up to `capacity` real samples read
// through an FFTSampleIter, leaving per bin either 2 Re(X_k) / N (real-part
// mode) or the scaled magnitude.
//
// Promises:
//  - Twiddle factors come from two shared quarter-turn tables (2048 sines and
//    cosines of k pi / 4096), filled once by the first construction; nothing is
//    computed per butterfly and a transform allocates nothing.
//  - A transform answers false, touching nothing, without arrays, for a sample
//    count that is 0, not a power of two, or above the capacity.
// Owns its three arrays (memory tag 0). One instance per thread.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/FFTSampleIter.h"

namespace Tarvex {
namespace EngineCore {

class FFTransform {
public:
    static constexpr uint32_t kTableSize = 2048;

    FFTransform();
    ~FFTransform();
    FFTransform(const FFTransform&) = delete;
    FFTransform& operator=(const FFTransform&) = delete;

    // Stores the rate (kept for callers) and allocates the three arrays of
    // `capacity` floats; a capacity of 0 (or less) allocates none. False when
    // memory runs out (then no arrays).
    bool Init(int32_t sampleRate, int32_t capacity);
    // Transforms the iterator's samples. Output k < N/2: real-part mode
    // 2 Re(X_k) / N; magnitude mode |X_0| / N for k = 0, 2 |X_k| / N otherwise.
    bool fftTransformMag(FFTSampleIter& samples, bool realPart);

    const float* GetOutput() const { return pOutput; }
    int32_t GetLength() const { return iLength; }
    int32_t GetCapacity() const { return iCapacity; }
    int32_t GetSampleRate() const { return iSampleRate; }

    // The shared tables: sin and cos of k pi / 4096, k < 2048.
    static const float* GetSineTable();
    static const float* GetCosineTable();

private:
    void Free();

    int32_t iSampleRate = 0;
    int32_t iLength = 0;
    int32_t iCapacity = 0;
    float* pOutput = nullptr;
    float* pReal = nullptr;
    float* pImaginary = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
