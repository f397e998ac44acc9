/*
 * Checks how a camera block turns its lens values, view tile, display rotation and owner's
 * transform into matrices, and how it saves, loads and copies its values. The fixture supplies a
 * fresh camera object; the tests set fields directly on its block, call ComputeMatrices and
 * compare the result with matrices built by hand. The section tests write to a file in memory and
 * read it back under chosen record versions. The last test holds UpdateMatrices, which skips
 * needless rebuilds, against ComputeMatrices as the reference.
 */
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"

#include <cmath>
#include <functional>
#include <vector>

#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;

class ObjectCameraTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        object = New(Object::kTypeCamera);
        camera = object->GetCameraAttributes();
        // A fatal failure here keeps the test body from running, so the tests use camera without
        // checking it again.
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        object->Release();
        ObjectFixture::TearDown();
    }
    // A turn about the view axis, in radians. Vectors are rows, with translations in row 3, so
    // Roll(a) * projection turns the view-space point first and projects it afterwards.
    static Matrix44 Roll(float angle) {
        Quaternion q;
        q.SetAngles(0, 0, angle);
        Matrix44 m;
        m.CreateTransfo(Vector3(), q);
        return m;
    }
    static void ExpectNear(const Matrix44& a, const Matrix44& b, const char* what) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
    }
    Object* object = nullptr;
    ObjectCameraAttributes* camera = nullptr;
};

TEST_F(ObjectCameraTest, DisplayRotationRollsTheProjection) {
    const float fov = camera->fFieldOfView;
    Matrix44 wide;
    wide.CreatePersp(fov * 2.0f, fov, 0.1f, 1000.0f);

    camera->ComputeMatrices(2.0f, 0);
    ExpectNear(camera->mProjection, wide, "aspect 2, no rotation");
    // The expected projection is still the wide one: a quarter turn of the display inverts the
    // aspect, 1 / 0.5 = 2, besides adding the roll.
    camera->ComputeMatrices(0.5f, 90);
    ExpectNear(camera->mProjection, Roll(Math_k_fPi * 0.5f) * wide, "aspect 0.5, rotation 90");
    camera->ComputeMatrices(0.5f, -90);
    ExpectNear(camera->mProjection, Roll(-Math_k_fPi * 0.5f) * wide, "aspect 0.5, rotation -90");
    // The angle travels in a signed byte, so 180 arrives as 180 - 256 = -76 and must still be
    // recognised. A half turn leaves the aspect at 2.
    camera->ComputeMatrices(2.0f, int8_t(0xB4));  // 180, which reads as -76
    ExpectNear(camera->mProjection, Roll(Math_k_fPi) * wide, "rotation 180");
    camera->ComputeMatrices(2.0f, 45);  // anything else: no roll
    ExpectNear(camera->mProjection, wide, "rotation 45");
}

TEST_F(ObjectCameraTest, ATileProjectsItsPartOfTheView) {
    // Entries 2 and 3 are the tile's width and height as parts of the view; the offset in entries
    // 0 and 1 stays 0.
    camera->afViewTile[2] = 0.5f;
    camera->afViewTile[3] = 0.5f;
    camera->ComputeMatrices(1.0f, 0);
    // Bottom-left quarter: x from -r to 0, y from -t to 0 at the near plane.
    const float n = 0.1f, f = 1000.0f, t = n * std::tan(camera->fFieldOfView), r = t;
    Matrix44 expected;
    for (auto& row : expected.m)
        for (float& v : row) v = 0.0f;
    // The tile spans r instead of 2r, so the scale is 2n / r, twice that of the full view. The -1
    // terms below are the off-centre shift, (0 - r) / r.
    expected.m[0][0] = 2.0f * n / r;
    expected.m[1][1] = 2.0f * n / t;
    expected.m[2][0] = -1.0f;
    expected.m[2][1] = -1.0f;
    expected.m[2][2] = -(f + n) / (f - n);
    expected.m[2][3] = -1.0f;
    expected.m[3][2] = -(2.0f * f * n) / (f - n);
    ExpectNear(camera->mProjection, expected, "tile");
}

