// The shadow methods' geometry without a device: cascade splits and ranges,
// slice corners, texel snapping, the cascade fit, and the trapezoid with its warp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Rendering/RendererShadowMath.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace ShadowMath;

TEST(RendererShadowMath, SplitsAndRanges) {
    const struct {
        uint8_t count;
        float nearDistance, farDistance;
        std::vector<float> splits;
    } cases[] = {
        {4, 1.0f, 101.0f, {16.0f, 38.5f, 66.0f, 101.0f}},
        {1, 2.0f, 50.0f, {50.0f}},
        {3, 0.5f, 0.5f, {1.5f, 2.5f, 3.5f}},  // an empty range: near + i + 1
        {2, 0.0f, 1.0f, {1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        float splits[4] = {};
        SplitDistances(c.count, c.nearDistance, c.farDistance, splits);
        for (size_t i = 0; i < c.splits.size(); ++i) EXPECT_FLOAT_EQ(splits[i], c.splits[i]) << int(c.count) << " " << i;
    }

    // Ranges along a camera at the origin looking down -Z (near plane at z = -1).
    const Plane nearPlane(0, 0, -1, -1);
    const struct {
        const char* name;
        Box receivers;
        float maxDistance;
        bool fixed;
        float shadowNear, shadowFar;
    } ranges[] = {
        {"in view", Box(Vector3(-1, -1, -31), Vector3(1, 1, -11)), 1000, false, 11.0f, 31.0f},
        {"behind the near plane", Box(Vector3(-1, -1, 5), Vector3(1, 1, 9)), 1000, false, 1.0f, 1.0f},
        {"limited by the maximum distance", Box(Vector3(-1, -1, -501), Vector3(1, 1, -11)), 100, false, 11.0f, 101.0f},
        {"limited by the camera's far distance", Box(Vector3(-1, -1, -2001), Vector3(1, 1, -11)), 5000, false, 11.0f,
         1001.0f},
        {"fixed resolution", Box(Vector3(-1, -1, -31), Vector3(1, 1, -11)), 60, true, 1.0f, 61.0f},
    };
    for (const auto& r : ranges) {
        float n = 0, f = 0;
        ShadowRange(r.receivers, nearPlane, 1.0f, 1000.0f, r.maxDistance, r.fixed, n, f);
        EXPECT_FLOAT_EQ(n, r.shadowNear) << r.name;
        EXPECT_FLOAT_EQ(f, r.shadowFar) << r.name;
    }
}

TEST(RendererShadowMath, SnappingAndMargins) {
    const float texel = 0.5f;
    const struct {
        float texels, snapped;
    } snaps[] = {{2.4f, 2.0f}, {2.6f, 3.0f}, {2.5f, 2.0f}, {-2.5f, -3.0f}, {-2.4f, -2.0f}, {0.0f, 0.0f}};
    for (const auto& s : snaps) EXPECT_FLOAT_EQ(SnapToTexel(s.texels * texel, texel), s.snapped * texel) << s.texels;
    EXPECT_FLOAT_EQ(SnapToTexel(1.23f, 0.0f), 1.23f);  // a slice of zero width: no snapping

    float n = 3.0f, f = 3.5f;
    DepthWithMargins(n, f);
    EXPECT_FLOAT_EQ(n, 2.9f);
    EXPECT_FLOAT_EQ(f, 3.6f);
    n = 0.0f, f = 10.0f;
    DepthWithMargins(n, f);
    EXPECT_FLOAT_EQ(n, -1.0f);
    EXPECT_FLOAT_EQ(f, 11.0f);
}

TEST(RendererShadowMath, SliceCornersAndTheCascadeFit) {
    // An orthographic camera at the origin over x in [-2, 2], y in [-1, 1], z from -1 to -10.
    Matrix44 view, projection;
    projection.CreateOrtho(Vector2(-2, -1), Vector2(2, 1), 1, 10);
    Frustum frustum;
    frustum.Setup(view, projection);
    Vector3 corners[8];
    SliceCorners(frustum, corners);
    const Vector3 expected[8] = {{-2, -1, -1}, {2, -1, -1}, {2, 1, -1}, {-2, 1, -1},
                                 {-2, -1, -10}, {2, -1, -10}, {2, 1, -10}, {-2, 1, -10}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-4f) << i;
        EXPECT_NEAR(corners[i].z, expected[i].z, 1e-4f) << i;
    }
    // Cut at 2 and 5 along -Z.
    const Frustum cut = CutFrustum(frustum, Vector3(0, 0, 0), Vector3(0, 0, -1), 2.0f, 5.0f);
    SliceCorners(cut, corners);
    EXPECT_NEAR(corners[0].z, -2.0f, 1e-4f);
    EXPECT_NEAR(corners[6].z, -5.0f, 1e-4f);
    // Planes that do not meet leave the corner alone.
    Vector3 kept(7, 8, 9);
    EXPECT_FALSE(PlaneTriple(Plane(1, 0, 0, 0), Plane(1, 0, 0, 1), Plane(0, 0, 1, 0), kept));
    EXPECT_EQ(kept.x, 7.0f);

    // A light shining down -Y over a slice box and a casters' box.
    Vector3 slice[8];
    const Box sliceBox(Vector3(-5, 0, -5), Vector3(5, 2, 5));
    for (int i = 0; i < 8; ++i)
        slice[i] = Vector3((i & 1) ? 5.0f : -5.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 5.0f : -5.0f);
    const Box casters(Vector3(-1, 0, -1), Vector3(1, 4, 1));
    const float h = std::sqrt(0.5f);
    const Quaternion down(h, 0, 0, h);  // its Z axis is +Y: the light looks down -Y
    CascadeFit fit;
    ASSERT_TRUE(FitCascade(slice, sliceBox, casters, Vector3(0, 1, 0), down, false, 1024, fit));
    EXPECT_NEAR(fit.rectMin.x, -1.0f, 1e-3f);
    EXPECT_NEAR(fit.rectMax.x, 1.0f, 1e-3f);
    EXPECT_NEAR(fit.rectMin.y, -1.0f, 1e-3f);
    EXPECT_NEAR(fit.rectMax.y, 1.0f, 1e-3f);
    EXPECT_NEAR(fit.farDepth - fit.nearDepth, 4.0f * 1.2f, 1e-2f);  // a span of 4 with 10 % margins
    Matrix44 bias;
    bias.m[0][0] = bias.m[1][1] = bias.m[2][2] = 0.5f;
    bias.m[3][0] = bias.m[3][1] = bias.m[3][2] = 0.5f;
    const Matrix44 shadow = bias * fit.projection * fit.view;
    // The light-space box's extreme corners land on the unit cube's.
    const float top = 4.0f + 0.4f, bottom = -0.4f;
    const Vector3 a = shadow.TransformVector44(Vector3(-1, top, 1));
    const Vector3 b = shadow.TransformVector44(Vector3(1, bottom, -1));
    const Vector3 expectA(0, 0, 0), expectB(1, 1, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&a.x)[i], (&expectA.x)[i], 1e-3f) << i;
        EXPECT_NEAR((&b.x)[i], (&expectB.x)[i], 1e-3f) << i;
    }
}

