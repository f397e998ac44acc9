// The "shape" package's skeleton rows on a skinned shape (the fixture's
// skinned mesh: joints root, arm and hand). Besides the shape package fixture's objects (1 to 5):
//   host.object(6): a parent, turned and scaled
//   host.object(7): the skinned shape, its child, turned itself
//   host.object(8): a second skinned shape (a clone candidate)
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ShapePackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Sets up two instances of one skinned mesh, drives their joints by script and compares the result
// with the JointPose values behind them. Object 7 sits under a turned and scaled parent, so that a
// mix-up between the spaces a joint can be written in shows up as a wrong number. Object 8 stands
// without a parent and serves the clone test.
class ShapeSkeletonTest : public ShapePackageFixture {
protected:
    void SetUp() override {
        ShapePackageFixture::SetUp();
        // An ASSERT that fails in a called function does not end this one, so the setup checks
        // after each step that can fail.
        if (HasFatalFailure()) return;
        MakeSkinnedMesh();
        if (HasFatalFailure()) return;
        Object* parent = NewSceneObject();
        Quaternion turn;
        // A slanted axis, so that parent and global space differ in each component; a turn about a
        // main axis could hide swapped components.
        turn.SetAxisAngle(Vector3(0.3f, 1.0f, 0.2f), 0.8f);
        parent->GetTransform().SetRotation(turn, kGlobalSpace);
        parent->GetTransform().SetScale(Vector3(2, 2, 2));
        parent->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
        // Makes host.object(7) and host.object(8). They share the mesh, but each instance must
        // have skinning data of its own, since the clone test links the two.
        for (int i = 0; i < 2; ++i) {
            Object* shape = NewSceneObject(Object::kTypeShape);
            ASSERT_TRUE(shape->GetShapeAttributes()->CreateMeshInstance(skinnedMesh));
            ASSERT_NE(Instance(7 + i)->GetGFXSkinningData(), nullptr);
        }
        // testObjects counts from 0, so index 6 is host.object(7).
        Object* skinned = testObjects.at(6);
        skinned->SetParent(parent, false);
        Quaternion own;
        own.SetAxisAngle(Vector3(1.0f, 0.0f, 0.5f), 0.6f);
        skinned->GetTransform().SetRotation(own, kParentSpace);
        skinned->GetTransform().SetTranslation(Vector3(0, 1, 0), kParentSpace);
        // The parent is updated first, because the child's global transform is built from the
        // parent's.
        parent->Update(true);
        skinned->Update(true);
        // Tests below check that the log is empty or holds certain lines, so whatever the setup
        // logged is removed.
        LoggedLines().clear();
    }
    // Returns a reference into the live skinning data, so a test that compares before and after
    // must copy the field it needs. The joint is looked up by name, so the tests do not depend on
    // the order of the joints in the skeleton.
    GFXSkinningData::JointPose& Pose(size_t object, const char* joint) {
        return Instance(object)->GetGFXSkinningData()->GetJointAt(JointPosition(joint));
    }
    std::string Name(uint32_t position) const { return skeleton->GetJointAt(position).sName.GetBuffer(); }
};

