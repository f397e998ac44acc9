// The "math" package: scalar and vector arithmetic, trigonometry in degrees,
// rounding, the engine's two random generators, cubic curves and segment
// intersections. Arguments are narrowed to floats and results computed in
// single precision unless a row says otherwise; nothing fails or logs.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Math.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

float F(lua_State* L, int index) { return H::ReadFloat(L, index); }
double D(lua_State* L, int index) { return double(H::ReadFloat(L, index)); }
int Push(lua_State* L, double value) { return H::PushNumber(L, value); }
Vector3 V(lua_State* L, int first) { return Vector3(F(L, first), F(L, first + 1), F(L, first + 2)); }

int Clamp(lua_State* L) {
    const float n = F(L, 1), lo = F(L, 2), hi = F(L, 3);
    return Push(L, !(lo < n) ? lo : (hi < n ? hi : n));
}

int Interpolate(lua_State* L) {
    const float src = F(L, 1), dst = F(L, 2), f = F(L, 3);
    if (!(f > 0.0f)) return Push(L, src);
    if (f >= 1.0f) return Push(L, dst);
    return Push(L, src + (dst - src) * f);
}

template <float (*Function)(float)>
int Trigonometric(lua_State* L) { return Push(L, Function(F(L, 1) * kDegreesToRadians)); }

template <float (*Function)(float)>
int InverseTrigonometric(lua_State* L) { return Push(L, Function(F(L, 1)) * kRadiansToDegrees); }

int Atan2(lua_State* L) { return Push(L, float(std::atan2(D(L, 1), D(L, 2))) * kRadiansToDegrees); }

int Min(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    return Push(L, b < a ? b : a);
}

int Max(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    return Push(L, b > a ? b : a);
}

int Sqrt(lua_State* L) { return Push(L, std::sqrt(F(L, 1))); }

// The seed truncated to 32 bits, saturating; the generator folds it into its range.
int ResetRandomSeed(lua_State* L) {
    int64_t seed = H::ToSaturatedInt64(H::ReadNumber(L, 1));
    if (seed > INT32_MAX) seed = INT32_MAX;
    if (seed < INT32_MIN) seed = INT32_MIN;
    Math::SetRandomSeed(int32_t(seed));
    return 0;
}

int Random(lua_State* L) {
    const float lo = F(L, 1), hi = F(L, 2);
    return Push(L, lo + (hi - lo) * Math::Rand());
}

int GaussianRandom(lua_State* L) { return Push(L, Math::GaussianRand(F(L, 1), F(L, 2))); }

int Pow(lua_State* L) { return Push(L, float(std::pow(D(L, 1), D(L, 2)))); }

int Floor(lua_State* L) { return Push(L, std::floor(F(L, 1))); }
int Ceil(lua_State* L) { return Push(L, std::ceil(F(L, 1))); }
int Abs(lua_State* L) { return Push(L, std::fabs(F(L, 1))); }

// Halves go down: 2.5 gives 2, -2.5 gives -3.
float RoundToNearestInteger(float value) {
    const float f = std::floor(value);
    return value - f > 0.5f ? f + 1.0f : f;
}

int RoundToNearestIntegerRow(lua_State* L) { return Push(L, RoundToNearestInteger(F(L, 1))); }

int Trunc(lua_State* L) {
    const float value = F(L, 1);
    const uint32_t decimals = H::ReadUnsigned(L, 2);
    if (decimals == 0) return Push(L, RoundToNearestInteger(value));
    const float m = float(std::pow(10.0, double(decimals)));
    const float v = value * m;
    const float f = std::floor(v);
    return Push(L, (v - f > 0.5f ? f + 1.0f : f) / m);
}

int RoundToNearestPowerOfTwo(lua_State* L) {
    return Push(L, double(H::NearestPowerOfTwo(H::ReadUnsigned(L, 1))));
}

int Mod(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    if (std::fabs(b) < 0.000001f) return Push(L, 0.0);
    return Push(L, float(std::fmod(double(a), double(b))));
}

template <float (*Function)(float)>
int Logarithm(lua_State* L) {
    const float value = F(L, 1);
    return Push(L, Function(value > 0.0f ? value : 0.0f));
}

template <float (*Curve)(float, float, float, float, float)>
int EvaluateCurve(lua_State* L) { return Push(L, Curve(F(L, 1), F(L, 2), F(L, 3), F(L, 4), F(L, 5))); }

