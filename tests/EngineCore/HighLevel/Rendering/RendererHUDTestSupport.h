// Support for the HUD drawing tests: the renderer fixture with the kernel's
// main render target set to the test's target (the HUD's aspect ratio comes
// from it), the renderer's HUD manager, a HUD tree, and helpers that build
// components and pick the recorded 2D calls.
#pragma once

#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {

class RendererHUDFixture : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Kernel::GetInstance()->SetMainRenderTarget(target);
        hud = dynamic_cast<RendererHUDDrawing*>(renderer->GetHUDManager());
        ASSERT_NE(hud, nullptr);
        tree = new HUDTree();
    }
    void TearDown() override {
        hud->Reset();
        for (GFXTexture* t : textures) t->Release();
        if (tree) tree->Release();
        Kernel::GetInstance()->SetMainRenderTarget(nullptr);
        RendererFixture::TearDown();
    }
public:  // the tables of cases build through these
    // A component of `type` at (x, y) with size (w, h), opaque red background,
    // green foreground and no border.
    HUDElement* Make(HUDElement::Type type, float x = 0.0f, float y = 0.0f, float w = 1.0f, float h = 1.0f,
                     HUDElement* parent = nullptr) {
        HUDElement* e = tree->CreateElement(type, nullptr);
        EXPECT_NE(e, nullptr);
        e->vPosition = Vector2(x, y);
        e->vSize = Vector2(w, h);
        e->oBackgroundColor = GFXColor(0xFF0000FFu);
        e->oForegroundColor = GFXColor(0x00FF00FFu);
        e->oBorderColor = GFXColor(0u);
        if (parent) parent->ContainerAddChild(e);
        return e;
    }
    // A texture of `format` (4 x 4), released at the end.
    GFXTexture* Texture(uint8_t format = GFXTexture::kFormatRGB) {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        const std::vector<uint8_t> data(64, 0x7F);
        EXPECT_TRUE(t->CreateFromMemory(format, 0, 4, 4, data.data(), 1, false, 0));
        textures.push_back(t);
        return t;
    }
    // Queues the tree, draws the HUD and keeps the 2D calls.
    std::vector<Recorded> DrawHUD() {
        recorder.calls.clear();
        hud->QueueTree(tree);
        hud->Draw();
        return Calls2D();
    }
    std::vector<Recorded> Calls2D() const {
        std::vector<Recorded> out;
        for (const Recorded& r : recorder.calls)
            if (r.kind == GFXDrawCall::kDraw2DShape || r.kind == GFXDrawCall::kDraw2DText) out.push_back(r);
        return out;
    }
    static uint8_t Alpha(const Recorded& r) { return uint8_t(r.i0 & 0xFF); }

    RendererHUDDrawing* hud = nullptr;
    HUDTree* tree = nullptr;
    std::vector<GFXTexture*> textures;
};

}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
