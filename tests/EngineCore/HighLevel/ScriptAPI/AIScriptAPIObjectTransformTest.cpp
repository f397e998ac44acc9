// The "object" package's transform rows from scripts: the getters in every
// space, the setters and their spaces, the blends, looking at a point, the
// conversions between frames, failing handles, and non-finite numbers that
// must leave the object where it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Lua helpers shared by the sequences below ("math" is the engine's package here).
const char* const kObjectTransformLua = R"(
function absv(a) if a < 0 then return -a end return a end
local function near(a, b, tol) return absv(a - b) <= (tol or 1e-4) end
function vnear(x, y, z, ex, ey, ez, tol) return near(x, ex, tol) and near(y, ey, tol) and near(z, ez, tol) end
)";

// Drives the object package from Lua chunks and checks the results in two ways: tables of calls
// with expected return values, and Lua asserts on directions, axes and angles. The later tests
// also read the C++ Transform directly and compare it with one moved alongside the script. State
// carries over inside a test, so rows and chunks depend on the order in which they are written.
// Spaces appear as numbers: 0 is global, 1 the parent's and 2 the object's own.
class ObjectTransformTest : public ScriptAPITestHost {
protected:
    // The helpers go in front of the text on each call because a chunk can see only its own
    // locals. vnear takes its tolerance last, so a getter's three results can fill the expected
    // values at the end of the argument list; the tolerance is then nil and 1e-4 applies.
    bool RunLua(const std::string& text, bool asUser = false) {
        return Run(std::string(kObjectTransformLua) + text, asUser);
    }
};

// The parent is neither turned nor scaled, so the child's global place is a plain sum: 10 + 1, 2,
// 3. The child's own scale of 2 must not show in its translation.
TEST_F(ObjectTransformTest, GettersInEverySpaceAndFailingHandles) {
    Start();
    NewSceneObject();  // host.object(1): the parent, at (10, 0, 0)
    NewSceneObject();  // 2: its child at (1, 2, 3), scaled by 2
    // The child is parented before its parent-space translation is set, so (1, 2, 3) is measured
    // from the parent and not from the world.
    ASSERT_TRUE(Run("object.setTranslation(host.object(1), 10, 0, 0, object.kGlobalSpace) "
                    "object.setParent(host.object(2), host.object(1), false) "
                    "object.setTranslation(host.object(2), 1, 2, 3, object.kParentSpace) "
                    "object.setScale(host.object(2), 2, 2, 2)"))
        << lastError;
    // A space given as the text "1" is read as a number, a table in its place reads as global, and
    // 7 gives the same zero as the object's own space. Each getter has its own answer for a handle
    // that names nothing: zeros for places, angles, directions and axes, but ones for scale, so a
    // script that multiplies by the result is left unchanged.
    ExpectCases(R"({
        {"object.getTranslation", {host.object(2), 0}, {11, 2, 3}},
        {"object.getTranslation", {host.object(2), "1"}, {1, 2, 3}},
        {"object.getTranslation", {host.object(2), 2}, {0, 0, 0}},
        {"object.getTranslation", {host.object(2), 7}, {0, 0, 0}},
        {"object.getTranslation", {host.object(2), {}}, {11, 2, 3}},
        {"object.getTranslation", {NIL, 0}, {0, 0, 0}},
        {"object.getTranslation", {host.userdata(77), 0}, {0, 0, 0}},
        {"object.getRotation", {host.object(2), 2}, {0, 0, 0}},
        {"object.getRotation", {host.object(2), 0}, {0, 0, 0}},
        {"object.getRotation", {"x", 0}, {0, 0, 0}},
        {"object.getScale", {host.object(2)}, {2, 2, 2}},
        {"object.getScale", {NIL}, {1, 1, 1}},
        {"object.getScale", {host.full()}, {1, 1, 1}},
        {"object.getDirection", {host.object(1), 0}, {0, 0, -1}},
        {"object.getDirection", {host.object(2), 2}, {0, 0, -1}},
        {"object.getDirection", {NIL, 0}, {0, 0, 0}},
        {"object.getXAxis", {host.object(2), 2}, {1, 0, 0}},
        {"object.getYAxis", {host.object(2), 0}, {0, 1, 0}},
        {"object.getZAxis", {host.object(2), 1}, {0, 0, 1}},
        {"object.getXAxis", {NIL, 0}, {0, 0, 0}},
        {"object.getYAxis", {NIL, 0}, {0, 0, 0}},
        {"object.getZAxis", {NIL, 0}, {0, 0, 0}},
    })");
    // A destroyed object's handle fails like nil.
    ASSERT_TRUE(Run("gone = host.other()")) << lastError;
    // gone is a Lua global so that it outlives the chunk that set it; a local would already be nil
    // here and the cases below would only repeat the nil rows.
    ASSERT_TRUE(Run("host.destroy(gone)")) << lastError;
    ExpectCases(R"({
        {"object.getScale", {gone}, {1, 1, 1}},
        {"object.getTranslation", {gone, 0}, {0, 0, 0}},
    })");
    // Failing handles and odd spaces yield their fallback values quietly; a line in the log would
    // count as a change of behaviour.
    EXPECT_TRUE(LoggedLines().empty());
}