TEST_F(ShapeSkeletonTest, NamesAndCounts) {
    // The expected names are spliced in from the skeleton because the table does not fix which
    // joint is at which position. A position is cut to a whole number, so 2.9 means 2, and 256
    // wraps to 0 as a byte would; 3 is past the end and gives an empty name. An empty parent name
    // stands both for the root and for an unknown joint, while axes and poses give three nils when
    // the joint, the skeleton or the shape block is absent.
    const std::string cases = R"({
        {"shape.getSkeletonName", {host.object(7)}, {"Scripts/Arm"}},
        {"shape.getSkeletonName", {host.object(1)}, {""}},
        {"shape.getSkeletonJointCount", {host.object(7)}, {3}},
        {"shape.getSkeletonJointCount", {host.object(1)}, {0}},
        {"shape.getSkeletonJointNameAt", {host.object(7), 256}, {")" + Name(0) + R"("}},
        {"shape.getSkeletonJointNameAt", {host.object(7), 2.9}, {")" + Name(2) + R"("}},
        {"shape.getSkeletonJointNameAt", {host.object(7), 3}, {""}},
        {"shape.getSkeletonJointNameAt", {host.object(1), 0}, {""}},
        {"shape.getSkeletonJointParentJointName", {host.object(7), "hand"}, {"arm"}},
        {"shape.getSkeletonJointParentJointName", {host.object(7), "root"}, {""}},
        {"shape.getSkeletonJointParentJointName", {host.object(7), "elbow"}, {""}},
        {"shape.getSkeletonJointTranslation", {host.object(7), "elbow", 2}, {NIL, NIL, NIL}},
        {"shape.getSkeletonJointRotation", {host.object(1), "hand", 2}, {NIL, NIL, NIL}},
        {"shape.getSkeletonJointXAxis", {host.object(2), "hand", 2}, {NIL, NIL, NIL}},
    })";
    ExpectCases(cases);
    // Asking for something that is not there is a normal answer for these functions and must not
    // log anything.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(ShapeSkeletonTest, OverridesAndWeights) {
    // The pose getters are read straight after a write with factor 1 in the same space, so they
    // must return what was written. A 30 degree turn about X leaves the X axis at (1, 0, 0). The
    // last two arguments of the override calls are the space and the factor; the factors 1.5 and
    // -1 are there to test the limits.
    ExpectCases(R"({
        {"shape.overrideSkeletonJointRotation", {host.object(7), "arm", 30, 0, 0, 2, 1}, {}},
        {"shape.getSkeletonJointRotation", {host.object(7), "arm", 2}, {NEAR(30, 1e-3), NEAR(0, 1e-3), NEAR(0, 1e-3)}},
        {"shape.getSkeletonJointXAxis", {host.object(7), "arm", 2}, {NEAR(1, 1e-6), NEAR(0, 1e-6), NEAR(0, 1e-6)}},
        {"shape.overrideSkeletonJointTranslation", {host.object(7), "hand", 1, 2, 3, 2, 1.5}, {}},
        {"shape.getSkeletonJointTranslation", {host.object(7), "hand", 2},
         {NEAR(1, 1e-5), NEAR(2, 1e-5), NEAR(3, 1e-5)}},
        {"shape.overrideSkeletonJointTranslation", {host.object(7), "root", 1, 2, 3, 2, -1}, {}},
        {"shape.setSkeletonJointCustomScale", {host.object(7), "arm", 1, 2, 3}, {}},
        {"shape.setSkeletonJointUniformScale", {host.object(7), "hand", 4}, {}},
        {"shape.setSkeletonJointTranslation", {host.object(7), "root", 0, 0, 1}, {}},
        {"shape.setSkeletonJointRotation", {host.object(7), "root", 90, 0, 0}, {}},
    })");
    // Factors are clamped to 0 to 1: 1.5 was stored as 1, and the root's -1 as 0.
    EXPECT_EQ(Pose(7, "hand").fTranslationOverrideFactor, 1.0f);
    EXPECT_EQ(Pose(7, "root").fTranslationOverrideFactor, 0.0f);
    EXPECT_EQ(Pose(7, "arm").fRotationOverrideFactor, 1.0f);
    EXPECT_EQ(Pose(7, "arm").vCustomScale.z, 3.0f);
    // The uniform scale 4 must reach the Y component too, while the custom scale above keeps 1, 2
    // and 3 apart.
    EXPECT_EQ(Pose(7, "hand").vCustomScale.y, 4.0f);
    EXPECT_EQ(Pose(7, "root").vRuntimeTranslation.z, 1.0f);
    // A turn of 90 degrees has w = cos(45 degrees), and 0.7853982 is 45 degrees in radians. The
    // absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(Pose(7, "root").qRuntimeRotation.w), std::cos(0.7853982f), 1e-6f);
    // Writes mark the bounds out of date.
    EXPECT_NE(testObjects.at(6)->GetRuntimeState() & Object::kStateBoundsOutOfDate, 0u);
    // A write must not leave the skinning data locked once the script call has returned.
    EXPECT_EQ(Instance(7)->GetGFXSkinningData()->GetLockMode(), GFXSkinningData::kLockNone);

    // A non-finite value leaves the pose as it was.
    const Quaternion before = Pose(7, "arm").qRotationOverride;
    // 0/0 is NaN in Lua. One bad angle refuses the whole call, so the two valid zeros must not be
    // written either.
    ASSERT_TRUE(Run("shape.overrideSkeletonJointRotation(host.object(7), 'arm', 0/0, 0, 0, 2, 1)")) << lastError;
    EXPECT_EQ(Pose(7, "arm").qRotationOverride.x, before.x);
    EXPECT_EQ(Pose(7, "arm").qRotationOverride.w, before.w);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "shape.overrideSkeletonJointRotation : a value that is not a finite number is refused"),
              1);
}

