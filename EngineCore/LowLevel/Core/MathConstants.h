// MathConstants: the named single-precision constants shared by the maths code.
//
// Every tolerance test in the maths library compares 32-bit floats against these
// exact values, so they are the one place to read what "nearly zero" means.
#pragma once

namespace Tarvex {
namespace EngineCore {

constexpr float Math_k_fEps = 0.000001f;
constexpr float Math_k_fSqrEps = 1e-10f;
constexpr float Math_k_fMaxFloat = 3.4028235e38f;  // largest finite float; "no hit", "unbounded"
constexpr float Math_k_fMinFloat = 1.1754944e-38f;  // smallest normal float
constexpr float Math_k_fPi = 3.14159265358979f;
constexpr float Math_k_f2Pi = 6.28318530717959f;
constexpr float Math_k_fPiBy2 = 1.57079632679490f;
constexpr float Math_k_fPiBy4 = 0.78539816339745f;
constexpr float Math_k_fPiBy8 = 0.39269908169872f;
constexpr float Math_k_f1ByPi = 0.31830988618379f;
constexpr float Math_k_f1By2 = 0.5f;
constexpr float Math_k_f1By4 = 0.25f;
constexpr float Math_k_f1By8 = 0.125f;
constexpr float Math_k_f1By32 = 0.03125f;
constexpr float Math_k_f1By127 = 1.0f / 127.0f;
constexpr float Math_k_f1By255 = 1.0f / 255.0f;
// Degrees to radians and back, in single precision: the one pair of factors
// every angle in degrees (script arguments and results, cones, view angles)
// is converted with, so that the same angle always gives the same bits.
constexpr float Math_k_fDegreesToRadians = 0.017453292f;
constexpr float Math_k_fRadiansToDegrees = 57.29578f;

}  // namespace EngineCore
}  // namespace Tarvex
