// The "camera" package from scripts: stored settings and their clamps, the
// neutral answers for non-cameras and failing handles, and the projection
// queries against a 640 x 480 render-target double (viewport rotations, a
// render map's aspect, a target without pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/RecordingScriptHost.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Only its presence matters to the camera.
class CameraTestRenderMap : public Resource {
public:
    // The tag passed to the base marks it as a render map; the three overrides touch no data, so
    // the stub can be attached without anything being read or written.
    CameraTestRenderMap() : Resource(kTypeRenderMap) {}
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }
};

// Fixture with one real camera, one object that is not a camera, and a device drawing to a 640 x
// 480 target. Tests act through Lua, so the bindings are exercised, and compare with the native
// state behind `attributes`.
class CameraPackageTest : public ScriptAPITestHost {
protected:
    // Creation order fixes the script numbers: the camera has to come first, because the scripts
    // below name it as host.object(1). A failed ASSERT leaves SetUp at once, before the pointer it
    // checked is used.
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        Start();
        camera = NewSceneObject(Object::kTypeCamera);  // host.object(1)
        NewSceneObject();                               // 2: no camera block
        ASSERT_NE(camera, nullptr);
        attributes = camera->GetCameraAttributes();
        device = Testing::TestGraphicsDevice::pLast;
        ASSERT_NE(device, nullptr);
        // The fixture holds the reference that TearDown releases. Tests change iWidth and iHeight
        // on this object directly to resize the picture.
        target = new Testing::ViewportRenderTarget(640, 480);
        device->pTarget = target;
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at an assertion, so either pointer may still be
        // null. The device lets go of the target before it is released, and the base is torn down
        // last.
        if (device) device->pTarget = nullptr;
        if (target) target->Release();
        device = nullptr;
        ScriptAPITestHost::TearDown();
    }
    // Runs `lua` (returning three numbers) and gives them back.
    Vector3 Call(const std::string& lua) {
        // The three results go into a global table so that they outlast the chunk. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(Run("local x, y, z = " + lua + " result = {x, y, z}")) << lastError;
        lua_State* L = game->GetAIStack()->GetLuaState();
        Vector3 v;
        lua_getglobal(L, "result");
        // The table is back at index -1 at the start of each pass, since the number read is popped
        // again. Lua counts from 1, so element i + 1 fills component i, written through the
        // address of x: x, y and z must lie in a row.
        for (int i = 0; i < 3; ++i) {
            lua_rawgeti(L, -1, i + 1);
            (&v.x)[i] = float(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        // Drops the table itself, leaving the Lua stack at the height it had before.
        lua_pop(L, 1);
        return v;
    }
    static std::string Args(const Vector3& v) {
        char text[128];
        // Nine significant digits bring a float back unchanged, so the script works on the same
        // value as the test. Finite values only: a printed "nan" or "inf" would be read by Lua as
        // a variable name.
        std::snprintf(text, sizeof text, "%.9g, %.9g, %.9g", double(v.x), double(v.y), double(v.z));
        return text;
    }
    Vector3 Project(const Vector3& v) { return Call("camera.projectPoint(host.object(1), " + Args(v) + ")"); }
    Vector3 Unproject(const Vector3& v) { return Call("camera.unprojectPoint(host.object(1), " + Args(v) + ")"); }

    // The pointers start as null so that TearDown can tell how far SetUp got.
    Object* camera = nullptr;
    ObjectCameraAttributes* attributes = nullptr;
    Testing::TestGraphicsDevice* device = nullptr;
    Testing::ViewportRenderTarget* target = nullptr;
};

TEST_F(CameraPackageTest, SettingsAreStoredWithTheirClamps) {
    // The rows run in order on one camera, each setter followed by its getter. The factors and the
    // amplitude end in 0 to 1 (2 gives 1, -3 gives 0), and the focus range only has a floor at 0,
    // so 50 stays. NaN becomes 0 in the clamped settings but is kept by the maximum view distance,
    // and the text "3" converts to 3.
    ExpectCases(R"({
        {"camera.getDepthBlurFocusRangeMax", {host.object(1)}, {F32(3.4028235e38)}},
        {"camera.getFieldOfView", {host.object(1)}, {F32(F32(0.3839724) * F32(57.29578))}},
        {"camera.setFieldOfView", {host.object(1), 45}, {}},
        {"camera.getFieldOfView", {host.object(1)}, {NEAR(45, 1e-4)}},
        {"camera.setMinViewDistance", {host.object(1), -2}, {}},
        {"camera.getMinViewDistance", {host.object(1)}, {-2}},
        {"camera.setMaxViewDistance", {host.object(1), 0/0}, {}},
        {"camera.getMaxViewDistance", {host.object(1)}, {0/0}},
        {"camera.setAspectRatioScale", {host.object(1), -0.5}, {}},
        {"camera.getAspectRatioScale", {host.object(1)}, {-0.5}},
        {"camera.setMotionBlurFactor", {host.object(1), 2}, {}},
        {"camera.getMotionBlurFactor", {host.object(1)}, {1}},
        {"camera.setMotionBlurFactor", {host.object(1), 0.25}, {}},
        {"camera.getMotionBlurFactor", {host.object(1)}, {0.25}},
        {"camera.setDepthBlurFactor", {host.object(1), -3}, {}},
        {"camera.getDepthBlurFactor", {host.object(1)}, {0}},
        {"camera.setDistortionFactor", {host.object(1), 0/0}, {}},
        {"camera.getDistortionFactor", {host.object(1)}, {0}},
        {"camera.setDistortionAmplitude", {host.object(1), 2}, {}},
        {"camera.getDistortionAmplitude", {host.object(1)}, {1}},
        {"camera.setDistortionAmplitude", {host.object(1), 0/0}, {}},
        {"camera.getDistortionAmplitude", {host.object(1)}, {0}},
        {"camera.setDepthBlurFocusRangeMin", {host.object(1), -5}, {}},
        {"camera.getDepthBlurFocusRangeMin", {host.object(1)}, {0}},
        {"camera.setDepthBlurFocusRangeMax", {host.object(1), 0/0}, {}},
        {"camera.getDepthBlurFocusRangeMax", {host.object(1)}, {0}},
        {"camera.setDepthBlurFocusRangeMax", {host.object(1), 50}, {}},
        {"camera.getDepthBlurFocusRangeMax", {host.object(1)}, {50}},
        {"camera.setDistortionFrequency", {host.object(1), -7}, {}},
        {"camera.getDistortionFrequency", {host.object(1)}, {-7}},
        {"camera.setDistortionTiling", {host.object(1), "3"}, {}},
        {"camera.getDistortionTiling", {host.object(1)}, {3}},
    })");
    // Scripts speak degrees while the field holds radians: 45 * 0.0174533 = 0.785398.
    EXPECT_NEAR(attributes->fFieldOfView, 0.785398f, 1e-6f);
    EXPECT_TRUE(LoggedLines().empty());
}

