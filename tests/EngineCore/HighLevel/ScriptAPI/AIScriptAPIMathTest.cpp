// The "math" package, row by row: degrees, rounding rules, the generators
// (the uniform one after a reset of its seed), curves, segment intersections
// and vectors; missing arguments read as 0 and numeric strings as numbers.
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Calls the math package's functions with fixed arguments and compares the results, exactly where
// the arithmetic allows it and within a tolerance elsewhere. Results are single-precision, so the
// tables wrap expected fractions in F32. Most rows stand alone, but the generator rows depend on
// the seed set just before them. Random draws that are not tied to a seed are checked by range
// only.
class MathPackageTest : public ScriptAPITestHost {};

// Angles are in degrees. With crossed bounds the lower one wins, so clamp(5, 10, 0) is 10.
// interpolate, Bezier and Catmull-Rom clamp their parameter to 0..1, so a Catmull-Rom at 7 gives
// the third point, as at 1. mod takes the sign of the dividend, where Lua's own % would give 2 for
// -7 and 3, and a zero divisor gives 0. log gives minus infinity for zero and below.
TEST_F(MathPackageTest, ScalarRows) {
    // Halves round down: 2.5 gives 2 and -2.5 gives -3. Despite its name, trunc rounds, so 2.7
    // becomes 3 and 1.236 with two digits 1.24. For powers of two a tie goes to the smaller one: 6
    // lies midway between 4 and 8 and gives 4, while 7 gives 8. The result stays between 2 and
    // 2147483648, even for negative or huge input.
    ExpectCases(R"({
        {"math.clamp", {5, 10, 0}, {10}},
        {"math.clamp", {5, 0, 3}, {3}},
        {"math.clamp", {5, 0, 10}, {5}},
        {"math.clamp", {"5", "0", "3"}, {3}},
        {"math.clamp", {}, {0}},
        {"math.interpolate", {0, 10, 1.5}, {10}},
        {"math.interpolate", {0, 10, -1}, {0}},
        {"math.interpolate", {0, 10, 0.25}, {2.5}},
        {"math.sin", {90}, {1}},
        {"math.sin", {}, {0}},
        {"math.cos", {180}, {NEAR(-1, 1e-6)}},
        {"math.tan", {45}, {NEAR(1, 1e-6)}},
        {"math.asin", {1}, {NEAR(90, 1e-4)}},
        {"math.acos", {-1}, {NEAR(180, 1e-4)}},
        {"math.atan", {1}, {NEAR(45, 1e-4)}},
        {"math.atan2", {1, 0}, {90}},
        {"math.atan2", {0, -1}, {NEAR(180, 1e-4)}},
        {"math.min", {1, 2}, {1}},
        {"math.min", {2, 1}, {1}},
        {"math.max", {1, 2}, {2}},
        {"math.sqrt", {4}, {2}},
        {"math.sqrt", {-1}, {0/0}},
        {"math.pow", {2, 10}, {1024}},
        {"math.pow", {"2", "0.5"}, {F32(2^0.5)}},
        {"math.floor", {2.5}, {2}},
        {"math.floor", {-2.5}, {-3}},
        {"math.ceil", {2.1}, {3}},
        {"math.abs", {-3}, {3}},
        {"math.trunc", {2.7, 0}, {3}},
        {"math.trunc", {1.236, 2}, {F32(1.24)}},
        {"math.trunc", {2.5, -1}, {2}},
        {"math.roundToNearestInteger", {2.5}, {2}},
        {"math.roundToNearestInteger", {2.51}, {3}},
        {"math.roundToNearestInteger", {-2.5}, {-3}},
        {"math.roundToNearestPowerOfTwo", {5}, {4}},
        {"math.roundToNearestPowerOfTwo", {6}, {4}},
        {"math.roundToNearestPowerOfTwo", {7}, {8}},
        {"math.roundToNearestPowerOfTwo", {3}, {2}},
        {"math.roundToNearestPowerOfTwo", {2.9}, {2}},
        {"math.roundToNearestPowerOfTwo", {0}, {2}},
        {"math.roundToNearestPowerOfTwo", {-5}, {2}},
        {"math.roundToNearestPowerOfTwo", {1024}, {1024}},
        {"math.roundToNearestPowerOfTwo", {3e9}, {2147483648}},
        {"math.roundToNearestPowerOfTwo", {1e12}, {2147483648}},
        {"math.mod", {5, 0}, {0}},
        {"math.mod", {-7, 3}, {-1}},
        {"math.mod", {7.5, 2}, {1.5}},
        {"math.log", {0}, {-1/0}},
        {"math.log", {-1}, {-1/0}},
        {"math.log", {1}, {0}},
        {"math.log10", {100}, {2}},
        {"math.evaluateBSpline", {1, 2, 3, 4, 0}, {1}},
        {"math.evaluateBSpline", {0, 4, 12, 6, 1}, {NEAR(1 + 7 + 1, 1e-5)}},
        {"math.evaluateBezier", {1, 2, 3, 4, 1}, {4}},
        {"math.evaluateBezier", {1, 2, 3, 4, -1}, {1}},
        {"math.evaluateCatmullRom", {1, 2, 3, 4, 0}, {2}},
        {"math.evaluateCatmullRom", {1, 2, 3, 4, 1}, {3}},
        {"math.evaluateCatmullRom", {1, 2, 3, 4, 7}, {3}},
    })");
}

