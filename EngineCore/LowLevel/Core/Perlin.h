// Perlin: gradient noise in one, two and three dimensions, and turbulence sums.
//
// Static operations over tables that Init builds once at start-up from a private
// generator (the C library's rand is neither reseeded nor drawn from), so the
// noise is the same on every platform and never disturbs other users of rand.
// Noise lies within [-1, 1], is 0 at every lattice point and repeats every 256
// units along each axis. Non-finite or huge coordinates answer as a lattice
// point. Reading is thread-safe once Init has returned.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Perlin {
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kTableEntries = 2 * kTableSize + 2;  // 8194: the wrap repeats 0..4097

    // Builds the tables (once; later calls return at once); returns 1.
    static int Init();

    static float Noise(float x);
    static float Noise(float x, float y);
    static float Noise(float x, float y, float z);
    // Sum of Noise(coordinates * f) / f while halving f from `frequency` down
    // to 1; at least one octave is always taken.
    static float Turbulence(float x, float frequency);
    static float Turbulence(float x, float y, float frequency);
    static float Turbulence(float x, float y, float z, float frequency);

private:
    Perlin() = delete;
    static void Build();

    static int32_t p[kTableEntries];
    static float g1[kTableEntries];
    static float g2[kTableEntries][2];
    static float g3[kTableEntries][3];
};

// (1 - t) a + t b.
inline float perlin_lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }
inline Vector2 perlin_lerp(const Vector2& a, const Vector2& b, float t) {
    return Vector2(perlin_lerp(a.x, b.x, t), perlin_lerp(a.y, b.y, t));
}
inline Vector3 perlin_lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3(perlin_lerp(a.x, b.x, t), perlin_lerp(a.y, b.y, t), perlin_lerp(a.z, b.z, t));
}

}  // namespace EngineCore
}  // namespace Tarvex
