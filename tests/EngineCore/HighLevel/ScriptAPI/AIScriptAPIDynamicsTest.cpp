// The "dynamics" package: every row without a controller (nil handle, a
// wrong type, an object without a controller), the body rows' values and
// clamps, the pending marks each setter sets, the force and velocity spaces,
// the joint rows on the controller's records, and the physics cases on the
// real ODE world of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Scripts call the dynamics rows on hostObject, which they get from this.getObject(), and on
// otherObject, which is host.other(). Tests then read the controller's fields directly, and the
// physics cases step the scene to see what the ODE body makes of them.
class DynamicsPackageTest : public ScriptAPITestHost {
public:
    // Fetched anew on each call, and null until the host has a controller; tests use this to check
    // that none was made.
    DYNController* Host() { return hostObject->GetDYNController(); }
    // Joint records are found by the CRC-32 of their name, and the result is null when no record
    // has it.
    const DYNController::Joint* HostJoint(const char* name) { return Host()->GetJoint(Crc32::Compute(name)); }
    // Every frame lasts exactly one fixed step, so n frames stand for n physics steps, with no
    // remainder carried along.
    void Frames(int n) {
        const float step = scene->GetDynamicsManager()->GetFixedTimeStep();
        for (int i = 0; i < n; ++i) scene->RunOneFrame(step);
    }
    // Read from the transform, so it shows what the simulation wrote back to the object.
    Vector3 HostPosition() { return hostObject->GetTransform().ComputeGlobalTranslation(); }
    // The host with a sphere of radius 0.5 at `at`, mass 1, dynamics and
    // collisions on, gravity on or off.
    void HostSphere(const Vector3& at, bool gravity) {
        // The object is placed and updated before the script gives it a body, so the simulation
        // begins from `at`. An ASSERT failing in here leaves only this helper, not the test that
        // called it.
        Start();
        hostObject->GetTransform().SetTranslation(at, kGlobalSpace);
        hostObject->Update(true);
        ASSERT_TRUE(Run(std::string("local o = this.getObject() dynamics.createSphereBody(o, 0.5) "
                                    "dynamics.setMass(o, 1) dynamics.enableDynamics(o, true) "
                                    "dynamics.enableCollisions(o, true) dynamics.enableGravity(o, ") +
                        (gravity ? "true" : "false") + ")"))
            << lastError;
    }
};

// Each row and what it gives without a controller; run with a nil handle, a
// string, a number, and an object that has none.
constexpr const char* kNoControllerRows = R"(
    {"getBodyType", {NIL}}, {"createSphereBody", {false}}, {"createBoxBody", {false}},
    {"setOffset", {}}, {"getOffset", {0, 0, 0}}, {"setMass", {}}, {"getMass", {0}},
    {"setFriction", {}}, {"getFriction", {0}}, {"setSoftness", {}}, {"getSoftness", {0}},
    {"setBounce", {}}, {"getBounce", {0}}, {"setBounceThreshold", {}}, {"getBounceThreshold", {0}},
    {"setLinearDamping", {}}, {"setLinearDampingEx", {}}, {"getLinearDamping", {0, 0, 0}},
    {"setAngularDamping", {}}, {"setAngularDampingEx", {}}, {"getAngularDamping", {0, 0, 0}},
    {"addForce", {}}, {"addTorque", {}}, {"addLinearImpulse", {}}, {"addAngularImpulse", {}},
    {"getAngularVelocity", {0, 0, 0}}, {"setAngularVelocity", {}}, {"getLinearVelocity", {0, 0, 0}},
    {"setLinearVelocity", {}}, {"getLinearSpeed", {0}}, {"setLinearSpeedLimit", {}}, {"setGuardBox", {}},
    {"enableDynamics", {}}, {"enableCollisions", {}}, {"enableRotations", {}}, {"enableGuardBox", {}},
    {"enableGravity", {}}, {"enableAutoIdle", {}}, {"setAutoIdleLinearThreshold", {}},
    {"setAutoIdleAngularThreshold", {}}, {"setAutoIdleTime", {}}, {"setIdle", {}}, {"isIdle", {true}},
    {"getLastCollisionTime", {0}},
    {"createBallJoint", {false}}, {"createSliderJoint", {false}}, {"createHingeJoint", {false}},
    {"createHinge2Joint", {false}}, {"createUniversalJoint", {false}}, {"destroyJoint", {}},
    {"setBallJointAnchor", {}}, {"setSliderJointAxis", {}}, {"setHingeJointAnchor", {}}, {"setHingeJointAxis", {}},
    {"setHingeJointAxisAngleLimitMin", {}}, {"setHingeJointAxisAngleLimitMax", {}},
    {"setHingeJointAxisAngleLimitERP", {}}, {"setHingeJointAxisAngleLimitCFM", {}},
    {"setHinge2JointAnchor", {}}, {"setHinge2JointAxis1", {}}, {"setHinge2JointAxis2", {}},
    {"setHinge2JointAxis1AngleMin", {}}, {"setHinge2JointAxis1AngleMax", {}},
    {"setHinge2JointAxis1AngleLimitMin", {}}, {"setHinge2JointAxis1AngleLimitMax", {}},
    {"setHinge2JointAxis1AngleLimitERP", {}}, {"setHinge2JointAxis1AngleLimitCFM", {}},
    {"setHinge2JointAxis2MotorSpeedLimit", {}}, {"setHinge2JointAxis2MotorAcceleration", {}},
    {"setHinge2JointAxis1SuspensionERP", {}}, {"setHinge2JointAxis1SuspensionCFM", {}},
    {"setUniversalJointAnchor", {}}, {"setUniversalJointAxis1", {}}, {"setUniversalJointAxis2", {}},
    {"setUniversalJointAxis1AngleLimitMin", {}}, {"setUniversalJointAxis1AngleLimitMax", {}},
    {"setUniversalJointAxis1AngleLimitERP", {}}, {"setUniversalJointAxis1AngleLimitCFM", {}},
    {"setUniversalJointAxis2AngleLimitMin", {}}, {"setUniversalJointAxis2AngleLimitMax", {}},
    {"setUniversalJointAxis2AngleLimitERP", {}}, {"setUniversalJointAxis2AngleLimitCFM", {}},
    {"setCenterOfGravityOffset", {}}, {"getCenterOfGravityOffset", {0, 0, 0}},
    {"addPonctualForce", {}}, {"addConstantForce", {}}, {"addPonctualTorque", {}}, {"addConstantTorque", {}},
)";