// Getters give 0, the aspect scale 1, the projections three zeros and the frustum tests false.
TEST_F(CameraPackageTest, NonCamerasAndFailingHandlesGetNeutralAnswers) {
    // Each entry is Lua source pasted in as the first argument, so the script itself produces the
    // handle.
    for (const char* h : {"host.object(2)", "NIL", "host.userdata(99)", "host.user()", "host.full()"}) {
        std::string cases = "{";
        for (const char* getter :
             {"getFieldOfView", "getMinViewDistance", "getMaxViewDistance", "getMotionBlurFactor",
              "getDepthBlurFactor", "getDepthBlurFocusRangeMin", "getDepthBlurFocusRangeMax", "getDistortionFactor",
              "getDistortionAmplitude", "getDistortionFrequency", "getDistortionTiling"})
            cases += std::string("{\"camera.") + getter + "\", {" + h + "}, {0}},";
        cases += std::string("{\"camera.getAspectRatioScale\", {") + h + "}, {1}},";
        cases += std::string("{\"camera.setMotionBlurFactor\", {") + h + ", 0.5}, {}},";
        cases += std::string("{\"camera.projectPoint\", {") + h + ", 1, 2, 3}, {0, 0, 0}},";
        cases += std::string("{\"camera.unprojectPoint\", {") + h + ", 1, 2, 3}, {0, 0, 0}},";
        // The real camera would see (0, 0, -1), so the false can only come from the handle.
        cases += std::string("{\"camera.isPointInFrustum\", {") + h + ", 0, 0, -1}, {false}},";
        cases += std::string("{\"camera.isSphereInFrustum\", {") + h + ", 0, 0, -1, 1}, {false}},";
        ExpectCases(cases + "}");
    }
    // The 0.5 sent through the other handles must not have reached the real camera.
    EXPECT_EQ(attributes->fMotionBlurFactor, 0.0f);
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(CameraPackageTest, ProjectsStraightAheadToTheNearAndFarPlanes) {
    // The camera looks down -z from the origin.
    const Vector3 nearPoint = Project(Vector3(0, 0, -0.1f));
    // Depth runs from -1 on the near plane to 1 on the far plane, which puts the default view
    // distances at 0.1 and 1000.
    const Vector3 farPoint = Project(Vector3(0, 0, -1000.0f));
    EXPECT_NEAR(nearPoint.x, 0.0f, 1e-6f);
    EXPECT_NEAR(nearPoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.x, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-5f);
    // The aspect is the viewport's: 640 x 480 has its right edge where the
    // top edge is, times 4 / 3.
    const float top = std::tan(attributes->fFieldOfView) * 10.0f;
    // The stored angle is measured from the axis to the edge: tan(0.384) * 10 is about 4.04, the
    // top edge at depth 10. The right edge is then at 4.04 * 4 / 3, about 5.39.
    EXPECT_NEAR(Project(Vector3(0, top, -10.0f)).y, 1.0f, 1e-4f);
    EXPECT_NEAR(Project(Vector3(top * 4.0f / 3.0f, 0, -10.0f)).x, 1.0f, 1e-4f);
}

TEST_F(CameraPackageTest, UnprojectGivesProjectedPointsBackUnderEveryRotation) {
    // A fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(103);
    std::uniform_real_distribution<float> unit(-0.9f, 0.9f), depth(1.0f, 500.0f);
    for (int16_t rotation : {0, 90, 180, -90}) {
        device->SetViewportRotation(rotation);
        for (int i = 0; i < 8; ++i) {
            const float d = depth(random);
            // Sideways offsets reach at most 0.9 * 0.4 = 0.36 of the depth, below the 0.404 at
            // which the unturned view ends at the top.
            const Vector3 point(unit(random) * d * 0.4f, unit(random) * d * 0.4f, -d);
            const Vector3 back = Unproject(Project(point));
            // Projected depths crowd together far from the camera, so rounding costs more there:
            // the allowance is 0.001 at depth 1 and 0.5 at depth 500.
            const float tolerance = 1e-3f * d;
            EXPECT_NEAR(back.x, point.x, tolerance) << rotation;
            EXPECT_NEAR(back.y, point.y, tolerance) << rotation;
            EXPECT_NEAR(back.z, point.z, tolerance) << rotation;
        }
    }
}

TEST_F(CameraPackageTest, TurnsRemapTheMatricesAnswer) {
    // A square viewport, so a quarter turn keeps the aspect.
    target->iWidth = target->iHeight = 480;
    const Vector3 point(1.5f, -0.75f, -10.0f);
    const Vector3 straight = Project(point);
    // One expected remap, written as the rows of a 2 x 2 matrix applied to the x and y that the
    // camera's matrix gives.
    struct Turn {
        int16_t rotation;
        float xx, xy, yx, yy;  // answer = (xx * m.x + xy * m.y, yx * m.x + yy * m.y)
    };
    // For 90 the answer is (-m.y, m.x), for 180 both signs flip, and -90 undoes 90. An angle that
    // is no quarter or half turn, such as 45, is treated as no turn.
    const Turn turns[] = {{90, 0, -1, 1, 0}, {180, -1, 0, 0, -1}, {-90, 0, 1, -1, 0}, {45, 1, 0, 0, 1}};
    for (const Turn& t : turns) {
        device->SetViewportRotation(t.rotation);
        const Vector3 answer = Project(point);
        // The matrices were rebuilt for this turn by the call.
        const Vector3 m = attributes->mViewProjection.TransformVector44(point);
        EXPECT_NEAR(answer.x, t.xx * m.x + t.xy * m.y, 1e-5f) << t.rotation;
        EXPECT_NEAR(answer.y, t.yx * m.x + t.yy * m.y, 1e-5f) << t.rotation;
        // A turn happens within the screen plane, so depth passes through unchanged.
        EXPECT_NEAR(answer.z, m.z, 1e-5f) << t.rotation;
        // The matrices roll the picture and the remap rolls it back: scripts
        // see the same screen coordinates whatever the turn.
        EXPECT_NEAR(answer.x, straight.x, 1e-5f) << t.rotation;
        EXPECT_NEAR(answer.y, straight.y, 1e-5f) << t.rotation;
    }
}

TEST_F(CameraPackageTest, FrustumTestsCountPlanesDifferently) {
    // The sphere 10 behind the camera is 10.1 from the near plane at -0.1: radius 5 falls short,
    // radius 20 reaches across. A NaN coordinate counts as outside.
    ExpectCases(R"({
        {"camera.isPointInFrustum", {host.object(1), 0, 0, -10}, {true}},
        {"camera.isPointInFrustum", {host.object(1), 0, 0, 10}, {false}},
        {"camera.isPointInFrustum", {host.object(1), 0/0, 0, -10}, {false}},
        {"camera.isSphereInFrustum", {host.object(1), 0, 0, 10, 5}, {false}},
        {"camera.isSphereInFrustum", {host.object(1), 0, 0, 10, 20}, {true}},
        {"camera.isSphereInFrustum", {host.object(1), 0, 0, -10, 0}, {true}},
    })");
    // A point on the near plane: inside for the point test, outside for a
    // sphere of radius 0.
    const Plane& nearPlane = attributes->oFrustum.aPlanes[Frustum::kNear];
    // On the axis x and y are 0, so the plane equation shrinks to c * z + d = 0.
    const float z = -nearPlane.d / nearPlane.c;
    // The boundary case needs a distance of exactly 0; with any rounding left over the two tests
    // could agree and the rows below would prove nothing.
    ASSERT_EQ(nearPlane.Evaluate(Vector3(0, 0, z)), 0.0f);
    const std::string at = "0, 0, " + std::to_string(z);
    char text[64];
    std::snprintf(text, sizeof text, "0, 0, %.9g", double(z));
    // Distance 0 passes the point test, while the sphere test needs more than minus the radius,
    // which 0 does not exceed for radius 0.
    ExpectCases(std::string("{{\"camera.isPointInFrustum\", {host.object(1), ") + text + "}, {true}}," +
                "{\"camera.isSphereInFrustum\", {host.object(1), " + text + ", 0}, {false}}}");
}

