/*
 * Gradient noise is computed from precomputed tables: a permutation p and pseudo-random gradients
 * for one, two and three dimensions. Init fills them through Build exactly once, and from then on
 * they are only read. Each Noise overload splits its coordinates into a lattice cell and offsets,
 * hashes the cell's corners through p to pick gradients, and blends the corner contributions with
 * a smooth weight. Turbulence sums Noise over halving frequencies.
 */
#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <mutex>

#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

int32_t Perlin::p[kTableEntries];
float Perlin::g1[kTableEntries];
float Perlin::g2[kTableEntries][2];
float Perlin::g3[kTableEntries][3];

namespace {

// The tables' own minimal-standard generator (16807 mod 2^31 - 1), started
// from 1 on every build so the tables never change.
class TableRandom {
public:
    int32_t Next() {
        // Splitting the state by 127773 (2147483647 / 16807) keeps both products within 32 bits,
        // where 16807 * state would overflow. From state 1, hi is 0 and lo is 1, giving 16807.
        const int32_t hi = state / 127773, lo = state % 127773;
        state = 16807 * lo - 2836 * hi;
        if (state <= 0) state += 2147483647;
        return state;
    }
    // ((r mod 8192) - 4096) / 4096, in [-1, 1).
    float NextUnit() { return static_cast<float>((Next() % 8192) - 4096) / 4096.0f; }

private:
    int32_t state = 1;
};

// Lattice cell and offsets of one coordinate. Truncation only happens where the
// float fits an int; beyond 2^23 every float is an integer (offset 0), and a
// coordinate that is not finite is taken as the lattice point 0.
inline void Lattice(float v, int& b0, int& b1, float& r0, float& r1) {
    // The shift makes truncation act as a floor for v down to -4096 and, being a multiple of 256,
    // leaves the cell unchanged. For v = -0.25, t is 4095.75, so b0 = 255, r0 = 0.75, b1 = 0 and
    // r1 = -0.25.
    const float t = v + 4096.0f;
    if (std::fabs(t) < 8388608.0f) {
        const int i = static_cast<int>(t);
        b0 = i & 255;
        r0 = t - static_cast<float>(i);
    } else if (std::isfinite(t)) {
        // fmod keeps the sign of t; the mask then wraps a negative remainder, so -1 becomes cell
        // 255.
        b0 = static_cast<int>(std::fmod(t, 256.0f)) & 255;
        r0 = 0.0f;
    } else {
        b0 = 0;
        r0 = 0.0f;
    }
    b1 = (b0 + 1) & 255;
    r1 = r0 - 1.0f;
}

// The slope is zero at r = 0 and r = 1, so neighbouring cells join without a crease. Fade(0.25) is
// 0.15625.
inline float Fade(float r) { return r * r * (3.0f - 2.0f * r); }

inline bool NextOctave(float& f) {
    // Starting from 5, the octaves taken are 5, 2.5 and 1.25; 0.625 ends the loop. A NaN fails
    // both comparisons and ends it too.
    f *= 0.5f;
    return f >= 1.0f && f <= Math_k_fMaxFloat;  // an infinite start takes one octave
}

}  // namespace

void Perlin::Build() {
    TableRandom rnd;
    for (int i = 0; i < kTableSize; ++i) {
        p[i] = i;
        g1[i] = rnd.NextUnit();

        // Each entry takes six draws in a fixed order, and the first of a group goes to the last
        // component. Reordering the draws would change all later table values and thus the noise.
        const float x1 = rnd.NextUnit(), x2 = rnd.NextUnit();
        float gx = x2, gy = x1;
        float s = gx * gx + gy * gy + 1e-10f;
        // Only a zero vector fails this test, since the smallest non-zero component is 1/4096; it
        // stays zero instead of being divided by zero.
        float k = s > 1e-10f ? 1.0f / std::sqrt(s) : 0.0f;
        g2[i][0] = gx * k;
        g2[i][1] = gy * k;

        const float y1 = rnd.NextUnit(), y2 = rnd.NextUnit(), y3 = rnd.NextUnit();
        gx = y3;
        gy = y2;
        const float gz = y1;
        s = gx * gx + gy * gy + gz * gz;
        k = s > 1e-10f ? 1.0f / std::sqrt(s) : 0.0f;
        g3[i][0] = gx * k;
        g3[i][1] = gy * k;
        g3[i][2] = gz * k;
    }
    // Swapping keeps p a permutation of 0..4095.
    for (int i = 0; i < kTableSize; ++i) {
        const int j = rnd.Next() % kTableSize;
        const int32_t tmp = p[i];
        p[i] = p[j];
        p[j] = tmp;
    }
    // Ascending order matters: the last two steps read entries 4096 and 4097, which the first two
    // wrote. The repeat lets lookups add a cell of up to 255 to a hash of up to 4095 without
    // wrapping.
    for (int i = 0; i < kTableSize + 2; ++i) {
        p[kTableSize + i] = p[i];
        g1[kTableSize + i] = g1[i];
        g2[kTableSize + i][0] = g2[i][0];
        g2[kTableSize + i][1] = g2[i][1];
        g3[kTableSize + i][0] = g3[i][0];
        g3[kTableSize + i][1] = g3[i][1];
        g3[kTableSize + i][2] = g3[i][2];
    }
}