// Crosses every row with five handles. ExpectCases takes a Lua expression, so the case list is
// built by a function called on the spot. All rows get the same six numbers after the handle,
// whatever they take. NIL has to be a real value, since ipairs would stop at a true nil. The two
// create rows are left out for the other object, giving 4 * 88 + 86 + 1 = 439 cases. Idle is the
// odd one out: without a controller it answers true.
TEST_F(DynamicsPackageTest, EveryRowWithoutAController) {
    // The other object has no controller: only the create rows may make one,
    // and they get no valid handle here.
    ExpectCases(std::string("(function() local rows = {") + kNoControllerRows + R"(}
        assert(#rows == 88)
        local cases, other = {}, host.other()
        for _, h in ipairs({NIL, "text", 12, host.userdata(999), other}) do
            for _, row in ipairs(rows) do
                local results = row[2]
                if h == other and (row[1] == "createSphereBody" or row[1] == "createBoxBody") then
                    results = nil  -- these create the controller: covered below
                end
                if results then
                    cases[#cases + 1] = {"dynamics." .. row[1], {h, 1, 2, 3, 4, 5, 6}, results}
                end
            end
        end
        cases[#cases + 1] = {"dynamics.createBallJoint", {other, this.getObject(), "j"}, {false}}
        return cases end)())");
    // Setters and joint rows must not create a controller as a side effect; after all the cases
    // both objects are still without one.
    EXPECT_EQ(otherObject->GetDynamicsController(), nullptr);
    EXPECT_EQ(hostObject->GetDynamicsController(), nullptr);
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(DynamicsPackageTest, Constants) {
    // A case row needs a function to call, and math.abs hands the positive constants through
    // unchanged.
    ExpectCases(R"({ {"math.abs", {dynamics.kTypeSphere}, {1}}, {"math.abs", {dynamics.kTypeBox}, {2}} })");
}

TEST_F(DynamicsPackageTest, BodyRowsValuesAndClamps) {
    Start();
    // Starts with a controller that has no body, which is why the first row expects no type at
    // all.
    ASSERT_TRUE(hostObject->CreateDYNController());
    // The rows form one sequence on one object, each reading what the row before it stored.
    // Untouched values show the defaults, such as mass 75 and friction 1. Negative, NaN and
    // non-numeric input end as 0, while the text "4" converts. Damping is clamped per component,
    // so (-1, 2, 3) becomes (0, 2, 3), and a missing third argument counts as 0. F32 rounds the
    // expected number to float, because 0.3 held as a float differs from Lua's double.
    ExpectCases(R"((function() local o = this.getObject() return {
        {"dynamics.getBodyType", {o}, {NIL}},
        {"dynamics.createSphereBody", {o, -2}, {true}},
        {"dynamics.getBodyType", {o}, {1}},
        {"dynamics.createBoxBody", {o, -1, 2, -3}, {true}},
        {"dynamics.getBodyType", {o}, {2}},
        {"dynamics.getOffset", {o}, {0, 0, 0}},
        {"dynamics.setOffset", {o, 1, -2, 0.5}, {}},
        {"dynamics.getOffset", {o}, {1, -2, 0.5}},
        {"dynamics.getMass", {o}, {75}},
        {"dynamics.setMass", {o, -5}, {}}, {"dynamics.getMass", {o}, {0}},
        {"dynamics.setMass", {o, 2.5}, {}}, {"dynamics.getMass", {o}, {2.5}},
        {"dynamics.setMass", {o, 0/0}, {}}, {"dynamics.getMass", {o}, {0}},
        {"dynamics.setMass", {o, "4"}, {}}, {"dynamics.getMass", {o}, {4}},
        {"dynamics.setMass", {o, {}}, {}}, {"dynamics.getMass", {o}, {0}},
        {"dynamics.getFriction", {o}, {1}},
        {"dynamics.setFriction", {o, -1}, {}}, {"dynamics.getFriction", {o}, {0}},
        {"dynamics.setFriction", {o, 0.25}, {}}, {"dynamics.getFriction", {o}, {0.25}},
        {"dynamics.getSoftness", {o}, {F32(0.00001)}},
        {"dynamics.setSoftness", {o, 2}, {}}, {"dynamics.getSoftness", {o}, {2}},
        {"dynamics.getBounce", {o}, {0}},
        {"dynamics.setBounce", {o, 0.3}, {}}, {"dynamics.getBounce", {o}, {F32(0.3)}},
        {"dynamics.setBounce", {o, 0/0}, {}}, {"dynamics.getBounce", {o}, {0}},
        {"dynamics.getBounceThreshold", {o}, {0}},
        {"dynamics.setBounceThreshold", {o, 1.5}, {}}, {"dynamics.getBounceThreshold", {o}, {1.5}},
        {"dynamics.setBounceThreshold", {o, -1}, {}}, {"dynamics.getBounceThreshold", {o}, {0}},
        {"dynamics.getLinearDamping", {o}, {F32(0.01), F32(0.01), F32(0.01)}},
        {"dynamics.setLinearDamping", {o, 0.5}, {}}, {"dynamics.getLinearDamping", {o}, {0.5, 0.5, 0.5}},
        {"dynamics.setLinearDampingEx", {o, -1, 2, 3}, {}}, {"dynamics.getLinearDamping", {o}, {0, 2, 3}},
        {"dynamics.setLinearDampingEx", {o, 0/0, 1}, {}}, {"dynamics.getLinearDamping", {o}, {0, 1, 0}},
        {"dynamics.getAngularDamping", {o}, {F32(0.01), F32(0.01), F32(0.01)}},
        {"dynamics.setAngularDamping", {o, -3}, {}}, {"dynamics.getAngularDamping", {o}, {0, 0, 0}},
        {"dynamics.setAngularDampingEx", {o, 4, -2, 0.5}, {}}, {"dynamics.getAngularDamping", {o}, {4, 0, 0.5}},
        {"dynamics.isIdle", {o}, {false}},
        {"dynamics.setIdle", {o, 1}, {}}, {"dynamics.isIdle", {o}, {true}},
        {"dynamics.setIdle", {o, NIL}, {}}, {"dynamics.isIdle", {o}, {false}},
        {"dynamics.getLastCollisionTime", {o}, {0}},
        {"dynamics.getCenterOfGravityOffset", {o}, {0, 0, 0}},
        {"dynamics.setCenterOfGravityOffset", {o, 1, 2, 3}, {}},
        {"dynamics.getCenterOfGravityOffset", {o}, {1, 2, 3}},
    } end)())");
    DYNController* c = Host();
    ASSERT_NE(c, nullptr);
    // The box was asked for with (-1, 2, -3): sizes are stored without their sign instead of being
    // refused or set to 0.
    EXPECT_EQ(c->vBodySize.x, 1.0f);
    EXPECT_EQ(c->vBodySize.y, 2.0f);
    EXPECT_EQ(c->vBodySize.z, 3.0f);
    // Clamping happens silently; none of the corrected values above writes to the log.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(DynamicsPackageTest, CreatingOnAnObjectWithoutAControllerMakesOne) {
    // The create rows are the exception to the neutral answers: they add the missing controller
    // themselves and then report success.
    ExpectCases(R"({ {"dynamics.createSphereBody", {host.other(), -2}, {true}},
                     {"dynamics.getBodyType", {host.other()}, {1}} })");
    ASSERT_NE(otherObject->GetDYNController(), nullptr);
    // The radius is kept in x of the body size, here 2 from -2.
    EXPECT_EQ(otherObject->GetDYNController()->vBodySize.x, 2.0f);
}

