// The caster list's quick answers against the exact swept-edge clip: every kIn
// or kOut must be what the clip says, on a table of placed boxes and on many
// random ones, for perspective and orthographic frustums, and for frustums the
// quick tests cannot close.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "EngineCore/HighLevel/Rendering/RendererShadowSweep.h"
#include "EngineCore/LowLevel/Core/Clipper.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// The exact test the caster list falls back on: the box centre inside every
// plane, or one of the box's twelve edges, swept, clipping to a polygon.
bool Exact(const Frustum& frustum, const Box& box, const Vector3& sweep) {
    const Vector3 g = box.GetCenter();
    bool inside = true;
    for (const Plane& p : frustum.aPlanes)
        if (p.a * g.x + p.b * g.y + p.c * g.z + p.d < 0.0f) inside = false;
    if (inside) return true;
    const Vector3 m = box.vMin;
    const Vector3 e(std::fabs(box.vMax.x - m.x), std::fabs(box.vMax.y - m.y), std::fabs(box.vMax.z - m.z));
    Vector3 corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = Vector3(m.x + ((i & 1) ? e.x : 0.0f), m.y + ((i & 2) ? e.y : 0.0f), m.z + ((i & 4) ? e.z : 0.0f));
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Clipper clipper;
    Clipper::Polygon in, out;
    for (const auto& edge : kEdges) {
        const Vector3& p = corner[edge[0]];
        const Vector3& q = corner[edge[1]];
        in.RemoveAll(false);
        in.Add(p);
        in.Add(p + sweep);
        in.Add(q + sweep);
        in.Add(q);
        if (clipper.ClipPolygon(frustum, in, out) && out.GetCount() > 0) return true;
    }
    return false;
}

// A camera at the origin looking down -Z: 0.384 rad to the top plane, 4:3, 0.1 to 1000.
Frustum Camera() {
    Matrix44 view, projection;
    view.SetIdentity();
    projection.CreatePersp(0.3839724f * 0.75f, 0.3839724f, 0.1f, 1000.0f);
    Frustum f;
    f.Setup(view, projection);
    return f;
}

// The same lens placed at (120, 40, 300), turned about Y and tipped down.
Frustum TurnedCamera() {
    Matrix44 placement, view, projection;
    const float yaw = 0.7f, pitch = -0.3f;
    const Quaternion qy(0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2));
    const Quaternion qx(std::sin(pitch / 2), 0.0f, 0.0f, std::cos(pitch / 2));
    placement.CreateTransfo(Vector3(120, 40, 300), qy * qx, Vector3(1, 1, 1), Vector3(0, 0, 0));
    view = placement;
    EXPECT_TRUE(view.Invert());
    projection.CreatePersp(0.3839724f * 0.75f, 0.3839724f, 0.5f, 400.0f);
    Frustum f;
    f.Setup(view, projection);
    return f;
}

Frustum Ortho() {
    Matrix44 view, projection;
    view.SetIdentity();
    projection.CreateOrtho(Vector2(-50, -30), Vector2(50, 30), 1.0f, 200.0f);
    Frustum f;
    f.Setup(view, projection);
    return f;
}

Box Cube(const Vector3& at, float half) {
    return Box(Vector3(at.x - half, at.y - half, at.z - half), Vector3(at.x + half, at.y + half, at.z + half));
}

const char* Name(ShadowSweepTest::Answer a) {
    return a == ShadowSweepTest::kIn ? "in" : a == ShadowSweepTest::kOut ? "out" : "unsure";
}

