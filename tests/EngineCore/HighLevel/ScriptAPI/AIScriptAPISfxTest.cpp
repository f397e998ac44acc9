// The "sfx" package from scripts, on recording emitters and trails: counts,
// play, pause and stop by position and on all in list order, emitter
// placement and rotation in each space, and the clamped factors. Objects
// without the effects block and failing handles do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Doubles::TestEmitter;
using Doubles::TestTrail;
using Doubles::Trace;

// Drives the script calls for particle emitters and trails and checks what reaches the engine
// objects behind them. MakeEffects has to come first in each test: it starts the host, fills
// object 1 with test doubles and empties the shared trace. Scripts then run through Call or
// ExpectCases. Play, pause and stop are judged by the trace the doubles write, while placement,
// rotation and factors are read from the doubles' own fields. Tests that read fields set them to a
// marker before each table row, so a call that stores nothing is told apart from one that stores
// the right value.
class SfxPackageTest : public ScriptAPITestHost {
protected:
    // host.object(1) holds three emitters and three trails, tagged 0, 1, 2;
    // host.object(2) has no effects block. The script global `o` is object 1.
    void MakeEffects() {
        Start();
        // Creation order fixes the script numbers: this becomes host.object(1) and the plain one
        // after it host.object(2).
        effects = NewSceneObject(Object::kTypeSfx);
        NewSceneObject();
        ObjectSfxAttributes* sfx = effects->GetSfxAttributes();
        ASSERT_NE(sfx, nullptr);
        for (int i = 0; i < 3; ++i) {
            // The cast gives null if the block hands out some other emitter class, and the asserts
            // below catch that before a test uses the pointer.
            emitters[i] = dynamic_cast<TestEmitter*>(sfx->CreateParticleEmitter(nullptr));
            trails[i] = dynamic_cast<TestTrail*>(sfx->CreatePolygonTrail(nullptr));
            ASSERT_NE(emitters[i], nullptr);
            ASSERT_NE(trails[i], nullptr);
            // The tag equals the list position and ends each trace entry, as in "emitter.Play 2".
            emitters[i]->tag = trails[i]->tag = std::to_string(i);
        }
        // Whatever was recorded during creation is dropped, so a test can expect an empty trace
        // until its first call.
        Trace().clear();
    }
    // Runs `call` with `o` naming object 1.
    void Call(const std::string& call) { ASSERT_TRUE(Run("local o = host.object(1) " + call)) << lastError; }

    // Held as a member so that it lasts for the whole test; the casts in MakeEffects rely on the
    // block creating doubles.
    Doubles::UseDoubles doubles;
    Object* effects = nullptr;
    // Filled by MakeEffects, with the index equal to the position in the block's list.
    TestEmitter* emitters[3] = {};
    TestTrail* trails[3] = {};
};

TEST_F(SfxPackageTest, CountsAndFailingHandles) {
    MakeEffects();
    // Object 2 is a working handle without the block, and the other arguments name no object at
    // all; both kinds count as 0 instead of NIL. The last three calls would act on effects and
    // return nothing.
    ExpectCases(R"({
        {"sfx.getParticleEmitterCount", {host.object(1)}, {3}},
        {"sfx.getParticleEmitterCount", {host.object(2)}, {0}},
        {"sfx.getParticleEmitterCount", {NIL}, {0}},
        {"sfx.getParticleEmitterCount", {host.userdata(1000000)}, {0}},
        {"sfx.getParticleEmitterCount", {host.user()}, {0}},
        {"sfx.getParticleEmitterCount", {"x"}, {0}},
        {"sfx.getTrailCount", {host.object(1)}, {3}},
        {"sfx.getTrailCount", {host.object(2)}, {0}},
        {"sfx.getTrailCount", {NIL}, {0}},
        {"sfx.startParticleEmitterAt", {host.object(2), 0}, {}},
        {"sfx.stopAllTrails", {NIL}, {}},
        {"sfx.setParticleEmitterTranslationAt", {host.object(2), 0, 1, 2, 3, 2}, {}},
    })");
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(LoggedLines().empty());
}

