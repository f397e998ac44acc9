// The animation controller: layer blending into the owner's transform and into
// skinned joints, cursor movement, the update rate, its record section and its
// life inside objects and scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "tests/EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace AnimTesting;
using namespace WorldTesting;
using Testing::LogRecorder;

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}
// Components are compared one by one, so q and -q fail here although they are the same rotation.
// Expected values must therefore carry the sign that the blend produces.
void ExpectNear(const Quaternion& a, const Quaternion& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-5f) << what;
}

// Yields a unit quaternion for a pure yaw, so blended and normalized results can be compared with
// it component by component.
Quaternion Turn(float yaw) {
    Quaternion q = Quaternion().SetYawPitchRoll(yaw, 0.0f, 0.0f);
    q.Normalize();
    return q;
}

// Shared fixture for the object, cursor, joint and record tests. It holds the references that
// creation hands out and gives them back in TearDown, so tests do not release what Clip() and
// Animated() return. Objects that a test creates directly must be pushed into objects for the same
// treatment.
class AnimControllerTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // The creator must be in place before a test calls CreateMeshInstance, because the joint
        // tests cast the resulting instance to JointMeshInstance. TearDown resets it so that later
        // fixtures do not inherit it.
        ObjectMeshInstance::SetCreator(&JointMeshInstance::Construct);
        bank = NewBank();
    }
    void TearDown() override {
        // Objects go first because their controllers still hold the bank, then the clips and the
        // bank. The base TearDown runs last, after everything made on top of it has been given
        // back.
        for (Object* o : objects) o->Release();
        for (AnimClip* c : clips) c->Release();
        if (bank) bank->Release();
        ObjectMeshInstance::SetCreator(nullptr);
        WorldFixture::TearDown();
    }
    // A clip in `slot` of the bank (the bank's reference is the one kept).
    AnimClip* Clip(uint32_t slot) {
        // The index in clips is the order of creation and not the slot: after Clip(3) as the first
        // call, clips[0] is the clip in slot 3.
        AnimClip* clip = NewClip();
        clips.push_back(clip);
        bank->SetClip(slot, clip);
        return clip;
    }
    // An object of `type` with an animation controller playing the bank.
    Object* Animated(uint32_t type = 0, uint32_t id = 0) {
        // Assigning the bank gives layer 0 the key range of the clip in the lowest slot. A test
        // that depends on this range has to fill the bank and add the keys before calling
        // Animated().
        Object* o = factory->CreateObject(type, id);
        objects.push_back(o);
        // A non-fatal check is needed because the fatal ASSERT macros can only be used in
        // functions that return void.
        EXPECT_TRUE(o->CreateAnimController());
        o->GetAnimController()->SetAnimBank(bank);
        return o;
    }
    static Vector3 Where(const Object* o) { return o->GetTransform().GetTranslation(kParentSpace); }

    AnimBank* bank = nullptr;
    std::vector<AnimClip*> clips;
    std::vector<Object*> objects;
};

// ---------------------------------------------------------------------------
// Object pass

TEST_F(AnimControllerTest, LayersBlendByLevel) {
    Translate(Clip(0), "", 0, Vector3(0, 0, 0));
    Translate(Clip(1), "", 0, Vector3(2, 0, 0));
    const Quaternion q = Turn(0.7f);
    Rotate(clips[0], "", 0, q);
    // The negated quaternion is the same rotation with every sign flipped. Summed without aligning
    // the signs, q and -q at equal levels would cancel to zero.
    Rotate(clips[1], "", 0, -q);
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    // Layer 0 plays slot 0 by default. Layer 1 has to be pointed at slot 1 and also needs a level,
    // since its default level is zero.
    c->ChangeClip(1, 1);
    // The result is the level-weighted mean. Levels 1/1 give (0 + 2) / 2 = 1, levels 0.25/0.75
    // give 0.75 * 2 / 1 = 1.5, and levels 1/0 leave the zero of layer 0. Dividing by the sum of
    // levels keeps 1/1 from giving 2.
    const struct {
        float a, b;
        Vector3 expected;
    } cases[] = {{1, 1, Vector3(1, 0, 0)}, {0.25f, 0.75f, Vector3(1.5f, 0, 0)}, {1, 0, Vector3(0, 0, 0)}};
    for (const auto& k : cases) {
        const std::string what = std::to_string(k.a) + "/" + std::to_string(k.b);
        c->ChangePlaybackLevel(0, k.a);
        c->ChangePlaybackLevel(1, k.b);
        EXPECT_TRUE(c->RunOneFrame_Object(0, false));
        ExpectNear(Where(o), k.expected, what.c_str());
        // Opposite quaternions are one rotation: the blend stays on it.
        ExpectNear(o->GetTransform().GetRotation(kParentSpace), q, what.c_str());
    }
}

TEST_F(AnimControllerTest, RotationsBlendAlongTheShorterArcAndScaleAlone) {
    Rotate(Clip(0), "", 0, Turn(0.0f));
    Rotate(Clip(1), "", 0, Turn(1.0f));
    // Only this clip has a scale key. Each of translation, rotation and scale is averaged over the
    // layers that supply it, so the scale arrives whole as (2, 3, 4) and is not halved by the
    // silent layer 0.
    ScaleKey(clips[1], "", 0, Vector3(2, 3, 4));
    Object* o = Animated();
    // A position that no clip contains, so the exact comparison at the end reveals any write to
    // the translation.
    o->GetTransform().SetTranslation(Vector3(7, 8, 9), kParentSpace);
    AnimController* c = o->GetAnimController();
    c->ChangeClip(1, 1);
    c->ChangePlaybackLevel(1, 1.0f);
    c->RunOneFrame_Object(0, false);
    // Both layers have level 1, so yaw 0 and yaw 1.0 meet at 0.5.
    ExpectNear(o->GetTransform().GetRotation(kParentSpace), Turn(0.5f), "half way");
    EXPECT_EQ(o->GetTransform().GetScale(), Vector3(2, 3, 4));  // the one layer with a scale
    EXPECT_TRUE(o->GetTransform().GetFlags() & Transform::kFlagHasScale);
    EXPECT_EQ(Where(o), Vector3(7, 8, 9));  // no layer moves it
}

