// The rigid-body controller on the real ODE world: rest, forces, damping,
// limits, guard box, kinematic mass, script moves, shapes, its record
// section, joints and values that must never reach ODE.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNODEGuards.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace DynamicsTesting {
namespace {

using SceneTesting::LogRecorder;

// Runs rigid-body controllers through whole scene frames and compares their fields with the state
// of the ODE bodies behind them. AddSphere only describes a body; the ODE body appears during the
// next frame, so most tests run Frames once before they touch it. Velocity fields are both input
// and output: a test writes one and sets its bit in iPendingMarks, the next frame hands it to ODE,
// and afterwards the field holds the result. Joints follow the same pattern, as records first and
// ODE joints once a frame has built them.
class DYNControllerTest : public DynamicsFixture {
public:
    // A sphere body of radius 0.5, dynamics and collisions on, at `at`.
    DYNController* AddSphere(const Vector3& at, float mass = 1.0f) {
        Object* o = scene->CreateObject(uint32_t(0));
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        // Brings the object up to date at its new place before the controller is created on it.
        o->Update(true);
        EXPECT_TRUE(o->CreateDYNController());
        DYNController* c = o->GetDYNController();
        // The flags are added to the defaults, which is why tests that need no gravity or no
        // rotations clear those bits afterwards.
        c->iDynamicsFlags |= DYNControllerBase::kFlagDynamicsEnabled | DYNControllerBase::kFlagCollisionsEnabled;
        // FLT_MAX is a special value here: it yields a kinematic body.
        c->fMass = mass;
        c->CreateSphereBody(0.5f);
        return c;
    }
    // The default frame of 1/120 s is the h of the expected velocities below, where one frame
    // counts as one step.
    void Frames(int n, float dt = 1.0f / 120.0f) {
        for (int i = 0; i < n; ++i) scene->RunOneFrame(dt);
    }
    static Vector3 Velocity(const DYNController* c) {
        return c->GetBody() ? DYNODE::FromODEVector(dBodyGetLinearVel(c->GetBody())) : Vector3();
    }
};

TEST_F(DYNControllerTest, SphereComesToRest) {
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(20, 0, 2);
    AddCollider(floor);
    DYNController* c = AddSphere(Vector3(0, 2, 0));
    c->iDynamicsFlags |= DYNControllerBase::kFlagAutoIdle;
    // Ten seconds, enough to fall from y = 2, settle and go idle. The centre then rests one
    // radius, 0.5, above the floor.
    Frames(600, 1.0f / 60.0f);
    EXPECT_TRUE(c->iDynamicsFlags & DYNControllerBase::kFlagIdle);
    // Exactly zero, not merely small: going idle has to clear the stored velocities.
    EXPECT_EQ(c->vLinearVelocity.GetLength(), 0.0f);
    EXPECT_EQ(c->vAngularVelocity.GetLength(), 0.0f);
    EXPECT_NEAR(c->GetOwner()->GetTransform().ComputeGlobalTranslation().y, 0.5f, 0.02f);
}

TEST_F(DYNControllerTest, ForcesDampingLimitsAndGuardBox) {
    const float h = 1.0f / 120.0f;
    struct Case {
        const char* name;
        // Called once the body exists and has been stopped, so it describes only the effect under
        // test.
        std::function<void(DYNController&)> set;
        int frames;
        Vector3 velocity;  // expected stored linear velocity after the frames
        float tolerance;
    };
    // Each step multiplies the velocity by 1 - damping * h, with a default damping of 0.01. The
    // impulse of 120 on a mass of 1 gives a speed of 120 whatever the step length, then three
    // factors bring it to about 119.97. The constant force adds 12 / 120 = 0.1 once and is gone by
    // the second frame.
    const Case cases[] = {
        {"impulse for one step",
         [](DYNController& c) { c.vImpulseForce = Vector3(0, 120, 0); }, 3,
         Vector3(0, 120 * std::pow(1 - 0.01f * h, 3.0f), 0), 1e-2f},
        {"constant force lasts one frame",
         [](DYNController& c) { c.vConstantForce = Vector3(0, 12, 0); }, 3,
         Vector3(0, 12 * h * std::pow(1 - 0.01f * h, 3.0f), 0), 1e-4f},
        {"linear damping 2",
         [h](DYNController& c) {
             c.vLinearDamping = Vector3(2, 2, 2);
             c.vLinearVelocity = Vector3(0, 0, 6);
             // Without the mark the written value would not count as input, because the same field
             // receives the body's velocity after each frame.
             c.iPendingMarks |= DYNController::kMarkLinearVelocity;
         },
         1, Vector3(0, 0, 6 * (1 - 2 * h)), 1e-4f},
        {"linear damping 200",
         [](DYNController& c) {
             // The factor 1 - 200 / 120 would be about -0.67 and turn the motion round. It has to
             // stop at 0, and the tolerance of 0 demands an exact standstill.
             c.vLinearDamping = Vector3(200, 200, 200);
             c.vLinearVelocity = Vector3(0, 0, 6);
             c.iPendingMarks |= DYNController::kMarkLinearVelocity;
         },
         1, Vector3(0, 0, 0), 0},
        {"speed limit 5 at speed 10",
         [](DYNController& c) {
             c.fLinearSpeedLimit = 5;
             // The speed is 10, so a limit of 5 halves the vector to (3, 0, 4) and keeps its
             // direction. Damping comes after the limit: in the other order x would be 3, off by
             // 0.00025 and outside the tolerance.
             c.vLinearVelocity = Vector3(6, 0, 8);
             c.iPendingMarks |= DYNController::kMarkLinearVelocity;
         },
         1, Vector3(3 * (1 - 0.01f * h), 0, 4 * (1 - 0.01f * h)), 1e-4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DYNController* d = AddSphere(Vector3(0, 50, 0));
        // With gravity on, each expected y would also contain the fall.
        d->iDynamicsFlags &= ~uint32_t(DYNControllerBase::kFlagGravity);
        Frames(1);  // builds the body
        d->vLinearVelocity = Vector3();
        d->iPendingMarks |= DYNController::kMarkLinearVelocity;
        c.set(*d);
        Frames(c.frames);
        EXPECT_NEAR(d->vLinearVelocity.x, c.velocity.x, c.tolerance);
        EXPECT_NEAR(d->vLinearVelocity.y, c.velocity.y, c.tolerance);
        EXPECT_NEAR(d->vLinearVelocity.z, c.velocity.z, c.tolerance);
        // The next case puts its sphere at the same place and would collide with this one.
        scene->RemoveObject(d->GetOwner());
    }

    // Guard box: a body stepping to (0, 2, 0) is put back to (0, 1, 0).
    DYNController* g = AddSphere(Vector3(0, 0.9f, 0));
    g->iDynamicsFlags &= ~uint32_t(DYNControllerBase::kFlagGravity);
    g->iDynamicsFlags |= DYNControllerBase::kFlagGuardBox;
    g->vGuardBoxMin = Vector3(-1, -1, -1);
    g->vGuardBoxMax = Vector3(1, 1, 1);
    // No damping, so the x velocity can be expected to come through the frame unchanged.
    g->vLinearDamping = Vector3();
    Frames(1);
    // One step of 130 / 120 lifts the body from 0.9 to about 1.98, well past the upper face at 1.
    g->vLinearVelocity = Vector3(0.5f, 130, 0);
    g->iPendingMarks |= DYNController::kMarkLinearVelocity;
    Frames(1);
    const dReal* p = dBodyGetPosition(g->GetBody());
    EXPECT_NEAR(p[1], 1.0, 1e-6);
    // Only the velocity into the face is removed; the motion along it goes on.
    EXPECT_EQ(g->vLinearVelocity.y, 0.0f);
    EXPECT_NEAR(g->vLinearVelocity.x, 0.5f, 1e-5);
}

TEST_F(DYNControllerTest, KinematicMoveAndRotation) {
    DYNController* k = AddSphere(Vector3(0, 10, 0), FLT_MAX);
    Frames(1);
    ASSERT_NE(k->GetBody(), nullptr);
    EXPECT_TRUE(dBodyIsKinematic(k->GetBody()));
    // A body subject to gravity would have fallen well beyond the tolerance in this quarter of a
    // second.
    Frames(30);
    EXPECT_NEAR(dBodyGetPosition(k->GetBody())[1], 10, 1e-6);

    // A script move teleports the body and restarts the interpolation.
    DYNController* d = AddSphere(Vector3(0, 50, 0));
    Frames(5);
    d->GetOwner()->GetTransform().SetTranslation(Vector3(7, 20, 0), kGlobalSpace);
    Frames(1);
    EXPECT_NEAR(dBodyGetPosition(d->GetBody())[0], 7, 1e-5);
    // Were the previous translation left at x = 0, the object would be drawn somewhere between the
    // old and the new place. The wider tolerance on y below allows for the fall within the frame.
    EXPECT_NEAR(d->vPreviousTranslation.x, 7, 1e-5);
    EXPECT_NEAR(d->GetOwner()->GetTransform().ComputeGlobalTranslation().y, 20, 0.1);

    // Rotations disabled: the script's rotation stays.
    DYNController* r = AddSphere(Vector3(5, 50, 0));
    r->iDynamicsFlags &= ~uint32_t(DYNControllerBase::kFlagRotations);
    const Quaternion q = Quaternion().SetYawPitchRoll(0.5f, 0, 0);
    r->GetOwner()->GetTransform().SetRotation(q, kGlobalSpace);
    Frames(1);
    // At 3 radians per second, 20 frames would turn the body by 0.5 radians if rotations were
    // still on.
    r->vAngularVelocity = Vector3(3, 0, 0);
    r->iPendingMarks |= DYNController::kMarkAngularVelocity;
    Frames(20);
    const Quaternion now = r->GetOwner()->GetTransform().ComputeGlobalRotation();
    EXPECT_NEAR(std::fabs(now.Dot(q)), 1.0f, 1e-5);
}

TEST_F(DYNControllerTest, ShapesAndRecordSection) {
    DYNController* c = AddSphere(Vector3(0, 50, 0));
    Frames(1);
    dBodyID first = c->GetBody();
    ASSERT_NE(first, nullptr);
    // A negative radius is stored as its absolute value. The changed shape drops the old body at
    // once and marks a new one to be built, so GetBody is null until the next frame and pointers
    // to the old body must not be kept.
    c->CreateSphereBody(-2);
    EXPECT_EQ(c->vBodySize.x, 2.0f);
    EXPECT_EQ(c->GetBody(), nullptr);
    EXPECT_TRUE(c->iPendingMarks & DYNController::kMarkBuildBody);
    Frames(1);
    ASSERT_NE(c->GetBody(), nullptr);
    const uint32_t marks = c->iPendingMarks;
    // The same radius again changes nothing: the body stays and no mark is added, so repeating the
    // call does not force a rebuild.
    c->CreateSphereBody(2);
    EXPECT_NE(c->GetBody(), nullptr);
    EXPECT_EQ(c->iPendingMarks, marks);

    // The section: 123 bytes after its size word, read from version 31.
    c->fMass = 12.5f;
    c->vGuardBoxMax = Vector3(4, 5, 6);
    c->iDynamicsFlags = 0x3E;
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(c->Save(out));
    const std::vector<uint8_t> bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetStream().GetSize());
    ASSERT_EQ(bytes.size(), 4u + DYNController::kSectionSize);
    struct Case {
        uint8_t version;
        float mass;
        uint32_t flags;
    };
    // For version 30 Load succeeds but leaves the defaults, a mass of 75 among them, although the
    // bytes are there. Versions 31 and 38 read the same layout.
    for (const Case& v : {Case{30, 75.0f, DYNController::kDefaultFlags}, Case{31, 12.5f, 0x3E}, Case{38, 12.5f, 0x3E}}) {
        DYNController copy(c->GetOwner());
        File in;
        ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        EXPECT_TRUE(copy.Load(in, v.version));
        EXPECT_EQ(copy.fMass, v.mass) << int(v.version);
        EXPECT_EQ(copy.iDynamicsFlags, v.flags) << int(v.version);
        if (v.version > 30) {
            EXPECT_EQ(copy.vGuardBoxMax.z, 6.0f);
            File again;
            ASSERT_TRUE(again.OpenForSaveInMemory(true));
            ASSERT_TRUE(copy.Save(again));
            ASSERT_EQ(again.GetStream().GetSize(), bytes.size());
            // Saving what was loaded must give the same bytes, so no field of the section may be
            // dropped, reordered or altered on the way.
            EXPECT_EQ(std::memcmp(again.GetStream().GetData(), bytes.data(), bytes.size()), 0);
        }
    }
}

TEST_F(DYNControllerTest, Joints) {
    Object* lone = scene->CreateObject(uint32_t(0));
    ASSERT_TRUE(lone->CreateDYNController());
    EXPECT_FALSE(lone->GetDYNController()->CreateBallJoint(1, nullptr));  // no shape yet

    DYNController* a = AddSphere(Vector3(0, 10, 0));
    DYNController* b = AddSphere(Vector3(0, 10, 0));
    EXPECT_TRUE(a->CreateHingeJoint(7, nullptr));
    // All kinds of joint share one set of identifiers; 7 already belongs to the hinge.
    EXPECT_FALSE(a->CreateBallJoint(7, nullptr));
    // Angle limits are clamped to the range from -pi to pi, so -4 and 4 end at its two ends. In
    // the same way ERP values are kept within 0 to 1 and a negative motor power becomes 0.
    a->SetHingeJointAxisAngleLimitMin(7, -4);
    EXPECT_FLOAT_EQ(a->GetJoint(7)->aData[6], -3.1415927f);
    a->SetHingeJointAxisAngleLimitMin(7, 4);
    EXPECT_FLOAT_EQ(a->GetJoint(7)->aData[6], 3.1415927f);
    a->SetHingeJointAxisAngleLimitERP(7, 2);
    EXPECT_EQ(a->GetJoint(7)->aData[8], 1.0f);
    a->SetHingeJointAxisAngleLimitERP(7, -1);
    EXPECT_EQ(a->GetJoint(7)->aData[8], 0.0f);
    a->RemoveJoint(7);
    EXPECT_TRUE(a->CreateHinge2Joint(8, b->GetOwner()));
    a->SetHinge2JointAxis2MotorPower(8, -5);
    EXPECT_EQ(a->GetJoint(8)->aData[16], 0.0f);
    a->RemoveJoint(8);

    // A hinge built right after creation has its limits in that frame.
    EXPECT_TRUE(a->CreateHingeJoint(9, nullptr));
    EXPECT_TRUE(a->CreateSliderJoint(10, b->GetOwner()));
    EXPECT_EQ(a->GetJoint(10)->aData[0], 0.0f);
    EXPECT_EQ(a->GetJoint(10)->aData[1], 0.0f);
    EXPECT_EQ(a->GetJoint(10)->aData[2], 0.0f);
    Frames(1);
    dJointID hinge = a->GetJoint(9)->pJoint;
    ASSERT_NE(hinge, nullptr);
    // No limit was set on this hinge, so its stops are infinite; 0.5 and 0.01 are what a new joint
    // starts with.
    EXPECT_EQ(dJointGetHingeParam(hinge, dParamLoStop), -dInfinity);
    EXPECT_EQ(dJointGetHingeParam(hinge, dParamHiStop), dInfinity);
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(hinge, dParamStopERP)), 0.5f);
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(hinge, dParamStopCFM)), 0.01f);
    // The slider waited for b's body (built after a's in that frame): it is
    // built once the mark is set again.
    EXPECT_EQ(a->GetJoint(10)->pJoint, nullptr);
    // A further frame alone does not retry the slider, even though both bodies exist by now.
    Frames(1);
    EXPECT_EQ(a->GetJoint(10)->pJoint, nullptr);
    // Creating any joint sets the mark for the whole controller, so the waiting slider is built
    // along with the new ball joint.
    EXPECT_TRUE(a->CreateBallJoint(11, nullptr));
    Frames(1);
    EXPECT_NE(a->GetJoint(10)->pJoint, nullptr);
    a->RemoveJoint(11);

    // The partner goes: its joint goes, cleanly.
    scene->RemoveObject(b->GetOwner());
    Frames(1);
    EXPECT_EQ(a->GetJoint(10), nullptr);
    // The hinge was created without a partner object, so b's removal does not concern it.
    EXPECT_NE(a->GetJoint(9), nullptr);

    // After Reinit the hinge is built again on the new body and constrains.
    a->GetOwner()->Reinit();
    // Reinit keeps the joint's record but drops its ODE joint, which belonged to the old body.
    EXPECT_EQ(a->GetJoint(9)->pJoint, nullptr);
    a->iDynamicsFlags |= DYNControllerBase::kFlagDynamicsEnabled;
    Frames(1);
    ASSERT_NE(a->GetJoint(9)->pJoint, nullptr);
    EXPECT_EQ(dJointGetBody(a->GetJoint(9)->pJoint, 0), a->GetBody());
    Frames(120);
    EXPECT_NEAR(dBodyGetPosition(a->GetBody())[1], 10, 0.05);  // held by the hinge against gravity
}

