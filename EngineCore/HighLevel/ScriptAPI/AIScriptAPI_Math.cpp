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

// Gives Lua scripts their maths: each row reads its arguments by stack position, computes, pushes
// its results and returns how many there are. F, D and Push are the common path, and D also goes
// through ReadFloat, so even the double-precision rows start from float-rounded values. A vector
// takes three consecutive positions, which puts a second vector at 4. The rows share no state
// apart from the engine's random generator. The tables at the end expose them to scripts, and each
// closes with a null entry that the counts leave out.
float F(lua_State* L, int index) { return H::ReadFloat(L, index); }
double D(lua_State* L, int index) { return double(H::ReadFloat(L, index)); }
int Push(lua_State* L, double value) { return H::PushNumber(L, value); }

int math_clamp(lua_State* L) {
    const float n = F(L, 1), lo = F(L, 2), hi = F(L, 3);
    // The negated test sends a NaN number to lo, because a comparison with NaN is false. The lower
    // bound is tested first, so with crossed bounds clamp(5, 8, 2) gives 8, while clamp(9, 8, 2)
    // passes the first test and gives 2.
    return Push(L, !(lo < n) ? lo : (hi < n ? hi : n));
}

int math_interpolate(lua_State* L) {
    const float src = F(L, 1), dst = F(L, 2), f = F(L, 3);
    // Written as a negation so that a NaN factor gives src, like a factor of 0 or less.
    if (!(f > 0.0f)) return Push(L, src);
    // Returns dst itself, since src + (dst - src) can differ from it by a rounding error. With the
    // test above this also rules out extrapolation.
    if (f >= 1.0f) return Push(L, dst);
    return Push(L, src + (dst - src) * f);
}

// Angles are degrees, both ways; the functions' float forms.
int math_sin(lua_State* L) { return Push(L, std::sin(H::ReadDegrees(L, 1))); }
int math_cos(lua_State* L) { return Push(L, std::cos(H::ReadDegrees(L, 1))); }
int math_tan(lua_State* L) { return Push(L, std::tan(H::ReadDegrees(L, 1))); }
// An argument outside -1..1 gives NaN; otherwise the angle lies in -90..90, and for acos below in
// 0..180.
int math_asin(lua_State* L) { return Push(L, std::asin(F(L, 1)) * H::kRadiansToDegrees); }
int math_acos(lua_State* L) { return Push(L, std::acos(F(L, 1)) * H::kRadiansToDegrees); }
int math_atan(lua_State* L) { return Push(L, std::atan(F(L, 1)) * H::kRadiansToDegrees); }

// The first argument is the y side and the second the x side, and their signs pick the quadrant:
// atan2(1, -1) gives 135, where atan(-1) gives -45.
int math_atan2(lua_State* L) { return Push(L, float(std::atan2(D(L, 1), D(L, 2))) * H::kRadiansToDegrees); }

int math_min(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    // With a NaN on either side the comparison fails and the first argument wins: min(3, NaN)
    // gives 3, min(NaN, 3) gives NaN. math_max behaves the same way.
    return Push(L, b < a ? b : a);
}

int math_max(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    return Push(L, b > a ? b : a);
}

int math_sqrt(lua_State* L) { return Push(L, std::sqrt(F(L, 1))); }

// The seed truncated to 32 bits, saturating; the generator folds it into its range.
int math_resetRandomSeed(lua_State* L) {
    // Goes through a saturating 64-bit value first, because casting an out-of-range floating-point
    // number straight to int32_t is undefined. A seed of 5000000000 fits here and is then cut to
    // 2147483647.
    int64_t seed = H::ToSaturatedInt64(H::ReadNumber(L, 1));
    if (seed > INT32_MAX) seed = INT32_MAX;
    if (seed < INT32_MIN) seed = INT32_MIN;
    Math::SetRandomSeed(int32_t(seed));
    return 0;
}

int math_random(lua_State* L) {
    const float lo = F(L, 1), hi = F(L, 2);
    // Maps a draw r linearly: with 10 and 20, r = 0.25 gives 12.5. The bounds are not put in
    // order, so crossed ones step down from lo.
    return Push(L, lo + (hi - lo) * Math::Rand());
}

int math_gaussianRandom(lua_State* L) { return Push(L, Math::GaussianRand(F(L, 1), F(L, 2))); }

// The power is taken in double and narrowed once at the end. A negative base with a fractional
// exponent gives NaN.
int math_pow(lua_State* L) { return Push(L, float(std::pow(D(L, 1), D(L, 2)))); }