TEST_F(ObjectCameraTest, ViewValuesFollowTheOwner) {
    // The owner is not updated by hand afterwards: ComputeMatrices has to pick up the new position
    // itself.
    object->GetTransform().SetTranslation(Vector3(0, 0, 5), kParentSpace);
    camera->ComputeMatrices(1.0f, 0);
    const Matrix44& v = camera->mView;
    EXPECT_NEAR(v.m[3][2], -5.0f, 1e-6f);  // the origin lies 5 in front
    Matrix44 identity = camera->mViewProjection * camera->mInverseViewProjection;
    ExpectNear(identity, Matrix44(), "inverse");
    // fFieldOfView is half the vertical angle, so the view one unit away is 2 * tan(fFieldOfView)
    // high.
    EXPECT_NEAR(camera->fUnitDistanceViewHeight, 2.0f * std::tan(camera->fFieldOfView), 1e-6f);
    EXPECT_NEAR(camera->fScreenSizeFactor, 1.0f / camera->fUnitDistanceViewHeight, 1e-6f);

    camera->fFieldOfView = 0.0f;
    camera->OnObjectUpdate();
    // A zero angle gives a height of 0, and the factor becomes 0 too instead of the result of a
    // division by zero.
    EXPECT_EQ(camera->fUnitDistanceViewHeight, 0.0f);
    EXPECT_EQ(camera->fScreenSizeFactor, 0.0f);

    Box box(Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_TRUE(camera->ComputeBoundingBox(box));
    EXPECT_EQ(box.vMin, Vector3());
    EXPECT_EQ(box.vMax, Vector3());
}

TEST_F(ObjectCameraTest, SectionByRecordVersion) {
    ObjectCameraAttributes& c = *camera;
    c.fFieldOfView = 1.0f;
    c.fMinViewDistance = 2.0f;
    c.fMaxViewDistance = 3.0f;
    c.fMotionBlurFactor = 0.5f;
    c.fDistortionTiling = 4.0f;
    // Not part of the section: the loaded cameras below are expected to have 1 here, not 9.
    c.fAspectRatioScale = 9.0f;
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(c.Save(out));
    out << uint8_t(0x77);  // what follows the section
    // Marker byte, length word, three lens floats, the empty render map name as a bare length
    // word, then eight effect floats: 53 bytes.
    EXPECT_EQ(out.GetSize(), 1u + 4 + 3 * 4 + 4 + 8 * 4);
    const Bytes bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());

    // Version 18 takes none of the checked values, 27 and 35 take the lens values, 36 and 38 the
    // effects too. What a version does not take keeps its default.
    const struct {
        uint8_t version;
        bool lens, effects;
    } cases[] = {{18, false, false}, {27, true, false}, {35, true, false}, {36, true, true}, {38, true, true}};
    for (const auto& k : cases) {
        Object* other = New(Object::kTypeCamera);
        ObjectCameraAttributes& r = *other->GetCameraAttributes();
        File in;
        ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        EXPECT_TRUE(r.Load(in, k.version)) << int(k.version);
        uint8_t next = 0;
        in >> next;
        // Reaching the marker shows that the load moves to the section's end even when the version
        // reads just part of it.
        EXPECT_EQ(next, 0x77) << int(k.version);
        EXPECT_EQ(r.fFieldOfView, k.lens ? 1.0f : 0.3839724f) << int(k.version);
        EXPECT_EQ(r.fMaxViewDistance, k.lens ? 3.0f : 1000.0f) << int(k.version);
        EXPECT_EQ(r.fMotionBlurFactor, k.effects ? 0.5f : 0.0f) << int(k.version);
        EXPECT_EQ(r.fDistortionTiling, k.effects ? 4.0f : 1.0f) << int(k.version);
        EXPECT_EQ(r.fAspectRatioScale, 1.0f);
        other->Release();
    }
    EXPECT_EQ(LogRecorder::Count("render map"), 0);  // an empty name: no lookup

    // A section cut short is refused and changes nothing.
    File cut;
    // The length word promises 48 bytes, but only 6 follow it.
    ASSERT_TRUE(cut.OpenForLoadFromMemory(bytes.data(), 10, true));
    EXPECT_FALSE(camera->Load(cut, 38));
}

TEST_F(ObjectCameraTest, AMissingRenderMapWarnsAndLoadingGoesOn) {
    kernel().PushPackName(String("Pack/"));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    out.BeginWriteSection();
    // Record version 30 reads the lens values and the map name but no effect values, so none are
    // written.
    out << 0.5f << 0.2f << 500.0f << String("Maps/Missing");
    out.EndWriteSection();
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetSize(), true));
    EXPECT_TRUE(camera->Load(in, 30));
    kernel().PopPackName();
    EXPECT_EQ(camera->fMaxViewDistance, 500.0f);
    EXPECT_EQ(camera->GetRenderMap(), nullptr);
    // The warning gives the name as the section holds it, without the pack name pushed above.
    EXPECT_EQ(LogRecorder::Count("Could not load render map : 'Maps/Missing'"), 1);
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_FALSE(camera->SearchReferencedResources(Resource::kTypeAll, list, false, false));
}