// One emitter or trail by position: -1 is the first, the count is past the list.
TEST_F(SfxPackageTest, PlayPauseAndStopByPosition) {
    MakeEffects();
    // Positions are cut to whole numbers and raised to 0: 2.9 means 2, '1' means 1, and -5 and 0/0
    // mean 0. From 3 up, infinity included, no call is made. The start and play names lead to the
    // same Play. Rows share the emitters and trails, so the state checked after the loop is what
    // the whole table leaves behind.
    const struct {
        const char* call;
        std::vector<std::string> trace;
    } cases[] = {
        {"sfx.startParticleEmitterAt(o, 3)", {}},
        {"sfx.startParticleEmitterAt(o, -1)", {"emitter.Play 0"}},
        {"sfx.playParticleEmitterAt(o, -1)", {"emitter.Play 0"}},
        {"sfx.playParticleEmitterAt(o, 3)", {}},
        {"sfx.startParticleEmitterAt(o, 2.9)", {"emitter.Play 2"}},
        {"sfx.startParticleEmitterAt(o, '1')", {"emitter.Play 1"}},
        {"sfx.pauseParticleEmitterAt(o, 1)", {"emitter.Pause 1"}},
        {"sfx.stopParticleEmitterAt(o, 2)", {"emitter.Stop 2"}},
        {"sfx.stopParticleEmitterAt(o, 0/0)", {"emitter.Stop 0"}},
        {"sfx.stopParticleEmitterAt(o, 1/0)", {}},
        {"sfx.startTrailAt(o, 1)", {"trail.Play 1"}},
        {"sfx.pauseTrailAt(o, -5)", {"trail.Pause 0"}},
        {"sfx.stopTrailAt(o, 2)", {"trail.Stop 2"}},
        {"sfx.stopTrailAt(o, 3)", {}},
    };
    for (const auto& c : cases) {
        Trace().clear();
        Call(c.call);
        // The whole list is compared, so an extra call on a neighbour fails as surely as a missing
        // one.
        EXPECT_EQ(Trace(), c.trace) << c.call;
    }
    // Played by the rows with -1, then stopped by the one with 0/0, which also means position 0.
    EXPECT_FALSE(emitters[0]->IsPlaying());
    EXPECT_TRUE(emitters[2]->IsPaused());
    // Started once and left alone since: the pause at -5 went to trail 0 and the stop to trail 2.
    EXPECT_TRUE(trails[1]->IsPlaying());
}

TEST_F(SfxPackageTest, ActingOnAllGoesInListOrder) {
    MakeEffects();
    // Comparing whole lists checks the order, that none is skipped, and that emitter calls leave
    // trails alone and the other way round. The last row names object 2, which has no block, and
    // expects no call.
    const struct {
        const char* call;
        std::vector<std::string> trace;
    } cases[] = {
        {"sfx.startAllParticleEmitters(o)", {"emitter.Play 0", "emitter.Play 1", "emitter.Play 2"}},
        {"sfx.pauseAllParticleEmitters(o)", {"emitter.Pause 0", "emitter.Pause 1", "emitter.Pause 2"}},
        {"sfx.stopAllParticleEmitters(o)", {"emitter.Stop 0", "emitter.Stop 1", "emitter.Stop 2"}},
        {"sfx.startAllTrails(o)", {"trail.Play 0", "trail.Play 1", "trail.Play 2"}},
        {"sfx.pauseAllTrails(o)", {"trail.Pause 0", "trail.Pause 1", "trail.Pause 2"}},
        {"sfx.stopAllTrails(o)", {"trail.Stop 0", "trail.Stop 1", "trail.Stop 2"}},
        {"sfx.startAllTrails(host.object(2))", {}},
    };
    for (const auto& c : cases) {
        Trace().clear();
        Call(c.call);
        EXPECT_EQ(Trace(), c.trace) << c.call;
    }
}