// Rounds towards minus infinity, so -2.5 gives -3; math_ceil gives -2 for it.
int math_floor(lua_State* L) { return Push(L, std::floor(F(L, 1))); }
int math_ceil(lua_State* L) { return Push(L, std::ceil(F(L, 1))); }
int math_abs(lua_State* L) { return Push(L, std::fabs(F(L, 1))); }

// Halves go down: 2.5 gives 2, -2.5 gives -3.
float RoundToNearestInteger(float value) {
    // Using floor rather than a cast keeps the fraction from going negative: -2.3 has floor -3 and
    // fraction 0.7, so it rounds to -2.
    const float f = std::floor(value);
    return value - f > 0.5f ? f + 1.0f : f;
}

int math_roundToNearestInteger(lua_State* L) { return Push(L, RoundToNearestInteger(F(L, 1))); }

// Keeps the given number of decimals by rounding to the nearest, not by cutting digits off. For
// 2.789 and 2 decimals, m is 100, v is 278.9 and f is 278; the fraction 0.9 is above a half, so
// the result is 279 / 100 = 2.79.
int math_trunc(lua_State* L) {
    const float value = F(L, 1);
    const uint32_t decimals = H::ReadUnsigned(L, 2);
    if (decimals == 0) return Push(L, RoundToNearestInteger(value));
    const float m = float(std::pow(10.0, double(decimals)));
    const float v = value * m;
    const float f = std::floor(v);
    // The same rule as RoundToNearestInteger, halves going down, applied to the scaled value
    // before it is scaled back.
    return Push(L, (v - f > 0.5f ? f + 1.0f : f) / m);
}

int math_roundToNearestPowerOfTwo(lua_State* L) { return Push(L, double(H::NearestPowerOfTwo(H::ReadUnsigned(L, 1)))); }

int math_mod(lua_State* L) {
    const float a = F(L, 1), b = F(L, 2);
    // A divisor this close to 0 gives 0, where fmod would give NaN for an exact 0.
    if (std::fabs(b) < 0.000001f) return Push(L, 0.0);
    // The result takes the sign of the dividend: mod(-7, 3) gives -1, whereas Lua's own % operator
    // gives 2.
    return Push(L, float(std::fmod(double(a), double(b))));
}

// The logarithms' argument: 0 below 0 and for NaN.
float MathLogArgument(lua_State* L) {
    const float value = F(L, 1);
    return value > 0.0f ? value : 0.0f;
}

// An argument of 0, or one that MathLogArgument turned into 0, gives minus infinity rather than
// the NaN a negative number would produce.
int math_log(lua_State* L) { return Push(L, std::log(MathLogArgument(L))); }
int math_log10(lua_State* L) { return Push(L, std::log10(MathLogArgument(L))); }

// Adapts an engine curve of five floats to a Lua row: four values and then the factor, in stack
// order. The curve is a template argument, so each one gets its own instantiation. A call handles
// one number, so a script evaluates a 3D point with three calls, one per axis.
template <float (*Curve)(float, float, float, float, float)>
int EvaluateCurve(lua_State* L) {
    return Push(L, Curve(F(L, 1), F(L, 2), F(L, 3), F(L, 4), F(L, 5)));
}

// The segment of arguments 1 to 7, tested by `hit`; the first meeting point,
// or nil three times.
template <typename Test>
int Intersection(lua_State* L, Test hit) {
    const Vector3 start = H::ReadVector(L, 1);
    // The direction is not normalised here, so its own length counts too: direction (0, 0, 2) with
    // length 5 reaches 10 units.
    const Vector3 end = start + H::ReadVector(L, 4) * F(L, 7);
    const Ray3 ray(start, end);
    float sqrDist = 0.0f;
    if (!hit(ray, sqrDist)) return H::PushNils(L, 3);
    // The test reports the squared distance from the start, hence the root. From (0, 0, 0) towards
    // (10, 0, 0), a value of 16 gives the point (4, 0, 0).
    const Vector3 point = start + (end - start).GetNormalized() * std::sqrt(sqrDist);
    return H::PushVector(L, point.x, point.y, point.z);
}

