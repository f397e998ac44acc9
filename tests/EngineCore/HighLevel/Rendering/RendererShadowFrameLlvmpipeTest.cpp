// Dynamic shadows through the renderer's whole frame on llvmpipe (full path):
// a cube over a plane under a directional light leaning to the right, seen
// from above and in front. The cube's shadow must fall on the plane beside
// and to the right of the cube, at least 20% darker than the lit plane, and
// each way of drawing it must match its stored golden image
// (TVX_WRITE_GOLDEN=1 rewrites them, TVX_DUMP_FRAME=dir writes the frames).
#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;

constexpr int kSize = 256;
// Frame points (row 0 at the bottom) on the plane: in the cube's shadow, and
// as far to the cube's left in full light.
constexpr int kShadowX = 110, kShadowY = 120;
constexpr int kLitX = 30, kLitY = 120;

struct ShadowCase {
    const char* name;
    bool cascades;
    bool soft;
};

class RendererShadowFrameLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture,
                                        public ::testing::WithParamInterface<ShadowCase> {
protected:
    void SetUp() override {
        if (!Start(kSize, kSize, true)) GTEST_SKIP() << "no GL driver";
        if (!device->GetCaps().framebufferObjects || !device->GetCaps().shadowCompare) GTEST_SKIP() << "no depth maps";
        // The window's target, as the device's start-up makes it: the soft
        // shadow textures take half its size.
        device->SetDefaultRenderTargetReference(target);
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        scene = Scene::GetFactory()->GetScene("ShadowFrame");
        ASSERT_NE(scene, nullptr);
        scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
        scene->GetEnvironment().iAmbientColor = 0x303030FFu;
        renderer = new Renderer(device);
        shadows = dynamic_cast<RendererShadows*>(renderer->GetShadowManager());
        ASSERT_NE(shadows, nullptr);

        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(Vector3(0, 9, 7), kGlobalSpace);
        camera->GetTransform().SetRotation(Quaternion().SetLookingAlong(Vector3(0, -9, -7)), kGlobalSpace);
        scene->SetActiveCamera(camera);

        ASSERT_TRUE(GFXMaterial::Create(&material));
        material->oEmissive = GFXColor(0x000000FFu);
        material->oAmbient = material->oDiffuse = GFXColor(0x909090FFu);
        material->SetDynLightingReceiver(true);
        material->SetDynLightingShadowReceiver(true);
        ASSERT_TRUE(GFXMaterial::Create(&casting));
        casting->oEmissive = GFXColor(0x000000FFu);
        casting->oAmbient = casting->oDiffuse = GFXColor(0x909090FFu);
        casting->SetDynLightingReceiver(true);
        casting->SetDynLightingShadowCaster(true);
        plane = Shape(Vector3(14, 0.2f, 14), Vector3(0, -0.1f, 0), material);
        cube = Shape(Vector3(1.5f, 1.5f, 1.5f), Vector3(-2, 1.25f, 0), casting);

        Object* light = scene->CreateObject(Object::kTypeLight);
        light->SetFlags(light->GetFlags() | Object::kFlagVisible);
        ObjectLightAttributes& l = *light->GetLightAttributes();
        l.SetType(ObjectLightAttributes::kTypeDirectional);
        l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicOnly |
                   ObjectLightAttributes::kFlagActive;
        l.oColor = GFXColor(0xA0A0A0FFu);
        light->GetTransform().SetTranslation(Vector3(-4, 8, 0), kGlobalSpace);
        light->GetTransform().SetRotation(Quaternion().SetLookingAlong(Vector3(0.6f, -1.0f, 0.0f)), kGlobalSpace);
    }
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        for (GFXMesh* m : meshes) m->Release();
        if (material) material->Release();
        if (casting) casting->Release();
        if (device) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    // A box shape of full extents `size` around `centre`.
    Object* Shape(const Vector3& size, const Vector3& centre, GFXMaterial* m) {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        meshes.push_back(mesh);
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), size, Vector3(0, 0, 0)));
        mesh->ComputeBoundingVolumes();
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        auto* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
        EXPECT_NE(instance, nullptr);
        if (instance) EXPECT_TRUE(instance->SetMaterial(0, m));
        o->GetTransform().SetTranslation(centre, kGlobalSpace);
        o->Update(true);
        return o;
    }
    // Mean brightness of the frame's pixels in a square of half-size 3 around (x, y).
    static double Brightness(const std::vector<uint8_t>& frame, int x, int y) {
        double sum = 0.0;
        int count = 0;
        for (int j = y - 3; j <= y + 3; ++j)
            for (int i = x - 3; i <= x + 3; ++i) {
                const uint8_t* p = &frame[(size_t(j) * kSize + i) * 4];
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++count;
            }
        return sum / count;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    RendererShadows* shadows = nullptr;
    Object* camera = nullptr;
    Object* plane = nullptr;
    Object* cube = nullptr;
    GFXMaterial* material = nullptr;  // the plane: receives
    GFXMaterial* casting = nullptr;   // the cube: casts
    std::vector<GFXMesh*> meshes;
};

