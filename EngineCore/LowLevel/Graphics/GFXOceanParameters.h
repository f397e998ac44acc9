// GFXOceanParameters: what the ocean draw hands its two programs and its
// texture stages: the projective reflection and refraction matrices, the
// vertex and fragment program parameters, and the stage filters.
//
// Matrices follow the engine's convention (row vectors, p' = p * M; the
// product A * B applies B first). Pure functions; no division by a magnitude
// below 1e-6.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Tarvex {
namespace EngineCore {

namespace GFXOcean {

// The ten vertex program parameters: [0]-[3] the reflection matrix's columns,
// [4]-[7] the refraction matrix's, [8] the origin and height scale, [9] the
// tilings.
struct VertexParams {
    Vector4 local[10];
};
// The four fragment program parameters.
struct FragmentParams {
    Vector4 local[4];
};

// model, then view, then projection, then the screen bias (t flipped for the
// reflection), then the tile offset and scale.
Matrix44 ReflectionMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                          const Vector2& tileOffset, const Vector2& tileScale);
Matrix44 RefractionMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                          const Vector2& tileOffset, const Vector2& tileScale);

VertexParams Vertex(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                    const Vector2& tileOffset, const Vector2& tileScale, float amplitude, float normalTiling,
                    float foamTiling);
FragmentParams Fragment(const Vector3& viewPosition, GFXColor surface, float fresnelPower, float fresnelBias,
                        float surfaceMaxDistance, float reflectionNoise, float refractionNoise);

// The normal and foam maps' minification: trilinear with more than one mip
// level, else linear (true: trilinear).
inline bool Trilinear(uint32_t mipLevels) { return mipLevels > 1; }
// Every stage's anisotropy: the device's maximum, at most 16 (0 below 0).
inline uint32_t Anisotropy(int32_t deviceMaximum) {
    return deviceMaximum <= 0 ? 0u : deviceMaximum > 16 ? 16u : uint32_t(deviceMaximum);
}

}  // namespace GFXOcean

}  // namespace EngineCore
}  // namespace Tarvex