TEST_F(AnimControllerTest, LayersThatDoNotTakePartAddNothing) {
    Translate(Clip(0), "", 0, Vector3(2, 0, 0));
    Translate(Clip(1), "", 0, Vector3(4, 0, 0));
    Translate(Clip(2), "Other", 0, Vector3(8, 0, 0));  // no object channel
    Clip(3);                                            // no channel at all
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    // Layers 1 to 4 all get full level, so whatever keeps one out of the blend is its clip, its
    // slot or the level lowered afterwards. Only layer 0 with x = 2 should remain.
    for (uint8_t layer = 1; layer <= 4; ++layer) {
        c->ChangeClip(layer, layer);
        c->ChangePlaybackLevel(layer, 1.0f);
    }
    c->ChangeClip(4, 99);             // an empty slot
    // The level is not zero, yet the layer is dropped entirely. Even the exact comparison with x =
    // 2 sees nothing of its x = 4.
    c->ChangePlaybackLevel(1, 5e-7f);  // below the threshold
    c->RunOneFrame_Object(0, false);
    EXPECT_EQ(Where(o), Vector3(2, 0, 0));

    // A finished layer drops out after showing its end once more.
    c->ChangePlaybackLevel(1, 1.0f);
    // With layer 1 audible again the mean is (2 + 4) / 2 = 3. Its range is the single key frame 0,
    // so the next cursor update reaches the end.
    c->ChangePlaybackMode(1, AnimController::kPlaybackModeOnce);
    c->ChangePlaybackKeyFrameEnd(1, 0);
    c->RunOneFrame_Object(0, false);
    EXPECT_EQ(Where(o), Vector3(3, 0, 0));
    // The finished flag is raised by the cursor update and not by the object pass. That is why the
    // pass before this call still blends the layer and the pass after it does not.
    c->UpdateCursors(0.1f);
    EXPECT_TRUE(c->GetLayer(1)->iFlags & AnimController::kLayerFlagFinished);
    c->RunOneFrame_Object(0, false);
    EXPECT_EQ(Where(o), Vector3(2, 0, 0));
}

TEST_F(AnimControllerTest, LayerSettingsAreBoundedAndLayer8IsIgnored) {
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    // Levels are clamped to 0..1 and a NaN is stored as 0. A stored NaN would fail the comparison
    // below, since it is not equal to itself.
    const struct {
        float in, stored;
    } levels[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {NAN, 0.0f}};
    for (const auto& l : levels) {
        // Layer 2 is used so that layers 0 and 1 still hold their defaults when these are checked
        // further down.
        c->ChangePlaybackLevel(2, l.in);
        EXPECT_EQ(c->GetLayer(2)->fLevel, l.stored) << l.in;
    }
    // The default layers: layer 0 audible, the others silent.
    EXPECT_EQ(c->GetLayer(0)->fLevel, 1.0f);
    EXPECT_EQ(c->GetLayer(1)->fLevel, 0.0f);
    EXPECT_EQ(c->GetLayer(0)->iFlags, 0x05);
    EXPECT_EQ(c->GetLayer(8), nullptr);
    // A snapshot of all layers is taken before each setter is called with index 8, one past the
    // last layer. The comparison afterwards catches an index that wraps or is clamped onto an
    // existing layer.
    AnimController::Layer before[AnimController::kLayerCount];
    for (uint8_t i = 0; i < AnimController::kLayerCount; ++i) before[i] = *c->GetLayer(i);
    c->ChangeClip(8, 1);
    c->ChangePlaybackMode(8, 0);
    c->ChangePlaybackSpeed(8, 5);
    c->ChangePlaybackLevel(8, 0.5f);
    c->ChangePlaybackKeyFrameBegin(8, 3);
    c->ChangePlaybackKeyFrameEnd(8, 4);
    c->ChangePlaybackCursor(8, 2);
    c->ChangePlaybackIgnoreNotAnimatedChannels(8, false);
    c->ChangeSkeletonScale(8, 3);
    for (uint8_t i = 0; i < AnimController::kLayerCount; ++i) {
        const AnimController::Layer& a = before[i];
        const AnimController::Layer& b = *c->GetLayer(i);
        EXPECT_TRUE(a.iFlags == b.iFlags && a.iMode == b.iMode && a.iClip == b.iClip && a.fCursor == b.fCursor &&
                    a.fSpeed == b.fSpeed && a.fLevel == b.fLevel && a.iKeyFrameBegin == b.iKeyFrameBegin &&
                    a.iKeyFrameEnd == b.iKeyFrameEnd && a.fSkeletonScale == b.fSkeletonScale)
            << int(i);
    }
}