// The object stands at (10, 0, 0) without rotation, scale or parent; each
// call starts from a marker placement.
TEST_F(SfxPackageTest, PointsInEachSpace) {
    MakeEffects();
    // Global x is now local x plus 10, so a global point (10, 1, 2) has to be stored as (0, 1, 2).
    effects->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kGlobalSpace);
    // No row expects this value, so a placement that still equals it was not written.
    const Vector3 marker(7.0f, 7.0f, 7.0f);
    // Space -1 is taken as global and 5 as local. The Position form has no space argument: a
    // trailing 0 is ignored and (10, 0, 0) is stored as given, while the trail anchors do convert
    // for the same 0.
    const struct {
        const char* call;
        int emitter, trail, anchor;  // the one changed (-1 for none)
        Vector3 expected;
    } cases[] = {
        {"sfx.setParticleEmitterTranslationAt(o, 0, 10, 0, 0, object.kGlobalSpace)", 0, -1, 0, Vector3(0, 0, 0)},
        {"sfx.setParticleEmitterTranslationAt(o, 1, 10, 0, 0, object.kParentSpace)", 1, -1, 0, Vector3(0, 0, 0)},
        {"sfx.setParticleEmitterTranslationAt(o, 2, 10, 0, 0, object.kLocalSpace)", 2, -1, 0, Vector3(10, 0, 0)},
        {"sfx.setParticleEmitterTranslationAt(o, 0, 10, 1, 2, -1)", 0, -1, 0, Vector3(0, 1, 2)},
        {"sfx.setParticleEmitterTranslationAt(o, 0, 10, 1, 2, 5)", 0, -1, 0, Vector3(10, 1, 2)},
        {"sfx.setParticleEmitterTranslationAt(o, -1, '3', 0, 0, 2)", 0, -1, 0, Vector3(3, 0, 0)},
        {"sfx.setParticleEmitterTranslationAt(o, 3, 10, 0, 0, 0)", -1, -1, 0, Vector3()},
        {"sfx.setParticleEmitterPositionAt(o, 0, 10, 0, 0)", 0, -1, 0, Vector3(10, 0, 0)},
        {"sfx.setParticleEmitterPositionAt(o, 0, 10, 0, 0, 0)", 0, -1, 0, Vector3(10, 0, 0)},
        {"sfx.setTrailAnchor0At(o, 1, 10, 0, 0, 0)", -1, 1, 0, Vector3(0, 0, 0)},
        {"sfx.setTrailAnchor1At(o, 1, 10, 0, 0, 0)", -1, 1, 1, Vector3(0, 0, 0)},
        {"sfx.setTrailAnchor1At(o, 2, 1, 2, 3, 2)", -1, 2, 1, Vector3(1, 2, 3)},
        {"sfx.setTrailAnchor0At(o, 3, 1, 2, 3, 2)", -1, -1, 0, Vector3()},
    };
    for (const auto& c : cases) {
        // All emitters and both anchors of all trails are reset, not just the target, to catch a
        // write to the wrong one.
        for (int i = 0; i < 3; ++i) {
            emitters[i]->vTranslation = marker;
            trails[i]->avAnchors[0] = trails[i]->avAnchors[1] = marker;
        }
        Call(c.call);
        for (int i = 0; i < 3; ++i) {
            // An index of -1 matches no i, so rows that use position 3 expect the marker
            // everywhere.
            const Vector3 e = i == c.emitter ? c.expected : marker;
            EXPECT_EQ(emitters[i]->vTranslation, e) << c.call << " emitter " << i;
            for (int a = 0; a < 2; ++a) {
                // Emitter rows carry anchor 0 but trail -1, so the trail test alone keeps their
                // anchors at the marker.
                const Vector3 t = i == c.trail && a == c.anchor ? c.expected : marker;
                EXPECT_EQ(trails[i]->avAnchors[a], t) << c.call << " trail " << i << " anchor " << a;
            }
        }
    }
}