// Each setter: its Lua text, the mark it sets, and what it stores.
TEST_F(DynamicsPackageTest, SettersStoreAndMark) {
    using C = DYNController;
    // One setter call, the exact set of marks it leaves, and a check of its own field, a function
    // because the fields differ in type and place.
    struct Case {
        const char* lua;
        uint32_t mark;
        std::function<bool(const C&)> stored;
    };
    // Order matters for the adding rows. addForce and addConstantForce feed the same sum, so the
    // second expects 3 + 3 = 6, and the impulse pairs reach 1 + 1 = 2. A guard box given the wrong
    // way round is stored as it came. Switches follow Lua truth: 0 turns the guard box on, a
    // missing argument turns gravity off. Rows with mark 0 store a value but request nothing.
    const Case cases[] = {
        {"setMass(o, 3)", C::kMarkMass, [](const C& c) { return c.fMass == 3; }},
        {"setFriction(o, 2)", C::kMarkFriction, [](const C& c) { return c.fFriction == 2; }},
        {"setSoftness(o, 0.5)", C::kMarkSoftness, [](const C& c) { return c.fSoftness == 0.5f; }},
        {"setBounce(o, 0.5)", C::kMarkBounce, [](const C& c) { return c.fBounce == 0.5f; }},
        {"setBounceThreshold(o, 2)", C::kMarkBounceThreshold, [](const C& c) { return c.fBounceThreshold == 2; }},
        {"setLinearDamping(o, 1)", C::kMarkLinearDamping, [](const C& c) { return c.vLinearDamping.y == 1; }},
        {"setAngularDampingEx(o, 0, 1, 0)", C::kMarkAngularDamping,
         [](const C& c) { return c.vAngularDamping.y == 1; }},
        {"setLinearSpeedLimit(o, -1)", C::kMarkLinearSpeedLimit, [](const C& c) { return c.fLinearSpeedLimit == 0; }},
        {"setLinearSpeedLimit(o, 0/0)", C::kMarkLinearSpeedLimit,
         [](const C& c) { return c.fLinearSpeedLimit == 0; }},
        {"setGuardBox(o, 5, 6, 7, -5, -6, -7)", C::kMarkGuardBox,
         [](const C& c) { return c.vGuardBoxMin.z == 7 && c.vGuardBoxMax.x == -5; }},
        {"enableDynamics(o, true)", C::kMarkDynamics,
         [](const C& c) { return c.iDynamicsFlags & C::kFlagDynamicsEnabled; }},
        {"enableCollisions(o, true)", C::kMarkCollisions,
         [](const C& c) { return c.iDynamicsFlags & C::kFlagCollisionsEnabled; }},
        {"enableRotations(o, false)", C::kMarkRotations,
         [](const C& c) { return !(c.iDynamicsFlags & C::kFlagRotations); }},
        {"enableRotations(o, false)", C::kMarkRotations,  // unchanged flag: marked all the same
         [](const C& c) { return !(c.iDynamicsFlags & C::kFlagRotations); }},
        {"enableGuardBox(o, 0)", C::kMarkGuardBoxSwitch, [](const C& c) { return c.iDynamicsFlags & C::kFlagGuardBox; }},
        {"enableGravity(o)", C::kMarkGravity, [](const C& c) { return !(c.iDynamicsFlags & C::kFlagGravity); }},
        {"enableAutoIdle(o, 'yes')", C::kMarkAutoIdle, [](const C& c) { return c.iDynamicsFlags & C::kFlagAutoIdle; }},
        {"setAutoIdleLinearThreshold(o, -1)", C::kMarkAutoIdleLinear,
         [](const C& c) { return c.fAutoIdleLinearThreshold == -1; }},
        {"setAutoIdleAngularThreshold(o, 2)", C::kMarkAutoIdleAngular,
         [](const C& c) { return c.fAutoIdleAngularThreshold == 2; }},
        {"setAutoIdleTime(o, -3)", C::kMarkAutoIdleTime, [](const C& c) { return c.fAutoIdleTime == -3; }},
        {"setIdle(o, true)", C::kMarkIdle, [](const C& c) { return c.IsIdle(); }},
        {"setLinearVelocity(o, 1, 2, 3)", C::kMarkLinearVelocity,
         [](const C& c) { return c.vLinearVelocity.z == 3; }},
        {"setAngularVelocity(o, 1, 2, 3)", C::kMarkAngularVelocity,
         [](const C& c) { return c.vAngularVelocity.z == 3; }},
        {"setOffset(o, 1, 2, 3)", 0, [](const C& c) { return c.vBodyOffset.z == 3; }},
        {"addForce(o, 1, 2, 3)", 0, [](const C& c) { return c.vConstantForce.z == 3; }},
        {"addConstantForce(o, 1, 2, 3)", 0, [](const C& c) { return c.vConstantForce.z == 6; }},
        {"addTorque(o, 1, 2, 3)", 0, [](const C& c) { return c.vConstantTorque.z == 3; }},
        {"addConstantTorque(o, 1, 2, 3)", 0, [](const C& c) { return c.vConstantTorque.z == 6; }},
        {"addLinearImpulse(o, 0, 1, 0)", 0, [](const C& c) { return c.vImpulseForce.y == 1; }},
        {"addPonctualForce(o, 0, 1, 0)", 0, [](const C& c) { return c.vImpulseForce.y == 2; }},
        {"addAngularImpulse(o, 0, 1, 0)", 0, [](const C& c) { return c.vImpulseTorque.y == 1; }},
        {"addPonctualTorque(o, 0, 1, 0)", 0, [](const C& c) { return c.vImpulseTorque.y == 2; }},
    };
    Start();
    // The body is made once for all the cases; its own marks are wiped before the first
    // comparison.
    ASSERT_TRUE(Run("dynamics.createSphereBody(this.getObject(), 1)")) << lastError;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lua);
        // Cleared before each call so that the comparison is exact: a setter that sets a further
        // mark fails just like one that sets none.
        Host()->iPendingMarks = 0;
        ASSERT_TRUE(Run(std::string("local o = this.getObject() dynamics.") + k.lua)) << lastError;
        EXPECT_EQ(Host()->iPendingMarks, k.mark);
        EXPECT_TRUE(k.stored(*Host()));
    }
}