int math_computeRayPlaneIntersection(lua_State* L) {
    float a = F(L, 8), b = F(L, 9), c = F(L, 10), d = F(L, 11);
    const float n = a * a + b * b + c * c;
    // Rescales the equation unless its normal already has unit length. The negation also brings a
    // NaN in here, where k becomes 0.
    if (!(std::fabs(n - 1.0f) < 0.000001f)) {
        // n is the squared length of the normal. For the plane (0, 2, 0, -6), n is 4 and k is 0.5,
        // giving (0, 1, 0, -3). A normal of almost no length gets 0 instead of a division by
        // nearly 0.
        const float k = n > 1e-10f ? 1.0f / std::sqrt(n) : 0.0f;
        a *= k;
        b *= k;
        c *= k;
        // d must be scaled with the normal, or the plane would shift along it.
        d *= k;
    }
    const Plane plane(a, b, c, d);
    // Capturing the plane by reference works because Intersection runs the test before it returns.
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(plane, q, false); });
}

int math_computeRaySphereIntersection(lua_State* L) {
    const Sphere sphere(H::ReadVector(L, 8), F(L, 11));
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(sphere, q); });
}

int math_computeRayAABoxIntersection(lua_State* L) {
    const Box box(H::ReadVector(L, 8), H::ReadVector(L, 11));
    return Intersection(L, [&](const Ray3& ray, float& q) { return ray.Intersect(box, q); });
}

// Pushes the doubles directly, for rows whose arithmetic is done in double, and returns 3 as the
// number of results.
int PushVectorD(lua_State* L, double x, double y, double z) {
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

int math_vectorAdd(lua_State* L) { return PushVectorD(L, D(L, 1) + D(L, 4), D(L, 2) + D(L, 5), D(L, 3) + D(L, 6)); }
int math_vectorSubtract(lua_State* L) {
    return PushVectorD(L, D(L, 1) - D(L, 4), D(L, 2) - D(L, 5), D(L, 3) - D(L, 6));
}
int math_vectorDotProduct(lua_State* L) { return Push(L, D(L, 1) * D(L, 4) + D(L, 2) * D(L, 5) + D(L, 3) * D(L, 6)); }

int math_vectorCrossProduct(lua_State* L) {
    const double x1 = D(L, 1), y1 = D(L, 2), z1 = D(L, 3), x2 = D(L, 4), y2 = D(L, 5), z2 = D(L, 6);
    // For (1, 0, 0) and (0, 1, 0) this gives (0, 0, 1); swapping the operands flips the sign.
    return PushVectorD(L, y1 * z2 - z1 * y2, z1 * x2 - x1 * z2, x1 * y2 - y1 * x2);
}

int math_vectorNormalize(lua_State* L) {
    const Vector3 v = H::ReadVector(L, 1).GetNormalized();
    return H::PushVector(L, v.x, v.y, v.z);
}

int math_vectorLength(lua_State* L) { return Push(L, H::ReadVector(L, 1).GetLength()); }

int math_vectorScale(lua_State* L) {
    const double s = D(L, 4);
    return PushVectorD(L, D(L, 1) * s, D(L, 2) * s, D(L, 3) * s);
}

int math_vectorInterpolate(lua_State* L) {
    // Unlike math_interpolate, the factor is not clamped: 1.5 between 0 and 10 gives 15.
    const double f = D(L, 7);
    return PushVectorD(L, D(L, 1) + f * (D(L, 4) - D(L, 1)), D(L, 2) + f * (D(L, 5) - D(L, 2)),
                       D(L, 3) + f * (D(L, 6) - D(L, 3)));
}

int math_vectorReflect(lua_State* L) {
    const Vector3 v = H::ReadVector(L, 1), n = H::ReadVector(L, 4);
    // Mirrors v about the plane with normal n: (1, -1, 0) and (0, 1, 0) have the dot product -1
    // and give (1, 1, 0). The formula holds only for a unit n, which is used as passed: (0, 2, 0)
    // would give (1, 7, 0).
    const Vector3 r = v - n * (2.0f * (v.x * n.x + v.y * n.y + v.z * n.z));
    return H::PushVector(L, r.x, r.y, r.z);
}

int math_vectorSetLength(lua_State* L) {
    const Vector3 u = H::ReadVector(L, 1).GetNormalized();
    const double length = D(L, 4);
    // For (3, 0, 4) and length 10 the unit vector (0.6, 0, 0.8) becomes (6, 0, 8). A negative
    // length reverses the direction.
    return PushVectorD(L, u.x * length, u.y * length, u.z * length);
}

int math_evaluateBSpline(lua_State* L) { return EvaluateCurve<&Math::EvaluateBSpline>(L); }
int math_evaluateBezier(lua_State* L) { return EvaluateCurve<&Math::EvaluateBezier>(L); }
int math_evaluateCatmullRom(lua_State* L) { return EvaluateCurve<&Math::EvaluateCatmullRom>(L); }

}  // namespace