TEST_P(RendererShadowFrameLlvmpipeTest, CubeShadowOnPlane) {
    const ShadowCase& c = GetParam();
    renderer->SetDynamicShadowsEnabled(true);
    renderer->EnableCascadedShadows(c.cascades);
    renderer->EnableSoftShadows(c.soft);
    renderer->SetShadowMapSize(c.cascades ? 1024 : 512);
    if (!c.cascades) {
        // Shaders quality 0: no programs, so the trapezoid is the only method.
        device->SetUseVertexPrograms(false);
        device->SetUseFragmentPrograms(false);
    }
    // Two frames: the first settles the method and makes the maps.
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* dump = std::getenv("TVX_DUMP_FRAME"))
        TarvexTest::WriteGoldenTGA(std::string(dump) + "/" + c.name + ".tga", frame, kSize, kSize);

    EXPECT_EQ(shadows->AreCascadesInUse(), c.cascades);
    EXPECT_EQ(shadows->AreSoftShadowsInUse(), c.soft);
    EXPECT_EQ(shadows->GetCasters().GetCount(), 1u);
    EXPECT_EQ(shadows->GetReceivers().GetCount(), 1u);

    // The shadow lies on the plane to the cube's right; the plane to its left is lit.
    const double shadowed = Brightness(frame, kShadowX, kShadowY);
    const double lit = Brightness(frame, kLitX, kLitY);
    EXPECT_GT(lit, 40.0);
    EXPECT_LE(shadowed, lit * 0.8) << "shadow " << shadowed << ", lit plane " << lit;
    // The plane runs past every side of the frame in full light there.
    const std::vector<std::string> edges = TarvexTest::DarkenedEdgePixels(frame, kSize, kSize);
    EXPECT_TRUE(edges.empty()) << edges.size() << " pixels on the frame's edges darkened, the first at "
                               << edges.front();

    TarvexTest::ExpectGoldenFrameClose(frame, kSize, kSize, c.name, 2.0, 16);
}

INSTANTIATE_TEST_SUITE_P(Methods, RendererShadowFrameLlvmpipeTest,
                         ::testing::Values(ShadowCase{"renderer_shadow_cascades_hard", true, false},
                                           ShadowCase{"renderer_shadow_cascades_soft", true, true},
                                           ShadowCase{"renderer_shadow_trapezoid", false, false},
                                           ShadowCase{"renderer_shadow_trapezoid_soft", false, true}),
                         [](const ::testing::TestParamInfo<ShadowCase>& info) {
                             return std::string(info.param.cascades ? "Cascades" : "Trapezoid") +
                                    (info.param.soft ? "Soft" : "Hard");
                         });

}  // namespace

namespace {

// Three casters of different shapes and heights under cascades: each throws
// its own shadow to its right, and none darkens the plane elsewhere.
class RendererShadowFrameCastersLlvmpipeTest : public RendererShadowFrameLlvmpipeTest {};

TEST_F(RendererShadowFrameCastersLlvmpipeTest, ThreeCastersUnderCascades) {
    Shape(Vector3(0.8f, 2.4f, 0.8f), Vector3(2.5f, 1.4f, -2.5f), casting);  // a post
    Shape(Vector3(2.4f, 0.4f, 1.0f), Vector3(1.5f, 1.0f, 2.5f), casting);   // a floating slab
    renderer->SetDynamicShadowsEnabled(true);
    renderer->EnableCascadedShadows(true);
    renderer->EnableSoftShadows(false);
    renderer->SetShadowMapSize(1024);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* dump = std::getenv("TVX_DUMP_FRAME"))
        TarvexTest::WriteGoldenTGA(std::string(dump) + "/renderer_shadow_three_casters.tga", frame, kSize, kSize);
    EXPECT_TRUE(shadows->AreCascadesInUse());
    EXPECT_EQ(shadows->GetCasters().GetCount(), 3u);
    EXPECT_EQ(shadows->GetReceivers().GetCount(), 1u);
    TarvexTest::ExpectGoldenFrameClose(frame, kSize, kSize, "renderer_shadow_three_casters", 2.0, 16);
}

}  // namespace