TEST_F(ObjectCameraTest, CopyKeepsTheAspectScaleAndTile) {
    Object* source = New(Object::kTypeCamera);
    ObjectCameraAttributes& s = *source->GetCameraAttributes();
    s.fFieldOfView = 0.7f;
    s.fDepthBlurFocusRangeMax = 12.0f;
    s.fAspectRatioScale = 3.0f;
    s.afViewTile[2] = 0.5f;
    camera->fAspectRatioScale = 2.0f;
    EXPECT_TRUE(camera->Copy(source));
    EXPECT_EQ(camera->fFieldOfView, 0.7f);
    EXPECT_EQ(camera->fDepthBlurFocusRangeMax, 12.0f);
    // The target keeps its own values: the 2 set before the copy and the tile's default of 1, not
    // the source's 3 and 0.5.
    EXPECT_EQ(camera->fAspectRatioScale, 2.0f);
    EXPECT_EQ(camera->afViewTile[2], 1.0f);
    source->Release();
}

// UpdateMatrices keeps the last build while nothing it reads changed; each
// change below must rebuild, to exactly what ComputeMatrices makes.
TEST_F(ObjectCameraTest, UpdateMatricesRebuildsAfterEveryChangeOfItsInputs) {
    Object* parent = New();
    object->SetParent(parent, false);
    float aspect = 0.75f;
    int8_t rotation = 0;
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up, each applied on top of those before it, so the NaN comes last: it would
    // spoil the matrices compared for any later change. The lambdas capture aspect and rotation by
    // reference, so the next UpdateMatrices call sees the new values.
    const std::vector<Change> changes = {
        {"aspect", [&] { aspect = 0.5f; }},
        {"rotation", [&] { rotation = 90; }},
        {"rotation 180", [&] { rotation = int8_t(0xB4); }},
        {"field of view", [&] { camera->fFieldOfView = 0.6f; }},
        {"aspect scale", [&] { camera->fAspectRatioScale = 1.5f; }},
        {"near", [&] { camera->fMinViewDistance = 0.5f; }},
        {"far", [&] { camera->fMaxViewDistance = 50.0f; }},
        {"tile", [&] { camera->afViewTile[1] = 0.25f; }},
        {"moved", [&] { object->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace); }},
        {"turned", [&] {
             Quaternion q;
             q.SetAxisAngle(Vector3(0, 1, 0), 0.3f);
             object->GetTransform().SetRotation(q, kParentSpace);
         }},
        {"scaled", [&] { object->GetTransform().SetScale(Vector3(2, 2, 2)); }},
        {"parent moved", [&] { parent->GetTransform().SetTranslation(Vector3(0, 0, -4), kParentSpace); }},
        {"parent turned", [&] {
             Quaternion q;
             q.SetAxisAngle(Vector3(1, 0, 0), 0.2f);
             parent->GetTransform().SetRotation(q, kParentSpace);
         }},
        // The owner's update refreshes the view alone; the projection must
        // still follow the field of view changed before it.
        {"field of view, then the owner's update", [&] {
             camera->fFieldOfView = 0.9f;
             object->GetTransform().SetTranslation(Vector3(5, 0, 0), kParentSpace);
             object->Update(true);
         }},
        {"NaN near", [&] { camera->fMinViewDistance = std::nanf(""); }},
    };
    EXPECT_TRUE(camera->UpdateMatrices(aspect, rotation)) << "first build";
    EXPECT_FALSE(camera->UpdateMatrices(aspect, rotation)) << "nothing changed";
    for (const Change& change : changes) {
        change.apply();
        EXPECT_TRUE(camera->UpdateMatrices(aspect, rotation)) << change.what;
        // Copied before ComputeMatrices overwrites the same members with the reference result.
        const Matrix44 built = camera->mViewProjection, inverse = camera->mInverseViewProjection;
        const Frustum frustum = camera->oFrustum;
        camera->ComputeMatrices(aspect, rotation);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const float expected = camera->mViewProjection.m[r][c];
                // NaN is not equal to itself, so an element expected to be NaN is left out; the
                // others must match exactly, without a tolerance.
                if (expected == expected) EXPECT_EQ(built.m[r][c], expected) << change.what;
                const float expectedInverse = camera->mInverseViewProjection.m[r][c];
                if (expectedInverse == expectedInverse) EXPECT_EQ(inverse.m[r][c], expectedInverse) << change.what;
            }
        for (int p = 0; p < 6; ++p)
            if (camera->oFrustum.aPlanes[p].d == camera->oFrustum.aPlanes[p].d)
                EXPECT_EQ(frustum.aPlanes[p].d, camera->oFrustum.aPlanes[p].d) << change.what;
        // Still, NaN included: nothing to rebuild.
        EXPECT_FALSE(camera->UpdateMatrices(aspect, rotation)) << change.what << ", asked again";
    }
    // The camera's object lives on until TearDown, so it is detached before the parent is
    // released.
    object->SetParent(nullptr, false);
    parent->Release();
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