// Pairs each script name with its function and lists the results and parameters as text. Nothing
// ties that text to the stack positions the functions read, so a change to a row's arguments has
// to be made in both places.
const ScriptAPIFunction AIScriptAPI_Math::aTheFunctions[] = {
    {"clamp", &math_clamp, "nResult", "nNumber, nMin, nMax", "", 0},
    {"interpolate", &math_interpolate, "nResult", "nSrc, nDst, nFactor", "", 0},
    {"sin", &math_sin, "nResult", "nAngle", "", 0},
    {"cos", &math_cos, "nResult", "nAngle", "", 0},
    {"tan", &math_tan, "nResult", "nAngle", "", 0},
    {"asin", &math_asin, "nResult", "nValue", "", 0},
    {"acos", &math_acos, "nResult", "nValue", "", 0},
    {"atan", &math_atan, "nResult", "nValue", "", 0},
    {"atan2", &math_atan2, "nResult", "nValue1, nValue2", "", 0},
    {"min", &math_min, "nResult", "nValue1, nValue2", "", 0},
    {"max", &math_max, "nResult", "nValue1, nValue2", "", 0},
    {"sqrt", &math_sqrt, "nResult", "nValue", "", 0},
    {"resetRandomSeed", &math_resetRandomSeed, "", "nValue", "", 0},
    {"random", &math_random, "nValue", "nMin, nMax", "", 0},
    {"gaussianRandom", &math_gaussianRandom, "nValue", "nCenter, nRadius", "", 0},
    {"pow", &math_pow, "nResult", "nValue, nPower", "", 0},
    {"floor", &math_floor, "nResult", "nValue", "", 0},
    {"trunc", &math_trunc, "nResult", "nValue, nDecimals", "", 0},
    {"roundToNearestInteger", &math_roundToNearestInteger, "nResult", "nValue", "", 0},
    {"roundToNearestPowerOfTwo", &math_roundToNearestPowerOfTwo, "nResult", "nValue", "", 0},
    {"ceil", &math_ceil, "nResult", "nValue", "", 0},
    {"abs", &math_abs, "nResult", "nValue", "", 0},
    {"mod", &math_mod, "nResult", "nValue1, nValue2", "", 0},
    {"log", &math_log, "nResult", "nValue", "", 0},
    {"log10", &math_log10, "nResult", "nValue", "", 0},
    {"evaluateBSpline", &math_evaluateBSpline, "nResult", "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"evaluateBezier", &math_evaluateBezier, "nResult", "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"evaluateCatmullRom", &math_evaluateCatmullRom, "nResult", "nValue1, nValue2, nValue3, nValue4, nFactor", "", 0},
    {"computeRayPlaneIntersection", &math_computeRayPlaneIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nPlaneA, nPlaneB, nPlaneC, nPlaneD",
     "", 0},
    {"computeRaySphereIntersection", &math_computeRaySphereIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSphereX, nSphereY, nSphereZ, "
     "nSphereR",
     "", 0},
    {"computeRayAABoxIntersection", &math_computeRayAABoxIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nBoxMinX, nBoxMinY, nBoxMinZ, "
     "nBoxMaxX, nBoxMaxY, nBoxMaxZ",
     "", 0},
    {"vectorAdd", &math_vectorAdd, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorSubtract", &math_vectorSubtract, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorDotProduct", &math_vectorDotProduct, "nResult", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorCrossProduct", &math_vectorCrossProduct, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorNormalize", &math_vectorNormalize, "x, y, z", "nV1x, nV1y, nV1z", "", 0},
    {"vectorLength", &math_vectorLength, "nResult", "nV1x, nV1y, nV1z", "", 0},
    {"vectorScale", &math_vectorScale, "x, y, z", "nV1x, nV1y, nV1z, nScale", "", 0},
    {"vectorInterpolate", &math_vectorInterpolate, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z, nFactor", "", 0},
    {"vectorReflect", &math_vectorReflect, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "", 0},
    {"vectorSetLength", &math_vectorSetLength, "x, y, z", "nV1x, nV1y, nV1z, nLength", "", 0},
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
    // The size comes from the array itself, so a new row is counted automatically as long as the
    // null row stays last; the -1 removes that one.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Math::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Math oAIScriptAPI_Math;

}  // namespace EngineCore
}  // namespace Tarvex