TEST_F(AnimControllerTest, BankAndClipSelectTheKeyFrameRange) {
    // The first clip sits in slot 3 with keys 5 to 20 and the second in slot 7 with keys 2 to 8.
    // Slot 0 stays empty, which separates the range layer 0 takes from the slot it plays.
    Translate(Clip(3), "", 5, Vector3());
    Translate(clips[0], "", 20, Vector3());
    Translate(Clip(7), "", 2, Vector3());
    Translate(clips[1], "", 8, Vector3());
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    // The lowest slot sets layer 0's range; its slot stays 0.
    EXPECT_EQ(c->GetLayer(0)->iKeyFrameBegin, 5u);
    EXPECT_EQ(c->GetLayer(0)->iKeyFrameEnd, 20u);
    // The cursor starts at the beginning of the range, 5, and not at 0.
    EXPECT_EQ(c->GetLayer(0)->fCursor, 5.0f);
    EXPECT_EQ(c->GetLayer(0)->iClip, 0u);

    c->ChangePlaybackMode(1, AnimController::kPlaybackModeOnce);
    // Layer 1 has not been given a clip yet, so this relies on its default range, whose end is 1.
    c->ChangePlaybackCursor(1, 1);
    c->UpdateCursors(0.0f);  // cursor 1 = end 1: finished
    ASSERT_TRUE(c->GetLayer(1)->iFlags & AnimController::kLayerFlagFinished);
    // A new clip restarts the layer: the range becomes 2 to 8, the cursor moves to 2, and the
    // finished state from the update above is cleared.
    c->ChangeClip(1, 7);
    EXPECT_EQ(c->GetLayer(1)->iKeyFrameBegin, 2u);
    EXPECT_EQ(c->GetLayer(1)->iKeyFrameEnd, 8u);
    EXPECT_EQ(c->GetLayer(1)->fCursor, 2.0f);
    EXPECT_EQ(c->GetLayer(1)->iFlags & 0x3, AnimController::kLayerFlagForward);
    // Cursor 6 differs from the range start 2, so an unwanted restart by either of the next two
    // calls would show.
    c->ChangePlaybackCursor(1, 6);
    c->ChangeClip(1, 7);  // the same slot: nothing
    EXPECT_EQ(c->GetLayer(1)->fCursor, 6.0f);
    c->ChangeClip(1, 9);  // empty: range and cursor stay
    EXPECT_EQ(c->GetLayer(1)->iClip, 9u);
    EXPECT_EQ(c->GetLayer(1)->iKeyFrameEnd, 8u);
    EXPECT_EQ(c->GetLayer(1)->fCursor, 6.0f);
    // The bounds pull the cursor inside.
    c->ChangePlaybackKeyFrameEnd(1, 4);
    EXPECT_EQ(c->GetLayer(1)->fCursor, 4.0f);
    // The begin now lies past the end, 5 against 4. The begin wins for the cursor, which moves
    // from 4 to 5.
    c->ChangePlaybackKeyFrameBegin(1, 5);
    EXPECT_EQ(c->GetLayer(1)->fCursor, 5.0f);

    // One reference per holder; replacing the bank gives it back.
    const uint32_t held = bank->GetRefCount();
    // Setting the bank that is already held must leave the count balanced. Setting null then drops
    // exactly the controller's one reference.
    c->SetAnimBank(bank);
    EXPECT_EQ(bank->GetRefCount(), held);
    c->SetAnimBank(nullptr);
    EXPECT_EQ(bank->GetRefCount(), held - 1);
}

// ---------------------------------------------------------------------------
// Cursors

TEST_F(AnimControllerTest, CursorModes) {
    // Range 0 to 10. Once modes stop at the bound: 1, 7, then 13 held at 10. Loop modes jump to
    // the opposite bound and drop the overshoot: 9.5 + 1 = 10.5 gives 0, not 0.5. The mirrored
    // mode reflects the overshoot: 9 + 3 = 12 gives 8, and later 2 - 3 = -1 gives 1. An unknown
    // mode leaves the cursor at 4 and never finishes.
    const struct {
        const char* what;
        uint32_t mode;
        float cursor, step;
        std::vector<float> expected;
        bool finished;
    } cases[] = {
        {"once", AnimController::kPlaybackModeOnce, 1, 6, {7, 10, 10, 10}, true},
        {"once reversed", AnimController::kPlaybackModeOnceReversed, 5, 3, {2, 0, 0}, true},
        {"loop", AnimController::kPlaybackModeLoop, 9.5f, 1, {0, 1}, false},
        {"loop reversed", AnimController::kPlaybackModeLoopReversed, 0.5f, 1, {10, 9}, false},
        {"mirrored", AnimController::kPlaybackModeLoopMirrored, 9, 3, {8, 5, 2, 1, 4}, false},
        {"unknown mode", 9, 4, 3, {4, 4}, false},
    };
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    for (const auto& k : cases) {
        c->ChangePlaybackMode(0, k.mode);
        c->ChangePlaybackKeyFrameBegin(0, 0);
        c->ChangePlaybackKeyFrameEnd(0, 10);
        // The cursor is set after the bounds, because changing a bound pulls the cursor into the
        // range and could move the start value of the case.
        c->ChangePlaybackCursor(0, k.cursor);
        c->ChangePlaybackSpeed(0, 1.0f);  // the frame time is the step
        std::vector<float> seen;
        for (size_t i = 0; i < k.expected.size(); ++i) {
            c->UpdateCursors(k.step);
            seen.push_back(c->GetLayer(0)->fCursor);
        }
        EXPECT_EQ(seen, k.expected) << k.what;
        EXPECT_EQ((c->GetLayer(0)->iFlags & AnimController::kLayerFlagFinished) != 0, k.finished) << k.what;
        // A layer plays again from a new mode, whatever direction it had.
        c->ChangePlaybackMode(0, AnimController::kPlaybackModeLoop);
        // An update with zero time in loop mode leaves the layer in a playing state between cases,
        // so a finished or reversed layer does not leak into the next one.
        c->UpdateCursors(0.0f);
    }
}

