// TerrainAxisSample: the two neighbouring samples and their weights along one
// axis of a terrain grid or mask, for bilinear reads. Fractions outside
// [0, 1] are clamped and NaN reads as 0, so indices always stay below `size`.
// The caller chooses the scale: a grid of heights spans size - 1 stretches
// (its last sample sits on the edge), a mask's samples each cover a stretch
// of 1 / size (its last one is read up to the edge).
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

// A fraction clamped to [0, 1], NaN as 0.
inline float TerrainClampFraction(float f) { return f >= 0.0f ? (f <= 1.0f ? f : 1.0f) : 0.0f; }

struct TerrainAxisSample {
    uint32_t i0, i1;
    float w0, w1;
    // `size` > 0 samples; the position is `stretches` × the clamped fraction.
    TerrainAxisSample(uint32_t size, uint32_t stretches, float fraction) {
        const uint32_t last = size - 1;
        const float x = float(stretches) * TerrainClampFraction(fraction);
        i0 = uint32_t(x);
        if (i0 > last) i0 = last;
        i1 = i0 + 1 > last ? last : i0 + 1;
        if (i0 == i1) {
            w0 = 0.0f;
            w1 = 1.0f;
        } else {
            const float t = x - float(i0);
            w0 = 1.0f - t;
            w1 = t;
        }
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