// The rows form one running sequence: a getter checks what the setters above it left behind, so
// inserting or reordering rows changes the numbers expected further down.
TEST_F(ObjectTransformTest, TranslationRows) {
    Start();
    NewSceneObject();  // host.object(1): moved about
    NewSceneObject();  // 2: the one matched
    // The blend factor is held to 0..1. From 0 towards 10, 0.5 gives 5; then 2 stops at 10 where
    // an unlimited blend would give 5 + 2 * 5 = 15. Factors of -1 and NaN leave the object at 0.
    // Resetting in space 2 moves nothing, since an object is already at its own origin.
    // interpolateTranslation blends the two points given and ignores the current place (-4, 5, 6):
    // 0 + 0.25 * 10 = 2.5, with the start's space of 99 accepted.
    ExpectCases(R"({
        {"object.translateTo", {host.object(1), 10, 0, 0, 0, 0.5}, {}},
        {"object.getTranslation", {host.object(1), 0}, {5, 0, 0}},
        {"object.translateTo", {host.object(1), 10, 0, 0, 0, 2}, {}},
        {"object.getTranslation", {host.object(1), 0}, {10, 0, 0}},
        {"object.resetTranslation", {host.object(1), 2}, {}},
        {"object.getTranslation", {host.object(1), 0}, {10, 0, 0}},
        {"object.resetTranslation", {host.object(1), 0}, {}},
        {"object.translateTo", {host.object(1), 10, 0, 0, 0, -1}, {}},
        {"object.translateTo", {host.object(1), 10, 0, 0, 0, 0/0}, {}},
        {"object.getTranslation", {host.object(1), 0}, {0, 0, 0}},
        {"object.translate", {host.object(1), 1, 2, 3, 1}, {}},
        {"object.translate", {host.object(1), 1, 2, 3, 1}, {}},
        {"object.getTranslation", {host.object(1), 1}, {2, 4, 6}},
        {"object.setTranslation", {host.object(2), -4, 5, 6, 0}, {}},
        {"object.matchTranslation", {host.object(1), host.object(2), 0}, {}},
        {"object.getTranslation", {host.object(1), 0}, {-4, 5, 6}},
        {"object.matchTranslation", {host.object(1), NIL, 0}, {}},
        {"object.matchTranslation", {NIL, host.object(2), 0}, {}},
        {"object.getTranslation", {host.object(1), 0}, {-4, 5, 6}},
        {"object.interpolateTranslation", {host.object(1), 0, 0, 0, 99, 10, 0, 0, 1, 0.25}, {}},
        {"object.getTranslation", {host.object(1), 1}, {2.5, 0, 0}},
        {"object.setTranslation", {NIL, 1, 1, 1, 0}, {}},
        {"object.translate", {NIL, 1, 1, 1, 0}, {}},
        {"object.translateTo", {NIL, 1, 1, 1, 0, 1}, {}},
        {"object.resetTranslation", {NIL, 0}, {}},
        {"object.interpolateTranslation", {NIL, 0, 0, 0, 0, 1, 1, 1, 0, 1}, {}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

// Angles go in and come back as degrees after passing through a quaternion, hence the tolerance of
// 1e-3 instead of equality. A quarter turn about Y takes the forward direction (0, 0, -1) to (-1,
// 0, 0), which pins the sign of the turn as well as its size.
TEST_F(ObjectTransformTest, RotationsRoundTripAndBlend) {
    Start();
    NewSceneObject();  // host.object(1)
    NewSceneObject();  // 2
    // Resetting in the object's own space changes nothing, while resetting in global space clears
    // the angles. interpolateRotation starts from the angles passed in, not from the current 90:
    // halfway from 0 to 90 is 45. rotateTo with a factor of 1 then lands on the target itself.
    ExpectCases(R"({
        {"object.setRotation", {host.object(1), 0, 90, 0, 1}, {}},
        {"object.getRotation", {host.object(1), 1}, {NEAR(0, 1e-3), NEAR(90, 1e-3), NEAR(0, 1e-3)}},
        {"object.setRotation", {host.object(1), 10, 20, 30, 1}, {}},
        {"object.getRotation", {host.object(1), 1}, {NEAR(10, 1e-3), NEAR(20, 1e-3), NEAR(30, 1e-3)}},
        {"object.setRotation", {host.object(1), -45, 60, -80, 0}, {}},
        {"object.getRotation", {host.object(1), 0}, {NEAR(-45, 1e-3), NEAR(60, 1e-3), NEAR(-80, 1e-3)}},
        {"object.resetRotation", {host.object(1), 2}, {}},
        {"object.getRotation", {host.object(1), 0}, {NEAR(-45, 1e-3), NEAR(60, 1e-3), NEAR(-80, 1e-3)}},
        {"object.resetRotation", {host.object(1), 0}, {}},
        {"object.getRotation", {host.object(1), 0}, {0, 0, 0}},
        {"object.setRotation", {host.object(2), 0, 90, 0, 0}, {}},
        {"object.getDirection", {host.object(2), 0}, {NEAR(-1, 1e-6), NEAR(0, 1e-6), NEAR(0, 1e-6)}},
        {"object.matchRotation", {host.object(1), host.object(2), 0}, {}},
        {"object.getRotation", {host.object(1), 0}, {NEAR(0, 1e-3), NEAR(90, 1e-3), NEAR(0, 1e-3)}},
        {"object.matchRotation", {host.object(1), NIL, 0}, {}},
        {"object.interpolateRotation", {host.object(1), 0, 0, 0, 99, 0, 90, 0, 1, 0.5}, {}},
        {"object.getRotation", {host.object(1), 1}, {NEAR(0, 1e-3), NEAR(45, 1e-3), NEAR(0, 1e-3)}},
        {"object.rotateTo", {host.object(1), 0, 90, 0, 1, 1}, {}},
        {"object.getRotation", {host.object(1), 1}, {NEAR(0, 1e-3), NEAR(90, 1e-3), NEAR(0, 1e-3)}},
        {"object.setRotation", {NIL, 1, 2, 3, 0}, {}},
        {"object.rotate", {NIL, 1, 2, 3, 0}, {}},
        {"object.rotateTo", {NIL, 1, 2, 3, 0, 1}, {}},
        {"object.resetRotation", {NIL, 0}, {}},
    })");
    // Yaw, pitch and roll: blended all the way equals set; blended by 0 keeps.
    ASSERT_TRUE(RunLua(R"(
        local a, b = host.object(1), host.object(2)
        object.setRotationYPR(a, 30, 20, 10, 1)
        object.resetRotation(b, 1)
        object.rotateToYPR(b, 30, 20, 10, 1, 1)
        local x, y, z = object.getRotation(a, 1)
        assert(vnear(x, y, z, object.getRotation(b, 1)))
        object.rotateToYPR(b, 80, 0, 0, 1, 0)
        assert(vnear(x, y, z, object.getRotation(b, 1)))
        object.rotateYPR(b, 90, 0, 0, 2)
        object.rotateYPR(b, -90, 0, 0, 2)
        assert(vnear(x, y, z, object.getRotation(b, 1)))
    )")) << lastError;
    EXPECT_TRUE(LoggedLines().empty());
}

// The parent is pitched as well as yawed, so its Y axis is tilted away from the global one and a
// turn made about the wrong axis gives a different result.
TEST_F(ObjectTransformTest, RotateGloballyUnderATurnedParent) {
    Start();
    NewSceneObject();  // host.object(1): turned parent
    NewSceneObject();  // 2: its child
    // Two quarter turns about global Y map (x, y, z) to (-x, y, -z). Both the direction and the Y
    // axis are checked because one vector alone would not reveal an extra turn about itself. The
    // last part resets the child first, so its direction in parent space should lie along X; absv
    // leaves the sign open.
    ASSERT_TRUE(RunLua(R"(
        local p, c = host.object(1), host.object(2)
        object.setRotation(p, 30, 40, 0, 0)
        object.setParent(c, p, false)
        object.setRotation(c, 0, 0, 25, 1)
        local dx, dy, dz = object.getDirection(c, 0)
        local ux, uy, uz = object.getYAxis(c, 0)
        object.rotate(c, 0, 90, 0, 0)
        object.rotate(c, 0, 90, 0, 0)
        -- Half a turn about the global Y axis: x and z change sign, y stays.
        assert(vnear(-dx, dy, -dz, object.getDirection(c, 0)))
        assert(vnear(-ux, uy, -uz, object.getYAxis(c, 0)))
        -- About its own axes: the local direction turns, the global rows agree.
        object.resetRotation(c, 1)
        object.rotate(c, 0, 90, 0, 2)
        local lx, ly, lz = object.getDirection(c, 1)
        assert(vnear(absv(lx), ly, lz, 1, 0, 0))
    )")) << lastError;
}

TEST_F(ObjectTransformTest, RotateAroundAPivot) {
    Start();
    NewSceneObject();  // host.object(1)
    // The arguments after the handle are the pivot, the three angles and the space. The first
    // check accepts either sense of turning, as it looks at absolute values. Two more quarter
    // turns and the rotateAroundTo call must then bring the object back to (10, 0, 0), closing the
    // circle. With a space of 3 the object stays where it is, and a nil handle raises no error.
    ASSERT_TRUE(RunLua(R"(
        local o = host.object(1)
        object.setTranslation(o, 10, 0, 0, 0)
        object.rotateAround(o, 0, 0, 0, 0, 90, 0, 0)
        local x, y, z = object.getTranslation(o, 0)
        -- A quarter turn on the circle of radius 10; the object's own rotation is kept.
        assert(vnear(absv(x), y, absv(z), 0, 0, 10, 1e-4), x .. " " .. z)
        assert(vnear(0, 0, 0, object.getRotation(o, 0)))
        object.rotateAround(o, 0, 0, 0, 0, 90, 0, 0)
        object.rotateAround(o, 0, 0, 0, 0, 90, 0, 0)
        object.rotateAroundTo(o, 0, 0, 0, 0, 90, 0, 0, 0)
        assert(vnear(10, 0, 0, object.getTranslation(o, 0)))
        object.rotateAround(o, 0, 0, 0, 0, 90, 0, 3)
        assert(vnear(10, 0, 0, object.getTranslation(o, 0)))
        object.rotateAround(nil, 0, 0, 0, 0, 90, 0, 0)
    )")) << lastError;
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(ObjectTransformTest, LookAtInEverySpaceAndItsRefusals) {
    Start();
    NewSceneObject();  // host.object(1): turned parent at (0, 0, 5)
    NewSceneObject();  // 2: its child
    // The child sits at its parent's place, (0, 0, 5), so the target (4, 3, 5) lies at an offset
    // of (4, 3, 0) with length 5, giving the direction (0.8, 0.6, 0). That result holds for spaces
    // 0 to 2 although the parent is turned. The reset inside the loop matters: without it the
    // second and third rounds would start out already facing the target. The refused calls are
    // compared with ==, so even a rewrite with rounding would fail.
    ASSERT_TRUE(RunLua(R"(
        local p, c = host.object(1), host.object(2)
        object.setTranslation(p, 0, 0, 5, 0)
        object.setRotation(p, 0, 60, 0, 0)
        object.setParent(c, p, false)
        for space = 0, 2 do
            object.resetRotation(c, 1)
            object.lookAt(c, 4, 3, 5, space, 1)
            assert(vnear(0.8, 0.6, 0, object.getDirection(c, 0)), "space " .. space)
        end
        local x, y, z = object.getRotation(c, 1)
        object.lookAt(c, 0, 0, 5, 0, 1)              -- its own position
        object.lookAt(c, 0, 10, 0, 0, -1)            -- a negative factor
        object.lookAt(c, 0, 10, 0, 0, 0/0)           -- NaN
        object.lookAtWithUp(c, 0, 10, 0, 0, 0, 0, 0, 1)  -- no up vector
        object.lookAt(c, 0/0, 10, 0, 0, 1)
        object.lookAtWithUp(c, 0, 10, 0, 0, 1/0, 0, 0, 1)
        local ax, ay, az = object.getRotation(c, 1)
        assert(ax == x and ay == y and az == z)
        object.lookAtWithUp(c, 0, 0, -5, 1, 0, 0, 0, 1)
        assert(vnear(0, 0, -1, object.getDirection(c, 0)))
        assert(vnear(1, 0, 0, object.getYAxis(c, 0)))
        object.lookAt(nil, 0, 0, 0, 0, 1)
        object.lookAtWithUp(nil, 0, 0, 0, 0, 1, 0, 0, 1)
    )")) << lastError;
}

TEST_F(ObjectTransformTest, ScaleAndConversionsBetweenFrames) {
    Start();
    NewSceneObject();  // host.object(1)
    // With the object at (1, 0, 0) and scaled by 2, the local point 1 becomes 1 * 2 + 1 = 3, and
    // the global 3 goes back to (3 - 1) / 2 = 1. Vectors take neither the offset nor the scale.
    // Without a parent, spaces 0 and 1 agree. A failing handle hands the input back, rounded to a
    // float, which is why 0.1 is expected as F32(0.1).
    ExpectCases(R"({
        {"object.setTranslation", {host.object(1), 1, 0, 0, 0}, {}},
        {"object.setUniformScale", {host.object(1), 2}, {}},
        {"object.getScale", {host.object(1)}, {2, 2, 2}},
        {"object.transformVector", {host.object(1), 1, 0, 0, 2, 0}, {1, 0, 0}},
        {"object.transformPoint", {host.object(1), 1, 0, 0, 2, 0}, {3, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 0, 2}, {1, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 1, 2}, {1, 0, 0}},
        {"object.transformPoint", {host.object(1), 1, 0, 0, 2, 1}, {3, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 0, 1}, {3, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 1, 0}, {3, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 2, 2}, {3, 0, 0}},
        {"object.transformPoint", {host.object(1), 3, 0, 0, 2, 3}, {3, 0, 0}},
        {"object.transformVector", {host.object(1), 3, 0, 0, 0, 2}, {3, 0, 0}},
        {"object.transformPoint", {NIL, 0.1, 2, 3, 2, 0}, {F32(0.1), 2, 3}},
        {"object.transformVector", {host.userdata(5), 0.1, "2", 3, 2, 0}, {F32(0.1), 2, 3}},
        {"object.setScale", {host.object(1), 1, 2, 3}, {}},
        {"object.getScale", {host.object(1)}, {1, 2, 3}},
        {"object.setUniformScale", {host.object(1), 0}, {}},
        {"object.getScale", {host.object(1)}, {0, 0, 0}},
        {"object.setScale", {NIL, 1, 2, 3}, {}},
        {"object.setUniformScale", {NIL, 1}, {}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

// What placement row `row` (rotate, rotateYPR, setRotation, setRotationYPR,
// translate, setTranslation) does with (a, b, c) in `space`, through the
// transform's own operations and the rotations built directly.
void ApplyPlacementRow(Transform& t, const std::string& row, float a, float b, float c, Space space) {
    // Scripts give angles in degrees, while the quaternion is built from radians.
    const float k = Math_k_fDegreesToRadians;
    Quaternion q;
    // The two families differ in sign: yaw, pitch and roll go in as given, but angles about the
    // axes are negated. A script's rotate by (0, 90, 0) is therefore SetAngles with minus a
    // quarter turn on the second axis. Negation also flips the sign of a zero, which counts when
    // results are compared bit by bit.
    if (row == "rotateYPR" || row == "setRotationYPR")
        q.SetYawPitchRoll(a * k, b * k, c * k);
    else
        q.SetAngles(-a * k, -b * k, -c * k);
    // A row name that matches none of these lines leaves the transform alone, so a new row added
    // to the step tables needs its own line here.
    if (row == "rotate" || row == "rotateYPR") t.Rotate(q, space);
    if (row == "setRotation" || row == "setRotationYPR") t.SetRotation(q, space);
    if (row == "translate") t.Translate(Vector3(a, b, c), space);
    if (row == "setTranslation") t.SetTranslation(Vector3(a, b, c), space);
}

// The two transforms hold the same bits of rotation and translation.
void ExpectSamePlacement(const Transform& got, const Transform& expected, const char* text) {
    const Quaternion r = got.GetRotation(kParentSpace), e = expected.GetRotation(kParentSpace);
    const Vector3 t = got.GetTranslation(kParentSpace), et = expected.GetTranslation(kParentSpace);
    // Comparing bytes is stricter than ==, which treats 0 and -0 as equal. Scale is left out,
    // since none of the placement rows sets it.
    EXPECT_EQ(0, std::memcmp(&r, &e, sizeof r)) << text;
    EXPECT_EQ(0, std::memcmp(&t, &et, sizeof t)) << text;
}

// Turns and moves from scripts land on the same bits as the transform's own
// operations given the rotations built directly: a run of equal angles, a
// change of one angle, the same angles on other axes, a negative zero, the
// same numbers as yaw, pitch and roll, and every space in between.
TEST_F(ObjectTransformTest, TurnsAndMovesMatchTheTransformBitForBit) {
    struct Step {
        const char* row;  // rotate, rotateYPR, setRotation, setRotationYPR, translate, setTranslation
        // Kept as floats so that the C++ side and the script start from the same value; widening a
        // float to double for printing loses nothing.
        float a, b, c;
        int space;
    };
    // The steps build on one another: two local turns of 1 degree, for example, leave the object
    // at 2 degrees before the move of 0.01 along its own Z. Reordering them tests other states.
    const Step steps[] = {
        {"rotate", 0, 1, 0, 2},        {"rotate", 0, 1, 0, 2},         {"translate", 0, 0, 0.01f, 2},
        {"rotate", 0, 2, 0, 2},        {"rotate", 0, 1, 0, 2},         {"rotate", 1, 0, 0, 2},
        {"rotate", 0, 0, 1, 2},        {"rotate", -0.0f, 1, 0, 2},     {"rotate", 0, 1, -0.0f, 1},
        {"rotateYPR", 0, 1, 0, 2},     {"rotateYPR", 0, 1, 0, 0},      {"rotate", 0, 1, 0, 0},
        {"setRotation", 10, 20, 30, 1}, {"translate", 1, -2, 3.5f, 2}, {"setRotationYPR", 10, 20, 30, 1},
        {"rotate", 33.3f, -12.5f, 7, 2}, {"translate", 0, 0, 0.01f, 1}, {"rotateYPR", 33.3f, -12.5f, 7, 2},
        {"translate", 0.25f, 0, -4, 0}, {"setTranslation", 5, 6, 7, 2}, {"rotate", 720, -90, 1e-3f, 2},
        {"translate", 0, 0, 0.01f, 2}, {"setTranslation", -1, 0.5f, 2, 1},
    };
    Start();
    Object* object = NewSceneObject();  // host.object(1)
    ASSERT_NE(object, nullptr);
    // A copy, so it starts from the object's own bits and is then advanced separately. It is not
    // refreshed inside the loop, so rounding that differs in one step carries into the following
    // ones.
    Transform expected = object->GetTransform();
    for (const Step& step : steps) {
        char text[256];
        // %a keeps every bit of the number, the sign of a zero included.
        std::snprintf(text, sizeof text, "object.%s(host.object(1), %a, %a, %a, %d)", step.row, double(step.a),
                      double(step.b), double(step.c), step.space);
        ASSERT_TRUE(Run(text)) << lastError;
        // The expected transform must take exactly one matching step for each script call, or the
        // two drift apart from there on.
        ApplyPlacementRow(expected, step.row, step.a, step.b, step.c, Space(step.space));
        ExpectSamePlacement(object->GetTransform(), expected, text);
    }
    EXPECT_TRUE(LoggedLines().empty());
}

// The placement rows read their usual arguments in place and every other
// shape in full; both ways land on the bits the transform's own operations
// give. Each case runs with its object the one asked for last and with
// another one asked for after it. Spaces in every form the unsigned rule
// reads, as text, missing or of another type; a number as text; an argument
// more.
TEST_F(ObjectTransformTest, PlacementArgumentsOfEveryShapeMatchTheTransform) {
    struct Case {
        const char* row;   // rotate, rotateYPR, setRotation, translate, setTranslation
        const char* args;  // after the handle
        // The values the row should end up using once its arguments are read, in whatever form the
        // text gives them.
        float a, b, c;
        int space;
    };
    // The space is cut down to a whole number, so 2.75 acts as 2. Missing, negative, NaN and
    // boolean spaces act as 0. 2^32 must behave like 3 and not wrap round to 0, which would turn
    // the object about the global axis. Surplus arguments are ignored.
    const Case cases[] = {
        {"rotate", "0, 1, 0, 2", 0, 1, 0, 2},          {"rotate", "0, 1, 0, '2'", 0, 1, 0, 2},
        {"rotate", "0, '1', 0, 2", 0, 1, 0, 2},        {"rotate", "0, 1, 0", 0, 1, 0, 0},
        {"rotate", "0, 1, 0, 2.75", 0, 1, 0, 2},       {"rotate", "0, 1, 0, 3", 0, 1, 0, 3},
        {"rotate", "0, 1, 0, 1", 0, 1, 0, 1},          {"rotate", "0, 1, 0, -1", 0, 1, 0, 0},
        {"rotate", "0, 1, 0, 0/0", 0, 1, 0, 0},        {"rotate", "0, 1, 0, 2^32", 0, 1, 0, 3},
        {"rotate", "0, 1, 0, true", 0, 1, 0, 0},       {"rotate", "0, 1, 0, 2, 'more'", 0, 1, 0, 2},
        {"rotate", "5, -7, 9, 2", 5, -7, 9, 2},        {"rotateYPR", "0, 1, 0, 2", 0, 1, 0, 2},
        {"rotateYPR", "0, 1, 0, '1'", 0, 1, 0, 1},     {"setRotation", "10, 20, 30, 2", 10, 20, 30, 2},
        {"setRotation", "10, 20, 30, 1", 10, 20, 30, 1}, {"translate", "0, 0, 0.01, 2", 0, 0, 0.01f, 2},
        {"translate", "0, 0, '0.01', 2", 0, 0, 0.01f, 2}, {"translate", "1, 2, 3, 1", 1, 2, 3, 1},
        {"translate", "1, 2, 3", 1, 2, 3, 0},          {"translate", "1, 2, 3, 7", 1, 2, 3, 7},
        {"translate", "1, 2, 3, 2, 9", 1, 2, 3, 2},    {"setTranslation", "4, 5, 6, 2", 4, 5, 6, 2},
        {"setTranslation", "4, 5, 6, '0'", 4, 5, 6, 0},
    };
    Start();
    Object* object = NewSceneObject();  // host.object(1)
    ASSERT_NE(NewSceneObject(), nullptr);  // 2: asked for after the first in half the runs
    ASSERT_NE(object, nullptr);
    // Starting turned and off the origin keeps the spaces apart: on an unturned object a local
    // move and a parent-space move would land on the same place, and a misread space could pass
    // unnoticed.
    ASSERT_TRUE(Run("object.setTranslation(host.object(1), 1, 2, 3, 1) object.setRotation(host.object(1), 0, 30, 0, 1)"))
        << lastError;
    Transform expected = object->GetTransform();
    for (const Case& c : cases) {
        // Both forms take the row name and then the argument text, in that order, because they
        // serve as the format string below. Each case runs twice and its effect adds up: translate
        // by (1, 2, 3) moves the object by (2, 4, 6) in all, and the expected transform follows.
        for (const char* call : {"object.%s(host.object(1), %s)",
                                 "local o, other = host.object(1), host.object(2) object.%s(o, %s)"}) {
            char text[256];
            std::snprintf(text, sizeof text, call, c.row, c.args);
            ASSERT_TRUE(Run(text)) << lastError;
            ApplyPlacementRow(expected, c.row, c.a, c.b, c.c, Space(c.space));
            ExpectSamePlacement(object->GetTransform(), expected, text);
        }
    }
    EXPECT_TRUE(LoggedLines().empty());
}

// A NaN or an infinity anywhere in a placement leaves the object as it was.
TEST_F(ObjectTransformTest, NonFinitePlacementChangesNothing) {
    Start();
    Object* object = NewSceneObject();  // host.object(1)
    // The three parts get values that differ from the defaults, so a row that fell back to zero
    // angles, the origin or a scale of 1 would be caught too.
    ASSERT_TRUE(Run("object.setTranslation(host.object(1), 1, 2, 3, 1) object.setRotation(host.object(1), 0, 30, 0, 1) "
                    "object.setScale(host.object(1), 2, 3, 4)"))
        << lastError;
    // Taken by value, since this snapshot has to stay as it is while the script works on the
    // object.
    const Transform before = object->GetTransform();
    // The bad number moves between components, and also between pivot, angles, start and end, so
    // checking one argument would not be enough. Every call must be refused whole: setScale with
    // (1, nan, 1) may not apply its two good numbers either.
    ASSERT_TRUE(Run(R"(
        local o, nan, inf = host.object(1), 0/0, 1/0
        object.setTranslation(o, nan, 0, 0, 1)
        object.setTranslation(o, 0, inf, 0, 0)
        object.translate(o, 0, 0, -inf, 2)
        object.translateTo(o, nan, 0, 0, 0, 1)
        object.setRotation(o, 0, inf, 0, 1)
        object.setRotationYPR(o, nan, 0, 0, 1)
        object.rotate(o, 0, 0, nan, 2)
        object.rotateYPR(o, 0, inf, 0, 0)
        object.rotateTo(o, nan, 0, 0, 1, 0.5)
        object.rotateToYPR(o, 0, 0, inf, 1, 1)
        object.rotateAround(o, nan, 0, 0, 0, 90, 0, 1)
        object.rotateAround(o, 0, 0, 0, 0, inf, 0, 1)
        object.rotateAroundTo(o, 0, 0, 0, 0, nan, 0, 1, 1)
        object.setUniformScale(o, inf)
        object.setScale(o, 1, nan, 1)
        object.interpolateTranslation(o, 0, 0, 0, 0, inf, 0, 0, 1, 0.5)
        object.interpolateRotation(o, 0, nan, 0, 0, 0, 0, 0, 1, 0.5)
    )")) << lastError;
    const Transform& after = object->GetTransform();
    // One comparison after the whole chunk suffices, because a refused row leaves nothing for a
    // later one to hide. A NaN that got through would fail here as well, as it equals nothing.
    EXPECT_EQ(after.GetTranslation(kParentSpace), before.GetTranslation(kParentSpace));
    EXPECT_EQ(after.GetRotation(kParentSpace), before.GetRotation(kParentSpace));
    EXPECT_EQ(after.GetScale(), before.GetScale());
    EXPECT_TRUE(LoggedLines().empty());
}

// The handle of the handler's own object (this.getObject) as the turn and
// move rows read it, row after row: it stops naming the object once the
// object's token is dropped within the call, and a key kept from an earlier
// call names no handle of a call that made none.
TEST_F(ObjectTransformTest, OwnObjectHandleFailsOnceItsTokenOrItsCallIsGone) {
    Start();
    // Static because lua_register needs a plain C function, and a lambda converts to one only if
    // it captures nothing.
    static Object* own;
    // Assigned apart from the declaration: a static's initialiser runs once per process, so
    // repeating the test would otherwise keep a pointer to an earlier run's object.
    own = hostObject;
    lua_register(game->GetAIStack()->GetLuaState(), "dropOwnToken", [](lua_State*) {
        AIObjectTokens::ForgetObject(own);
        return 0;
    });
    // The instance keeps its object's token from its first ask on.
    ASSERT_TRUE(RunLua("this.getObject()")) << lastError;
    // kept is a global so that it survives this call. Moving from the origin to (1, 0, 0) shows
    // that the handle works while its own call is running.
    ASSERT_TRUE(RunLua("kept = this.getObject() object.setTranslation(kept, 0, 0, 0, object.kParentSpace) "
                       "object.translate(kept, 1, 0, 0, object.kParentSpace)"))
        << lastError;
    EXPECT_EQ(own->GetTransform().GetTranslation(kParentSpace), Vector3(1, 0, 0));
    // The user's instance runs next: its call made no handle.
    ASSERT_TRUE(RunLua("object.translate(kept, 1, 0, 0, object.kParentSpace) "
                       "object.rotate(kept, 0, 90, 0, object.kLocalSpace)",
                       true))
        << lastError;
    // Had the stale handle still worked, the object would now be at (2, 0, 0) and turned by a
    // quarter.
    EXPECT_EQ(own->GetTransform().GetTranslation(kParentSpace), Vector3(1, 0, 0));
    EXPECT_EQ(own->GetTransform().GetRotation(kParentSpace), Quaternion());
    // The first move, from 1 to 2, proves the new handle good before the token is dropped. The
    // same handle is then passed to four different rows, so one that relied on an earlier lookup
    // without checking it again would move or turn the object.
    ASSERT_TRUE(RunLua(R"(
        local o = this.getObject()
        object.translate(o, 1, 0, 0, object.kParentSpace)
        dropOwnToken()
        object.translate(o, 1, 0, 0, object.kLocalSpace)
        object.rotate(o, 0, 90, 0, object.kLocalSpace)
        object.setTranslation(o, 5, 5, 5, object.kLocalSpace)
        object.setRotation(o, 0, 90, 0, object.kLocalSpace)
    )")) << lastError;
    // Only the move made before the drop counts: 1 + 1 = 2. A setTranslation that went through
    // would have shifted the object by 5 on each axis.
    EXPECT_EQ(own->GetTransform().GetTranslation(kParentSpace), Vector3(2, 0, 0));
    EXPECT_EQ(own->GetTransform().GetRotation(kParentSpace), Quaternion());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