// ---------------------------------------------------------------------------
// Update rate

TEST_F(AnimControllerTest, UpdateIntervalFollowsTheScreenSize) {
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    c->fMinUpdateInterval = 0.02f;
    c->fMaxUpdateInterval = 0.2f;
    c->fUpperSizeThreshold = 0.5f;
    c->fLowerSizeThreshold = 0.1f;
    // Between the thresholds the interval falls linearly as the size grows. Size 0.3 is halfway
    // from 0.1 to 0.5, so the interval is halfway from 0.2 to 0.02, which is 0.11. At or below the
    // lower threshold it is the maximum, and at or above the upper one the minimum.
    const struct {
        float size, interval;
    } cases[] = {{0.3f, 0.11f}, {0.05f, 0.2f}, {0.6f, 0.02f}, {0.5f, 0.02f}, {0.1f, 0.2f}};
    for (const auto& k : cases) EXPECT_NEAR(c->ComputeUpdateInterval(k.size), k.interval, 1e-6f) << k.size;
}

TEST_F(AnimControllerTest, PosesFollowTheUpdateRateWhileCursorsAdvance) {
    // Keys at 0 and 100 with equal x values make the posed x equal to the cursor, so each pose
    // reveals the cursor it was sampled at.
    Translate(Clip(0), "", 0, Vector3(0, 0, 0));
    Translate(clips[0], "", 100, Vector3(100, 0, 0));
    Object* o = Animated();
    AnimController* c = o->GetAnimController();
    c->fMinUpdateInterval = 0.0f;
    c->fMaxUpdateInterval = 0.2f;
    c->fUpperSizeThreshold = 0.5f;
    c->fLowerSizeThreshold = 0.1f;
    Object* camera = factory->CreateObject(Object::kTypeCamera, 0);
    objects.push_back(camera);
    camera->GetTransform().SetTranslation(Vector3(0, 0, 50), kParentSpace);
    // A point-sized owner: the largest interval. The first frame always poses;
    // each pose shows the cursor the previous frame left.
    std::vector<float> xs;
    // At the default speed of 60, a frame of 0.1 advances the cursor by 6, while the interval of
    // 0.2 allows a pose every second frame. Frame 0 poses at 0, frame 2 at 12 and frame 4 at 24.
    // Frames 1 and 3 keep the old pose but still move the cursor, which ends at 30.
    for (int frame = 0; frame < 5; ++frame) {
        c->RunOneFrame(0.1f, camera, false);
        xs.push_back(Where(o).x);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 12, 12, 24}));
    EXPECT_NEAR(c->GetLayer(0)->fCursor, 30.0f, 1e-4f);
    // No camera, or force: every frame poses.
    c->RunOneFrame(0.1f, nullptr, false);
    EXPECT_NEAR(Where(o).x, 30.0f, 1e-4f);
    // Posing comes before the cursor update within a frame. The previous call showed 30 and left
    // 36, so this one shows 36 and leaves 42.
    c->RunOneFrame(0.1f, camera, true);
    EXPECT_NEAR(Where(o).x, 36.0f, 1e-4f);
    // Without an owner or a bank nothing moves, the cursors neither.
    c->SetAnimBank(nullptr);
    // With no bank the call returns without advancing time, so the cursor stays at 42 instead of
    // reaching 48.
    c->RunOneFrame(0.1f, nullptr, false);
    EXPECT_NEAR(c->GetLayer(0)->fCursor, 42.0f, 1e-4f);
}