TEST_F(DYNControllerTest, HingeStaysWithinLimits) {
    DYNController* a = AddSphere(Vector3(0, 10, 0));
    a->CreateBoxBody(Vector3(2, 0.2f, 0.2f));
    ASSERT_TRUE(a->CreateHingeJoint(1, nullptr));
    a->SetHingeJointAxis(1, Vector3(0, 0, 1));
    a->SetHingeJointAxisAngleLimitMin(1, -0.3f);
    a->SetHingeJointAxisAngleLimitMax(1, 0.3f);
    a->SetHingeJointAxisAngleLimitERP(1, 0.8f);
    // Builds the body and the hinge; the loop below reads pJoint without checking it for null.
    Frames(1);
    // The spin is about the hinge axis. At 5 / 120, or 0.042 radians per step, it reaches the
    // limit of 0.3 in about eight frames. The extra 0.05 allows for roughly one step of overshoot,
    // as an ODE stop pushes back only once it has been passed.
    a->vAngularVelocity = Vector3(0, 0, 5);
    a->iPendingMarks |= DYNController::kMarkAngularVelocity;
    for (int i = 0; i < 1000; ++i) {
        Frames(1);
        ASSERT_LE(std::fabs(dJointGetHingeAngle(a->GetJoint(1)->pJoint)), 0.3 + 0.05) << i;
    }
}

