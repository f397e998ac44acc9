// The transform tools as the host drives them: the handle under the mouse
// ray against the modes, options and constraint words, and the deltas of a
// drag computed by hand (anchor 10 units down -Z from the eye, far points
// 100 units out, so the pointer's travel is brought back by 0.1).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ToolDeltaTest {

using EditionTesting::EditorSceneFixture;
using M = SceneEditionManager;

const Vector3 kAnchor(0, 0, -10);

// A ray from `start` straight down -Z to z = -100.
Ray3 Down(float x, float y, float z = 0.0f) { return Ray3(Vector3(x, y, z), Vector3(x, y, -100)); }

void ExpectVector(const Vector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

class SceneEditionToolsTest : public EditorSceneFixture {
protected:
    // The selected anchor: a unit box at (0, 0, -10) with the tool bits.
    Object* Anchor(uint16_t bits = 0x1FF) {
        Object* o = Shape(BoxMesh(), kAnchor);
        o->GetEditionData()->SetToolBits(bits);
        em->ToggleObjectSelection(o);
        return o;
    }
    // The tool's axis after the host set the ray, the option and the mode.
    uint8_t AxisFor(const Ray3& ray, uint32_t mode, uint32_t option = M::kToolOptionNone) {
        em->SetMouseRay(ray);
        em->SetToolOption(option);
        em->SetToolMode(mode);
        return em->GetToolSelectedAxis();
    }
};

TEST_F(SceneEditionToolsTest, SelectedAxisTable) {
    const struct {
        const char* name;
        uint16_t bits;
        uint32_t mode, option;
        Ray3 ray;
        uint8_t axis;
    } cases[] = {
        {"tool mode 0", 0x1FF, M::kToolNone, M::kToolOptionNone, Down(0, 0), M::kAxisNone},
        {"X handle", 0x1FF, M::kToolTranslation, M::kToolOptionNone, Down(0.75f, 0), M::kAxisX},
        {"Y handle", 0x1FF, M::kToolTranslation, M::kToolOptionNone, Down(0, 0.75f), M::kAxisY},
        // The line crosses the X handle, but the segment starts past the sphere.
        {"sphere missed", 0x1FF, M::kToolTranslation, M::kToolOptionNone, Down(0.3f, 0, -13), M::kAxisNone},
        {"scale centre over the Z handle", 0x1FF, M::kToolScaling, M::kToolOptionNone, Down(0, 0), M::kAxisAll},
        {"scale X handle", 0x1FF, M::kToolScaling, M::kToolOptionNone, Down(0.75f, 0), M::kAxisX},
        {"gravity, Y handle", 0x1FF, M::kToolTranslation, M::kToolOptionGravity, Down(0, 0.75f), M::kAxisNone},
        {"gravity, X handle", 0x1FF, M::kToolTranslation, M::kToolOptionGravity, Down(0.75f, 0), M::kAxisX},
        {"no Y move bit", 0x1FD, M::kToolTranslation, M::kToolOptionNone, Down(0, 0.75f), M::kAxisNone},
        {"no X turn bit", 0x1F7, M::kToolRotation, M::kToolOptionNone, Down(0.75f, 0), M::kAxisNone},
        {"uniform bit turns X into all", 0x3FF, M::kToolScaling, M::kToolOptionNone, Down(0.75f, 0), M::kAxisAll},
        {"uniform bit without Z scale", 0x2FF, M::kToolScaling, M::kToolOptionNone, Down(0.75f, 0), M::kAxisNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        em->ClearObjectSelection(true);
        Anchor(c.bits);
        EXPECT_EQ(AxisFor(c.ray, c.mode, c.option), c.axis);
        const float d = (c.ray.vStart - kAnchor).GetLength();
        EXPECT_FLOAT_EQ(em->GetToolScale(), c.mode == M::kToolNone ? 1.0f : d * 0.125f);
    }
}

TEST_F(SceneEditionToolsTest, AxisFlagsFollowTheConstraints) {
    Anchor(0x1FD);
    AxisFor(Down(0, 0), M::kToolTranslation);
    EXPECT_TRUE(em->IsAxisEnabled(M::kAxisX));
    EXPECT_FALSE(em->IsAxisEnabled(M::kAxisY));
    // The main object can only be scaled.
    em->SetMainObject(em->GetLastSelectedObject(Object::kTypeAll, false));
    em->SetToolMode(M::kToolTranslation);
    EXPECT_FALSE(em->IsAxisEnabled(M::kAxisX));
    em->SetToolMode(M::kToolScaling);
    EXPECT_TRUE(em->IsAxisEnabled(M::kAxisX));
}

TEST_F(SceneEditionToolsTest, RoadPointAnchorOffersWorldTranslationOnly) {
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    uint32_t layer = 0, road = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
    terrain->AddRoadLayerCurvePointAt(layer, road, kAnchor);
    em->SetTerrainRoadPointSelected(M::EncodeTerrainRoadPoint(layer, road, 0), true);
    EXPECT_EQ(AxisFor(Down(0.75f, 0), M::kToolTranslation), M::kAxisX);
    EXPECT_EQ(AxisFor(Down(0.75f, 0), M::kToolRotation), M::kAxisNone);
    EXPECT_EQ(AxisFor(Down(0.75f, 0), M::kToolScaling), M::kAxisNone);
    EXPECT_EQ(AxisFor(Down(0, 0), M::kToolScaling), M::kAxisNone);
    // Local axis mode changes nothing for a road point.
    em->SetTranslationToolAxisMode(M::kAxisLocal);
    EXPECT_EQ(AxisFor(Down(0.75f, 0), M::kToolTranslation), M::kAxisX);
    ExpectVector(em->ComputeTranslationVector(Down(0, 0), Ray3(Vector3(), Vector3(30, 0, -100))), 3, 0, 0, "road");
}

TEST_F(SceneEditionToolsTest, TranslationMovesByThePointerTravel) {
    Object* o = Anchor();
    ASSERT_EQ(AxisFor(Down(0.75f, 0), M::kToolTranslation), M::kAxisX);
    const Ray3 r0 = Down(0, 0);
    auto to = [](float x, float y) { return Ray3(Vector3(), Vector3(x, y, -100)); };
    // Perpendicular on screen: full travel, positive.
    ExpectVector(em->ComputeTranslationVector(r0, to(0, 20)), 2, 0, 0, "perpendicular");
    ExpectVector(em->ComputeTranslationVector(r0, to(-20, 0)), -2, 0, 0, "backward");
    ExpectVector(em->ComputeTranslationVector(r0, to(0, 0)), 0, 0, 0, "no travel");
    // Local axes: the object turned a quarter about Y moves along its own X (world -Z).
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), 1.57079632679f);
    o->GetTransform().SetRotation(q, kGlobalSpace);
    o->Update(true);
    em->SetTranslationToolAxisMode(M::kAxisLocal);
    const Vector3 x = o->GetTransform().ComputeGlobalXAxis();
    const Vector3 v = em->ComputeTranslationVector(r0, to(0, 20));
    ExpectVector(v, x.x * 2, x.y * 2, x.z * 2, "local");
    EXPECT_NEAR(std::fabs(x.z), 1.0f, 1e-5f);
}