TEST(RendererShadowSweep, PlacedCasters) {
    const Vector3 down(0, -10000, 0), alongView(0, 0, -10000), backwards(0, 0, 10000);
    const struct {
        const char* name;
        Box box;
        Vector3 sweep;
        ShadowSweepTest::Answer quick;
        bool exact;
    } cases[] = {
        {"centre in view", Cube(Vector3(0, 0, -50), 1), down, ShadowSweepTest::kIn, true},
        {"above the view, swept down through it", Cube(Vector3(0, 500, -200), 2), down, ShadowSweepTest::kIn, true},
        {"above the view, swept up", Cube(Vector3(0, 500, -200), 2), Vector3(0, 10000, 0), ShadowSweepTest::kOut,
         false},
        {"behind the camera, swept into the view", Cube(Vector3(0, 0, 20), 1), alongView, ShadowSweepTest::kIn, true},
        {"behind the camera, swept away", Cube(Vector3(0, 0, 20), 1), backwards, ShadowSweepTest::kOut, false},
        {"far beside the view", Cube(Vector3(5000, 0, -100), 5), down, ShadowSweepTest::kOut, false},
        {"beside, swept along the view", Cube(Vector3(3000, 10, 50), 1), alongView, ShadowSweepTest::kOut, false},
        {"beyond the far plane", Cube(Vector3(0, 0, -1500), 3), down, ShadowSweepTest::kOut, false},
        {"beside, swept across the view", Cube(Vector3(-3000, 0, -300), 1), Vector3(10000, 0, 0),
         ShadowSweepTest::kIn, true},
        // Just outside the left plane (x = -53.9 at this depth), swept along it.
        {"close beside a plane", Cube(Vector3(-54.0f, 0, -100), 0.05f), down, ShadowSweepTest::kUnsure, false},
        {"no sweep, corner inside", Box(Vector3(-1, -1, -11), Vector3(30, 1, -9)), Vector3(0, 0, 0),
         ShadowSweepTest::kIn, true},
        // The view lies wholly inside the swept volume: no swept edge crosses it,
        // so the clip drops the caster, and the quick test must not keep it.
        {"huge, its swept volume swallowing the view", Cube(Vector3(0, 3000, -500), 2000), down,
         ShadowSweepTest::kUnsure, false},
        {"no sweep, outside", Cube(Vector3(0, 200, -50), 1), Vector3(0, 0, 0), ShadowSweepTest::kOut, false},
    };
    const Frustum frustum = Camera();
    for (const auto& c : cases) {
        ShadowSweepTest quick;
        quick.Setup(frustum, c.sweep);
        EXPECT_TRUE(quick.IsClosed());
        EXPECT_EQ(Exact(frustum, c.box, c.sweep), c.exact) << c.name;
        const ShadowSweepTest::Answer a = quick.Classify(c.box);
        if (c.quick != ShadowSweepTest::kUnsure) EXPECT_STREQ(Name(a), Name(c.quick)) << c.name;
        if (a != ShadowSweepTest::kUnsure) EXPECT_EQ(a == ShadowSweepTest::kIn, c.exact) << c.name;
    }
}

// Random boxes, near and far, of all sizes: no quick answer may differ from the
// clip's, and the quick answers must settle nearly all of them.
TEST(RendererShadowSweep, RandomCastersAgreeWithTheClip) {
    const struct {
        const char* name;
        Frustum frustum;
        float spread;
    } frustums[] = {{"camera", Camera(), 1500.0f}, {"turned camera", TurnedCamera(), 800.0f}, {"ortho", Ortho(), 300.0f}};
    const Vector3 sweeps[] = {Vector3(0, -10000, 0), Vector3(0, 0, -10000), Vector3(5773.5f, -5773.5f, 5773.5f),
                              Vector3(-1736.5f, -9848.1f, 0), Vector3(0, 0, 0)};
    std::mt19937 random(72);
    for (const auto& f : frustums) {
        std::uniform_real_distribution<float> at(-f.spread, f.spread), size(0.01f, 60.0f);
        for (const Vector3& sweep : sweeps) {
            ShadowSweepTest quick;
            quick.Setup(f.frustum, sweep);
            EXPECT_TRUE(quick.IsClosed()) << f.name;
            int unsure = 0, disagree = 0;
            const int n = 3000;
            for (int i = 0; i < n; ++i) {
                const Vector3 c(at(random), at(random) * 0.5f, at(random));
                const Vector3 h(size(random), size(random), size(random));
                const Box box(c - h, c + h);
                const ShadowSweepTest::Answer a = quick.Classify(box);
                if (a == ShadowSweepTest::kUnsure) {
                    ++unsure;
                    continue;
                }
                if ((a == ShadowSweepTest::kIn) != Exact(f.frustum, box, sweep)) {
                    ++disagree;
                    ADD_FAILURE() << f.name << " sweep " << sweep.x << "," << sweep.y << "," << sweep.z << " box "
                                  << c.x << "," << c.y << "," << c.z << " half " << h.x << "," << h.y << "," << h.z
                                  << " quick " << Name(a);
                    if (disagree > 5) return;
                }
            }
            EXPECT_LT(unsure, n / 20) << f.name << " sweep " << sweep.x << "," << sweep.y << "," << sweep.z;
        }
    }
}