// Builds the rotation that the script calls are expected to store for angles in degrees. The
// factor turns degrees into radians and each angle is negated, so 90 becomes about -1.5708.
Quaternion FromAngles(float x, float y, float z) {
    const float k = 0.017453292f;
    Quaternion q;
    q.SetAngles(-(x * k), -(y * k), -(z * k));
    return q;
}

// Component by component; with `eitherSign`, q and -q (the same turn) both pass.
void ExpectRotation(const Quaternion& got, Quaternion want, const std::string& what, bool eitherSign = false) {
    // The sign of w picks the flip: with w of -1 in one and 1 in the other, the wanted value is
    // negated before the comparison. It is a by-value copy, so the caller's stays unchanged.
    if (eitherSign && got.w * want.w < 0.0f) want = want * -1.0f;
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
}

// The object carries its own rotation r; parent space (and global space, the
// object having no parent) stores q ⊗ r with r's w negated.
TEST_F(SfxPackageTest, RotationsInEachSpace) {
    MakeEffects();
    const Quaternion r = FromAngles(30.0f, 20.0f, 10.0f);
    // Negating w alone gives minus the conjugate of r, which as a turn undoes r. The overall sign
    // matters here, because the checks below do not accept -q for q.
    const Quaternion rw(r.x, r.y, r.z, -r.w);
    // Space 7 is taken as local, and 1 is parent space. The Orientation form ignores a trailing
    // space, so its two rows expect the same value.
    const struct {
        const char* call;
        Quaternion expected;
    } cases[] = {
        {"sfx.setParticleEmitterRotationAt(o, 0, 0, 0, 0, object.kLocalSpace)", Quaternion()},
        {"sfx.setParticleEmitterRotationAt(o, 0, 0, 0, 0, object.kParentSpace)", rw},
        {"sfx.setParticleEmitterRotationAt(o, 0, 0, 0, 0, object.kGlobalSpace)", rw},
        {"sfx.setParticleEmitterRotationAt(o, 0, 90, 0, 0, 7)", FromAngles(90.0f, 0.0f, 0.0f)},
        {"sfx.setParticleEmitterRotationAt(o, 0, 0, 45, 0, 1)", FromAngles(0.0f, 45.0f, 0.0f) * rw},
        {"sfx.setParticleEmitterOrientationAt(o, 0, 0, 45, 0)", FromAngles(0.0f, 45.0f, 0.0f)},
        {"sfx.setParticleEmitterOrientationAt(o, 0, 0, 45, 0, 1)", FromAngles(0.0f, 45.0f, 0.0f)},
    };
    // Never turned, the object has no rotation of its own: parent space keeps q.
    Call("sfx.setParticleEmitterRotationAt(o, 1, 0, 0, 0, 1)");
    ExpectRotation(emitters[1]->qRotation, Quaternion(), "no own rotation");
    // Must come after the check above, which needs an object that has no rotation of its own.
    effects->GetTransform().SetRotation(r, kParentSpace);
    for (const auto& c : cases) {
        // A rotation that no row expects, so the rows that want no turn cannot pass on a leftover
        // value.
        emitters[0]->qRotation = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
        Call(c.call);
        ExpectRotation(emitters[0]->qRotation, c.expected, c.call);
    }
}

