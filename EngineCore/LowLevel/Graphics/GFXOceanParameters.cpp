/*
 * Computes the values the ocean's vertex and fragment programs read, from the arguments alone.
 * Reflection and refraction share one matrix chain and differ only in the sign given to Bias.
 * Vertex builds both matrices itself and stores them by columns next to the origin, height scale
 * and tilings, while Fragment packs the view position, colour and surface settings.
 */
#include "EngineCore/LowLevel/Graphics/GFXOceanParameters.h"

#include <cmath>

namespace Tarvex {
namespace EngineCore {

namespace GFXOcean {

namespace {

// (x, y, z, w) to (x * scale.x + w * offset.x, y * scale.y + w * offset.y, z, w).
Matrix44 Tile(const Vector2& offset, const Vector2& scale) {
    // Only four entries are written, so z and w pass through unchanged only as long as a default
    // Matrix44 is the identity.
    Matrix44 t;
    t.m[0][0] = scale.x;
    t.m[1][1] = scale.y;
    t.m[3][0] = offset.x;
    t.m[3][1] = offset.y;
    return t;
}

// (x, y, z, w) to (0.5 x + 0.5 w, ty * 0.5 y + 0.5 w, z, w).
Matrix44 Bias(float ty) {
    // After the divide by w, -1 to 1 becomes 0 to 1. With ty = -1 the vertical runs the other way:
    // y / w = 1 lands on 0 and -1 lands on 1.
    Matrix44 b;
    b.m[0][0] = 0.5f;
    b.m[1][1] = 0.5f * ty;
    b.m[3][0] = 0.5f;
    b.m[3][1] = 0.5f;
    return b;
}

// Row-vector order: model first, tile last (engine product: last * ... * first).
Matrix44 Chain(const Matrix44& model, const Matrix44& view, const Matrix44& projection, const Matrix44& bias,
               const Matrix44& tile) {
    return tile * (bias * (projection * (view * model)));
}

// With row vectors, component c of p * M is the dot product of p with column c, so a program needs
// one dot product per component.
Vector4 OceanColumn(const Matrix44& m, int c) { return Vector4(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); }

}  // namespace

Matrix44 ReflectionMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                          const Vector2& tileOffset, const Vector2& tileScale) {
    return Chain(model, view, projection, Bias(-1.0f), Tile(tileOffset, tileScale));
}

Matrix44 RefractionMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                          const Vector2& tileOffset, const Vector2& tileScale) {
    return Chain(model, view, projection, Bias(1.0f), Tile(tileOffset, tileScale));
}

VertexParams Vertex(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                    const Vector2& tileOffset, const Vector2& tileScale, float amplitude, float normalTiling,
                    float foamTiling) {
    VertexParams p;
    const Matrix44 reflection = ReflectionMatrix(model, view, projection, tileOffset, tileScale);
    const Matrix44 refraction = RefractionMatrix(model, view, projection, tileOffset, tileScale);
    for (int c = 0; c < 4; ++c) {
        p.local[c] = OceanColumn(reflection, c);
        p.local[4 + c] = OceanColumn(refraction, c);
    }
    const float w = model.m[3][3];
    // A w that is not finite or is too near 0 puts the origin at (0, 0, 0) instead of spreading
    // infinities into the parameters.
    const float inverseW = std::isfinite(w) && std::fabs(w) >= 1e-6f ? 1.0f / w : 0.0f;
    const float half = amplitude * 0.5f;
    float heightScale = 0.001f;
    // The height scale is 1 / half the amplitude, never below 0.001. Amplitude 4 gives 0.5;
    // amplitude 4000 would give 0.0005 and so keeps 0.001, as do zero, negative and non-finite
    // amplitudes.
    if (std::isfinite(half) && std::fabs(half) >= 1e-6f && 1.0f / half >= 0.001f) heightScale = 1.0f / half;
    p.local[8] = Vector4(model.m[3][0] * inverseW, model.m[3][1] * inverseW, model.m[3][2] * inverseW, heightScale);
    p.local[9] = Vector4(normalTiling, foamTiling, 0.0f, 1.0f);
    return p;
}

FragmentParams Fragment(const Vector3& viewPosition, GFXColor surface, float fresnelPower, float fresnelBias,
                        float surfaceMaxDistance, float reflectionNoise, float refractionNoise) {
    constexpr float kByte = 1.0f / 255.0f;
    FragmentParams p;
    p.local[0] = Vector4(viewPosition, 1.0f);
    // Colour channels go from 0 to 255 down to 0 to 1, and alpha is turned round: 255 becomes 0
    // and 51 becomes 0.8.
    p.local[1] = Vector4(surface.GetRed() * kByte, surface.GetGreen() * kByte, surface.GetBlue() * kByte,
                         1.0f - surface.GetAlpha() * kByte);
    p.local[2] = Vector4(fresnelPower, fresnelBias, surfaceMaxDistance, 1.0f);
    p.local[3] = Vector4(reflectionNoise, refractionNoise, 0.0f, 1.0f);
    return p;
}

}  // namespace GFXOcean

}  // namespace EngineCore
}  // namespace Tarvex
