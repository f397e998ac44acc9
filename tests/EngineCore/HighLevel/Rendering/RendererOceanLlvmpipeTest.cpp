// The ocean pass on llvmpipe, on the program path and the software path: a
// scene's ocean, updated from a camera ten units above it and drawn through
// the pass, covers the frame below the horizon and leaves the sky above it
// untouched.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcean.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererLlvmpipeFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace {

constexpr int kSize = 64;

class RendererOceanLlvmpipeTest : public RendererLlvmpipeFixture {
protected:
    // The device on `fullPath`, then a kernel whose graphics slot reports the
    // same program switches, and a scene with a 64 x 64 ocean.
    bool Open(bool fullPath) {
        if (!Start(kSize, kSize, fullPath)) return false;
        StartKernel();
        scene = Scene::GetFactory()->GetScene("Sea");
        EXPECT_TRUE(GFXMaterial::Create(&material));
        return scene && material;
    }
    void TearDown() override {
        if (material) material->Release();
        material = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        RendererLlvmpipeFixture::TearDown();
    }

    // Creates and updates the ocean from a camera 10 units up, then draws the
    // pass looking level along -z into a magenta sky.
    void DrawSea() {
        SceneOcean& ocean = *scene->GetOcean();
        ocean.vWind = Vector2(5.0f, 2.0f);
        ASSERT_TRUE(scene->CreateOcean(64, 2.0f, 64.0f));
        Object* camera = scene->CreateObject(Object::kTypeCamera);
        camera->GetTransform().SetTranslation(Vector3(0.5f, 10.0f, 3.0f), kGlobalSpace);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        scene->UpdateOcean(1.0f);

        Matrix44 projection, view;
        projection.CreatePersp(1.0f, 0.5f, 1.0f, 400000.0f);
        view.m[3][0] = -0.5f;
        view.m[3][1] = -10.0f;
        view.m[3][2] = -3.0f;
        device->SetProjMatrix(&projection);
        device->SetViewMatrix(&view);
        ClearFrame(GFXColor(255, 0, 255, 255));
        RendererOcean pass;
        RendererOcean::Frame frame;
        frame.scene = scene;
        frame.material = material;
        EXPECT_TRUE(pass.Draw(*device, frame, camera, false));
        EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
    }
    // Rows below the horizon are sea, rows well above it sky.
    void ExpectHorizon(const char* what) {
        const std::vector<uint8_t> frame = ReadFrame();
        auto isSky = [&](int x, int y) {
            const uint8_t* p = &frame[(size_t(y) * kSize + x) * 4];
            return p[0] == 255 && p[1] == 0 && p[2] == 255;
        };
        int sea = 0, sky = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (y < kSize / 2 - 3) sea += !isSky(x, y);
                if (y > kSize / 2 + 3) sky += isSky(x, y);
            }
        const int half = kSize * (kSize / 2 - 3);
        EXPECT_EQ(sea, half) << what << ": every pixel below the horizon is sea";
        EXPECT_EQ(sky, (kSize / 2 - 4) * kSize) << what << ": the sky stays clear";
    }

    Scene* scene = nullptr;
    GFXMaterial* material = nullptr;
};

TEST_F(RendererOceanLlvmpipeTest, SeaBelowTheHorizonOnThePrograms) {
    if (!Open(true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    DrawSea();
    ASSERT_NE(scene->GetOceanNormalMap(), nullptr) << "program path";
    EXPECT_EQ(scene->GetOceanNormalMap()->GetWidth(), 64);
    ExpectHorizon("programs");
}

TEST_F(RendererOceanLlvmpipeTest, SeaBelowTheHorizonOnTheSoftwarePath) {
    if (!Open(false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    DrawSea();
    EXPECT_EQ(scene->GetOceanNormalMap(), nullptr) << "fixed path";
    ExpectHorizon("software");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