// Under a turned group, a global rotation is first carried into the parent's
// space; one equal to the parent's own global rotation is then no turn at all.
TEST_F(SfxPackageTest, GlobalRotationUnderATurnedParent) {
    MakeEffects();
    Object* group = NewSceneObject(Object::kTypeGroup);
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(effects, false));
    group->GetTransform().SetRotation(FromAngles(0.0f, 60.0f, 0.0f), kGlobalSpace);
    group->Update(true);
    // Without the parent link, global space would act like parent space and the cases below would
    // not test the conversion.
    ASSERT_NE(effects->GetTransform().GetFlags() & Transform::kFlagHasParent, 0u);
    Call("sfx.setParticleEmitterRotationAt(o, 0, 0, 60, 0, object.kGlobalSpace)");
    ExpectRotation(emitters[0]->qRotation, Quaternion(), "parent's rotation in global space", true);
    // To stand unturned in global space, the emitter has to undo the group's 60 degrees about y,
    // hence -60. The object has no rotation of its own, so nothing else enters the result.
    Call("sfx.setParticleEmitterRotationAt(o, 0, 0, 0, 0, object.kGlobalSpace)");
    ExpectRotation(emitters[0]->qRotation, FromAngles(0.0f, -60.0f, 0.0f), "no turn in global space", true);
}

// Rate clamped to 0..1, the life-time factor kept from 0.0001 up, the scale
// from 0 up; NaN takes the lower bound. An infinite scale is refused.
TEST_F(SfxPackageTest, FactorsAreClamped) {
    MakeEffects();
    // Exact in a float and not the expected result of any setter, so it marks a factor as
    // unwritten.
    const float kMarker = 0.25f;
    // Each row aims at one factor and expects the marker in the other two, which catches a setter
    // that writes the wrong field. Infinity shows the difference between clamping and refusing:
    // the rate becomes 1, but the scale keeps the marker.
    const struct {
        const char* call;
        float rate, life, scale;
    } cases[] = {
        {"sfx.setParticleEmitterGenerationRateAt(o, 0, 2)", 1.0f, kMarker, kMarker},
        {"sfx.setParticleEmitterGenerationRateAt(o, 0, -1)", 0.0f, kMarker, kMarker},
        {"sfx.setParticleEmitterGenerationRateAt(o, 0, 0.5)", 0.5f, kMarker, kMarker},
        {"sfx.setParticleEmitterGenerationRateAt(o, 0, 0/0)", 0.0f, kMarker, kMarker},
        {"sfx.setParticleEmitterGenerationRateAt(o, 0, 1/0)", 1.0f, kMarker, kMarker},
        {"sfx.setParticleEmitterLifeTimeFactorAt(o, 0, 0)", kMarker, 0.0001f, kMarker},
        {"sfx.setParticleEmitterLifeTimeFactorAt(o, 0, 0/0)", kMarker, 0.0001f, kMarker},
        {"sfx.setParticleEmitterLifeTimeFactorAt(o, 0, -1/0)", kMarker, 0.0001f, kMarker},
        {"sfx.setParticleEmitterLifeTimeFactorAt(o, 0, 3)", kMarker, 3.0f, kMarker},
        {"sfx.setParticleEmitterUniformScaleAt(o, 0, -2)", kMarker, kMarker, 0.0f},
        {"sfx.setParticleEmitterUniformScaleAt(o, 0, 0/0)", kMarker, kMarker, 0.0f},
        {"sfx.setParticleEmitterUniformScaleAt(o, 0, 2.5)", kMarker, kMarker, 2.5f},
        {"sfx.setParticleEmitterUniformScaleAt(o, 0, 1/0)", kMarker, kMarker, kMarker},
        {"sfx.setParticleEmitterUniformScaleAt(o, 3, 2)", kMarker, kMarker, kMarker},
        {"sfx.setParticleEmitterUniformScaleAt(host.object(2), 0, 2)", kMarker, kMarker, kMarker},
    };
    for (const auto& c : cases) {
        // Only emitter 0 is watched; the rows with position 3 or object 2 must leave it untouched.
        TestEmitter& e = *emitters[0];
        e.fGenerationRateFactor = e.fLifeTimeFactor = e.fUniformScale = kMarker;
        Call(c.call);
        EXPECT_EQ(e.fGenerationRateFactor, c.rate) << c.call;
        EXPECT_EQ(e.fLifeTimeFactor, c.life) << c.call;
        EXPECT_EQ(e.fUniformScale, c.scale) << c.call;
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