TEST_F(CameraPackageTest, WithoutPixelsTheLastMatricesAnswer) {
    const Vector3 before = Project(Vector3(1, 1, -10));
    // No aspect can be formed from a width of 0, so the new field of view must not show yet;
    // equality is exact because the same matrices answer.
    target->iWidth = 0;
    ASSERT_TRUE(Run("camera.setFieldOfView(host.object(1), 60)"));
    const Vector3 after = Project(Vector3(1, 1, -10));
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // Without a target at all, the same.
    device->pTarget = nullptr;
    EXPECT_EQ(Project(Vector3(1, 1, -10)).x, before.x);
    device->pTarget = target;
    target->iWidth = 640;
    // With pixels back, the 60 degrees set meanwhile take effect.
    EXPECT_NE(Project(Vector3(1, 1, -10)).x, before.x);
}

// The queries keep the matrices while the camera is still: a camera moved,
// turned, re-lensed or drawn at another size between two calls must answer
// from fresh ones, exactly as fully rebuilt matrices would.
TEST_F(CameraPackageTest, ACameraChangedBetweenTwoQueriesIsProjectedAfresh) {
    const Vector3 point(1, 1, -10);
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), 0.1f);
    // The changes pile up: each is applied to the camera as the previous one left it. The lambdas
    // refer to locals of this test.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"moved, not updated", [&] { camera->GetTransform().SetTranslation(Vector3(0.5f, 0, 0), kGlobalSpace); }},
        {"turned", [&] { camera->GetTransform().SetRotation(turn, kGlobalSpace); }},
        {"field of view", [&] { ASSERT_TRUE(Run("camera.setFieldOfView(host.object(1), 50)")); }},
        {"narrower target", [&] { target->iWidth = 320; }},
    };
    Vector3 previous = Project(point);
    for (const Change& change : changes) {
        change.apply();
        const Vector3 answer = Project(point);
        // Has to follow the query: rebuilding first would refresh the matrices and hide a stale
        // answer. The aspect passed is height over width, 0.75 at first and 1.5 once the target is
        // 320 wide.
        attributes->ComputeMatrices(float(target->iHeight) / float(target->iWidth), 0);
        const Vector3 expected = attributes->mViewProjection.TransformVector44(point);
        EXPECT_EQ(answer.x, expected.x) << change.what;
        EXPECT_EQ(answer.y, expected.y) << change.what;
        EXPECT_EQ(answer.z, expected.z) << change.what;
        // Proves that the change was visible at all; otherwise an outdated answer could match by
        // luck.
        if (std::string(change.what) != "nothing") EXPECT_NE(answer.x, previous.x) << change.what;
        previous = answer;
    }
}

