#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using ObjectBoundsTest = ObjectFixture;

void ExpectBox(const Box& b, const Vector3& mn, const Vector3& mx, const char* what) {
    EXPECT_EQ(b.vMin, mn) << what;
    EXPECT_EQ(b.vMax, mx) << what;
}

TEST_F(ObjectBoundsTest, WithoutBlocksTheUnitBoxAroundThePosition) {
    Object* o = New();
    o->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    o->SetRuntimeState(o->GetRuntimeState() | Object::kStateBoundsOutOfDate);
    o->UpdateBoundingBox();
    ExpectBox(o->GetBoundingBox(), Vector3(0.5f, 1.5f, 2.5f), Vector3(1.5f, 2.5f, 3.5f), "no block");
    EXPECT_EQ(o->GetBoundingSphere().vCenter, Vector3(1, 2, 3));
    EXPECT_NEAR(o->GetBoundingSphere().fRadius, 0.8660254f, 1e-6f);
    EXPECT_FALSE(o->GetRuntimeState() & Object::kStateBoundsOutOfDate);

    // A point light of range 2 there: its cube.
    o->CreateAttributes(Object::kTypeLight);
    o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
    o->GetLightAttributes()->fRange = 2.0f;
    o->UpdateBoundingBox();
    ExpectBox(o->GetBoundingBox(), Vector3(-1, 0, 1), Vector3(3, 4, 5), "light");
    o->Release();
}

TEST_F(ObjectBoundsTest, BlocksAreAskedInOrderAndZeroBoxesSkipped) {
    UseRecordingBlocks(Object::kTypeAll);
    Object* o = New(0x3FF);
    BoxAnswerOf(4) = {Box(Vector3(0, 0, 0), Vector3(1, 1, 1)), false};  // shape: no extent after all
    BoxAnswerOf(6) = {Box(Vector3(1, 1, 1), Vector3(2, 2, 2)), true};   // occluder: the first box
    BoxAnswerOf(1) = {Box(Vector3(-1, 0, 0), Vector3(0, 3, 0)), false};  // group: merged, result ignored
    BoxAnswerOf(5) = {Box(), true};                                        // sensor: zero, skipped
    BlockTrace().clear();
    o->UpdateBoundingBox();
    ExpectBox(o->GetBoundingBox(), Vector3(-1, 0, 0), Vector3(2, 3, 2), "union");
    EXPECT_EQ(BlockTrace(), (Strings{"shape.ComputeBoundingBox", "occluder.ComputeBoundingBox",
                                     "group.ComputeBoundingBox", "sensor.ComputeBoundingBox",
                                     "light.ComputeBoundingBox", "reflector.ComputeBoundingBox",
                                     "projector.ComputeBoundingBox", "sfx.ComputeBoundingBox"}));
    // Nobody reports: the unit box.
    for (uint32_t i = 0; i < Object::kBlockCount; ++i) BoxAnswerOf(i) = {Box(), false};
    o->UpdateBoundingBox();
    ExpectBox(o->GetBoundingBox(), Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f), "none");
    o->Release();
}

TEST_F(ObjectBoundsTest, TheBoxIsTestedOnlyAfterTheSphere) {
    Object* o = New();
    o->GetTransform().SetTranslation(Vector3(0.5f, 0.5f, 0.5f), kParentSpace);
    o->UpdateBoundingBox();  // box (0,0,0)-(1,1,1), sphere radius 0.866
    Frustum f;
    // Both forms of the test, on the frustum and on planes built once by a walk.
    auto expectInside = [&](bool inside, const char* what) {
        EXPECT_EQ(o->IsInFrustum(f), inside) << what;
        EXPECT_EQ(o->IsInFrustum(FrustumPlanes(f.aPlanes)), inside) << what << ", planes built once";
    };
    for (Plane& p : f.aPlanes) p = Plane(0, 1, 0, 100);
    expectInside(true, "inside");
    // A plane along the box's edge: the sphere crosses it, the box lies outside.
    const float k = 1.0f / std::sqrt(2.0f);
    f.aPlanes[0] = Plane(-k, -k, 0, -0.05f);
    EXPECT_NE(f.Intersect(o->GetBoundingSphere()), 0);
    expectInside(false, "box outside");
    f.aPlanes[0] = Plane(-1, 0, 0, -2.0f);  // both outside
    expectInside(false, "both outside");
    o->Release();
}

TEST_F(ObjectBoundsTest, DistanceClippingFades) {
    Object* o = New();
    o->UpdateDistanceClipping(50, 0.1f);  // without the flag: nothing
    EXPECT_EQ(o->fClippingOpacity, 0.0f);
    o->SetFlags(Object::kFlagDistanceClipping);
    o->UpdateDistanceClipping(110, 0.1f);  // between, no fade running: nothing
    EXPECT_EQ(o->fClippingFadeTimer, 0.0f);

    const float in[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (float expected : in) {
        o->UpdateDistanceClipping(50, 0.1f);
        EXPECT_NEAR(o->fClippingOpacity, expected, 1e-5f);
    }
    const float out[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
    for (float expected : out) {
        o->UpdateDistanceClipping(200, 0.1f);
        EXPECT_NEAR(o->fClippingOpacity, expected, 1e-5f);
    }
    EXPECT_NEAR(o->fClippingFadeTimer, -0.5f, 1e-6f);

    // A fade in progress goes on between the distances; a hard update ends it.
    o->UpdateDistanceClipping(50, 0.1f);
    o->UpdateDistanceClipping(110, 0.1f);
    EXPECT_NEAR(o->fClippingOpacity, 0.4f, 1e-5f);
    o->UpdateDistanceClipping(50, 1000.0f);
    EXPECT_EQ(o->fClippingOpacity, 1.0f);
    o->UpdateDistanceClipping(300, 1000.0f);
    EXPECT_EQ(o->fClippingOpacity, 0.0f);

    // No fade time: a step at each distance, nothing between.
    o->fClippingFadeTime = 0.0f;
    o->UpdateDistanceClipping(50, 0.1f);
    EXPECT_EQ(o->fClippingOpacity, 1.0f);
    o->UpdateDistanceClipping(110, 0.1f);
    EXPECT_EQ(o->fClippingOpacity, 1.0f);
    o->UpdateDistanceClipping(130, 0.1f);
    EXPECT_EQ(o->fClippingOpacity, 0.0f);
    o->Release();
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