// After a reset to 1 the first draw is 16807 / 2^31, about 0.0000078, and a seed of 0 gives the
// same draw. The 10 to 20 row scales that same draw, so each reset must directly precede its draw.
// Seeds of -1e300 and NaN need only be accepted.
TEST_F(MathPackageTest, Generators) {
    ExpectCases(R"({
        {"math.resetRandomSeed", {1}, {}},
        {"math.random", {0, 1}, {F32(16807 * 2^-31)}},
        {"math.resetRandomSeed", {0}, {}},
        {"math.random", {0, 1}, {F32(16807 * 2^-31)}},
        {"math.resetRandomSeed", {1}, {}},
        {"math.random", {10, 20}, {F32(10 + 10 * F32(16807 * 2^-31))}},
        {"math.resetRandomSeed", {-1e300}, {}},
        {"math.resetRandomSeed", {0/0}, {}},
        {"math.gaussianRandom", {5, 0}, {5}},
    })");
    // The second argument of gaussianRandom limits the distance from the mean, so 5 and 2 stay
    // within 3 to 7. With 0 the result is the mean itself.
    ASSERT_TRUE(Run("for i = 1, 100 do local v = math.gaussianRandom(5, 2) assert(v >= 3 and v <= 7) "
                    "local u = math.random(-1, 1) assert(u >= -1 and u <= 1) end"))
        << lastError;
    // The constants are single-precision values, so the literals are rounded with F32 before an
    // exact comparison.
    ASSERT_TRUE(Run("assert(math.kInfinity == F32(3.4028235e38)) assert(math.kEpsilon == F32(0.000001)) "
                    "assert(math.kPi == F32(3.1415927))"))
        << lastError;
}

// A ray is an origin, a direction and a length, and a miss gives three nils, not one. The plane
// rows satisfy normal * point + d = 0: normal (0, 0, 1) with d = -5 is met at z = 5, and doubling
// all four numbers gives the same point. With length 2 the ray stops short of it. A ray that
// starts inside the sphere returns its own origin.
TEST_F(MathPackageTest, IntersectionsAndVectors) {
    // vectorInterpolate does not clamp, unlike interpolate: a factor of 2 runs past the end to 2,
    // 4, 6. vectorReflect uses the normal as given, so callers must pass unit length: with (0, 2,
    // 0) the dot product is -2 and y becomes -1 + 2 * 2 * 2 = 7. Zero vectors stay zero in
    // vectorNormalize and vectorSetLength, without a division by zero showing up as NaN.
    ExpectCases(R"({
        {"math.computeRayPlaneIntersection", {0, 0, 0, 0, 0, 1, 10, 0, 0, 1, -5}, {0, 0, 5}},
        {"math.computeRayPlaneIntersection", {0, 0, 0, 0, 0, 1, 10, 0, 0, 2, -10}, {0, 0, 5}},
        {"math.computeRayPlaneIntersection", {0, 0, 10, 0, 0, -1, 10, 0, 0, 1, -5}, {0, 0, 5}},
        {"math.computeRayPlaneIntersection", {0, 0, 0, 0, 0, 1, 2, 0, 0, 1, -5}, {NIL, NIL, NIL}},
        {"math.computeRayPlaneIntersection", {}, {NIL, NIL, NIL}},
        {"math.computeRaySphereIntersection", {0, 0, 0, 1, 0, 0, 10, 0, 0, 0, 5}, {0, 0, 0}},
        {"math.computeRaySphereIntersection", {-10, 0, 0, 1, 0, 0, 20, 0, 0, 0, 2}, {-2, 0, 0}},
        {"math.computeRaySphereIntersection", {-10, 5, 0, 1, 0, 0, 20, 0, 0, 0, 2}, {NIL, NIL, NIL}},
        {"math.computeRayAABoxIntersection", {-10, 0, 0, 1, 0, 0, 20, -1, -1, -1, 1, 1, 1}, {-1, 0, 0}},
        {"math.computeRayAABoxIntersection", {-10, 0, 0, 1, 0, 0, 5, -1, -1, -1, 1, 1, 1}, {NIL, NIL, NIL}},
        {"math.vectorAdd", {1, 2, 3, 4, 5, 6}, {5, 7, 9}},
        {"math.vectorSubtract", {1, 2, 3, 4, 5, 6}, {-3, -3, -3}},
        {"math.vectorDotProduct", {1, 2, 3, 4, 5, 6}, {32}},
        {"math.vectorCrossProduct", {1, 0, 0, 0, 1, 0}, {0, 0, 1}},
        {"math.vectorCrossProduct", {0, 1, 0, 1, 0, 0}, {0, 0, -1}},
        {"math.vectorNormalize", {0, 0, 0}, {0, 0, 0}},
        {"math.vectorNormalize", {3, 0, 0}, {1, 0, 0}},
        {"math.vectorLength", {}, {0}},
        {"math.vectorLength", {3, 4, 0}, {5}},
        {"math.vectorLength", {"3", "4", "0"}, {5}},
        {"math.vectorScale", {1, 2, 3, 2}, {2, 4, 6}},
        {"math.vectorInterpolate", {0, 0, 0, 1, 2, 3, 2}, {2, 4, 6}},
        {"math.vectorInterpolate", {0, 0, 0, 1, 2, 3, 0.5}, {0.5, 1, 1.5}},
        {"math.vectorReflect", {1, -1, 0, 0, 1, 0}, {1, 1, 0}},
        {"math.vectorReflect", {1, -1, 0, 0, 2, 0}, {1, 7, 0}},
        {"math.vectorSetLength", {0, 3, 0, 2}, {0, 2, 0}},
        {"math.vectorSetLength", {0, 0, 0, 5}, {0, 0, 0}},
        {"math.vectorAdd", {0.1}, {F32(0.1), 0, 0}},
    })");
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
