// The mesh draw helpers: screen-size factor, level-of-detail index buffers,
// billboard placement, the skinning list and the flat-colour geometry draw.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// The caller owns the returned reference and must release it. The indices are never filled in,
// because the tests only compare which buffer is chosen.
GFXIndexBuffer* MakeIB(uint32_t count) {
    GFXIndexBuffer* ib = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, count, &ib));
    return ib;
}

// Records the index source and opacity of every device draw.
class DrawArgs : public GFXDrawObserver {
public:
    // The state is read during the call, since the next draw may change the index source and the
    // material. An opacity of -1 means that no material was set, which keeps it apart from a real
    // opacity of 0.
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        if (call.kind != GFXDrawCall::kDraw) return;
        indexSources.push_back(device.GetIndexSource());
        opacities.push_back(device.GetMaterial() ? device.GetMaterial()->iOpacity : -1);
    }
    // Both vectors grow together, so the same index in each belongs to the same draw.
    std::vector<const void*> indexSources;
    std::vector<int> opacities;
};

class RendererMeshHelpersTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // At 20 units from the origin and with a factor of 1, the screen size of a box centred
        // there is simply its diagonal divided by 20.
        camera = AddCamera(true, Vector3(0, 0, 20));
        camera->GetCameraAttributes()->fScreenSizeFactor = 1.0f;
    }
    // A shape holding a fresh mesh with one generated box subset.
    Object* Shape(const Vector3& at, GFXMesh** meshOut = nullptr) {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        GFXMeshSubset* subset = mesh->CreateSubset();
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(subset, Vector3(2, 2, 2), Vector3(0, 0, 0)));
        mesh->ComputeBoundingVolumes();
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        // With meshOut the caller receives the reference and must release it. Without it the
        // reference is dropped here, and the shape's mesh instance keeps the mesh alive.
        if (meshOut)
            *meshOut = mesh;
        else
            mesh->Release();
        return o;
    }
    static GFXMeshInstance* InstanceOf(Object* o) {
        return dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
    }
    Object* camera = nullptr;
};

TEST_F(RendererMeshHelpersTest, ScreenSizeFactor) {
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));  // extent 2√3
    // The result is the box's diagonal times the camera's factor, divided by the distance to the
    // box's centre: 3.464 / 20 = 0.173.
    EXPECT_FLOAT_EQ(Renderer::ComputeScreenSizeFactor(camera, box), 2.0f * std::sqrt(3.0f) / 20.0f);
    // Camera at the centre; a box seen from close by clamps to 1.
    EXPECT_EQ(Renderer::ComputeScreenSizeFactor(camera, Box(Vector3(-1, -1, 19), Vector3(1, 1, 21))), 0.0f);
    // The centre (0, 0, 5) is 15 away and the diagonal of a 20 by 20 by 10 box is 30, so the
    // unclamped value would be 2.
    EXPECT_EQ(Renderer::ComputeScreenSizeFactor(camera, Box(Vector3(-10, -10, 0), Vector3(10, 10, 10))), 1.0f);
    camera->GetCameraAttributes()->fScreenSizeFactor = 0.5f;
    EXPECT_FLOAT_EQ(Renderer::ComputeScreenSizeFactor(camera, box), std::sqrt(3.0f) / 20.0f);
    // No camera gives 0 instead of a failure.
    EXPECT_EQ(Renderer::ComputeScreenSizeFactor(nullptr, box), 0.0f);
}

TEST_F(RendererMeshHelpersTest, LevelOfDetailIndexBuffer) {
    GFXMeshSubset subset;
    GFXIndexBuffer* own = MakeIB(6);
    subset.SetIB(own);
    EXPECT_EQ(Renderer::GetLODIndexBuffer(&subset, 0.0f), own);  // no table
    GFXIndexBuffer* levels[3] = {MakeIB(3), MakeIB(3), MakeIB(3)};
    const float thresholds[3] = {0.5f, 0.2f, 0.1f};
    // Levels go in from the highest threshold to the lowest. The choice is the last level whose
    // threshold is still above s, or the subset's own buffer if there is none: for s = 0.15, 0.5
    // and 0.2 are above and 0.1 is not, which gives levels[1].
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(subset.AddLOD(levels[i], thresholds[i]));
    struct Case {
        float s;
        GFXIndexBuffer* expected;
    };
    const Case cases[] = {
        {0.5f, own},         // first threshold not above s
        {0.9f, own},
        {0.3f, levels[0]},
        {0.15f, levels[1]},
        {0.1f, levels[1]},   // thresholds must lie strictly above s
        {0.0f, levels[2]},
    };
    for (const Case& c : cases) EXPECT_EQ(Renderer::GetLODIndexBuffer(&subset, c.s), c.expected) << c.s;
    // Clearing the flag turns the table off although its levels are still there; at 0.0 the
    // coarsest level was chosen just before.
    subset.SetFlags(subset.GetFlags() & ~uint32_t(GFXMeshSubset::kFlagLOD));
    EXPECT_EQ(Renderer::GetLODIndexBuffer(&subset, 0.0f), own);
    for (GFXIndexBuffer* b : levels) b->Release();
    own->Release();
}

