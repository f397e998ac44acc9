// The scene's dynamics world: fixed steps, settings, contact rules, bodies
// resting on static geometry, many bodies, and ODE's start and stop through
// the kernel.
#include <cmath>

#include "EngineCore/HighLevel/Dynamics/DYNPhysicsLibrary.h"
#include "tests/EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace DynamicsTesting {
namespace {

using SceneTesting::LogRecorder;

// Adds nothing to the fixture; it only names the suite. Most tests use the fixture's scene, but
// the fixed step cases make a fresh scene each, because leftover time is carried from frame to
// frame.
class SceneDynamicsStepTest : public DynamicsFixture {};

// Frame time is gathered and spent in steps of 1/120 s. The step hooks run once per step, the
// frame hooks once per frame that reaches a step, and the last hook gets the unspent time as a
// fraction of a step.
TEST_F(SceneDynamicsStepTest, FixedSteps) {
    struct Case {
        const char* name;
        std::vector<float> frames;
        bool controller;
        int steps;            // StepBeforeODE calls over all frames
        int frameHooks;       // UpdateBeforeODE calls
        float lastFraction;   // below 0: UpdateAfterODE not called
        float accumulator;
    };
    const float h = 1.0f / 120.0f;
    // A frame of 0.001 s is dropped and not saved up, while frames of 0.004 s are added: 0.012 -
    // 0.00833 leaves 0.00367 s, or 0.44 of a step. Half a second is cut to 0.1 s, which is 12
    // steps. Without controllers no time is gathered either.
    const Case cases[] = {
        {"too short and negative", {0.001f, -1.0f, 0.0f}, true, 0, 0, -1, 0.0f},
        {"half a second counts as 0.1", {0.5f}, true, 12, 1, 0.0f, 0.0f},
        {"three short frames", {0.004f, 0.004f, 0.004f}, true, 1, 1, (0.012f - h) * 120.0f, 0.012f - h},
        {"no controllers", {0.02f}, false, 0, 0, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* s = scenes->CreateTemporaryScene();
        SceneDynamicsManager* m = s->GetDynamicsManager();
        TestController* body = nullptr;
        if (c.controller) {
            Object* o = s->CreateObject(uint32_t(0));
            o->GetTransform().SetTranslation(Vector3(0, 100, 0), kGlobalSpace);
            body = new TestController(o, 0.5f);
            o->SetDynamicsController(body);
        }
        // No frame before the last one reaches a step.
        for (size_t i = 0; i + 1 < c.frames.size(); ++i) m->RunOneFrame(c.frames[i]);
        if (body) EXPECT_EQ(body->iBefore, 0);
        m->RunOneFrame(c.frames.back());
        if (body) {
            EXPECT_EQ(body->iStepBefore, c.steps);
            EXPECT_EQ(body->iStepAfter, c.steps);
            EXPECT_EQ(body->iBefore, c.frameHooks);
            if (c.lastFraction < 0) {
                EXPECT_TRUE(body->fractions.empty());
            } else {
                ASSERT_EQ(body->fractions.size(), 1u);
                EXPECT_NEAR(body->fractions[0], c.lastFraction, 1e-3);
            }
        }
        EXPECT_NEAR(m->GetTimeAccumulator(), c.accumulator, 1e-6);
        // The static world pointer must not stay set once the frame is over.
        EXPECT_EQ(SceneDynamicsManager::pODECurrentWorld, nullptr);
        s->Release();
    }
}

TEST_F(SceneDynamicsStepTest, SettingsAndReinit) {
    struct Iter {
        uint32_t given, stored;
    };
    // Values are limited to the range 1 to 100, without being refused: 0 becomes 1 and 250 becomes
    // 100.
    for (const Iter& c : {Iter{0, 1}, Iter{250, 100}, Iter{37, 37}}) {
        dynamics->SetIterationsPerStep(c.given);
        EXPECT_EQ(dynamics->GetIterationsPerStep(), c.stored) << c.given;
    }
    struct Step {
        float given, stored;
        int warnings;
    };
    const float h = 1.0f / 120.0f;
    // NaN, infinity, zero and negative steps are refused with a warning and the old step stays. A
    // positive step that is too small is raised to 1e-4 without a warning.
    for (const Step& c : {Step{std::nanf(""), h, 1}, Step{0.0f, h, 1}, Step{-1.0f, h, 1},
                          Step{INFINITY, h, 1}, Step{1e-6f, 1e-4f, 0}, Step{0.02f, 0.02f, 0}}) {
        // Put back before each try, so that a refused value shows up as h. This comes before the
        // log is cleared, so only the tested call is counted.
        dynamics->SetFixedTimeStep(h);
        LogRecorder::Clear();
        dynamics->SetFixedTimeStep(c.given);
        EXPECT_FLOAT_EQ(dynamics->GetFixedTimeStep(), c.stored) << c.given;
        EXPECT_EQ(LogRecorder::Count("Ignoring invalid dynamics time step"), c.warnings) << c.given;
    }
    // A tiny step still ends every frame (at most 0.1 s / 1e-4 s steps).
    TestController* body = AddBody(Vector3(0, 50, 0));
    // The step becomes 1e-4, so a frame of 0.05 s takes 500 steps. The checks allow one more or
    // less for float rounding.
    dynamics->SetFixedTimeStep(1e-9f);
    dynamics->RunOneFrame(0.05f);
    EXPECT_GE(body->iStepBefore, 499);
    EXPECT_LE(body->iStepBefore, 501);
    // Reinit on the scene also resets its dynamics: 10 iterations, a step of 1/120 s and no
    // gathered time.
    scene->Reinit();
    EXPECT_EQ(dynamics->GetIterationsPerStep(), 10u);
    EXPECT_FLOAT_EQ(dynamics->GetFixedTimeStep(), h);
    EXPECT_EQ(dynamics->GetTimeAccumulator(), 0.0f);
}

// The pair gets the lower friction, the higher bounce, the lower bounce threshold and the higher
// softness. Swapping the two must change nothing, and next to static geometry, passed as null, the
// one controller's own values count.
TEST_F(SceneDynamicsStepTest, SurfaceMixing) {
    // Neither controller has an owner or enters a scene; the mixing is a static call that needs
    // only their surface values.
    TestController a(nullptr, 1), b(nullptr, 1);
    a.fFriction = 0.8f, b.fFriction = 0.2f;
    a.fBounce = 0.1f, b.fBounce = 0.5f;
    a.fBounceThreshold = 2, b.fBounceThreshold = 1;
    a.fSoftness = 0, b.fSoftness = 0.01f;
    struct Case {
        const DYNControllerBase *x, *y;
        float mu, bounce, vel, cfm;
    };
    for (const Case& c : {Case{&a, &b, 0.2f, 0.5f, 1, 0.01f}, Case{&b, &a, 0.2f, 0.5f, 1, 0.01f},
                          Case{&a, nullptr, 0.8f, 0.1f, 2, 0}, Case{nullptr, &b, 0.2f, 0.5f, 1, 0.01f}}) {
        dSurfaceParameters s;
        SceneDynamicsManager::MixContactSurface(c.x, c.y, s);
        EXPECT_EQ(s.mode, 0x3014);
        EXPECT_FLOAT_EQ(float(s.mu), c.mu);
        EXPECT_FLOAT_EQ(float(s.bounce), c.bounce);
        EXPECT_FLOAT_EQ(float(s.bounce_vel), c.vel);
        EXPECT_FLOAT_EQ(float(s.soft_cfm), c.cfm);
        EXPECT_EQ(s.mu2, 0.0);
    }
}

// Contacts are made only if at least one awake body takes part. Static geometry does not count as
// awake, so an idle body lying on the floor makes none.
TEST_F(SceneDynamicsStepTest, ContactRules) {
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(10, 0, 2);
    AddCollider(floor);
    struct Case {
        const char* name;
        bool idleA, idleB;
        bool withB;         // a second body overlapping the first
        uint32_t minimum;   // contacts expected at least (0: exactly none)
    };
    const Case cases[] = {
        {"two idle bodies", true, true, true, 0},
        {"idle body on static geometry", true, false, false, 0},
        {"idle body struck by an awake one", true, false, true, 1},
        {"awake body on static geometry", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A touches the floor (radius 0.5 at 0.45); B overlaps A from above.
        TestController* a = AddBody(Vector3(0, 0.45f, 0));
        // B is 0.85 above A, less than the two radii of 0.5 together, so they overlap by 0.15. Its
        // lowest point is at 0.8, clear of the floor, so B adds no floor contacts.
        TestController* b = c.withB ? AddBody(Vector3(0, 1.3f, 0)) : nullptr;
        // The bodies are created by hand because no frame runs before the collision pass.
        a->CreateBody();
        if (b) b->CreateBody();
        if (c.idleA) a->iDynamicsFlags |= DYNControllerBase::kFlagIdle;
        if (b && c.idleB) b->iDynamicsFlags |= DYNControllerBase::kFlagIdle;
        // A marker value: a contact sets the time back to 0, and without one the 5 must remain.
        a->fTimeSinceLastContact = 5;
        const uint32_t n = dynamics->CollideOnce();
        if (c.minimum == 0) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(a->fTimeSinceLastContact, 5.0f);
        } else {
            EXPECT_GE(n, c.minimum);
            EXPECT_EQ(a->fTimeSinceLastContact, 0.0f);
        }
        // The contacts are emptied before the bodies they refer to are removed.
        dynamics->EmptyContacts();
        scene->RemoveObject(a->pOwner);
        if (b) scene->RemoveObject(b->pOwner);
    }
}

// Two spheres that overlap make contacts until a joint links them. The first pass proves the
// overlap, so the zero in the second pass can only come from the joint.
TEST_F(SceneDynamicsStepTest, JointedBodiesMakeNoContacts) {
    const char* names[] = {"ball", "hinge", "slider", "hinge-2", "universal"};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(names[kind]);
        TestController* a = AddBody(Vector3(0, 50, 0));
        TestController* b = AddBody(Vector3(0, 50.5f, 0));
        a->CreateBody();
        b->CreateBody();
        EXPECT_GT(dynamics->CollideOnce(), 0u);
        // Contacts are joints too. They are cleared here so that the tested joint is the only link
        // between the pair in the next pass.
        dynamics->EmptyContacts();
        dWorldID w = dynamics->GetWorld();
        dJointID j = kind == 0   ? dJointCreateBall(w, nullptr)
                     : kind == 1 ? dJointCreateHinge(w, nullptr)
                     : kind == 2 ? dJointCreateSlider(w, nullptr)
                     : kind == 3 ? dJointCreateHinge2(w, nullptr)
                                 : dJointCreateUniversal(w, nullptr);
        dJointAttach(j, a->GetBody(), b->GetBody());
        EXPECT_EQ(dynamics->CollideOnce(), 0u);
        dynamics->EmptyContacts();
        dJointDestroy(j);
        scene->RemoveObject(a->pOwner);
        scene->RemoveObject(b->pOwner);
    }
}

// A body with its dynamics flag off still counts as touched but must not be pushed. The contact
// joint is attached to the other body alone, and both contact times are still reset.
TEST_F(SceneDynamicsStepTest, DisabledDynamicsBodyIsNotAttached) {
    TestController* a = AddBody(Vector3(0, 50, 0));
    TestController* b = AddBody(Vector3(0, 50.5f, 0));
    a->CreateBody();
    b->CreateBody();
    b->iDynamicsFlags &= ~uint32_t(DYNControllerBase::kFlagDynamicsEnabled);
    a->fTimeSinceLastContact = b->fTimeSinceLastContact = 3;
    ASSERT_GT(dynamics->CollideOnce(), 0u);
    EXPECT_GT(dBodyGetNumJoints(a->GetBody()), 0);
    EXPECT_EQ(dBodyGetNumJoints(b->GetBody()), 0);
    for (int i = 0; i < dBodyGetNumJoints(a->GetBody()); ++i) {
        dJointID j = dBodyGetJoint(a->GetBody(), i);
        // In ODE a null body on one side of a joint stands for the fixed world, so A reacts as if
        // it had met static geometry.
        EXPECT_TRUE(dJointGetBody(j, 0) == nullptr || dJointGetBody(j, 1) == nullptr);
    }
    EXPECT_EQ(a->fTimeSinceLastContact, 0.0f);
    EXPECT_EQ(b->fTimeSinceLastContact, 0.0f);
    dynamics->EmptyContacts();
}

TEST_F(SceneDynamicsStepTest, AtMostSixteenContactsPerPair) {
    BufferMesh* floor = NewMesh("Fine");
    floor->AddFloor(2, 0, 24);
    AddCollider(floor);
    // A wide box sunk into a fine floor touches it in many points.
    TestController* box = AddBody(Vector3(0, 0.2f, 0), 0, Vector3(3, 1, 3));
    box->CreateBody();
    // The limit is met exactly, and the box then holds 16 joints, so each counted contact has
    // become a joint on it.
    EXPECT_EQ(dynamics->CollideOnce(), 16u);
    EXPECT_EQ(dBodyGetNumJoints(box->GetBody()), 16);
    dynamics->EmptyContacts();
}

TEST_F(SceneDynamicsStepTest, SphereRestsOnTrimeshFloor) {
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(10, 0, 4);
    AddCollider(floor);
    TestController* ball = AddBody(Vector3(0.3f, 3, -0.2f), 0.5f);
    // Ten seconds of simulation, long enough for the fall from y = 3 and the bounces to die out.
    // The centre must then rest one radius, 0.5, above the floor.
    for (int i = 0; i < 600; ++i) scene->RunOneFrame(1.0f / 60.0f);
    EXPECT_NEAR(ball->Position().y, 0.5f, 0.01f);
    // The body's position has to be carried back to the owning object, so both heights are
    // checked.
    EXPECT_NEAR(ball->pOwner->GetTransform().ComputeGlobalTranslation().y, 0.5f, 0.01f);
    EXPECT_GT(dynamics->GetLastFrameContactCount(), 0u);
}

TEST_F(SceneDynamicsStepTest, TwoHundredBodiesThousandFrames) {
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(40, 0, 8);
    AddCollider(floor);
    // Ten layers of 20 bodies: x runs from -19 to 19 in steps of 2 and y from 1 to 14.5 in steps
    // of 1.5. The z value repeats every 7 bodies, which shifts the layers against each other so
    // that they tumble and do not stack straight.
    std::vector<TestController*> bodies;
    for (int i = 0; i < 200; ++i)
        bodies.push_back(AddBody(Vector3(float(i % 20) * 2 - 19, 1.0f + float(i / 20) * 1.5f, float(i % 7) - 3)));
    for (int f = 0; f < 1000; ++f) scene->RunOneFrame(1.0f / 60.0f);
    for (TestController* b : bodies) {
        const Vector3 p = b->Position();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // The limit lies below the resting height of 0.5, which leaves room for some sinking under
        // load but catches a body that fell through the floor.
        EXPECT_GT(p.y, 0.3f);
        // A frame of 1/60 s holds two fixed steps, so the frame hook must run in each of the 1000
        // frames.
        EXPECT_EQ(b->iBefore, 1000);
    }
}

// The kernel's physics slot alone: ODE starts and stops without leaving a block.
TEST(SceneDynamicsKernelTest, InitShutdownTwiceLeavesNoMemory) {
    Kernel& k = *Kernel::GetInstance();
    // The other slots are emptied so that only the physics library is started, and memory held by
    // other subsystems cannot blur the count.
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    k.SetSubsystemCreator(Kernel::kSlotPhysicsLibrary, &DYNPhysicsLibrary::Create);
    // One round first, so that one-time start-up of other services is not counted.
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    k.Shutdown();
    // The log is started again after each shutdown, here and at the end of each round, so that
    // memory is compared in the same state.
    Log::Init();
    ::Tarvex::Testing::MemoryCounters counters;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        EXPECT_TRUE(SceneDynamicsManager::IsInitialized());
        {
            SceneDynamicsManager* m = new SceneDynamicsManager();
            ASSERT_NE(m->GetWorld(), nullptr);
            dBodyID body = dBodyCreate(m->GetWorld());
            dGeomSetBody(dCreateSphere(m->GetSpace(), 1), body);
            // The manager has to go before the kernel shuts down, while ODE is still running.
            delete m;  // the world takes the body, the space the sphere
        }
        k.Shutdown();
        EXPECT_FALSE(SceneDynamicsManager::IsInitialized());
        Log::Init();
    }
    counters.ExpectUnchanged();
    // The kernel is one shared instance, so the slot is emptied again for the tests that follow.
    k.SetSubsystemCreator(Kernel::kSlotPhysicsLibrary, nullptr);
}

}  // namespace
}  // namespace DynamicsTesting
}  // namespace EngineCore
}  // namespace Tarvex