// Warnings of the test.
struct Warnings {
    Warnings() {
        Lines().clear();
        Log::SetWarningCallback([](int32_t, const char* t) { Lines().push_back(t); });
    }
    ~Warnings() { Log::SetWarningCallback(nullptr); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

TEST(RendererShadowMath, TrapezoidFit) {
    auto box = [](float nearHalf, float farHalf, float nearY, float farY, Vector3 (&p)[8]) {
        const float hs[2] = {nearHalf, farHalf}, ys[2] = {nearY, farY};
        for (int face = 0; face < 2; ++face) {
            p[face * 4 + 0] = Vector3(-hs[face], ys[face], 0);
            p[face * 4 + 1] = Vector3(hs[face], ys[face], 0);
            p[face * 4 + 2] = Vector3(hs[face], ys[face], 0);
            p[face * 4 + 3] = Vector3(-hs[face], ys[face], 0);
        }
    };
    const struct {
        const char* name;
        float nearHalf, farHalf, nearY, farY;
        float topHalf, baseHalf;
    } cases[] = {
        {"tiny", 0.001f, 0.002f, -0.01f, 0.01f, 0.075f, 0.085f},
        {"very wide", 0.9f, 2.0f, -0.8f, 0.8f, 0.3f, 0.51f},
        {"ordinary", 0.1f, 0.3f, -0.5f, 0.5f, 0.1f, 0.3f},
    };
    for (const auto& c : cases) {
        Vector3 view[8];
        box(c.nearHalf, c.farHalf, c.nearY, c.farY, view);
        Vector3 casters[8];
        for (Vector3& k : casters) k = Vector3(0, c.nearY - 1.0f, 0);  // behind the near centre
        Vector3 baseA, baseB, topB, topA;
        ASSERT_TRUE(Trapezoid(view, casters, baseA, baseB, topB, topA)) << c.name;
        EXPECT_NEAR((topA - topB).GetLength() * 0.5f, c.topHalf, 1e-4f) << c.name;
        EXPECT_NEAR((baseA - baseB).GetLength() * 0.5f, c.baseHalf, 1e-4f) << c.name;
        // A caster corner behind the near centre keeps the top line there.
        EXPECT_NEAR((topA.y + topB.y) * 0.5f, c.nearY, 1e-5f) << c.name;
    }
    // Casters all ahead pull the top line forward to the nearest of them.
    Vector3 view[8], casters[8];
    box(0.1f, 0.3f, -0.5f, 0.5f, view);
    for (int i = 0; i < 8; ++i) casters[i] = Vector3(0, 0.2f + 0.01f * i, 0);
    Vector3 baseA, baseB, topB, topA;
    ASSERT_TRUE(Trapezoid(view, casters, baseA, baseB, topB, topA));
    EXPECT_NEAR(topA.y, 0.2f, 1e-5f);
    // Coinciding near and far centres: no axis, nothing written.
    box(0.1f, 0.3f, 0.0f, 0.0f, view);
    EXPECT_FALSE(Trapezoid(view, casters, baseA, baseB, topB, topA));
}

TEST(RendererShadowMath, TrapezoidWarpAndLines) {
    // A symmetric trapezoid, top (narrow) edge at y = 1.
    const Vector3 t0(0.5f, -1, 0), t1(-0.5f, -1, 0), t2(-0.25f, 1, 0), t3(0.25f, 1, 0);
    Matrix44 warp;
    ASSERT_TRUE(TrapezoidMatrix(t0, t1, t2, t3, warp));
    auto mapped = [&](const Vector3& p) { return warp.TransformVector44(p); };
    const Vector3 m0 = mapped(t0), m1 = mapped(t1), m2 = mapped(t2), m3 = mapped(t3);
    EXPECT_NEAR(m2.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m3.x, -1.0f, 1e-5f);
    EXPECT_NEAR(m2.y, 1.0f, 1e-5f);
    EXPECT_NEAR(m3.y, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(m0.x), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(m1.x), 1.0f, 1e-5f);
    EXPECT_NEAR(m0.y, -1.0f, 1e-5f);
    EXPECT_NEAR(m1.y, -1.0f, 1e-5f);
    // Parallel legs: no warp.
    EXPECT_FALSE(TrapezoidMatrix(Vector3(1, -1, 0), Vector3(-1, -1, 0), Vector3(-1, 1, 0), Vector3(1, 1, 0), warp));

    Warnings warnings;
    const float a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {0, 1}, d[2] = {1, 2};
    float result[2] = {5, 5};
    EXPECT_EQ(INTERSECT(result, a, b, c, d), result);
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[1], 0.0f);
    ASSERT_EQ(Warnings::Lines().size(), 1u);
    EXPECT_EQ(Warnings::Lines()[0], "prout");
    const float e[2] = {0, 2}, f[2] = {2, 0};
    INTERSECT(result, a, b, e, f);
    EXPECT_NEAR(result[0], 1.0f, 1e-6f);
    EXPECT_NEAR(result[1], 1.0f, 1e-6f);
    float x = 0, y = 0;
    Intersect_Lines(0, 0, 2, 2, 1, 0, 1, 5, &x, &y);  // the second line is vertical
    EXPECT_NEAR(x, 1.0f, 1e-4f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);

    EXPECT_NEAR(AngleDegrees(Vector3(0, 0, -1), Vector3(0, 0, -1.0000001f)), 0.0f, 1e-3f);  // clamped cosine
    EXPECT_NEAR(AngleDegrees(Vector3(1, 0, 0), Vector3(0, 1, 0)), 90.0f, 1e-3f);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
