/*
 * Covers four separate pieces of math code: polygon clipping against planes, boxes and frustums,
 * curves evaluated over t from 0 to 1, Perlin noise and periodic waves. The clipping and curve
 * tests also make allocations fail through Memory, a global setting that has to be restored before
 * the test goes on. The noise tests share a fixture that runs Perlin::Init first. One Clipper
 * serves many calls, so its arrays carry over from call to call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/Wave.h"

using namespace Tarvex::EngineCore;
using MathTest::Near;

namespace {

Clipper::Polygon Poly(std::initializer_list<Vector3> pts) {
    Clipper::Polygon p;
    for (const Vector3& v : pts) p.Add(v);
    return p;
}

std::vector<Vector3> Points(const Clipper::Polygon& p) { return std::vector<Vector3>(p.begin(), p.end()); }

Curve3 MakeCurve(Curve3::Type type, std::initializer_list<Vector3> pts) {
    Curve3 c;
    c.SetType(type);
    // EXPECT rather than ASSERT, which gtest allows only in functions that return void.
    for (const Vector3& v : pts) EXPECT_TRUE(c.AddPoint(v));
    return c;
}

}  // namespace

TEST(MathClipper, OnePlane) {
    const Clipper::Polygon square = Poly({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)});
    // A point is kept when a*x + b*y + c*z + d is above zero. With (1, 0, 0, -0.5) that means x >
    // 0.5, so the bottom edge is cut at (0.5, 0, 0) and that new point comes first. The expected
    // lists fix the order of the points as well as their values.
    const struct {
        Plane plane;
        std::vector<Vector3> out;
    } cases[] = {
        {Plane(1, 0, 0, -0.5f), {Vector3(0.5f, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0.5f, 1, 0)}},
        {Plane(-1, 0, 0, 0.5f), {Vector3(0, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 1, 0), Vector3(0, 1, 0)}},
        {Plane(1, 0, 0, 5), {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)}},
        {Plane(1, 0, 0, -5), {}},
        {Plane(0, 0, 1, 0), {}},  // the polygon lies in the plane: on the plane is outside
    };
    Clipper clipper;
    Clipper::Polygon out;
    for (const auto& c : cases) {
        // out still holds the last case's points, so a call has to replace them, also when nothing
        // is left.
        EXPECT_EQ(clipper.ClipPolygon(c.plane, square, out), !c.out.empty());
        EXPECT_EQ(Points(out), c.out) << c.plane.a << " " << c.plane.d;
    }
    EXPECT_FALSE(clipper.ClipPolygon(Plane(1, 0, 0, 0), Clipper::Polygon(), out));
    EXPECT_EQ(out.GetCount(), 0u);
}

TEST(MathClipper, BoxAndFrustum) {
    Clipper clipper;
    Clipper::Polygon out;
    // A big quad through the unit box's middle comes back as the box's cross-section.
    const Clipper::Polygon big = Poly({Vector3(-5, -5, 0), Vector3(5, -5, 0), Vector3(5, 5, 0), Vector3(-5, 5, 0)});
    // The quad lies at z = 0, between the box's z faces, so the four side planes do the cutting
    // and leave corners at 1 or -1 in x and y.
    ASSERT_TRUE(clipper.ClipPolygon(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), big, out));
    ASSERT_EQ(out.GetCount(), 4u);
    for (const Vector3& v : out) {
        EXPECT_FLOAT_EQ(std::fabs(v.x), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(v.y), 1.0f);
    }
    EXPECT_FALSE(clipper.ClipPolygon(Box(Vector3(-1, -1, 1), Vector3(1, 1, 2)), big, out));  // touches a face only

    Matrix44 proj;
    // The angle counts from the view axis to the side: at distance 10 the frustum reaches 10 *
    // tan(45 degrees) = 10 each way. The view looks down -z, so the polygon at z = 5 is behind it.
    proj.CreatePersp(Math_k_fPiBy4, Math_k_fPiBy4, 1.0f, 100.0f);
    Frustum f;
    f.Setup(Matrix44(), proj);
    const Clipper::Polygon wall = Poly({Vector3(-50, -50, -10), Vector3(50, -50, -10), Vector3(50, 50, -10), Vector3(-50, 50, -10)});
    ASSERT_TRUE(clipper.ClipPolygon(f, wall, out));
    ASSERT_EQ(out.GetCount(), 4u);
    for (const Vector3& v : out) {
        EXPECT_NEAR(std::fabs(v.x), 10.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(v.y), 10.0f, 1e-4f);
    }
    const Clipper::Polygon behind = Poly({Vector3(-1, -1, 5), Vector3(1, -1, 5), Vector3(0, 1, 5)});
    EXPECT_FALSE(clipper.ClipPolygon(f, behind, out));

    // Reused arrays: steady-state clipping allocates nothing.
    clipper.ClipPolygon(f, wall, out);
    const int64_t blocks = Memory::GetAllocCount();
    for (int i = 0; i < 100; ++i) clipper.ClipPolygon(f, wall, out);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST(MathClipper, OutputThatCannotGrowReportsFalse) {
    Clipper clipper;
    const Clipper::Polygon square = Poly({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)});
    Clipper::Polygon out;
    Memory::SetFailAfter(0);
    // square is built before the limit is set, and the result is kept in a local so that the limit
    // is lifted before an assertion runs.
    const bool clipped = clipper.ClipPolygon(Plane(1, 0, 0, -0.5f), square, out);
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(out.GetCount(), 0u);
}

TEST(MathCurve3, EvaluateEdgeCases) {
    Curve3 empty;
    EXPECT_EQ(empty.Evaluate(0.3f), Vector3());
    const Curve3 one = MakeCurve(Curve3::kTypeBezier, {Vector3(1, 2, 3)});
    for (float t : {-1.0f, 0.0f, 0.5f, 7.0f}) EXPECT_EQ(one.Evaluate(t), Vector3(1, 2, 3));

    for (uint8_t type = 0; type < 5; ++type) {  // two points: a straight segment whatever the type
        const Curve3 two = MakeCurve(static_cast<Curve3::Type>(type), {Vector3(0, 0, 0), Vector3(4, 2, 0)});
        EXPECT_EQ(two.Evaluate(0.25f), Vector3(1, 0.5f, 0));
        EXPECT_EQ(two.Evaluate(-1.0f), Vector3(0, 0, 0));
        EXPECT_EQ(two.Evaluate(2.0f), Vector3(4, 2, 0));
        EXPECT_EQ(two.Evaluate(NAN), Vector3(0, 0, 0));
    }

    const Curve3 poly = MakeCurve(Curve3::kTypePolyLine, {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 4, 0)});
    // Segments share t evenly whatever their length: the first, 2 units long, and the second, 4
    // long, take half each, so 0.75 is the middle of the second.
    EXPECT_EQ(poly.Evaluate(0.5f), Vector3(2, 0, 0));
    EXPECT_EQ(poly.Evaluate(0.75f), Vector3(2, 2, 0));
    EXPECT_EQ(poly.Evaluate(1.0f), Vector3(2, 4, 0));

    const Curve3 bezier = MakeCurve(Curve3::kTypeBezier, {Vector3(0, 0, 0), Vector3(1, 5, 0), Vector3(2, 5, 0),
                                                          Vector3(3, 0, 1), Vector3(4, -5, 0), Vector3(5, -5, 0),
                                                          Vector3(6, 0, 0)});
    // Seven points make two cubic groups, 0 to 3 and 3 to 6, and t = 0.5 falls on the point they
    // share.
    EXPECT_EQ(bezier.Evaluate(0.5f), Vector3(3, 0, 1));
    EXPECT_EQ(bezier.Evaluate(1.0f), Vector3(6, 0, 0));

    const Curve3 catmull = MakeCurve(Curve3::kTypeCatmullRom, {Vector3(0, 0, 0), Vector3(1, 3, 0), Vector3(4, 3, 2),
                                                               Vector3(5, -1, 0), Vector3(7, 0, 1)});
    // A Catmull-Rom curve passes through its points; with five of them, point i sits at t = i / 4.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(Near(catmull.Evaluate(i / 4.0f), catmull.GetPointAt(i), 1e-5f)) << i;

    // B-spline groups start at every third point and do not reach the group's last point.
    const Curve3 bspline = MakeCurve(Curve3::kTypeBSpline, {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(6, 0, 0),
                                                            Vector3(9, 0, 0)});
    EXPECT_EQ(bspline.Evaluate(0.0f), Vector3(0, 0, 0));
    EXPECT_NEAR(bspline.Evaluate(0.999f).x, 5.75f, 0.05f);  // 0.25 * 3 + 0.583 * 6 + 0.167 * 9
    // t = 1 returns the last point itself, so x jumps from about 5.75 to 9 at the very end.
    EXPECT_EQ(bspline.Evaluate(1.0f), Vector3(9, 0, 0));

    // Three points are needed for the type to matter, because two points give a straight segment.
    Curve3 unknown = MakeCurve(Curve3::kTypePolyLine, {Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(3, 3, 3)});
    unknown.SetType(static_cast<Curve3::Type>(9));
    EXPECT_EQ(unknown.Evaluate(0.4f), Vector3());
}

TEST(MathCurve3, BoundingBoxFollowsAdditionsOnly) {
    Curve3 c;
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3());
    c.AddPoint(Vector3(5, 6, 7));  // the first point resets the box to itself
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3(5, 6, 7));
    EXPECT_EQ(c.GetBoundingBox().vMax, Vector3(5, 6, 7));
    c.AddPoint(Vector3(-1, 8, 7));
    c.AddPoint(Vector3(2, 2, 9));
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3(-1, 2, 7));
    EXPECT_EQ(c.GetBoundingBox().vMax, Vector3(5, 8, 9));

    // Removing (-1, 8, 7) leaves its -1 in the box, and moving a point to 100 does not widen it.
    // Code that needs a fitting box after edits has to call RemoveAllPoints and add the points
    // again.
    c.RemovePointAt(1);
    c.RemovePointAt(7);  // beyond the count: nothing
    c.SetPointAt(0, Vector3(100, 100, 100));
    ASSERT_EQ(c.GetPointCount(), 2u);
    EXPECT_EQ(c.GetPointAt(1), Vector3(2, 2, 9));
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3(-1, 2, 7));  // unchanged by removal or edits
    EXPECT_EQ(c.GetBoundingBox().vMax, Vector3(5, 8, 9));

    c.RemoveAllPoints();
    EXPECT_EQ(c.GetPointCount(), 0u);
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3());
    EXPECT_EQ(c.GetBoundingBox().vMax, Vector3());
    c.AddPoint(Vector3(3, 3, 3));
    EXPECT_EQ(c.GetBoundingBox().vMin, Vector3(3, 3, 3));

    Memory::SetFailAfter(0);
    Curve3 failing;
    const bool added = failing.AddPoint(Vector3(1, 1, 1));
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(added);
    // A failed add must leave the count and the box alone, so the box can't cover a point that
    // isn't stored.
    EXPECT_EQ(failing.GetPointCount(), 0u);
    EXPECT_EQ(failing.GetBoundingBox().vMax, Vector3());
}

TEST(MathCurve3, CurvesLiveInArrays) {
    Array<Curve3> curves;
    for (int i = 0; i < 20; ++i) {  // growth relocates the curves with their points
        Curve3 c;
        c.AddPoint(Vector3(float(i), 0, 0));
        c.AddPoint(Vector3(float(i), 1, 0));
        // c is destroyed at the end of the pass, so the array element needs points of its own.
        curves.Add(c);
    }
    EXPECT_EQ(curves[13].Evaluate(0.5f), Vector3(13, 0.5f, 0));
    curves.RemoveAt(3, 2);
    EXPECT_EQ(curves[3].GetPointAt(0), Vector3(5, 0, 0));
}

class MathPerlin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Perlin::Init(); }
};

TEST_F(MathPerlin, ZeroAtLatticePoints) {
    for (int i = -300; i <= 300; i += 7) {
        const float a = float(i), b = float(i * 3 % 257), c = float(-i % 19);
        EXPECT_EQ(Perlin::Noise(a), 0.0f) << i;
        EXPECT_EQ(Perlin::Noise(a, b), 0.0f) << i;
        EXPECT_EQ(Perlin::Noise(a, b, c), 0.0f) << i;
    }
}

TEST_F(MathPerlin, RangeVariationAndPeriod) {
    MathTest::Random rnd(9);
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        const Vector3 p = rnd.Vec(-200, 200);
        const float n1 = Perlin::Noise(p.x), n2 = Perlin::Noise(p.x, p.y), n3 = Perlin::Noise(p.x, p.y, p.z);
        for (float n : {n1, n2, n3}) {
            ASSERT_GE(n, -1.0f);
            ASSERT_LE(n, 1.0f);
        }
        lo = std::min(lo, n2);
        hi = std::max(hi, n2);
        // Adding 256 to a float can drop some of its low bits, so the two samples may lie slightly
        // apart and the comparison needs a tolerance.
        ASSERT_NEAR(Perlin::Noise(p.x + 256.0f, p.y), n2, 1e-3f);  // repeats every 256 units
    }
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
    EXPECT_NE(Perlin::Noise(0.5f, 0.25f, 0.75f), Perlin::Noise(1.5f, 0.25f, 0.75f));
}

TEST_F(MathPerlin, Turbulence) {
    EXPECT_EQ(Perlin::Turbulence(3.3f, 1.7f, 0.5f), Perlin::Noise(3.3f * 0.5f, 1.7f * 0.5f) / 0.5f);
    // Octaves run from the given frequency down by halves to 1, each divided by its frequency: 4,
    // 2 and 1 here. A start of 0.5 still gives one octave, as the check above shows.
    EXPECT_FLOAT_EQ(Perlin::Turbulence(3.3f, 1.7f, 4.0f),
                    Perlin::Noise(13.2f, 6.8f) / 4 + Perlin::Noise(6.6f, 3.4f) / 2 + Perlin::Noise(3.3f, 1.7f));
    EXPECT_EQ(Perlin::Turbulence(0.4f, 1.0f), Perlin::Noise(0.4f));
    EXPECT_EQ(Perlin::Turbulence(0.4f, 0.2f, 0.9f, 1.0f), Perlin::Noise(0.4f, 0.2f, 0.9f));
    // Endless frequencies and coordinates neither hang nor misbehave.
    EXPECT_EQ(Perlin::Turbulence(0.4f, 0.2f, INFINITY), 0.0f);
    EXPECT_EQ(Perlin::Noise(NAN, 0.5f), Perlin::Noise(0.0f, 0.5f));  // taken as the lattice line x = 0
    // Floats this large have no fractional part, so they count as lattice points, where the noise
    // is zero.
    EXPECT_EQ(Perlin::Noise(1e30f), 0.0f);
    EXPECT_EQ(Perlin::Noise(-1e30f, INFINITY, 3e9f), 0.0f);
}

TEST_F(MathPerlin, LeavesTheCLibraryGeneratorAlone) {
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    // Init and Noise run between the seeding and the draw, where a hidden rand call would shift
    // the sequence.
    Perlin::Init();
    Perlin::Noise(0.3f, 0.6f);
    EXPECT_EQ(std::rand(), expected);
}

TEST(MathPerlinLerp, Forms) {
    EXPECT_FLOAT_EQ(perlin_lerp(2.0f, 6.0f, 0.25f), 3.0f);
    EXPECT_EQ(perlin_lerp(Vector2(0, 4), Vector2(4, 0), 0.5f), Vector2(2, 2));
    EXPECT_EQ(perlin_lerp(Vector3(0, 4, 8), Vector3(4, 0, 0), 0.25f), Vector3(1, 3, 6));
}

TEST(MathWave, Shapes) {
    // The fraction of t keeps its sign and isn't wrapped: the triangle rises as 4 * f - 1, so t =
    // -0.25 gives -2, outside the -1 to 1 seen for positive t. Past the middle it falls as 3 - 4 *
    // f, hence -0.996 at 0.999.
    const struct {
        uint8_t type;
        float t, expect;
    } cases[] = {
        {Wave::kSquare, 0.25f, 1.0f},     {Wave::kSquare, 0.75f, -1.0f},  {Wave::kSquare, -0.25f, 1.0f},
        {Wave::kTriangle, 0.0f, -1.0f},   {Wave::kTriangle, 0.5f, 1.0f},  {Wave::kTriangle, 0.75f, 0.0f},   {Wave::kTriangle, 0.999f, -0.996f},
        {Wave::kTriangle, -0.25f, -2.0f}, {Wave::kSawtooth, -0.25f, -0.25f}, {Wave::kSawtooth, 0.3f, 0.3f},
        {Wave::kSawtoothInv, 0.3f, 0.7f}, {Wave::kSinus, 0.25f, 1.0f},    {Wave::kSinus, 1.75f, -1.0f},
        {Wave::kConstant, 123.4f, 1.0f},  {Wave::kSinusNoise, 0.125f, 0.7071068f},
        {7, 0.3f, 0.0f},                  {200, 0.9f, 0.0f},
    };
    for (const auto& c : cases) {
        Wave w;
        w.iType = c.type;
        w.fFrequency = 1.0f;
        w.fAmplitude = 1.0f;
        EXPECT_NEAR(w.Evaluate(c.t), c.expect, 1e-5f) << int(c.type) << " at " << c.t;
    }
    // Amplitude, base, phase and frequency.
    Wave w;
    w.iType = Wave::kSawtooth;
    w.fBase = 10.0f;
    w.fAmplitude = 2.0f;
    w.fPhase = 0.25f;
    w.fFrequency = 2.0f;
    // Phase is added after the frequency is applied: 0.1 * 2 + 0.25 = 0.45, then 10 + 2 * 0.45 =
    // 10.9.
    EXPECT_FLOAT_EQ(w.Evaluate(0.1f), 10.0f + 2.0f * 0.45f);
    w.iType = 9;
    EXPECT_EQ(w.Evaluate(0.1f), 10.0f);  // an unknown shape returns the base
}