TEST_F(SceneEditionToolsTest, RotationAndScaleSteps) {
    Anchor();
    const Ray3 r0 = Down(0, 0);
    auto to = [](float x, float y) { return Ray3(Vector3(), Vector3(x, y, -100)); };
    ASSERT_EQ(AxisFor(Down(0.75f, 0), M::kToolRotation), M::kAxisX);
    // n x g = (0, 0, -1) x (1, 0, 0) = (0, -1, 0): an upward drag turns positively.
    const struct {
        float dy, angle;
    } turns[] = {{20, 0.002f}, {-20, -0.002f}, {0, 0}};
    for (const auto& t : turns) {
        Quaternion expected;
        expected.SetAxisAngle(Vector3(1, 0, 0), t.angle);
        const Quaternion q = em->ComputeRotationQuaternion(r0, to(0, t.dy), Vector3());
        EXPECT_NEAR(q.x, expected.x, 1e-6f) << t.dy;
        EXPECT_NEAR(q.w, expected.w, 1e-6f) << t.dy;
    }

    ASSERT_EQ(AxisFor(Down(0.75f, 0), M::kToolScaling), M::kAxisX);
    ExpectVector(em->ComputeScaleVector(r0, to(30, 0), Vector3()), 1.003f, 1, 1, "small");
    // A large backward drag on one axis may reach 0 and below.
    EXPECT_LE(em->ComputeScaleVector(r0, to(-20000, 0), Vector3()).x, 0.0f);
    ASSERT_EQ(AxisFor(Down(0, 0), M::kToolScaling), M::kAxisAll);
    ExpectVector(em->ComputeScaleVector(r0, to(-20000, 0), Vector3(1, 0, 0)), 0.1f, 0.1f, 0.1f, "uniform floor");
    ExpectVector(em->ComputeScaleVector(r0, to(30, 0), Vector3(1, 0, 0)), 1.003f, 1.003f, 1.003f, "uniform");
}