// Stored vectors are global; the space argument only says in which axes a script gives or reads
// them.
TEST_F(DynamicsPackageTest, ForceAndVelocitySpaces) {
    Start();
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    // The scale of 3 is there on purpose: it lengthens the object's axes, and a conversion that
    // did not normalise them would give a force three times too strong.
    hostObject->GetTransform().SetScale(Vector3(3, 3, 3));
    hostObject->GetTransform().SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    hostObject->GetTransform().SetRotation(quarter, kGlobalSpace);
    hostObject->Update(true);
    const Vector3 x = hostObject->GetTransform().ComputeGlobalXAxis();
    // Pins down the turn direction before the cases rely on it: a quarter turn about Y takes the
    // object's X axis to global Z.
    ASSERT_NEAR(x.z / x.GetLength(), 1.0f, 1e-5f);  // the X axis lies along global Z
    ASSERT_TRUE(Run("dynamics.createSphereBody(this.getObject(), 1)")) << lastError;
    DYNController* c = Host();
    struct Case {
        const char* lua;
        // A pointer to member lets one loop check forces, torques, impulses and velocities alike.
        Vector3 DYNController::*member;
        Vector3 expected;
    };
    // Dividing by the length removes the scale, leaving the unit vector that a local (1, 0, 0)
    // should become.
    const Vector3 xAxis(x.x / x.GetLength(), x.y / x.GetLength(), x.z / x.GetLength());
    // Space 2 means the object's own axes, 1 the parent's, and 0 or nothing the global ones.
    // Without a parent, 1 gives the same as global, and unknown numbers such as 7 and -1 also fall
    // back to global.
    const Case cases[] = {
        {"addForce(o, 1, 0, 0, 2)", &DYNController::vConstantForce, xAxis},
        {"addForce(o, 1, 0, 0, 1)", &DYNController::vConstantForce, Vector3(1, 0, 0)},  // no parent
        {"addForce(o, 1, 0, 0)", &DYNController::vConstantForce, Vector3(1, 0, 0)},
        {"addForce(o, 1, 0, 0, 7)", &DYNController::vConstantForce, Vector3(1, 0, 0)},
        {"addForce(o, 1, 0, 0, -1)", &DYNController::vConstantForce, Vector3(1, 0, 0)},
        {"addTorque(o, 1, 0, 0, 2)", &DYNController::vConstantTorque, xAxis},
        {"addLinearImpulse(o, 1, 0, 0, 2)", &DYNController::vImpulseForce, xAxis},
        {"addAngularImpulse(o, 1, 0, 0, 2)", &DYNController::vImpulseTorque, xAxis},
        {"setAngularVelocity(o, 1, 0, 0, 2)", &DYNController::vAngularVelocity, xAxis},
        {"setLinearVelocity(o, 1, 0, 0, 2)", &DYNController::vLinearVelocity, xAxis},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lua);
        // The add rows accumulate, so the sums go back to zero before each case. Velocities need
        // no reset because their setters overwrite.
        c->vConstantForce = c->vConstantTorque = c->vImpulseForce = c->vImpulseTorque = Vector3();
        ASSERT_TRUE(Run(std::string("local o = this.getObject() dynamics.") + k.lua)) << lastError;
        EXPECT_NEAR((c->*k.member).x, k.expected.x, 1e-5f);
        EXPECT_NEAR((c->*k.member).y, k.expected.y, 1e-5f);
        EXPECT_NEAR((c->*k.member).z, k.expected.z, 1e-5f);
    }
    // Reads back through each space. A local (1, 0, 0) is stored as global (0, 0, 1), so space 2
    // returns the first and space 0 the second. A global spin of (0, 0, 2) likewise reads as (2,
    // 0, 0) in the object's axes. The speed of (3, 4, 0) is 5 in any space.
    ExpectCases(R"((function() local o = this.getObject() return {
        {"dynamics.setLinearVelocity", {o, 1, 0, 0, 2}, {}},
        {"dynamics.getLinearVelocity", {o, 2}, {NEAR(1, 1e-5), NEAR(0, 1e-5), NEAR(0, 1e-5)}},
        {"dynamics.getLinearVelocity", {o, 0}, {NEAR(0, 1e-5), NEAR(0, 1e-5), NEAR(1, 1e-5)}},
        {"dynamics.getLinearVelocity", {o, 1}, {NEAR(0, 1e-5), NEAR(0, 1e-5), NEAR(1, 1e-5)}},  -- no parent
        {"dynamics.setLinearVelocity", {o, 3, 4, 0, 0}, {}},
        {"dynamics.getLinearVelocity", {o, 9}, {3, 4, 0}},
        {"dynamics.getLinearSpeed", {o}, {5}},
        {"dynamics.setAngularVelocity", {o, 0, 0, 2, 0}, {}},
        {"dynamics.getAngularVelocity", {o, 0}, {0, 0, 2}},
        {"dynamics.getAngularVelocity", {o, 2}, {NEAR(2, 1e-5), NEAR(0, 1e-5), NEAR(0, 1e-5)}},
    } end)())");
}