TEST_F(CameraPackageTest, ACameraDrawingIntoARenderMapUsesAspectOne) {
    Resource* map = new CameraTestRenderMap();
    attributes->SetRenderMap(map);
    // Gives up the test's own reference; from here the attributes keep the map alive until
    // SetRenderMap(nullptr).
    map->Release();
    const float top = std::tan(attributes->fFieldOfView) * 10.0f;
    // With aspect 1 the right edge is as far out as the top edge, without the factor 4 / 3.
    EXPECT_NEAR(Project(Vector3(top, 0, -10.0f)).x, 1.0f, 1e-4f);
    device->pTarget = nullptr;  // no target needed
    ASSERT_TRUE(Run("camera.setFieldOfView(host.object(1), 30)"));
    // A render map needs no target for its aspect, so the new angle counts at once: tan(30
    // degrees) * 10 is about 5.77.
    const float top30 = std::tan(30.0f * 0.017453292f) * 10.0f;
    EXPECT_NEAR(Project(Vector3(top30, 0, -10.0f)).x, 1.0f, 1e-4f);
    attributes->SetRenderMap(nullptr);
}

TEST_F(CameraPackageTest, ACameraWithoutAProjectionAnswersWithoutFaults) {
    // Equal near and far distances leave no depth range to project into.
    ASSERT_TRUE(Run("camera.setMinViewDistance(host.object(1), 10) camera.setMaxViewDistance(host.object(1), 10)"));
    // Only the absence of a script error is checked here; the numbers themselves have no meaning.
    ASSERT_TRUE(Run("camera.projectPoint(host.object(1), 1, 2, -3) camera.unprojectPoint(host.object(1), 0, 0, 0)"));
    ASSERT_TRUE(Run("camera.setFieldOfView(host.object(1), 0/0)"));
    // With a NaN field of view the point test still has to answer a plain false, while the
    // projection may return anything.
    ExpectCases(R"({
        {"camera.isPointInFrustum", {host.object(1), 0, 0, -5}, {false}},
        {"camera.projectPoint", {host.object(1), 0, 0, -5}, {ANY, ANY, ANY}},
    })");
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