int Perlin::Init() {
    // Concurrent first callers wait here until Build has finished. The Noise functions don't call
    // Init; before it the tables are all zero, and so is the noise.
    static std::once_flag once;
    std::call_once(once, Build);
    return 1;
}

float Perlin::Noise(float x) {
    int bx0, bx1;
    float rx0, rx1;
    Lattice(x, bx0, bx1, rx0, rx1);
    return perlin_lerp(rx0 * g1[p[bx0]], rx1 * g1[p[bx1]], Fade(rx0));
}

float Perlin::Noise(float x, float y) {
    int bx0, bx1, by0, by1;
    float rx0, rx1, ry0, ry1;
    Lattice(x, bx0, bx1, rx0, rx1);
    Lattice(y, by0, by1, ry0, ry1);
    // Corner hashes are chained as p[p[x] + y], so each gradient depends on both cell indices.
    const int i = p[bx0], j = p[bx1];
    const int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
    auto at = [](const float* q, float rx, float ry) { return rx * q[0] + ry * q[1]; };
    const float sx = Fade(rx0), sy = Fade(ry0);
    const float a = perlin_lerp(at(g2[b00], rx0, ry0), at(g2[b10], rx1, ry0), sx);
    const float b = perlin_lerp(at(g2[b01], rx0, ry1), at(g2[b11], rx1, ry1), sx);
    return perlin_lerp(a, b, sy);
}

float Perlin::Noise(float x, float y, float z) {
    int bx0, bx1, by0, by1, bz0, bz1;
    float rx0, rx1, ry0, ry1, rz0, rz1;
    Lattice(x, bx0, bx1, rx0, rx1);
    Lattice(y, by0, by1, ry0, ry1);
    Lattice(z, bz0, bz1, rz0, rz1);
    const int i = p[bx0], j = p[bx1];
    const int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
    auto at = [](const float* q, float rx, float ry, float rz) { return rx * q[0] + ry * q[1] + rz * q[2]; };
    const float sx = Fade(rx0), sy = Fade(ry0), sz = Fade(rz0);

    // The z cell is added to the finished x-y hash and indexes g3 directly, without another pass
    // through p. c is the blend on the near z face, d the one on the far face.
    float a = perlin_lerp(at(g3[b00 + bz0], rx0, ry0, rz0), at(g3[b10 + bz0], rx1, ry0, rz0), sx);
    float b = perlin_lerp(at(g3[b01 + bz0], rx0, ry1, rz0), at(g3[b11 + bz0], rx1, ry1, rz0), sx);
    const float c = perlin_lerp(a, b, sy);
    a = perlin_lerp(at(g3[b00 + bz1], rx0, ry0, rz1), at(g3[b10 + bz1], rx1, ry0, rz1), sx);
    b = perlin_lerp(at(g3[b01 + bz1], rx0, ry1, rz1), at(g3[b11 + bz1], rx1, ry1, rz1), sx);
    const float d = perlin_lerp(a, b, sy);
    return perlin_lerp(c, d, sz);
}

float Perlin::Turbulence(float x, float f) {
    float sum = 0.0f;
    do {
        // Dividing by f weakens the finer octaves: f = 4 gives Noise(4x)/4 + Noise(2x)/2 +
        // Noise(x).
        sum += Noise(x * f) / f;
    } while (NextOctave(f));
    return sum;
}

float Perlin::Turbulence(float x, float y, float f) {
    float sum = 0.0f;
    do {
        sum += Noise(x * f, y * f) / f;
    } while (NextOctave(f));
    return sum;
}

float Perlin::Turbulence(float x, float y, float z, float f) {
    float sum = 0.0f;
    do {
        sum += Noise(x * f, y * f, z * f) / f;
    } while (NextOctave(f));
    return sum;
}

}  // namespace EngineCore
}  // namespace Tarvex
