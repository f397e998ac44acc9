// The translation tool on llvmpipe's full path: a selected box ahead of the
// camera gets its three arrows over it, the X head red to the right, the Y
// head green above, the Z head pointing at the camera in blue, and the Y
// head yellow once the mouse ray lies on it.
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayLlvmpipeSupport.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

class RendererEditionToolsLlvmpipeTest : public OverlayTesting::OverlayLlvmpipeFixture {
protected:
    void SetUp() override {
        OverlayLlvmpipeFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
    }
    void TearDown() override {
        if (mesh) mesh->Release();
        OverlayLlvmpipeFixture::TearDown();
    }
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