// One test set up frame after frame, with its inputs now kept, now changed
// (the frustum, the sweep, a broken frustum and back), answers as a test set
// up afresh each frame: nothing of an earlier frame's frustum or axes stays.
TEST(RendererShadowSweep, SetupAgainAnswersAsAFreshSetup) {
    Frustum broken = Camera();
    broken.aPlanes[Frustum::kTop].d = std::numeric_limits<float>::quiet_NaN();
    const Vector3 down(0, -10000, 0), slanted(5773.5f, -5773.5f, 5773.5f);
    const struct {
        const char* name;
        Frustum frustum;
        Vector3 sweep;
    } frames[] = {
        {"camera", Camera(), down},         {"camera again", Camera(), down},
        {"turned", TurnedCamera(), down},   {"turned, slanted", TurnedCamera(), slanted},
        {"camera, slanted", Camera(), slanted}, {"broken", broken, down},
        {"broken again", broken, down},     {"camera after broken", Camera(), down},
        {"ortho", Ortho(), down},           {"ortho again", Ortho(), down},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-800.0f, 800.0f), size(0.01f, 60.0f);
    ShadowSweepTest kept;
    for (const auto& f : frames) {
        kept.Setup(f.frustum, f.sweep);
        ShadowSweepTest fresh;
        fresh.Setup(f.frustum, f.sweep);
        ASSERT_EQ(kept.IsClosed(), fresh.IsClosed()) << f.name;
        for (int i = 0; i < 400; ++i) {
            const Vector3 c(at(random), at(random) * 0.5f, at(random));
            const Vector3 h(size(random), size(random), size(random));
            const Box box(c - h, c + h);
            ASSERT_STREQ(Name(kept.Classify(box)), Name(fresh.Classify(box)))
                << f.name << " box " << c.x << "," << c.y << "," << c.z;
        }
    }
}

// Boxes given with their corners swapped, flat or a point: read as the clip
// reads them (from vMin, the size unsigned), and never answered wrongly.
TEST(RendererShadowSweep, OddBoxes) {
    const Frustum frustum = Camera();
    const Vector3 down(0, -10000, 0);
    ShadowSweepTest quick;
    quick.Setup(frustum, down);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Box boxes[] = {
        Box(Vector3(3, 300, -60), Vector3(1, 290, -70)),      // swapped: corners from vMin upwards
        Box(Vector3(-40, 300, -60), Vector3(-60, 310, -70)),  // swapped, partly beside the view
        Box(Vector3(0, 100, -50), Vector3(0, 100, -50)),      // a point
        Box(Vector3(-5, 100, -50), Vector3(5, 100, -50)),     // flat
        Box(Vector3(0, 100, -50), Vector3(inf, 101, -49)),
        Box(Vector3(nan, 100, -50), Vector3(1, 101, -49)),
        Box(Vector3(-inf, -inf, -inf), Vector3(inf, inf, inf)),
    };
    for (const Box& box : boxes) {
        const ShadowSweepTest::Answer a = quick.Classify(box);
        if (a != ShadowSweepTest::kUnsure)
            EXPECT_EQ(a == ShadowSweepTest::kIn, Exact(frustum, box, down))
                << box.vMin.x << "," << box.vMin.y << "," << box.vMin.z << " " << Name(a);
    }
    // Non-finite coordinates are left to the clip, unless the centre test keeps
    // them, as it does a centre that is not a number.
    EXPECT_EQ(quick.Classify(boxes[4]), ShadowSweepTest::kUnsure);
    EXPECT_EQ(quick.Classify(boxes[6]), ShadowSweepTest::kIn);
    EXPECT_TRUE(Exact(frustum, boxes[6], down));
}

// Frustums that are not a closed volume keep only the plane tests; one with a
// non-finite plane or sweep answers only "centre inside".
TEST(RendererShadowSweep, OpenAndBrokenFrustums) {
    Frustum open = Camera();
    open.aPlanes[Frustum::kFar] = open.aPlanes[Frustum::kNear];  // no far end
    Frustum flat;
    for (Plane& p : flat.aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);  // a camera before its first update
    Frustum broken = Camera();
    broken.aPlanes[Frustum::kTop].d = std::numeric_limits<float>::quiet_NaN();

    const Vector3 down(0, -10000, 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-1500.0f, 1500.0f), size(0.01f, 60.0f);
    const struct {
        const char* name;
        Frustum frustum;
        Vector3 sweep;
        bool closed;
    } cases[] = {
        {"open", open, down, false},
        {"flat", flat, down, false},
        {"not a number", broken, down, false},
        {"infinite sweep", Camera(), Vector3(0, -std::numeric_limits<float>::infinity(), 0), false},
    };
    for (const auto& c : cases) {
        ShadowSweepTest quick;
        quick.Setup(c.frustum, c.sweep);
        EXPECT_EQ(quick.IsClosed(), c.closed) << c.name;
        for (int i = 0; i < 500; ++i) {
            const Vector3 centre(at(random), at(random) * 0.5f, at(random));
            const Vector3 h(size(random), size(random), size(random));
            const Box box(centre - h, centre + h);
            const ShadowSweepTest::Answer a = quick.Classify(box);
            if (a != ShadowSweepTest::kUnsure)
                ASSERT_EQ(a == ShadowSweepTest::kIn, Exact(c.frustum, box, c.sweep)) << c.name << " " << Name(a);
        }
    }
    // Broken inputs never claim a box outside.
    ShadowSweepTest quick;
    quick.Setup(broken, down);
    EXPECT_NE(quick.Classify(Cube(Vector3(5000, 0, -100), 1)), ShadowSweepTest::kOut);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