TEST_F(RendererMeshHelpersTest, ModelMatrixAndBillboards) {
    Object* shape = Shape(Vector3(0, 0, 0));
    GFXMeshInstance* instance = InstanceOf(shape);
    // The camera is rolled a quarter turn: its up axis lies along ±X.
    const float h = std::sqrt(0.5f);
    // Sine and cosine of 45 degrees make a 90 degree turn about Z.
    camera->GetTransform().SetRotation(Quaternion(0, 0, h, h), kGlobalSpace);
    camera->Update(true);
    // The axis is read back from the camera, so the checks below hold whichever way the roll turns
    // it.
    const Vector3 up = camera->GetTransform().GetYAxis(kGlobalSpace);
    ASSERT_NEAR(std::fabs(up.x), 1.0f, 1e-5f);

    Matrix44 m;
    renderer->SetupModelMatrix(camera, shape, instance);
    device->GetModelMatrix(&m);
    // Row 1 of the matrix is the object's Y axis; without a billboard flag the camera's roll
    // leaves it alone.
    EXPECT_EQ(m.GetRow3(1).y, 1.0f);

    instance->SetFlags(GFXMeshInstance::kFlagBillboard);
    renderer->SetupModelMatrix(camera, shape, instance);
    device->GetModelMatrix(&m);
    EXPECT_NEAR(m.GetRow3(1).x, up.x, 1e-5f);  // follows the camera's up axis
    EXPECT_NEAR(m.GetRow3(1).y, 0.0f, 1e-5f);

    instance->SetFlags(GFXMeshInstance::kFlagAxisBillboard);
    // From the object the camera now lies along (20, 5, 0). A turn about Y alone can follow only
    // the X part, so Z must end up along X with no height; the absolute value accepts either
    // facing.
    camera->GetTransform().SetTranslation(Vector3(20, 5, 0), kGlobalSpace);
    camera->Update(true);
    renderer->SetupModelMatrix(camera, shape, instance);
    device->GetModelMatrix(&m);
    EXPECT_NEAR(m.GetRow3(1).y, 1.0f, 1e-5f);  // keeps the object's Y
    const Vector3 z = m.GetRow3(2);
    EXPECT_NEAR(z.y, 0.0f, 1e-5f);  // turns only around it
    EXPECT_NEAR(std::fabs(z.x), 1.0f, 1e-5f);

    // Under a parent whose whole matrix it inherits, the scale is uniform.
    Object* parent = Shape(Vector3(0, 0, 0));
    parent->GetTransform().SetScale(Vector3(2, 2, 2));
    parent->Update(true);
    shape->SetParent(parent, false);
    shape->GetTransform().SetInheritanceFlags(Transform::kFlagInheritAll);
    // Taken axis by axis, the inherited scales would be 2 * 1, 2 * 2 and 2 * 3, that is 2, 4 and
    // 6. The billboard must show 4 on all three rows instead.
    shape->GetTransform().SetScale(Vector3(1, 2, 3));
    shape->Update(true);
    camera->GetTransform().SetTranslation(Vector3(0, 0, 20), kGlobalSpace);
    camera->Update(true);
    instance->SetFlags(GFXMeshInstance::kFlagBillboard);
    renderer->SetupModelMatrix(camera, shape, instance);
    device->GetModelMatrix(&m);
    for (int row = 0; row < 3; ++row) {
        // A row's length is the scale along that axis and does not change with rotation, so the
        // check holds although the camera is still rolled.
        const Vector3 r = m.GetRow3(row);
        EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 4.0f, 1e-4f) << row;
    }
}

