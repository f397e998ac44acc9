// The editor overlay on llvmpipe's full path: a camera high above the ground
// looking down sees the grid with its coloured axes, a selected box's
// wireframe (green: it is the last selected), a patch filled by 1,000 queued
// green lines and the info box at the bottom. Pixels are checked where the camera projects known points.
// With TVX_WRITE_SCREENSHOT set to a path the frame is written there (TGA).
#include <cmath>
#include <cstdlib>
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
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayLlvmpipeSupport.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

class RendererEditionOverlayLlvmpipeTest : public OverlayTesting::OverlayLlvmpipeFixture {
protected:
    void SetUp() override {
        OverlayLlvmpipeFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scene->GetEnvironment().iBackgroundColor = 0x404040FFu;
        camera->GetTransform().SetTranslation(Vector3(0, 12, 0), kGlobalSpace);
        const float h = std::sqrt(0.5f);
        camera->GetTransform().SetRotation(Quaternion(h, 0, 0, h), kGlobalSpace);  // looking down
        camera->Update(true);
    }
    void TearDown() override {
        if (mesh) mesh->Release();
        if (font) font->Release();
        OverlayLlvmpipeFixture::TearDown();
    }
    // A font drawn by the test: every glyph a filled box.
    void UseFont() {
        GFXTexture* texture = MakeUniform(64, 64, Texel{255, 255, 255, 255});
        ASSERT_TRUE(GFXFont::Create(&font));
        font->SetTexture(texture);
        for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), 0.6f);
        device->SetDefaultFont(font);
    }

    GFXMesh* mesh = nullptr;
    GFXFont* font = nullptr;
};

TEST_F(RendererEditionOverlayLlvmpipeTest, GridSelectionQueuedLinesAndInfoBox) {
    UseFont();
    editor->SetDisplayFilter(SceneEditionManager::kShowGrid | SceneEditionManager::kShowGridAxes);
    editor->SetGridCellSize(1.0f);
    editor->SetGridCellCount(8);
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(2, 2, 2), Vector3()));
    mesh->ComputeBoundingVolumes();
    Object* box = scene->CreateObject(Object::kTypeShape);
    ASSERT_TRUE(box->GetShapeAttributes()->CreateMeshInstance(mesh));
    box->GetTransform().SetTranslation(Vector3(3, 0, 3), kGlobalSpace);
    box->Update(true);
    editor->ToggleObjectSelection(box);
    editor->SetInfoBoxText(Tarvex::EngineCore::String("Saving"));
    // A patch over x -4..-2, z -4..-2 filled by lines along X.
    for (int i = 0; i < 1000; ++i) {
        const float z = -4.0f + 2.0f * float(i) / 999.0f;
        overlay->QueryDraw3DLine(Vector3(-4, 0, z), Vector3(-2, 0, z), GFXColor(0x00FF00FFu));
    }
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* path = std::getenv("TVX_WRITE_SCREENSHOT"))
        EXPECT_TRUE(TarvexTest::WriteGoldenTGA(path, frame, kSize, kSize));

    int x = 0, y = 0;
    Project(Vector3(-3, 0, -3), x, y);  // inside the patch of lines
    const Texel patch = ReadPixel(x, y);
    EXPECT_GT(patch.g, 200);
    EXPECT_LT(patch.r, 60);
    Project(Vector3(2.5f, 0, 0), x, y);  // on the X axis, clear of the box
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.r > 150 && t.g < 80 && t.b < 80; }));
    Project(Vector3(0, 0, 2.5f), x, y);  // on the Z axis
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.b > 150 && t.r < 80 && t.g < 80; }));
    // The middle of an edge of the box's top, in the last selected object's green.
    Project(Vector3(3, 1, 4), x, y);
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.g > t.r + 60 && t.g > t.b + 30; }));
    Project(Vector3(-4.5f, 0, 4.5f), x, y);  // bare ground between grid lines
    const Texel ground = ReadPixel(x, y);
    EXPECT_NEAR(ground.r, 0x40, 8);
    // The info box (y -0.8..-0.6) darkens what is under it; the text is white.
    const Texel under = ReadPixel(kSize / 2 - 40, int(kSize * 0.15f));
    EXPECT_LT(under.r, 0x38);
    int white = 0;
    for (int px = 30; px < 98; ++px) white += ReadPixel(px, int(kSize * 0.15f)).r > 200;
    EXPECT_GT(white, 3);
}

}  // namespace