TEST_F(AnimControllerTest, ALargeNearOwnerPosesEveryFrame) {
    Translate(Clip(0), "", 0, Vector3(0, 0, 0));
    Translate(clips[0], "", 100, Vector3(100, 0, 0));
    Object* o = Animated(Object::kTypeShape);
    Doubles::TestMesh* mesh = new Doubles::TestMesh("Box");
    mesh->box = Box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
    // Drops the test's own reference. From here on the mesh lives through the reference of the
    // mesh instance.
    mesh->Release();
    o->Update(true);
    AnimController* c = o->GetAnimController();
    c->fMinUpdateInterval = 0.0f;
    // So long a maximum makes the result clear: if the owner counted as small, the second frame
    // would not pose and x would stay 0.
    c->fMaxUpdateInterval = 10.0f;
    c->fUpperSizeThreshold = 0.5f;
    c->fLowerSizeThreshold = 0.1f;
    Object* camera = factory->CreateObject(Object::kTypeCamera, 0);
    objects.push_back(camera);
    camera->GetTransform().SetTranslation(Vector3(0, 0, 4), kParentSpace);  // size 2√3 / 4 × 2: clamped to 1
    c->RunOneFrame(0.1f, camera, false);
    // The clamped size of 1 is above the upper threshold of 0.5, so the interval is the minimum,
    // 0. The second frame poses at the cursor 6 left by the first.
    c->RunOneFrame(0.1f, camera, false);
    EXPECT_NEAR(Where(o).x, 6.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Joint pass

class AnimJointsTest : public AnimControllerTest {
protected:
    // Builds a shape with a skinned test mesh and a two-joint skeleton. The bank is still empty
    // when Animated() assigns it, so layer 0 takes no range from a clip. The joint tests add their
    // clips later and key them at frame 0.
    void SetUp() override {
        AnimControllerTest::SetUp();
        skeleton.Add("Hips", Vector3(0, 1, 0));
        // The spine's default differs from the identity in both translation and rotation, so a
        // joint that falls back to its default can be told from one that was reset.
        skeleton.Add("Spine", Vector3(0, 2, 0), Turn(0.3f));
        owner = Animated(Object::kTypeShape);
        Doubles::TestMesh* mesh = new Doubles::TestMesh("Body");
        ASSERT_TRUE(owner->GetShapeAttributes()->CreateMeshInstance(mesh));
        mesh->Release();
        instance = dynamic_cast<JointMeshInstance*>(owner->GetShapeAttributes()->GetMeshInstance());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use instance
        // without checking it.
        ASSERT_NE(instance, nullptr);
        // The instance only points at the skeleton, which is a fixture member and is destroyed
        // after TearDown has released the owner.
        instance->joints.skeleton = &skeleton;
        // Marks the mesh as just drawn. Without force or the matching option, the joint pass skips
        // a mesh that has not been drawn lately.
        instance->DrawnAgo(0.0f);
        controller = owner->GetAnimController();
    }
    TestJointSkin& Skin() { return instance->joints; }

    TestSkeleton skeleton;
    Object* owner = nullptr;
    JointMeshInstance* instance = nullptr;
    AnimController* controller = nullptr;
};

TEST_F(AnimJointsTest, AnimatedJointsAreWrittenAndOthersKept) {
    Translate(Clip(0), "Hips", 0, Vector3(1, 0, 0));
    // Sets a known runtime state before the pass, so that the bounds bit checked at the end comes
    // from the joint writes.
    owner->SetRuntimeState(Object::kStateActive);
    ASSERT_TRUE(controller->RunOneFrame_Joints(0, false));
    ASSERT_EQ(Skin().writes.size(), 1u);  // the spine has no channel and is ignored
    ExpectNear(Skin().writes[0].first, Vector3(1, 0, 0), "hips");
    ExpectNear(Skin().writes[0].second, Quaternion(), "hips keeps its default rotation");
    // The skin is locked once for the whole pass and not once per joint, and the lock is given
    // back.
    EXPECT_EQ(Skin().locks, 1);
    EXPECT_EQ(Skin().unlocks, 1);
    EXPECT_TRUE(owner->GetRuntimeState() & Object::kStateBoundsOutOfDate);
}

TEST_F(AnimJointsTest, AMissingChannelPullsTowardsTheDefaultPoseWhenNotIgnored) {
    Translate(Clip(0), "Hips", 0, Vector3(1, 0, 0));
    Translate(Clip(1), "Spine", 0, Vector3(0, 4, 0));
    // The key equals the spine's default rotation, so blending it with the default leaves
    // Turn(0.3) and only the translation shows the mix.
    Rotate(clips[1], "Spine", 0, Turn(0.3f));
    controller->ChangeClip(1, 1);
    controller->ChangePlaybackLevel(1, 1.0f);
    // Layer 0 has no spine channel. With ignoring switched off it contributes the default (0, 2,
    // 0) at its level, and the mean with layer 1's (0, 4, 0) is (0, 3, 0). Left on, the spine
    // would be at 4.
    controller->ChangePlaybackIgnoreNotAnimatedChannels(0, false);
    ASSERT_TRUE(controller->RunOneFrame_Joints(0, false));
    ASSERT_EQ(Skin().writes.size(), 2u);
    ExpectNear(Skin().writes[1].first, Vector3(0, 3, 0), "spine half way to its default");
    ExpectNear(Skin().writes[1].second, Turn(0.3f), "spine");
    // Layer 1 has no hips channel and ignores it: layer 0 alone.
    ExpectNear(Skin().writes[0].first, Vector3(1, 0, 0), "hips");
}

TEST_F(AnimJointsTest, SkeletonScaleScalesAnimatedTranslationsOnly) {
    Translate(Clip(0), "Hips", 0, Vector3(1, 0, 0));
    Rotate(clips[0], "Spine", 0, Turn(1.0f));  // a channel without translation
    // The factor applies to sampled translations only: the hips go from 1 to 2, while the spine
    // has just a rotation key and keeps its default of 2 instead of 4.
    controller->ChangeSkeletonScale(0, 2.0f);
    ASSERT_TRUE(controller->RunOneFrame_Joints(0, false));
    ExpectNear(Skin().writes[0].first, Vector3(2, 0, 0), "hips doubled");
    ExpectNear(Skin().writes[1].first, Vector3(0, 2, 0), "spine's default unscaled");
    ExpectNear(Skin().writes[1].second, Turn(1.0f), "spine turned");
}

TEST_F(AnimJointsTest, AnUndrawnMeshKeepsItsJointsUnlessAskedOtherwise) {
    Translate(Clip(0), "Hips", 0, Vector3(1, 0, 0));
    instance->DrawnAgo(2.0f);
    // Two seconds after the last draw the pass declines and writes nothing. Option 1 and force
    // each lift that check on their own.
    const struct {
        const char* what;
        uint32_t options;
        bool force, ran;
    } cases[] = {{"not drawn", 0, false, false}, {"option 0x1", 1, false, true}, {"forced", 0, true, true}};
    for (const auto& k : cases) {
        // Writes are kept by joint index and stay from one pass to the next, so they are cleared
        // to count this case alone.
        Skin().writes.clear();
        controller->iOptions = k.options;
        EXPECT_EQ(controller->RunOneFrame_Joints(0, k.force), k.ran) << k.what;
        EXPECT_EQ(Skin().writes.size(), k.ran ? 1u : 0u) << k.what;
    }
}

TEST_F(AnimJointsTest, WithoutSkinnedJointsThePassAnswersFalse) {
    Translate(Clip(0), "Hips", 0, Vector3(1, 0, 0));
    // Each case breaks one precondition of the pass. The lambdas capture nothing, which lets them
    // convert to plain function pointers in the table.
    const struct {
        const char* what;
        void (*spoil)(JointMeshInstance&);
    } cases[] = {
        {"not skinned", [](JointMeshInstance& i) { i.jointsSkinned = false; }},
        {"no skeleton", [](JointMeshInstance& i) { i.joints.skeleton = nullptr; }},
        {"lock refused", [](JointMeshInstance& i) { i.joints.lockAnswer = false; }},
        {"no mesh", [](JointMeshInstance& i) { i.SetMesh(nullptr); }},
    };
    for (const auto& k : cases) {
        k.spoil(*instance);
        Skin().writes.clear();
        // The pass is forced so that the drawn check cannot be the reason for the false answer.
        EXPECT_FALSE(controller->RunOneFrame_Joints(0, true)) << k.what;
        EXPECT_TRUE(Skin().writes.empty()) << k.what;
        // An unlock may only follow a successful lock, so the refused lock must not be paired with
        // one either. The counter is not reset between cases and has to stay 0 throughout.
        EXPECT_EQ(Skin().unlocks, 0) << k.what;
        // Put the instance back for the next case.
        instance->jointsSkinned = true;
        instance->joints.skeleton = &skeleton;
        instance->joints.lockAnswer = true;
        // SetMesh(nullptr) gave up the instance's reference, so this case needs a new mesh rather
        // than the old pointer.
        if (!instance->GetMesh()) {
            Doubles::TestMesh* mesh = new Doubles::TestMesh("Body");
            instance->SetMesh(mesh);
            mesh->Release();
        }
    }
    owner->GetShapeAttributes()->DestroyMeshInstance();
    EXPECT_FALSE(controller->RunOneFrame_Joints(0, true));
    // A plain object without shape attributes must also be answered with false, as must the shape
    // above once its mesh instance is destroyed.
    Object* plain = Animated();
    EXPECT_FALSE(plain->GetAnimController()->RunOneFrame_Joints(0, true));
}

TEST_F(AnimJointsTest, ALargeSkeletonDrivesItsFirst255Joints) {
    TestSkeleton big;
    // Joint i has its default at x = i, so a written value shows which joint it belongs to.
    for (int i = 0; i < 300; ++i) big.Add(("J" + std::to_string(i)).c_str(), Vector3(float(i), 0, 0));
    instance->joints.skeleton = &big;
    Translate(Clip(0), "J0", 0, Vector3(-1, 0, 0));
    // With ignoring on, only J0 has a channel and just one joint would be written. Switched off,
    // every driven joint is written and the limit of 255 becomes visible.
    controller->ChangePlaybackIgnoreNotAnimatedChannels(0, false);
    ASSERT_TRUE(controller->RunOneFrame_Joints(0, false));
    EXPECT_EQ(Skin().writes.size(), 255u);
    EXPECT_EQ(Skin().writes.rbegin()->first, 254u);
    // Joint keys are read for the driven joints only, indices 0 to 254, and not for the 45 beyond
    // them.
    EXPECT_EQ(big.keyReads, 255u);
    ExpectNear(Skin().writes[0].first, Vector3(-1, 0, 0), "animated");
    ExpectNear(Skin().writes[200].first, Vector3(200, 0, 0), "default");
}

// ---------------------------------------------------------------------------
// Copies, references, record

TEST_F(AnimControllerTest, CopyTakesTheSettingsButNotTheLayers) {
    Translate(Clip(0), "", 4, Vector3());
    Object* source = Animated();
    AnimController* s = source->GetAnimController();
    s->SetObjectChannel(String("Root"));
    s->iOptions = 1;
    s->fMinUpdateInterval = 0.5f;
    s->fMaxUpdateInterval = 2.0f;
    s->fUpperSizeThreshold = 0.7f;
    s->fLowerSizeThreshold = 0.2f;
    // Layer speed is playback state and not a setting: the copy is expected to have the default 60
    // and not this 5.
    s->ChangePlaybackSpeed(0, 5.0f);
    AnimController copy;
    // A null source is refused with false and leaves the copy usable for the real one below.
    EXPECT_FALSE(copy.Copy(nullptr));
    ASSERT_TRUE(copy.Copy(s));
    EXPECT_EQ(copy.GetAnimBank(), bank);
    EXPECT_EQ(copy.GetObjectChannelName(), String("Root"));
    EXPECT_EQ(copy.GetObjectChannelKey(), AnimClip::ChannelKey(String("Root")));
    EXPECT_EQ(copy.iOptions, 1u);
    EXPECT_EQ(copy.fMaxUpdateInterval, 2.0f);
    EXPECT_EQ(copy.fLowerSizeThreshold, 0.2f);
    EXPECT_EQ(copy.GetLayer(0)->fSpeed, 60.0f);
    EXPECT_EQ(copy.GetLayer(0)->fCursor, 4.0f);  // from the bank, not from the source

    // Objects copy their controllers, and drop one the source lacks.
    Object* target = factory->CreateObject(uint32_t(0), 0);
    objects.push_back(target);
    ASSERT_TRUE(target->Copy(source, false));
    ASSERT_NE(target->GetAnimController(), nullptr);
    // The owner must be the object that received the copy. A controller still tied to the source
    // would move the wrong transform.
    EXPECT_EQ(target->GetAnimController()->GetOwner(), target);
    EXPECT_EQ(target->GetAnimController()->fUpperSizeThreshold, 0.7f);
    Object* bare = factory->CreateObject(uint32_t(0), 0);
    objects.push_back(bare);
    // Copying from an object without a controller removes the target's controller and its flag
    // together, so the two stay in agreement.
    ASSERT_TRUE(target->Copy(bare, false));
    EXPECT_EQ(target->GetAnimController(), nullptr);
    EXPECT_FALSE(target->GetFlags() & Object::kFlagHasAnimController);
}

TEST_F(AnimControllerTest, ReferencedResourcesListTheBankAndItsClips) {
    bank->SetName(String("Walkers"));
    Clip(0)->SetName(String("Walk"));
    Clip(1)->SetName(String("Run"));
    Object* o = Animated();
    // The answer tells whether the search added anything. All types give the bank plus two clips,
    // 3 entries, and a type that is not present gives false and an empty list.
    const struct {
        Resource::Type type;
        size_t count;
    } cases[] = {{Resource::kTypeAll, 3}, {Resource::kTypeAnimBank, 1}, {Resource::kTypeAnimClip, 2},
                 {Resource::kTypeTexture, 0}};
    for (const auto& k : cases) {
        Array<ResourceRef, kMemTagDefault> list;
        EXPECT_EQ(o->SearchReferencedResources(k.type, list, false, false), k.count != 0) << k.type;
        EXPECT_EQ(list.GetCount(), k.count) << k.type;
        // A second search adds nothing.
        EXPECT_FALSE(o->SearchReferencedResources(k.type, list, false, false)) << k.type;
    }
    // A controller without a bank has nothing to list.
    AnimController empty;
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_FALSE(empty.SearchReferencedResources(Resource::kTypeAll, list, false));
}

// Records store the bank by name, so these tests need a named bank that the resource factory can
// find. Its clip has keys at 3 and 9, which shows after loading that layer 0 took its range from
// the bank that was looked up.
class AnimRecordTest : public AnimControllerTest {
protected:
    void SetUp() override {
        AnimControllerTest::SetUp();
        ResourceFactory* resources = kernel().GetResourceFactory();
        Resource* walkers = resources->CreatePersistantResource(Resource::kTypeAnimBank, String("Walkers"));
        ASSERT_NE(walkers, nullptr);
        named = static_cast<AnimBank*>(walkers);
        AnimClip* clip = NewClip();
        Translate(clip, "", 3, Vector3());
        Translate(clip, "", 9, Vector3());
        named->SetClip(0, clip);
        // The bank holds its own reference to the clip, so the one from creation can go at once.
        clip->Release();
    }
    void TearDown() override {
        named->Release();
        AnimControllerTest::TearDown();
    }
    Object* Read(const Bytes& bytes) {
        Object* o = factory->CreateObject(uint32_t(0), 0);
        objects.push_back(o);
        EXPECT_TRUE(o->LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
        return o;
    }
    static Bytes Saved(const Object& o) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(o.Save(file));
        // The bytes are copied out because the stream's buffer belongs to the local file.
        return Bytes(file.GetStream().GetData(), file.GetStream().GetData() + file.GetSize());
    }
    AnimBank* named = nullptr;
};

TEST_F(AnimRecordTest, SectionOfEachRecordVersion) {
    // The section grew with the record version: 29 has only the bank name, 30 adds the object
    // channel, and 37 adds the options and four floats. What an older record lacks must come out
    // as the controller's default.
    const struct {
        uint8_t version;
        bool channel, settings;
    } cases[] = {{29, false, false}, {30, true, false}, {37, true, true}, {38, true, true}};
    for (const auto& k : cases) {
        Writer body;
        body.str("Walkers");
        if (k.channel) body.str("Root");
        // The order is fixed by the format: options, minimum and maximum interval, then the upper
        // and lower size threshold.
        if (k.settings) body.u32(1).f32(0.02f).f32(0.2f).f32(0.5f).f32(0.1f);
        RecordFields r;
        r.version = k.version;
        r.flags = Object::kFlagHasAnimController | Object::kFlagVisible;
        r.controllers.push_back(Writer().section(body).b);
        r.type = Object::kTypeLight;  // a block after the section keeps its place
        // This light exists only to supply valid attribute bytes. If the controller read too much
        // or too little of its section, the light block behind it would start at the wrong place
        // and the log would report a corrupted section.
        Object* light = factory->CreateObject(Object::kTypeLight, 0);
        objects.push_back(light);
        File f;
        f.OpenForSaveInMemory(true);
        light->GetAttributesAt(2)->Save(f);
        r.blocks.push_back(Bytes(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize()));
        // Cleared right before the load, so the count below covers this record only.
        LogRecorder::Clear();
        const Bytes record = Record(r);
        Object* o = Read(record);
        const std::string what = "version " + std::to_string(k.version);
        AnimController* c = o->GetAnimController();
        ASSERT_NE(c, nullptr) << what;
        EXPECT_EQ(c->GetOwner(), o);
        EXPECT_TRUE(o->GetFlags() & Object::kFlagHasAnimController) << what;
        EXPECT_EQ(c->GetAnimBank(), named) << what;
        EXPECT_EQ(c->GetObjectChannelName(), String(k.channel ? "Root" : "")) << what;
        EXPECT_EQ(c->GetObjectChannelKey(), k.channel ? AnimClip::ChannelKey(String("Root")) : 0u) << what;
        EXPECT_EQ(c->iOptions, k.settings ? 1u : 0u) << what;
        EXPECT_EQ(c->fMaxUpdateInterval, k.settings ? 0.2f : 0.1f) << what;
        EXPECT_EQ(c->fLowerSizeThreshold, k.settings ? 0.1f : 0.0f) << what;
        EXPECT_EQ(c->GetLayer(0)->iKeyFrameBegin, 3u) << what;
        EXPECT_EQ(c->GetLayer(0)->iKeyFrameEnd, 9u) << what;
        EXPECT_EQ(LogRecorder::Count("Corrupted attributes section"), 0) << what;
        // The current version saves back byte for byte.
        if (k.version == 38) EXPECT_EQ(Saved(*o), record);
    }
}

TEST_F(AnimRecordTest, AControllerWithoutBankIsDropped) {
    // Three ways to end up without a bank: no name, a name the factory does not know, and a name
    // that claims 1000 characters in a section with four bytes left. In each the controller and
    // its flag go, but the record still loads.
    const struct {
        const char* what;
        Bytes section;
    } cases[] = {
        {"empty name", Writer().section(Writer().str("").str("Root")).b},
        {"unknown bank", Writer().section(Writer().str("Nobody").str("Root")).b},
        {"name longer than its section", Writer().section(Writer().u32(1000).u32(0)).b},
    };
    for (const auto& k : cases) {
        RecordFields r;
        r.flags = Object::kFlagHasAnimController;
        r.controllers.push_back(k.section);
        r.type = Object::kTypeLight;
        Object* light = factory->CreateObject(Object::kTypeLight, 0);
        objects.push_back(light);
        File f;
        f.OpenForSaveInMemory(true);
        light->GetAttributesAt(2)->Save(f);
        r.blocks.push_back(Bytes(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize()));
        LogRecorder::Clear();
        Object* o = Read(Record(r));
        EXPECT_EQ(o->GetAnimController(), nullptr) << k.what;
        EXPECT_EQ(o->GetFlags() & Object::kFlagHasAnimController, 0u) << k.what;
        // The type and the clean log show that reading went on at the correct place after the
        // rejected section.
        EXPECT_EQ(o->GetType(), uint32_t(Object::kTypeLight)) << k.what;
        EXPECT_EQ(LogRecorder::Count("Corrupted attributes section"), 0) << k.what;
    }
}

TEST_F(AnimRecordTest, SaveWritesTheBankNameAndSettings) {
    Object* o = factory->CreateObject(uint32_t(0), 0);
    objects.push_back(o);
    ASSERT_TRUE(o->CreateAnimController());
    AnimController* c = o->GetAnimController();
    // This controller gets its bank directly and not through a record, so the saved bytes can be
    // checked independently of the loading code.
    c->SetAnimBank(named);
    c->SetObjectChannel(String("Root"));
    c->iOptions = 1;
    c->fMinUpdateInterval = 0.25f;
    File file;
    ASSERT_TRUE(file.OpenForSaveInMemory(true));
    ASSERT_TRUE(c->Save(file));
    // Values that were not set are written as their defaults: 0.1 for the maximum interval and 0
    // for both thresholds.
    const Bytes expected =
        Writer().section(Writer().str("Walkers").str("Root").u32(1).f32(0.25f).f32(0.1f).f32(0).f32(0)).b;
    EXPECT_EQ(Bytes(file.GetStream().GetData(), file.GetStream().GetData() + file.GetSize()), expected);
    // An object whose controller lost its bank saves no section and no flag.
    c->SetAnimBank(nullptr);
    Object* back = Read(Saved(*o));
    EXPECT_EQ(back->GetAnimController(), nullptr);
    o->DestroyAnimController();
    // The flag is set by hand with no controller behind it. Saving has to follow the controller
    // and not the flag, otherwise a reader would expect a section that was never written.
    o->SetFlags(o->GetFlags() | Object::kFlagHasAnimController);  // a bare flag
    back = Read(Saved(*o));
    EXPECT_EQ(back->GetFlags() & Object::kFlagHasAnimController, 0u);
}

// ---------------------------------------------------------------------------
// Scenes and frames

TEST_F(AnimControllerTest, RuntimeObjectsArePosedWhenAddedToAScene) {
    Translate(Clip(0), "", 0, Vector3(5, 0, 0));
    Scene* scene = scenes->GetScene(String("Stage"));
    ASSERT_NE(scene, nullptr);
    // The runtime bit in the ID is what separates this object from the stored one. Adding it to a
    // scene poses it at once, so it does not appear at its unanimated position before its first
    // frame.
    Object* runtime = Animated(0, Scene::kRuntimeIDBit | 3);
    Object* stored = Animated(0, 0);
    ASSERT_TRUE(scene->AddObject(runtime));
    ASSERT_TRUE(scene->AddObject(stored, true));
    EXPECT_EQ(Where(runtime), Vector3(5, 0, 0));
    EXPECT_EQ(Where(stored), Vector3(0, 0, 0));
    EXPECT_EQ(runtime->GetAnimController()->GetLayer(0)->fCursor, 0.0f);  // no time passed
    // The object's frame runs the controller.
    stored->RunOneFrame(0.1f, nullptr);
    // No camera was passed, so the update interval does not hold the pose back and the first frame
    // already shows it.
    EXPECT_EQ(Where(stored), Vector3(5, 0, 0));
    // Both objects leave the scene before it is released. The fixture still holds its references
    // and gives them back in TearDown.
    scene->RemoveObject(runtime);
    scene->RemoveObject(stored);
    scene->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
