// The translation tool on llvmpipe's full path: a selected box ahead of the
// camera gets its three arrows over it, the X head red to the right, the Y
// head green above, the Z head pointing at the camera in blue, and the Y
// head yellow once the mouse ray lies on it.
#include <functional>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

class RendererEditionToolsLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kSize = 128;
    void SetUp() override {
        if (!Start(kSize, kSize, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModeEditor));
        scene = Scene::GetFactory()->GetScene("Tools");
        ASSERT_NE(scene, nullptr);
        scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
        renderer = new Renderer(device);
        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        editor = scene->GetEditionManager();
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (mesh) mesh->Release();
        if (device) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    bool Near(const Vector3& p, const std::function<bool(const Texel&)>& test) {
        const Vector3 s = camera->GetCameraAttributes()->mViewProjection.TransformVector44(p);
        const int x = int((s.x * 0.5f + 0.5f) * kSize), y = int((s.y * 0.5f + 0.5f) * kSize);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (test(ReadPixel(x + dx, y + dy))) return true;
        return false;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    SceneEditionManager* editor = nullptr;
    Object* camera = nullptr;
    GFXMesh* mesh = nullptr;
};

TEST_F(RendererEditionToolsLlvmpipeTest, TranslationArrowsOverTheSelectedBox) {
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(2, 2, 2), Vector3()));
    mesh->ComputeBoundingVolumes();
    Object* box = scene->CreateObject(Object::kTypeShape);
    box->SetFlags(box->GetFlags() | Object::kFlagVisible);
    ASSERT_TRUE(box->GetShapeAttributes()->CreateMeshInstance(mesh));
    box->GetTransform().SetTranslation(Vector3(0, 0, -10), kGlobalSpace);
    box->Update(true);
    editor->ToggleObjectSelection(box);
    editor->SetMouseRay(Ray3(Vector3(0, 3, 0), Vector3(0, 3, -100)));  // outside the tool
    editor->SetToolMode(SceneEditionManager::kToolTranslation);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const float s = editor->GetToolScale();
    auto red = [](const Texel& t) { return t.r > t.g + 30 && t.r > t.b + 30; };
    auto green = [](const Texel& t) { return t.g > t.r + 30 && t.g > t.b + 30; };
    auto yellow = [](const Texel& t) { return t.r > t.b + 30 && t.g > t.b + 30; };
    EXPECT_TRUE(Near(Vector3(0.85f * s, 0, -10), red));
    EXPECT_TRUE(Near(Vector3(0, 0.85f * s, -10), green));

    editor->SetMouseRay(Ray3(Vector3(0, 0.5f, 0), Vector3(0, 0.5f, -100)));  // on the Y handle
    editor->ComputeToolAxisOnMouseRay();
    ASSERT_EQ(editor->GetToolSelectedAxis(), SceneEditionManager::kAxisY);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_TRUE(Near(Vector3(0, 0.85f * s, -10), yellow));
    EXPECT_TRUE(Near(Vector3(0.85f * s, 0, -10), red));
}

}  // namespace