// The segment of arguments 1 to 7, tested by `hit`; the first meeting point,
// or nil three times.
template <typename Test>
int Intersection(lua_State* L, Test hit) {
    const Vector3 start = V(L, 1);
    const Vector3 end = start + V(L, 4) * F(L, 7);
    const Ray3 ray(start, end);
    float sqrDist = 0.0f;
    if (!hit(ray, sqrDist)) return H::PushNils(L, 3);
    const Vector3 point = start + (end - start).GetNormalized() * std::sqrt(sqrDist);
    return H::PushVector(L, point.x, point.y, point.z);
}

int RayPlane(lua_State* L) {
    float a = F(L, 8), b = F(L, 9), c = F(L, 10), d = F(L, 11);
    const float n = a * a + b * b + c * c;
    if (!(std::fabs(n - 1.0f) < 0.000001f)) {
        const float k = n > 1e-10f ? 1.0f / std::sqrt(n) : 0.0f;
        a *= k;
        b *= k;
        c *= k;
        d *= k;
    }
    const Plane plane(a, b, c, d);
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(plane, q, false); });
}

int RaySphere(lua_State* L) {
    const Sphere sphere(V(L, 8), F(L, 11));
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(sphere, q); });
}

int RayAABox(lua_State* L) {
    const Box box(V(L, 8), V(L, 11));
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(box, q); });
}

int PushVectorD(lua_State* L, double x, double y, double z) {
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

int VectorAdd(lua_State* L) { return PushVectorD(L, D(L, 1) + D(L, 4), D(L, 2) + D(L, 5), D(L, 3) + D(L, 6)); }
int VectorSubtract(lua_State* L) { return PushVectorD(L, D(L, 1) - D(L, 4), D(L, 2) - D(L, 5), D(L, 3) - D(L, 6)); }
int VectorDotProduct(lua_State* L) { return Push(L, D(L, 1) * D(L, 4) + D(L, 2) * D(L, 5) + D(L, 3) * D(L, 6)); }

int VectorCrossProduct(lua_State* L) {
    const double x1 = D(L, 1), y1 = D(L, 2), z1 = D(L, 3), x2 = D(L, 4), y2 = D(L, 5), z2 = D(L, 6);
    return PushVectorD(L, y1 * z2 - z1 * y2, z1 * x2 - x1 * z2, x1 * y2 - y1 * x2);
}

int VectorNormalize(lua_State* L) {
    const Vector3 v = V(L, 1).GetNormalized();
    return H::PushVector(L, v.x, v.y, v.z);
}

int VectorLength(lua_State* L) { return Push(L, V(L, 1).GetLength()); }

int VectorScale(lua_State* L) {
    const double s = D(L, 4);
    return PushVectorD(L, D(L, 1) * s, D(L, 2) * s, D(L, 3) * s);
}

int VectorInterpolate(lua_State* L) {
    const double f = D(L, 7);
    return PushVectorD(L, D(L, 1) + f * (D(L, 4) - D(L, 1)), D(L, 2) + f * (D(L, 5) - D(L, 2)),
                       D(L, 3) + f * (D(L, 6) - D(L, 3)));
}

int VectorReflect(lua_State* L) {
    const Vector3 v = V(L, 1), n = V(L, 4);
    const Vector3 r = v - n * (2.0f * (v.x * n.x + v.y * n.y + v.z * n.z));
    return H::PushVector(L, r.x, r.y, r.z);
}

int VectorSetLength(lua_State* L) {
    const Vector3 u = V(L, 1).GetNormalized();
    const double length = D(L, 4);
    return PushVectorD(L, u.x * length, u.y * length, u.z * length);
}

float Sin(float x) { return std::sin(x); }
float Cos(float x) { return std::cos(x); }
float Tan(float x) { return std::tan(x); }
float Asin(float x) { return std::asin(x); }
float Acos(float x) { return std::acos(x); }
float Atan(float x) { return std::atan(x); }
float NaturalLog(float x) { return std::log(x); }
float DecimalLog(float x) { return std::log10(x); }

}  // namespace

