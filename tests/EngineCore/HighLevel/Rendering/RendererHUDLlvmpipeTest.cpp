// The HUD over a frame on llvmpipe: a label with its shadow, a 20-row list
// scrolled by half a row and a progress bar at a quarter, drawn by the
// renderer's frame over the scene's background. Probes check the pieces; the
// whole frame is compared with a golden image.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererLlvmpipeFixture.h"
#include "tests/EngineCore/LowLevel/Graphics/GoldenImage.h"

namespace Tarvex {
namespace EngineCore {
namespace {

class RendererHUDLlvmpipeTest : public RendererLlvmpipeFixture {
protected:
    bool Open(int width, int height) {
        if (!Start(width, height, true)) return false;
        StartKernel();
        kernel().SetMainRenderTarget(target);
        scene = Scene::GetFactory()->GetScene("HUD");
        renderer = new Renderer(device);
        hud = dynamic_cast<RendererHUDDrawing*>(renderer->GetHUDManager());
        EXPECT_TRUE(GFXFont::Create(&font));
        font->SetTexture(MakeUniform(64, 64, TarvexTest::Texel{255, 255, 255, 255}));
        for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), 0.6f);
        tree = new HUDTree();
        tree->SetDefaultFont(font);
        return scene && hud;
    }
    void TearDown() override {
        if (tree) tree->Release();
        if (font) font->Release();
        delete renderer;
        if (scene) scene->Release();
        if (bKernel) kernel().SetMainRenderTarget(nullptr);
        RendererLlvmpipeFixture::TearDown();
    }
    HUDElement* Make(HUDElement::Type type, float x, float y, float w, float h) {
        HUDElement* e = tree->CreateElement(type, nullptr);
        e->vPosition = Vector2(x, y);
        e->vSize = Vector2(w, h);
        e->oBorderColor = GFXColor(0u);
        return e;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    RendererHUDDrawing* hud = nullptr;
    HUDTree* tree = nullptr;
    GFXFont* font = nullptr;
};

TEST_F(RendererHUDLlvmpipeTest, LabelListAndProgressOverTheSceneMatchTheGolden) {
    constexpr int W = 256, H = 192;
    if (!Open(W, H)) GTEST_SKIP() << "no GL driver";
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
    scene->SetActiveCamera(camera);
    scene->GetEnvironment().iBackgroundColor = 0x203040FFu;

    // A label at the top with a black shadow (colours are doubled: 0x80 is full).
    tree->SetDefaultTextShadowColor(GFXColor(0x000000FFu));
    HUDElement* label = Make(HUDElement::kTypeLabel, 0.0f, 0.75f, 1.0f, 0.3f);
    label->oBackgroundColor = GFXColor(0u);
    label->oForegroundColor = GFXColor(0x808080FFu);
    label->sText = String("HUD");
    label->fTextHeight = 0.8f;

    // A list on the left, scrolled half a row.
    HUDElement* list = Make(HUDElement::kTypeList, -0.5f, -0.2f, 0.9f, 1.2f);
    list->oBackgroundColor = GFXColor(0u);
    list->oForegroundColor = GFXColor(0x808080FFu);
    list->ListSetItemsBackgroundColorOdd(GFXColor(0x400000FFu));
    list->ListSetItemsBackgroundColorEven(GFXColor(0x004000FFu));
    list->ListSetScrollBarBackgroundColor(GFXColor(0x202020FFu));
    list->ListSetScrollBarForegroundColor(GFXColor(0x606060FFu));
    list->ListSetScrollBarArrowColor(GFXColor(0x404040FFu));
    list->ListSetVScrollBarWidth(0.1f);
    for (int i = 0; i < 20; ++i) list->ListAddItem(String("ROW"), nullptr);
    list->ListSetVScrollPos(0.025f);

    // A progress bar at a quarter, on the right.
    HUDElement* bar = Make(HUDElement::kTypeProgress, 0.5f, -0.5f, 0.8f, 0.2f);
    bar->oBackgroundColor = GFXColor(0x808000FFu);
    bar->iProgressValue = 64;

    hud->QueueTree(tree);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    glDriver.glFinish();
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));

    // The bar: x from 0.1 to 0.9 in HUD space, a quarter filled from the left.
    const int barY = int((1.0f - 0.5f) * 0.5f * H);
    const TarvexTest::Texel filled = ReadPixel(int((1.0f + 0.15f) * 0.5f * W), barY);
    const TarvexTest::Texel empty = ReadPixel(int((1.0f + 0.6f) * 0.5f * W), barY);
    EXPECT_GT(filled.r, 200);
    EXPECT_GT(filled.g, 200);
    EXPECT_LT(filled.b, 40);
    EXPECT_EQ(empty.r, 0x20);
    EXPECT_EQ(empty.b, 0x40);
    // The list's first row shows half of itself at the top of the list.
    const int listTop = int((1.0f + (-0.2f + 0.6f)) * 0.5f * H);
    const TarvexTest::Texel firstRow = ReadPixel(int((1.0f - 0.9f) * 0.5f * W), listTop - 2);
    EXPECT_GT(firstRow.g, 100);  // row 0: the even colour
    EXPECT_LT(firstRow.r, 40);
    // The label's text: white blocks in the middle of its box.
    const TarvexTest::Texel text = ReadPixel(W / 2, int((1.0f + 0.75f) * 0.5f * H));
    EXPECT_EQ(text.r, 255);
    EXPECT_EQ(text.b, 255);
    TarvexTest::ExpectGoldenFrame(ReadFrame(), W, H, "hud_label_list_progress", 6, "the HUD's colours");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