// Written with factor 1 in a space and read back in the same space, under a
// turned and scaled parent, a rotation comes back (as a quaternion).
TEST_F(ShapeSkeletonTest, RotationsRoundTripInEverySpace) {
    // The fixed seed gives the same angles on each run, so a failure can be repeated; SCOPED_TRACE
    // names the space and the angles.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-80.0f, 80.0f);
    lua_State* L = game->GetAIStack()->GetLuaState();
    for (int space = 0; space < 3; ++space) {
        for (int n = 0; n < 8; ++n) {
            const float a[3] = {angle(random), angle(random), angle(random)};
            SCOPED_TRACE(std::to_string(space) + ": " + std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " +
                         std::to_string(a[2]));
            char source[256];
            // Nine significant digits are enough to carry a float through text unchanged, so the
            // script gets the very angles that are compared below. The results go into the Lua
            // globals rx, ry and rz, where the C++ side can fetch them.
            std::snprintf(source, sizeof source,
                          "shape.overrideSkeletonJointRotation(host.object(7), 'hand', %.9g, %.9g, %.9g, %d, 1) "
                          "rx, ry, rz = shape.getSkeletonJointRotation(host.object(7), 'hand', %d)",
                          double(a[0]), double(a[1]), double(a[2]), space, space);
            ASSERT_TRUE(Run(source)) << lastError;
            float got[3];
            const char* globals[3] = {"rx", "ry", "rz"};
            for (int i = 0; i < 3; ++i) {
                lua_getglobal(L, globals[i]);
                got[i] = float(lua_tonumber(L, -1));
                // lua_getglobal pushes one value, so each is popped again to keep the stack of the
                // shared Lua state level over the 24 rounds.
                lua_pop(L, 1);
            }
            Quaternion want, back;
            want.SetAngles(a[0], a[1], a[2]);
            back.SetAngles(got[0], got[1], got[2]);
            // Different angle triples can describe the same rotation, so the angles are not
            // compared directly. Two unit quaternions for one rotation have a dot product of 1 or
            // -1, hence the absolute value.
            const float dot = std::fabs(want.Dot(back));
            EXPECT_NEAR(dot, 1.0f, 1e-5f);
        }
    }
}

TEST_F(ShapeSkeletonTest, ClonesFollowTheirMasterAndNeverFormACycle) {
    GFXSkinningData* master = Instance(7)->GetGFXSkinningData();
    GFXSkinningData* clone = Instance(8)->GetGFXSkinningData();
    // Just the first call makes a link. The second repeats it, the third makes object 7 its own
    // clone, the fourth would close a loop between 7 and 8, and the last names a shape without a
    // skeleton; the script must run through them without an error.
    ASSERT_TRUE(Run("shape.addSkeletonCloneModifier(host.object(8), host.object(7)) "
                    "shape.addSkeletonCloneModifier(host.object(8), host.object(7)) "
                    "shape.addSkeletonCloneModifier(host.object(7), host.object(7)) "
                    "shape.addSkeletonCloneModifier(host.object(7), host.object(8)) "
                    "shape.addSkeletonCloneModifier(host.object(1), host.object(7))"))
        << lastError;
    // The repeated call did not register the clone twice, and the refused reverse link left the
    // clone controlling nothing.
    EXPECT_EQ(master->GetControlledInstanceCount(), 1u);
    EXPECT_EQ(clone->GetControlledInstanceCount(), 0u);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kRendering,
                          "Skinning data clone refused: it would control its own master"),
              2);  // itself, and the master of its own master
    // The clone's hand follows the master's.
    ASSERT_TRUE(Run("shape.overrideSkeletonJointRotation(host.object(7), 'hand', 10, 20, 30, 2, 1)")) << lastError;
    // No frame is drawn in between, so the master's write itself has to carry the pose over to the
    // clone.
    EXPECT_NEAR(std::fabs(Pose(8, "hand").qRotation.Dot(Pose(7, "hand").qRotation)), 1.0f, 1e-6f);
    // The clone goes first; the master's next write reaches nothing freed.
    Object* cloneObject = testObjects.at(7);
    // Destroying the instance must also take the clone off the master's list, since the master's
    // next write goes through that list.
    cloneObject->GetShapeAttributes()->DestroyMeshInstance();
    ASSERT_TRUE(Run("shape.overrideSkeletonJointRotation(host.object(7), 'hand', 40, 0, 0, 2, 1)")) << lastError;
}