TEST_F(DYNControllerTest, HostileValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(DYNController&)> set;
        const char* warning;  // null: none expected
    };
    // Mass 0 and size 0 are accepted without a required warning, but must still leave a usable
    // body. The force of 1e30 is finite and passes the check on forces, so it is the state it
    // drives the body into that has to be caught.
    const Case cases[] = {
        {"mass 0", [](DYNController& c) { c.fMass = 0, c.iPendingMarks |= DYNController::kMarkMass; }, nullptr},
        {"size 0", [](DYNController& c) { c.CreateBoxBody(Vector3(0, 0, 0)); }, nullptr},
        {"NaN position",
         [nan](DYNController& c) { c.GetOwner()->GetTransform().SetTranslation(Vector3(nan, 0, 0), kGlobalSpace); },
         "Ignoring invalid position"},
        {"NaN rotation",
         [nan](DYNController& c) { c.GetOwner()->GetTransform().SetRotation(Quaternion(nan, 0, 0, 1), kGlobalSpace); },
         "Ignoring invalid rotation"},
        {"zero quaternion",
         [](DYNController& c) { c.GetOwner()->GetTransform().SetRotation(Quaternion(0, 0, 0, 0), kGlobalSpace); },
         "Ignoring invalid rotation"},
        {"infinite velocity",
         [inf](DYNController& c) {
             c.vLinearVelocity = Vector3(inf, 0, 0);
             c.iPendingMarks |= DYNController::kMarkLinearVelocity;
         },
         "Ignoring invalid linear velocity"},
        {"force of 1e300", [inf](DYNController& c) { c.vConstantForce = Vector3(0, float(1e300), 0); },
         "Ignoring invalid force"},
        {"finite huge force", [](DYNController& c) { c.vConstantForce = Vector3(0, 1e30f, 0); }, "left the valid range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DYNController* d = AddSphere(Vector3(0, 20, 0));
        Frames(2);
        // Drops messages from building the body, so the count covers only what the case causes.
        LogRecorder::Clear();
        c.set(*d);
        Frames(3);
        // At least one, since a bad value may be reported again in later frames.
        if (c.warning) EXPECT_GE(LogRecorder::Count(c.warning), 1);
        ASSERT_NE(d->GetBody(), nullptr);
        const dReal* p = dBodyGetPosition(d->GetBody());
        EXPECT_TRUE(DYNODE::IsSafePosition(p));
        const dReal* q = dBodyGetQuaternion(d->GetBody());
        EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));
        scene->RemoveObject(d->GetOwner());
    }
}

TEST_F(DYNControllerTest, TwoRunsAreBitwiseEqual) {
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(20, 0, 2);
    AddCollider(floor);
    auto run = [this]() {
        std::vector<DYNController*> bodies;
        // Neighbours are 0.7 apart sideways and 0.6 in height, about 0.92 in all, which is less
        // than two radii. The spheres overlap from the start, so the outcome depends on many
        // contacts and their order.
        for (int i = 0; i < 12; ++i) bodies.push_back(AddSphere(Vector3(float(i % 4) * 0.7f, 1 + float(i) * 0.6f, 0)));
        Frames(240, 1.0f / 60.0f);
        std::vector<float> poses;
        for (DYNController* b : bodies) {
            const Vector3 p = b->GetOwner()->GetTransform().ComputeGlobalTranslation();
            poses.insert(poses.end(), {p.x, p.y, p.z});
            scene->RemoveObject(b->GetOwner());
        }
        return poses;
    };
    const std::vector<float> first = run();
    // The second run must not inherit any state of the simulation from the first; the floor is the
    // only object both runs share.
    dynamics->Reinit();
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing floats: even 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace DynamicsTesting
}  // namespace EngineCore
}  // namespace Tarvex