const ScriptAPIFunction AIScriptAPI_Math::aTheFunctions[] = {
    {"clamp", &Clamp, "nResult", "nNumber, nMin, nMax", "", 0},
    {"interpolate", &Interpolate, "nResult", "nSrc, nDst, nFactor", "", 0},
    {"sin", &Trigonometric<&Sin>, "nResult", "nAngle", "", 0},
    {"cos", &Trigonometric<&Cos>, "nResult", "nAngle", "", 0},
    {"tan", &Trigonometric<&Tan>, "nResult", "nAngle", "", 0},
    {"asin", &InverseTrigonometric<&Asin>, "nResult", "nValue", "", 0},
    {"acos", &InverseTrigonometric<&Acos>, "nResult", "nValue", "", 0},
    {"atan", &InverseTrigonometric<&Atan>, "nResult", "nValue", "", 0},
    {"atan2", &Atan2, "nResult", "nValue1, nValue2", "", 0},
    {"min", &Min, "nResult", "nValue1, nValue2", "", 0},
    {"max", &Max, "nResult", "nValue1, nValue2", "", 0},
    {"sqrt", &Sqrt, "nResult", "nValue", "", 0},
    {"resetRandomSeed", &ResetRandomSeed, "", "nValue", "", 0},
    {"random", &Random, "nValue", "nMin, nMax", "", 0},
    {"gaussianRandom", &GaussianRandom, "nValue", "nCenter, nRadius", "", 0},
    {"pow", &Pow, "nResult", "nValue, nPower", "", 0},
    {"floor", &Floor, "nResult", "nValue", "", 0},
    {"trunc", &Trunc, "nResult", "nValue, nDecimals", "", 0},
    {"roundToNearestInteger", &RoundToNearestIntegerRow, "nResult", "nValue", "", 0},
    {"roundToNearestPowerOfTwo", &RoundToNearestPowerOfTwo, "nResult", "nValue", "", 0},
    {"ceil", &Ceil, "nResult", "nValue", "", 0},
    {"abs", &Abs, "nResult", "nValue", "", 0},
    {"mod", &Mod, "nResult", "nValue1, nValue2", "", 0},
    {"log", &Logarithm<&NaturalLog>, "nResult", "nValue", "", 0},
    {"log10", &Logarithm<&DecimalLog>, "nResult", "nValue", "", 0},
    {"evaluateBSpline", &EvaluateCurve<&Math::EvaluateBSpline>, "nResult",
     "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"evaluateBezier", &EvaluateCurve<&Math::EvaluateBezier>, "nResult",
     "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"evaluateCatmullRom", &EvaluateCurve<&Math::EvaluateCatmullRom>, "nResult",
     "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"computeRayPlaneIntersection", &RayPlane, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nPlaneA, nPlaneB, nPlaneC, nPlaneD",
     "", 0},
    {"computeRaySphereIntersection", &RaySphere, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSphereX, nSphereY, nSphereZ, "
     "nSphereR",
     "", 0},
    {"computeRayAABoxIntersection", &RayAABox, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nBoxMinX, nBoxMinY, nBoxMinZ, "
     "nBoxMaxX, nBoxMaxY, nBoxMaxZ",
     "", 0},
    {"vectorAdd", &VectorAdd, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorSubtract", &VectorSubtract, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorDotProduct", &VectorDotProduct, "nResult", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorCrossProduct", &VectorCrossProduct, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorNormalize", &VectorNormalize, "x, y, z", "nV1x, nV1y, nV1z", "", 0},
    {"vectorLength", &VectorLength, "nResult", "nV1x, nV1y, nV1z", "", 0},
    {"vectorScale", &VectorScale, "x, y, z", "nV1x, nV1y, nV1z, nScale", "", 0},
    {"vectorInterpolate", &VectorInterpolate, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z, nFactor", "", 0},
    {"vectorReflect", &VectorReflect, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorSetLength", &VectorSetLength, "x, y, z", "nV1x, nV1y, nV1z, nLength", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Written before any Lua state registers the package (static initialisation
// of constants), so scripts always see these values.
const ScriptAPIConstant AIScriptAPI_Math::aTheConstants[] = {
    {"kInfinity", ScriptAPIConstant::kKindNumber, {FLT_MAX}, 0},
    {"kEpsilon", ScriptAPIConstant::kKindNumber, {0.000001f}, 0},
    {"kPi", ScriptAPIConstant::kKindNumber, {3.1415927f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Math::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Math::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Math oAIScriptAPI_Math;

}  // namespace EngineCore
}  // namespace Tarvex