// The handle kind named in each row of the table below, as the first argument of these functions
// is an object.
constexpr uint32_t kSkeletonObject = AIStack::kHandleObject;

// Every skeleton row on the skinned shape (K()), each argument replaced in turn.
const SweepCall kSkeletonSweep[] = {
    {"shape.getSkeletonName", "K()", 1, kSkeletonObject, "''", false},
    {"shape.getSkeletonJointCount", "K()", 1, kSkeletonObject, "0", false},
    {"shape.getSkeletonJointNameAt", "K(), 0", 1, kSkeletonObject, "''", false},
    {"shape.overrideSkeletonJointTranslation", "K(), 'hand', 1, 2, 3, 0, 0.5", 1, kSkeletonObject, "", false},
    {"shape.overrideSkeletonJointRotation", "K(), 'hand', 1, 2, 3, 1, 0.5", 1, kSkeletonObject, "", false},
    {"shape.setSkeletonJointCustomScale", "K(), 'arm', 1, 2, 3", 1, kSkeletonObject, "", false},
    {"shape.getSkeletonJointTranslation", "K(), 'hand', 0", 1, kSkeletonObject, "nil, nil, nil", false},
    {"shape.getSkeletonJointRotation", "K(), 'hand', 1", 1, kSkeletonObject, "nil, nil, nil", false},
    {"shape.getSkeletonJointXAxis", "K(), 'hand', 0", 1, kSkeletonObject, "nil, nil, nil", false},
    {"shape.getSkeletonJointYAxis", "K(), 'hand', 1", 1, kSkeletonObject, "nil, nil, nil", false},
    {"shape.getSkeletonJointZAxis", "K(), 'hand', 2", 1, kSkeletonObject, "nil, nil, nil", false},
    {"shape.getSkeletonJointParentJointName", "K(), 'hand'", 1, kSkeletonObject, "''", false},
    {"shape.addSkeletonCloneModifier", "host.object(8), K()", 1, kSkeletonObject, "", false},
    {"shape.setSkeletonJointTranslation", "K(), 'root', 1, 2, 3", 1, kSkeletonObject, "", false},
    {"shape.setSkeletonJointRotation", "K(), 'root', 1, 2, 3", 1, kSkeletonObject, "", false},
    {"shape.setSkeletonJointUniformScale", "K(), 'root', 2", 1, kSkeletonObject, "", false},
    {"shape.setSkeletonJointScale", "K(), 'root', 1, 2, 3", 1, kSkeletonObject, "", false},
};

TEST_F(ShapeSkeletonTest, ArgumentSweep) {
    // The row texts call K(), so it has to be defined ahead of the generated calls in the same
    // chunk. The extra arguments add an object without a skeleton and a handle that is not an
    // object.
    const std::string source = "local function K() return host.object(7) end\n" +
                               SweepSource(kSkeletonSweep, "{2, host.object(1)}, {3, host.user()}");
    EXPECT_TRUE(Run(source)) << lastError;
    // Bad arguments may cause just these two messages. The clone refusal is among them because the
    // sweep can pass the same object as clone and master. regex_match compares the whole line, so
    // extra text around a known message fails as well.
    const std::regex allowed("(shape\\.\\w+ : a value that is not a finite number is refused)|"
                             "(Skinning data clone refused: it would control its own master)");
    for (const LoggedLine& line : LoggedLines()) EXPECT_TRUE(std::regex_match(line.text, allowed)) << line.text;
    // After all the odd arguments, no call may have returned early with the skinning data still
    // locked.
    EXPECT_EQ(Instance(7)->GetGFXSkinningData()->GetLockMode(), GFXSkinningData::kLockNone);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