TEST_F(RendererMeshHelpersTest, SkinningListKeepsPaletteIndices) {
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    ASSERT_TRUE(skeleton->AddEmptyJoint("hip"));
    ASSERT_TRUE(skeleton->AddEmptyJoint("knee"));
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    GFXMeshSubset* subset = mesh->CreateSubset();
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
    ASSERT_NE(subset->AddInfluencingJoint("hip"), nullptr);
    ASSERT_NE(subset->AddInfluencingJoint("missing"), nullptr);  // does not resolve
    ASSERT_NE(subset->AddInfluencingJoint("knee"), nullptr);

    GFXMeshInstance unskinnedInstance;
    unskinnedInstance.SetMesh(mesh);
    EXPECT_FALSE(renderer->SetupSkinning(mesh, &unskinnedInstance, subset));  // mesh not skinned yet
    EXPECT_EQ(device->GetInputs().skinningMatrices.GetCount(), 0u);

    mesh->SetSkeleton(skeleton);
    // A new instance is used because the first one was given the mesh before it had a skeleton.
    GFXMeshInstance instance;
    instance.SetMesh(mesh);
    GFXSkinningData* data = instance.GetGFXSkinningData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(renderer->SetupSkinning(mesh, &instance, subset));
    // This refers to the device's own list, not a copy, so the last check of the test sees it
    // emptied.
    const Array<const Matrix44*>& list = device->GetInputs().skinningMatrices;
    // The unresolved joint still takes a slot. Leaving it out would move the knee from index 2 to
    // index 1, and vertices that name their joints by position would pick the wrong matrix.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], data->GetSkinningMatrix(subset->GetInfluencingJointAt(0).iJointIndex));
    EXPECT_EQ(subset->GetInfluencingJointAt(1).iJointIndex, GFXMeshSubset::kUnresolvedJoint);
    const Matrix44 identity;
    // The slot of the missing joint holds an identity matrix, compared by content because its
    // address is of no interest.
    EXPECT_EQ(0, std::memcmp(list[1]->m, identity.m, sizeof identity.m));
    EXPECT_EQ(list[2], data->GetSkinningMatrix(subset->GetInfluencingJointAt(2).iJointIndex));
    EXPECT_NE(list[0], list[2]);

    // A subset that is not skinned empties the list.
    GFXMeshSubset plain;
    EXPECT_FALSE(renderer->SetupSkinning(mesh, &instance, &plain));
    EXPECT_EQ(list.GetCount(), 0u);
    mesh->Release();
    skeleton->Release();
}

TEST_F(RendererMeshHelpersTest, GeometryDrawUsesCoarserDetailAndColourAlpha) {
    GFXMesh* mesh = nullptr;
    Object* shape = Shape(Vector3(0, 0, 0), &mesh);
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    const float s = Renderer::ComputeScreenSizeFactor(camera, shape);
    ASSERT_GT(s, 0.0f);
    // One level above s / 2 but not above s.
    GFXIndexBuffer* level = MakeIB(3);
    // Take s = 0.4, which puts the threshold at 0.3: the full factor 0.4 is not below it and keeps
    // the subset's own buffer, while the halved 0.2 is and selects the level.
    ASSERT_TRUE(subset->AddLOD(level, s * 0.75f));
    DrawArgs args;
    device->SetDrawObserver(&args);
    // This call and the next differ in the colour's alpha and in the fourth flag, which asks for
    // the coarser detail. Each returns 1 for the mesh's single subset.
    EXPECT_EQ(renderer->DrawShapeObjectGeometry(camera, shape, GFXColor(0xFF000000u), true, false, true, false, true,
                                                0.0f, nullptr),
              1u);
    EXPECT_EQ(renderer->DrawShapeObjectGeometry(camera, shape, GFXColor(0xFF0000FFu), true, false, true, true, true,
                                                0.0f, nullptr),
              1u);
    // The fixture's recorder goes back in before args leaves scope, or the device would be left
    // pointing at a destroyed observer.
    device->SetDrawObserver(&recorder);
    ASSERT_EQ(args.indexSources.size(), 2u);
    EXPECT_EQ(args.indexSources[0], subset->GetIB());
    EXPECT_EQ(args.opacities[0], 0);  // colour alpha 0: material opacity 0
    EXPECT_EQ(args.indexSources[1], level);
    EXPECT_EQ(args.opacities[1], 255);
    EXPECT_FALSE(renderer->GetGeometryMaterial()->GetFlags() & GFXMaterial::kFlagPreLightingReceiver);
    level->Release();
    mesh->Release();
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