// The force and velocity rows read the handle and every number off the
// calling state's own argument slots, found once per call: a coroutine's
// state, texts that convert, missing arguments and a non-handle read as they
// do one argument at a time.
TEST_F(DynamicsPackageTest, ForceRowsReadTheirArgumentsFromTheCallingState) {
    // The host is neither moved nor turned here, so local and global axes agree and the space
    // argument leaves the numbers alone.
    Start();
    ASSERT_TRUE(Run("dynamics.createSphereBody(this.getObject(), 1)")) << lastError;
    DYNController* c = Host();
    using M = Vector3 DYNController::*;
    // In the first two rows the coroutine is resumed with nines while the row itself gets other
    // numbers, so reading the wrong argument slots would show up as 9. Texts convert by Lua's
    // rules: ' 0x10 ' is 16 and '2e1' is 20. Nil, true and missing arguments count as 0, and a
    // number in place of the handle leaves the controller alone.
    const std::tuple<const char*, M, Vector3> cases[] = {
        // The resuming call's own arguments differ from the row's.
        {"coroutine.wrap(function(h) dynamics.addForce(h, 1, 2, 3, 0) end)(o, 9, 9, 9, 9)",
         &DYNController::vConstantForce, Vector3(1, 2, 3)},
        {"coroutine.wrap(function(h) dynamics.setLinearVelocity(h, 4, 5, 6, 2) end)(o, 9, 9, 9, 9)",
         &DYNController::vLinearVelocity, Vector3(4, 5, 6)},
        {"dynamics.addTorque(o, '1', ' 0x10 ', '2e1', '2')", &DYNController::vConstantTorque, Vector3(1, 16, 20)},
        {"dynamics.addLinearImpulse(o, 7, nil, true)", &DYNController::vImpulseForce, Vector3(7, 0, 0)},
        {"dynamics.addForce(o)", &DYNController::vConstantForce, Vector3(0, 0, 0)},
        {"dynamics.addForce(7, 1, 2, 3)", &DYNController::vConstantForce, Vector3(0, 0, 0)},
        {"coroutine.wrap(function() dynamics.addAngularImpulse(o, 8, 9, 1) end)()", &DYNController::vImpulseTorque,
         Vector3(8, 9, 1)},
    };
    for (const auto& [lua, member, expected] : cases) {
        SCOPED_TRACE(lua);
        // Several cases add to the same vector, so each starts from zero.
        c->*member = Vector3();
        ASSERT_TRUE(Run(std::string("local o = this.getObject() ") + lua)) << lastError;
        const Vector3 got = c->*member;
        // Exact comparison is possible because the expected values are small whole numbers, which
        // a float holds without rounding.
        EXPECT_TRUE(got.x == expected.x && got.y == expected.y && got.z == expected.z)
            << got.x << ", " << got.y << ", " << got.z;
    }
}

TEST_F(DynamicsPackageTest, JointRowsCreateAndDestroy) {
    Start();
    // A controller alone is not enough for a joint: the first row fails until a box gives the host
    // a body.
    ASSERT_TRUE(hostObject->CreateDYNController());
    // The rows build on each other. A name is shared by all joint kinds, so "j" is refused for a
    // ball joint once a hinge has it, and destroying "b" frees that name again. Destroying an
    // unknown name does nothing. A two-axle hinge is stricter about its partner than the other
    // kinds: "w" is refused for the bare object and for nil, and succeeds only after the other
    // object has a body of its own.
    ExpectCases(R"((function() local o, other = this.getObject(), host.other() return {
        {"dynamics.createHingeJoint", {o, other, "j"}, {false}},
        {"dynamics.createBoxBody", {o, 1, 1, 1}, {true}},
        {"dynamics.createHingeJoint", {o, other, "j"}, {true}},
        {"dynamics.createHingeJoint", {o, other, "j"}, {false}},
        {"dynamics.createBallJoint", {o, NIL, "j"}, {false}},
        {"dynamics.createBallJoint", {o, other, "b"}, {true}},
        {"dynamics.createBallJoint", {o, NIL, NIL}, {true}},
        {"dynamics.createSliderJoint", {o, o, "self"}, {true}},
        {"dynamics.createUniversalJoint", {o, "not a handle", "u"}, {true}},
        {"dynamics.createHinge2Joint", {o, other, "w"}, {false}},
        {"dynamics.createHinge2Joint", {o, NIL, "w"}, {false}},
        {"dynamics.createSliderJoint", {o, other, ""}, {false}},
        {"dynamics.destroyJoint", {o, "unknown"}, {}},
        {"dynamics.destroyJoint", {o, "b"}, {}},
        {"dynamics.createBallJoint", {o, NIL, "b"}, {true}},
        {"dynamics.createSphereBody", {other, 1}, {true}},
        {"dynamics.createHinge2Joint", {o, other, "w"}, {true}},
    } end)())");
    DYNController* c = Host();
    // Left over are j, self, u, w, the second b and the joint made with a nil name; refused and
    // destroyed ones leave no record.
    EXPECT_EQ(c->GetJointCount(), 6u);
    // A partner without a controller ties a ball joint to the world; a hinge
    // keeps it (built once the partner has a body).
    EXPECT_EQ(HostJoint("b")->iOtherObjectID, 0u);
    // The partner's ID is stored even though it had no controller when the hinge was made.
    EXPECT_EQ(HostJoint("j")->iOtherObjectID, otherObject->GetID());
    // A joint from an object to itself counts as tied to the world, recorded as partner 0; a
    // partner that is no handle ends the same way.
    EXPECT_EQ(HostJoint("self")->iOtherObjectID, 0u);
    EXPECT_EQ(HostJoint("u")->iOtherObjectID, 0u);
    EXPECT_EQ(HostJoint("w")->iKind, DYNController::kJointHinge2);
    EXPECT_EQ(c->GetJoint(0)->iKind, DYNController::kJointBall);  // "" and nil
}

