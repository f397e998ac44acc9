// The caster pass on llvmpipe (full path): a cube drawn with hand-set
// orthographic light matrices into slot 0's depth map, read back through the
// map's frame buffer.
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;

// Draws one cube through the shadow manager's caster pass on a real GL driver and checks the depth
// values that come back. SetUp builds the kernel, a scene and a renderer on the fixture's device
// and takes the shadow manager from that renderer; the test supplies the mesh, the material and
// the light matrices itself. TearDown lets go of the resources, then the renderer and scene, then
// the kernel, and leaves the base fixture for last.
class RendererShadowsLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    void SetUp() override {
        if (!Start(128, 128, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        scene = Scene::GetFactory()->GetScene("Shadows");
        ASSERT_NE(scene, nullptr);
        renderer = new Renderer(device);
        shadows = dynamic_cast<RendererShadows*>(renderer->GetShadowManager());
        ASSERT_NE(shadows, nullptr);
    }
    void TearDown() override {
        // Runs after a skipped or failed SetUp as well, so each pointer may still be null here.
        if (material) material->Release();
        if (mesh) mesh->Release();
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (device) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    RendererShadows* shadows = nullptr;
    GFXMesh* mesh = nullptr;
    GFXMaterial* material = nullptr;
};

TEST_F(RendererShadowsLlvmpipeTest, CasterPassWritesTheCubesDepth) {
    if (!device->GetCaps().framebufferObjects || !device->GetCaps().shadowCompare) GTEST_SKIP() << "no depth maps";
    ASSERT_TRUE(shadows->CreateShadowBuffer(0, 0));
    ShadowBuffer& b = shadows->GetShadowBuffer();
    const int size = shadows->GetMapSize();

    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateVRCube(mesh, Vector3(1, 1, 1)));
    mesh->ComputeBoundingVolumes();
    ASSERT_TRUE(GFXMaterial::Create(&material));
    material->SetDynLightingShadowCaster(true);
    // With both sides drawn, the result does not depend on the winding of the cube's faces.
    material->SetDoubleSided(true);
    Object* cube = scene->CreateObject(Object::kTypeShape);
    cube->SetFlags(cube->GetFlags() | Object::kFlagVisible);
    ASSERT_TRUE(cube->GetShapeAttributes()->CreateMeshInstance(mesh));
    auto* instance = dynamic_cast<GFXMeshInstance*>(cube->GetShapeAttributes()->GetMeshInstance());
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->SetMaterial(0, material));
    cube->Update(true);
    shadows->GetCasters().Add(cube);

    // Looking down -Z over a 16 x 16 window: the cube covers its middle.
    b.viewMatrices[0].SetIdentity();
    // Near -10 and far 10 put the view's origin halfway through the range, so the cube there lands
    // near depth 0.5.
    b.projMatrices[0].CreateOrtho(Vector2(-8, -8), Vector2(8, 8), -10, 10);
    b.lightFrustums[0].Setup(b.viewMatrices[0], b.projMatrices[0]);
    EXPECT_TRUE(shadows->DrawShadowCasters(0, 0));
    EXPECT_TRUE(shadows->IsRenderingToTexture());

    // Read the map back through its frame buffer.
    ASSERT_TRUE(device->EnableRenderToTexture(nullptr, b.depthTextures[0]));
    // -1 lies outside the depth range, so a texel that the read leaves alone fails the checks for
    // exactly 1.0.
    std::vector<float> depth(size_t(size) * size, -1.0f);
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDriver.glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    device->DisableRenderToTexture();
    auto at = [&](int x, int y) { return depth[size_t(y) * size + x]; };
    const Box& box = cube->GetBoundingBox();
    const float half = (box.vMax.x - box.vMin.x) * 0.5f;
    // Maps the window's -8..8 to 0..size: with half = 1 and size = 1024 the edge is at 0.5625 *
    // 1024 = 576. The checks stay two texels off it to allow for rasterisation.
    const int edge = int((0.5f + 0.5f * half / 8.0f) * size);  // the footprint's right and top edge
    EXPECT_LT(at(size / 2, size / 2), 0.99f);
    EXPECT_LT(at(edge - 2, edge - 2), 0.99f);
    EXPECT_FLOAT_EQ(at(edge + 2, size / 2), 1.0f);
    EXPECT_FLOAT_EQ(at(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(at(size - 3, size / 2), 1.0f);
    int covered = 0;
    for (float d : depth) covered += d < 1.0f;
    // Each axis is covered for half / 8 of its length: half = 1 and size = 1024 give 1024 * 1024 /
    // 64 = 16384 texels.
    const float expected = (half / 8.0f) * (half / 8.0f) * size * size;
    EXPECT_NEAR(covered, expected, expected * 0.1f);
}

}  // namespace
