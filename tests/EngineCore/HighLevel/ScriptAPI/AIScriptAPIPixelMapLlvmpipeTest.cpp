// A pixel map drawn by script and shown by the HUD on llvmpipe: a script
// fills a 256x256 map pixel by pixel through the pixelmap package and makes a
// full-screen pixel-map component show it; the HUD pass draws the user's tree
// into a 256x256 frame, so each map pixel lands on one frame pixel, and the
// frame read back must hold the script's colours where the map was unlocked,
// and nothing of them while it is still locked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"
#include "tests/EngineCore/LowLevel/Graphics/LlvmpipeDevice.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

constexpr int kSide = 256;

// The script's colour of map pixel (x, y): every pixel differs from its
// neighbours in red or green, so a shifted or flipped picture shows.
TarvexTest::Texel Pattern(int x, int y) {
    return {uint8_t(x), uint8_t(y), uint8_t((x + 2 * y) % 256), 255};
}
const char kPatternLua[] = "x, y, (x + 2 * y) % 256, 255";

class PixelMapShownByTheHUD : public HUDPackageFixture {
protected:
    // The device first: the map's texture is made on it. The world's factory
    // already hands out stand-ins for textures, which the device's built-in
    // textures must not take for real ones.
    bool Open() {
        if (!gl.Start(kSide, kSide, true)) return false;
        StartHUD();
        kernel().SetMainRenderTarget(gl.target);
        renderer = new Renderer(gl.device);
        hud = dynamic_cast<RendererHUDDrawing*>(renderer->GetHUDManager());
        Named(Resource::kTypeTexture, "real textures");  // installs the real texture class
        map = dynamic_cast<GFXPixelMap*>(Named(Resource::kTypePixelMap, "Paint"));
        return hud && map && map->Resize(kSide, kSide);
    }
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        if (gl.device) kernel().SetMainRenderTarget(nullptr);
        HUDPackageFixture::TearDown();  // releases the map before its device goes
        gl.Close();
    }
    // One HUD pass of the user's tree over a frame cleared to `clear`, read back.
    std::vector<uint8_t> DrawFrame(GFXColor clear) {
        gl.ClearFrame(clear);
        hud->QueueTree(tree);
        hud->Draw();
        return gl.ReadFrame();
    }
    // Frame pixels (row 0 at the bottom) whose colour is more than 2 away in a
    // channel from expected(x, y), with the first few described.
    template <typename Expected>
    static int CountMismatches(const std::vector<uint8_t>& frame, Expected expected, std::string& described) {
        int count = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint8_t* p = &frame[(size_t(y) * kSide + x) * 4];
                const TarvexTest::Texel e = expected(x, y);
                if (std::abs(p[0] - e.r) <= 2 && std::abs(p[1] - e.g) <= 2 && std::abs(p[2] - e.b) <= 2) continue;
                if (++count <= 4)
                    described += " (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                 std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                                 ", not " + std::to_string(e.r) + " " + std::to_string(e.g) + " " +
                                 std::to_string(e.b) + ";";
            }
        return count;
    }

    TarvexTest::LlvmpipeDevice gl;
    Renderer* renderer = nullptr;
    RendererHUDDrawing* hud = nullptr;
    GFXPixelMap* map = nullptr;
};

TEST_F(PixelMapShownByTheHUD, TheFrameShowsTheScriptsPixelsOnceTheMapIsUnlocked) {
    if (!Open()) GTEST_SKIP() << "no GL driver";

    // A full-screen component showing the map as it is: no background or
    // border, and the mid-grey foreground that the 2D calls double to white.
    ASSERT_TRUE(Run("local c = hud.newComponent(host.user(), hud.kComponentTypePixelMap, 'pic')\n"
                    "hud.setComponentPosition(c, 50, 50)\n"
                    "hud.setComponentSize(c, 100, 100)\n"
                    "hud.setComponentBackgroundColor(c, 0, 0, 0, 0)\n"
                    "hud.setComponentBorderColor(c, 0, 0, 0, 0)\n"
                    "hud.setComponentForegroundColor(c, 128, 128, 128, 255)\n"
                    "hud.setPixelMap(c, 'Paint')\n"
                    "local m = pixelmap.getResourceHandle('Paint')\n"
                    "if not pixelmap.lock(m) then error('lock') end\n"
                    "for y = 0, 255 do for x = 0, 255 do pixelmap.setPixel(m, x, y, " +
                    std::string(kPatternLua) + ") end end"))
        << lastError;
    ASSERT_TRUE(map->IsLocked());
    const GFXColor clear(0x20, 0x40, 0x60, 0xFF);
    const TarvexTest::Texel clearTexel{0x20, 0x40, 0x60, 0xFF};
    std::string described;

    // Still locked: the texture holds the fresh map, all transparent.
    EXPECT_EQ(CountMismatches(DrawFrame(clear), [&](int, int) { return clearTexel; }, described), 0)
        << "a locked map reached the frame:" << described;

    // Unlocked: every map pixel on its frame pixel, row 0 at the bottom.
    ASSERT_TRUE(Run("pixelmap.unlock(pixelmap.getResourceHandle('Paint'))")) << lastError;
    described.clear();
    EXPECT_EQ(CountMismatches(DrawFrame(clear), &Pattern, described), 0) << described;
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));

    // A second cycle that changes one pixel shows that pixel and keeps the rest.
    ASSERT_TRUE(Run("local m = pixelmap.getResourceHandle('Paint')\n"
                    "pixelmap.lock(m)\n"
                    "pixelmap.setPixel(m, 10, 200, 250, 0, 250, 255)\n"
                    "pixelmap.unlock(m)"))
        << lastError;
    described.clear();
    const auto changed = [](int x, int y) {
        return x == 10 && y == 200 ? TarvexTest::Texel{250, 0, 250, 255} : Pattern(x, y);
    };
    EXPECT_EQ(CountMismatches(DrawFrame(clear), changed, described), 0) << described;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