// Each case calls one joint setter and then looks at the floats of that joint's record, whose
// layout depends on the joint kind.
TEST_F(DynamicsPackageTest, JointParametersConvertAndClamp) {
    Start();
    // The offset of 10 and the scale of 2 make global and local points differ, so a skipped or
    // overdone conversion changes the numbers.
    hostObject->GetTransform().SetTranslation(Vector3(10, 0, 0), kGlobalSpace);
    hostObject->GetTransform().SetScale(Vector3(2, 2, 2));
    hostObject->Update(true);
    // One joint of each kind: j hinge, b ball, w hinge2, u universal, s slider. Both objects need
    // bodies first, or hinge2 would be refused.
    ASSERT_TRUE(Run("local o, other = this.getObject(), host.other() "
                    "assert(dynamics.createBoxBody(o, 1, 1, 1) and dynamics.createBoxBody(other, 1, 1, 1)) "
                    "assert(dynamics.createHingeJoint(o, other, 'j') and dynamics.createBallJoint(o, other, 'b')) "
                    "assert(dynamics.createHinge2Joint(o, other, 'w') and dynamics.createUniversalJoint(o, other, 'u')) "
                    "assert(dynamics.createSliderJoint(o, other, 's'))"))
        << lastError;
    // Angle limits are held in radians between -pi and pi.
    const float pi = 3.1415927f;
    struct Case {
        const char* lua;
        const char* joint;
        int index;       // first float of the record's data
        Vector3 value;   // expected (a single value in x)
        bool vector;
    };
    // Angles arrive in degrees: 90 is stored as 1.5708, while 270 would be 4.712 and is cut to pi.
    // ERP and CFM stay within 0 to 1, and a negative motor acceleration becomes 0. A global anchor
    // has the position taken off but keeps the scale, so x = 11 gives 11 - 10 = 1, not 0.5. Axes
    // keep their length. A setter for another joint kind must leave the record alone, since the
    // same index means something else there; the last row relies on the axis 2 set earlier.
    const Case cases[] = {
        {"setHingeJointAxisAngleLimitMin(o, 'j', 90)", "j", 6, {90 * 0.017453292f, 0, 0}, false},
        {"setHingeJointAxisAngleLimitMin(o, 'j', 270)", "j", 6, {pi, 0, 0}, false},
        {"setHingeJointAxisAngleLimitMin(o, 'j', -400)", "j", 6, {-pi, 0, 0}, false},
        {"setHingeJointAxisAngleLimitMax(o, 'j', 45)", "j", 7, {45 * 0.017453292f, 0, 0}, false},
        {"setHingeJointAxisAngleLimitERP(o, 'j', 2)", "j", 8, {1, 0, 0}, false},
        {"setHingeJointAxisAngleLimitERP(o, 'j', -1)", "j", 8, {0, 0, 0}, false},
        {"setHingeJointAxisAngleLimitCFM(o, 'j', 2)", "j", 9, {1, 0, 0}, false},
        {"setHingeJointAxisAngleLimitCFM(o, 'j', 0/0)", "j", 9, {0, 0, 0}, false},
        {"setHingeJointAxis(o, 'b', 1, 1, 1, 2)", "b", 0, {0, 0, 0}, true},  // ball: unchanged anchor
        {"setHingeJointAxis(o, 'j', 0, 2, 0, 2)", "j", 3, {0, 2, 0}, true},
        {"setBallJointAnchor(o, 'b', 1, 2, 3, 2)", "b", 0, {1, 2, 3}, true},
        {"setBallJointAnchor(o, 'b', 11, 2, 3, 0)", "b", 0, {1, 2, 3}, true},  // scale not undone
        {"setBallJointAnchor(o, 'b', 4, 5, 6, 5)", "b", 0, {4, 5, 6}, true},
        {"setBallJointAnchor(o, 'b', 11, 0, 0, 1)", "b", 0, {1, 0, 0}, true},  // no parent: global
        {"setSliderJointAxis(o, 's', 0, 0, 3, 0)", "s", 0, {0, 0, 3}, true},
        {"setHingeJointAnchor(o, 'j', 1, 1, 1, 2)", "j", 0, {1, 1, 1}, true},
        {"setHinge2JointAnchor(o, 'w', 1, 1, 1, 2)", "w", 0, {1, 1, 1}, true},
        {"setHinge2JointAxis1(o, 'w', 0, 0, 1, 2)", "w", 3, {0, 0, 1}, true},
        {"setHinge2JointAxis2(o, 'w', 0, 0, 1, 2)", "w", 6, {0, 0, 1}, true},
        {"setHinge2JointAxis1SuspensionERP(o, 'w', 0.25)", "w", 9, {0.25f, 0, 0}, false},
        {"setHinge2JointAxis1SuspensionCFM(o, 'w', 5)", "w", 10, {1, 0, 0}, false},
        {"setHinge2JointAxis1AngleLimitMin(o, 'w', -30)", "w", 11, {-30 * 0.017453292f, 0, 0}, false},
        {"setHinge2JointAxis1AngleMin(o, 'w', -60)", "w", 11, {-60 * 0.017453292f, 0, 0}, false},
        {"setHinge2JointAxis1AngleLimitMax(o, 'w', 30)", "w", 12, {30 * 0.017453292f, 0, 0}, false},
        {"setHinge2JointAxis1AngleMax(o, 'w', 360)", "w", 12, {pi, 0, 0}, false},
        {"setHinge2JointAxis1AngleLimitERP(o, 'w', 0.75)", "w", 13, {0.75f, 0, 0}, false},
        {"setHinge2JointAxis1AngleLimitCFM(o, 'w', -2)", "w", 14, {0, 0, 0}, false},
        {"setHinge2JointAxis2MotorSpeedLimit(o, 'w', 180)", "w", 15, {180 * 0.017453292f, 0, 0}, false},
        {"setHinge2JointAxis2MotorAcceleration(o, 'w', 180)", "w", 16, {180 * 0.017453292f, 0, 0}, false},
        {"setHinge2JointAxis2MotorAcceleration(o, 'w', -5)", "w", 16, {0, 0, 0}, false},
        {"setUniversalJointAnchor(o, 'u', 1, 2, 3, 2)", "u", 0, {1, 2, 3}, true},
        {"setUniversalJointAxis1(o, 'u', 1, 0, 0, 2)", "u", 3, {1, 0, 0}, true},
        {"setUniversalJointAxis2(o, 'u', 0, 1, 0, 2)", "u", 6, {0, 1, 0}, true},
        {"setUniversalJointAxis1AngleLimitMin(o, 'u', -90)", "u", 9, {-90 * 0.017453292f, 0, 0}, false},
        {"setUniversalJointAxis1AngleLimitMax(o, 'u', 90)", "u", 10, {90 * 0.017453292f, 0, 0}, false},
        {"setUniversalJointAxis1AngleLimitERP(o, 'u', 3)", "u", 11, {1, 0, 0}, false},
        {"setUniversalJointAxis1AngleLimitCFM(o, 'u', 0.5)", "u", 12, {0.5f, 0, 0}, false},
        {"setUniversalJointAxis2AngleLimitMin(o, 'u', -10)", "u", 13, {-10 * 0.017453292f, 0, 0}, false},
        {"setUniversalJointAxis2AngleLimitMax(o, 'u', 10)", "u", 14, {10 * 0.017453292f, 0, 0}, false},
        {"setUniversalJointAxis2AngleLimitERP(o, 'u', -1)", "u", 15, {0, 0, 0}, false},
        {"setUniversalJointAxis2AngleLimitCFM(o, 'u', 1)", "u", 16, {1, 0, 0}, false},
        {"setHingeJointAxisAngleLimitMin(o, 'w', 10)", "w", 6, {0, 0, 1}, true},  // hinge2's axis 2: untouched
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lua);
        ASSERT_TRUE(Run(std::string("local o = this.getObject() dynamics.") + k.lua)) << lastError;
        // Looked up by name for every case, so the check sees the record that the setter itself
        // would find.
        const DYNController::Joint* j = HostJoint(k.joint);
        ASSERT_NE(j, nullptr);
        EXPECT_NEAR(j->aData[k.index], k.value.x, 1e-5f);
        // For a single value the floats that follow belong to other parameters, so only vector
        // rows look at them.
        if (k.vector) {
            EXPECT_NEAR(j->aData[k.index + 1], k.value.y, 1e-5f);
            EXPECT_NEAR(j->aData[k.index + 2], k.value.z, 1e-5f);
        }
    }
}