TEST_F(SceneEditionToolsTest, DegenerateRaysGiveNeutralDeltas) {
    Anchor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Ray3 good = Down(0, 0), moved(Vector3(), Vector3(30, 20, -100));
    const struct {
        const char* name;
        Ray3 r0, r1;
    } rays[] = {{"zero-length r0", Ray3(Vector3(), Vector3()), moved},
                {"NaN r0", Ray3(Vector3(nan, 0, 0), Vector3(0, 0, -100)), moved},
                {"infinite r1", good, Ray3(Vector3(), Vector3(inf, 0, -100))},
                {"NaN r1", good, Ray3(Vector3(), Vector3(0, nan, -100))}};
    for (uint32_t mode = M::kToolTranslation; mode <= M::kToolScaling; ++mode) {
        ASSERT_EQ(AxisFor(Down(0.75f, 0), mode), M::kAxisX);
        for (const auto& c : rays) {
            SCOPED_TRACE(c.name);
            ExpectVector(em->ComputeTranslationVector(c.r0, c.r1), 0, 0, 0, "move");
            ExpectVector(em->ComputeScaleVector(c.r0, c.r1, Vector3(1, 0, 0)), 1, 1, 1, "scale");
            ExpectVector(em->ComputeGravityVector(c.r0, c.r1), 0, 0, 0, "gravity");
            const Quaternion q = em->ComputeRotationQuaternion(c.r0, c.r1, Vector3());
            EXPECT_EQ(q, Quaternion(0, 0, 0, 1));
        }
    }
}

TEST_F(SceneEditionToolsTest, GravityDropsTheBoxOntoWhatLiesBelow) {
    Anchor();
    ASSERT_EQ(AxisFor(Down(0.75f, 0), M::kToolTranslation, M::kToolOptionGravity), M::kAxisX);
    const Ray3 r0 = Down(0, 0), r1(Vector3(), Vector3(10, 30, -100));
    // Over empty space: horizontal only (the vertical pointer travel is ignored).
    ExpectVector(em->ComputeGravityVector(r0, r1), 1, 0, 0, "empty");
    // Outside every sector the drop ray runs from y 250 down 300 units.
    const struct {
        float groundTop, y;
    } grounds[] = {{-2.0f, -1.5f}, {-49.0f, -48.5f}, {-51.0f, 0.0f}};
    for (const auto& g : grounds) {
        Object* ground = Shape(BoxMesh(Vector3(4, 1, 4)), Vector3(1, g.groundTop - 0.5f, -10));
        ExpectVector(em->ComputeGravityVector(r0, r1), 1, g.y, 0, "ground");
        scene->RemoveObject(ground);
    }
    // Neither a selected object nor the object's own children are ground.
    Object* anchor = em->GetLastSelectedObject(Object::kTypeAll, false);
    Object* ground = Shape(BoxMesh(Vector3(4, 1, 4)), Vector3(1, -2.5f, -10));
    em->ClearObjectSelection(true);
    em->ToggleObjectSelection(ground);
    em->ToggleObjectSelection(anchor);
    ASSERT_EQ(AxisFor(Down(0.75f, 0), M::kToolTranslation, M::kToolOptionGravity), M::kAxisX);
    ExpectVector(em->ComputeGravityVector(r0, r1), 1, 0, 0, "selected ground");
}

}  // namespace ToolDeltaTest
}  // namespace EngineCore
}  // namespace Tarvex