// ---- On the scene's ODE world ----

TEST_F(DynamicsPackageTest, SwitchesDecideFallingAndColliding) {
    // Takes one sphere through the switches in turn: held still, falling, resting on a floor, and
    // falling through it.
    HostSphere(Vector3(0, 3, 0), true);
    ASSERT_NE(scene->GetDynamicsManager(), nullptr);
    ASSERT_NE(scene->GetDynamicsManager()->GetWorld(), nullptr);
    // A kinematic floor: the other object's wide box with an infinite mass.
    otherObject->GetTransform().SetTranslation(Vector3(0, 0, 0), kGlobalSpace);
    otherObject->Update(true);
    // The floor is 1 thick and centred at 0, so its top is at 0.5. The host's dynamics go off
    // again in the same script, before any frame has run.
    ASSERT_TRUE(Run("local f = host.other() dynamics.createBoxBody(f, 20, 1, 20) dynamics.setMass(f, math.kInfinity) "
                    "dynamics.enableDynamics(f, true) dynamics.enableCollisions(f, true) "
                    "local o = this.getObject() dynamics.enableDynamics(o, false)"))
        << lastError;
    // Gravity is on for all 30 frames, so staying at height 3 is due to the disabled dynamics
    // alone.
    Frames(30);
    EXPECT_NEAR(HostPosition().y, 3.0f, 1e-5f) << "dynamics disabled";
    ExpectCases(R"({ {"dynamics.getLinearVelocity", {this.getObject()}, {0, 0, 0}} })");
    // Falling without touching: the time since the last contact grows by the step.
    ASSERT_TRUE(Run("dynamics.enableDynamics(this.getObject(), true)")) << lastError;
    // Two frames go by before the reading, so that the next difference covers exactly one step of
    // undisturbed fall.
    Frames(2);
    const float step = scene->GetDynamicsManager()->GetFixedTimeStep();
    const float before = Host()->fTimeSinceLastContact;
    Frames(1);
    EXPECT_NEAR(Host()->fTimeSinceLastContact - before, step, 1e-6f);
    EXPECT_LT(HostPosition().y, 3.0f);
    Frames(240);
    // Half the floor's thickness plus the radius, 0.5 + 0.5 = 1, is the height of the resting
    // centre; the margin allows for a little sinking or bouncing.
    EXPECT_NEAR(HostPosition().y, 1.0f, 0.05f) << "rests on the floor";
    EXPECT_NEAR(otherObject->GetTransform().ComputeGlobalTranslation().y, 0.0f, 1e-5f) << "kinematic";
    // While the sphere touches the floor the time since the last contact is held at 0.
    ExpectCases(R"({ {"dynamics.getLastCollisionTime", {this.getObject()}, {0}} })");
    // Without collisions it passes through.
    ASSERT_TRUE(Run("dynamics.enableCollisions(this.getObject(), false)")) << lastError;
    Frames(120);
    // The floor's underside is at -0.5, so a centre below -1 means that the whole sphere has come
    // out underneath.
    EXPECT_LT(HostPosition().y, -1.0f);
}

TEST_F(DynamicsPackageTest, SameShapeKeepsTheBuiltBody) {
    HostSphere(Vector3(0, 0, 0), false);
    // The script call only requests the body; a frame has to run before GetBody has one to return.
    Frames(1);
    const dBodyID body = Host()->GetBody();
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(Run("assert(dynamics.createSphereBody(this.getObject(), 0.5))")) << lastError;
    // Asking for the shape already there must not request a rebuild, which would replace the ODE
    // body in use.
    EXPECT_EQ(Host()->iPendingMarks & DYNController::kMarkBuildBody, 0u);
    Frames(1);
    EXPECT_EQ(Host()->GetBody(), body);
    ASSERT_TRUE(Run("assert(dynamics.createSphereBody(this.getObject(), 2))")) << lastError;
    // Another radius does need a new body, so the build mark has to be set.
    EXPECT_NE(Host()->iPendingMarks & DYNController::kMarkBuildBody, 0u);
    Frames(1);
    // Only its existence is checked: a new body may be given the address of the one just freed, so
    // comparing pointers would prove nothing.
    EXPECT_NE(Host()->GetBody(), nullptr);
}

TEST_F(DynamicsPackageTest, ImpulsesForcesAndSpeed) {
    HostSphere(Vector3(0, 0, 0), false);
    // Damping is switched off so that speeds stay put between frames. The two impulses add up to
    // (0, 2, 0), which gives a mass of 1 a speed of 2.
    ASSERT_TRUE(Run("local o = this.getObject() dynamics.setLinearDamping(o, 0) "
                    "dynamics.addLinearImpulse(o, 0, 1, 0) dynamics.addLinearImpulse(o, 0, 1, 0)"))
        << lastError;
    Frames(1);
    EXPECT_NEAR(Host()->vLinearVelocity.y, 2.0f, 1e-3f) << "one impulse of (0, 2, 0)";
    Frames(3);
    // The impulse is used up by the first step; if it were applied again, the speed would keep
    // climbing.
    EXPECT_NEAR(Host()->vLinearVelocity.y, 2.0f, 1e-3f) << "and nothing after";
    // The alias gives the same.
    ASSERT_TRUE(Run("local o = this.getObject() dynamics.setLinearVelocity(o, 0, 0, 0) "
                    "dynamics.addPonctualForce(o, 0, 2, 0)"))
        << lastError;
    Frames(1);
    EXPECT_NEAR(Host()->vLinearVelocity.y, 2.0f, 1e-3f);
    // A force acts on the steps of the next update only.
    const float step = scene->GetDynamicsManager()->GetFixedTimeStep();
    // The velocity is reset in the same script, so the speed that follows comes from the force
    // alone.
    ASSERT_TRUE(Run("local o = this.getObject() dynamics.setLinearVelocity(o, 0, 0, 0) "
                    "dynamics.addForce(o, 3, 0, 0)"))
        << lastError;
    // One frame long enough for two fixed steps: the force has to act on both, giving 3 * 2 * step
    // at mass 1.
    scene->RunOneFrame(2 * step);
    const float afterForce = Host()->vLinearVelocity.x;
    EXPECT_NEAR(afterForce, 3.0f * 2 * step, 1e-3f);
    Frames(2);
    // The force does not carry over into later frames, so the speed holds.
    EXPECT_NEAR(Host()->vLinearVelocity.x, afterForce, 1e-5f);
    ASSERT_TRUE(Run("dynamics.setLinearVelocity(this.getObject(), 3, 4, 0)")) << lastError;
    Frames(1);
    // Read after a frame has run, so the velocity has been to the ODE body and back: the length of
    // (3, 4, 0) is 5.
    ExpectCases(R"({ {"dynamics.getLinearSpeed", {this.getObject()}, {NEAR(5, 1e-3)}} })");
}

TEST_F(DynamicsPackageTest, HingeStaysWithinItsLimits) {
    HostSphere(Vector3(0, 2, 0), true);
    // A hinge to the world, anchored at the sphere's starting point with its axis along Z. The
    // offset puts the body 1 to the side of the anchor, so gravity turns it about the negative Z
    // direction, and the angular impulse of -5 pushes the same way, into one of the limits.
    ASSERT_TRUE(Run("local o = this.getObject() assert(dynamics.createHingeJoint(o, nil, 'h')) "
                    "dynamics.setHingeJointAnchor(o, 'h', 0, 2, 0, 0) "
                    "dynamics.setHingeJointAxis(o, 'h', 0, 0, 1, 0) "
                    "dynamics.setHingeJointAxisAngleLimitMin(o, 'h', -20) "
                    "dynamics.setHingeJointAxisAngleLimitMax(o, 'h', 20) "
                    "dynamics.setHingeJointAxisAngleLimitERP(o, 'h', 0.8) "
                    "dynamics.setOffset(o, 1, 0, 0) dynamics.addAngularImpulse(o, 0, 0, -5)"))
        << lastError;
    // The ODE joint is built during a frame; before that the record exists but pJoint need not be
    // set.
    Frames(1);
    const DYNController::Joint* h = HostJoint("h");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->pJoint, nullptr);
    float worst = 0;
    for (int i = 0; i < 1000; ++i) {
        Frames(1);
        // Keeps the largest swing to either side over the whole run, so a brief overshoot is
        // caught even if the joint settles afterwards.
        worst = std::max(worst, float(std::fabs(dJointGetHingeAngle(h->pJoint))));
    }
    // Without this lower bound a hinge that never moved would pass the upper one as well.
    EXPECT_GT(worst, 15 * 0.017453292f) << "the swing reaches the limit";
    // ODE corrects a limit over several steps instead of stopping dead, so 0.05 rad beyond the 20
    // degrees (0.349 rad) is allowed.
    EXPECT_LT(worst, 20 * 0.017453292f + 0.05f);
}

TEST_F(DynamicsPackageTest, DestroyingTheOtherObjectDropsTheJoint) {
    HostSphere(Vector3(0, 0, 0), false);
    ASSERT_TRUE(Run("local other = host.other() assert(dynamics.createSphereBody(other, 0.5)) "
                    "assert(dynamics.createBallJoint(this.getObject(), other, 'b'))"))
        << lastError;
    // Lets both bodies and the joint between them be built, so that the removal below meets a live
    // ODE joint and not just a record.
    Frames(2);
    ASSERT_NE(HostJoint("b"), nullptr);
    ASSERT_NE(HostJoint("b")->pJoint, nullptr);
    ASSERT_TRUE(Run("host.destroy(host.other())")) << lastError;
    // The fixture's pointer would dangle once the script has destroyed the object.
    otherObject = nullptr;
    Frames(2);
    // The whole record has to go, not only its ODE joint: a record left behind would still name an
    // object that no longer exists.
    EXPECT_EQ(HostJoint("b"), nullptr);
}

TEST_F(DynamicsPackageTest, HostileValuesLeaveASaneBody) {
    // Feeds NaN, infinities and values such as 1e300, which is beyond the float range of about
    // 3.4e38, through masses, forces, velocities, shapes, damping and joints. The order counts:
    // the last entry sets a limit on the hinge that the entry before it creates.
    const char* hostile[] = {
        "dynamics.setMass(o, 0/0)",
        "dynamics.addForce(o, 1/0, 0, 0)",
        "dynamics.addTorque(o, 0, -1/0, 0, 2)",
        "dynamics.addLinearImpulse(o, 1e300, 0, 0)",
        "dynamics.addAngularImpulse(o, 0/0, 0, 0)",
        "dynamics.setLinearVelocity(o, 0/0, 0, 0)",
        "dynamics.setAngularVelocity(o, 0, 1/0, 0)",
        "dynamics.setGuardBox(o, 0/0, 0, 0, 1, 1, 1) dynamics.enableGuardBox(o, true)",
        "dynamics.createSphereBody(o, 0/0)",
        "dynamics.createBoxBody(o, 1/0, 1e300, -0)",
        "dynamics.setOffset(o, 0/0, 1/0, 1e300)",
        "dynamics.setLinearDampingEx(o, 1/0, 0/0, 1e300)",
        "assert(dynamics.createBallJoint(o, nil, 'b')) dynamics.setBallJointAnchor(o, 'b', 0/0, 0, 0, 0)",
        "assert(dynamics.createHingeJoint(o, nil, 'h')) dynamics.setHingeJointAxis(o, 'h', 0, 0, 0, 2)",
        "dynamics.setHingeJointAxisAngleLimitMin(o, 'h', 0/0)",
    };
    // One body takes them all, one after the other.
    HostSphere(Vector3(0, 0, 0), true);
    for (const char* lua : hostile) {
        SCOPED_TRACE(lua);
        ASSERT_TRUE(Run(std::string("local o = this.getObject() ") + lua)) << lastError;
        // Three frames per entry carry the value through the solver, where a NaN would spread to
        // position and velocity.
        Frames(3);
        const Vector3 p = HostPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // A refused shape may leave the controller without a body, and then only the position can
        // be checked.
        if (const dBodyID body = Host()->GetBody()) {
            // ODE returns a pointer into the body's own data, so it is read at once, before
            // another frame can change the body.
            const dReal* v = dBodyGetLinearVel(body);
            EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
        }
    }
    int warnings = 0;
    // The comparison yields 0 or 1, so the sum counts the lines logged as warnings.
    for (const LoggedLine& line : LoggedLines()) warnings += line.level == LoggedLine::kWarning;
    // Refusals have to be visible in the log, unlike the silent clamping of ordinary values; which
    // entries warn, and how often, is left open.
    EXPECT_GT(warnings, 0) << "the controller says what it refused";
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
