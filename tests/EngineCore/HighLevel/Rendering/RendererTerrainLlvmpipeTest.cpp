// The terrain's ground through the renderer's whole frame on llvmpipe, on the
// default path and the program path: 4 x 4 chunks of sine hills under one
// baked albedo on the tree's root (the other nodes borrow their quarter of
// it), lit by a directional light, seen from the south. The ground covers the
// middle of the frame in the albedo's greens, the sky stays above the far
// edge, grass covers the ground nearest the camera, and each path matches
// its stored golden image.
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"
#include "tests/EngineCore/HighLevel/Rendering/TerrainFrameScene.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::TerrainFrameScene;

constexpr int kTerrainSize = 128;

class RendererTerrainLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture,
                                    public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (!Start(kTerrainSize, kTerrainSize, GetParam())) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        kernel = true;
        scene = Scene::GetFactory()->GetScene("TerrainFrame");
        ASSERT_NE(scene, nullptr);
        GFXTexture* albedo = MakeTexture(TerrainFrameScene::kAlbedoSize, TerrainFrameScene::kAlbedoSize, [](int x, int y) {
            uint8_t t[4];
            TerrainFrameScene::AlbedoTexel(x, y, t);
            return TarvexTest::Texel{t[0], t[1], t[2], t[3]};
        });
        GFXTexture* grass = MakeUniform(4, 4, TarvexTest::Texel{200, 230, 120, 255});
        ASSERT_NE(TerrainFrameScene::Build(*scene, albedo, grass), nullptr);
        renderer = new Renderer(device);
    }
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (kernel) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    // Mean colour of the square of half-size 2 around (x, y), row 0 at the bottom.
    static void Mean(const std::vector<uint8_t>& frame, int x, int y, double (&rgb)[3]) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        for (int j = y - 2; j <= y + 2; ++j)
            for (int i = x - 2; i <= x + 2; ++i)
                for (int c = 0; c < 3; ++c) rgb[c] += frame[(size_t(j) * kTerrainSize + i) * 4 + c] / 25.0;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    bool kernel = false;
};

TEST_P(RendererTerrainLlvmpipeTest, SineHillsUnderABakedAlbedo) {
    // The first frame chooses the nodes and builds their meshes.
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_GT(scene->GetTerrain()->GetChunkTree().GetActiveNodeCount(), 1u) << "near nodes refined";
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* dump = std::getenv("TVX_DUMP_FRAME"))
        TarvexTest::WriteGoldenTGA(std::string(dump) + "/terrain_" + (GetParam() ? "full" : "default") + ".tga",
                                   frame, kTerrainSize, kTerrainSize);

    double ground[3], sky[3];
    Mean(frame, kTerrainSize / 2, kTerrainSize / 2, ground);
    Mean(frame, kTerrainSize / 2, kTerrainSize - 4, sky);
    EXPECT_GT(ground[1], ground[0]) << "green ground at the centre";
    EXPECT_GT(ground[1], ground[2]);
    EXPECT_GT(ground[1], 30.0);
    EXPECT_NEAR(sky[0], 0x6A, 2) << "sky above the far edge";
    EXPECT_NEAR(sky[1], 0x8E, 2);
    EXPECT_NEAR(sky[2], 0xC8, 2);

    // Grass blades: the grass texture times the anchors' colour, in the
    // bottom quarter (the chunks nearest the camera), none in the top quarter.
    auto blades = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kTerrainSize; ++x) {
                const uint8_t* p = &frame[(size_t(y) * kTerrainSize + x) * 4];
                n += std::abs(p[0] - 151) <= 6 && std::abs(p[1] - 202) <= 6 && std::abs(p[2] - 75) <= 6;
            }
        return n;
    };
    EXPECT_GT(blades(0, kTerrainSize / 4), kTerrainSize * kTerrainSize / 40) << "grass near the camera";
    EXPECT_EQ(blades(kTerrainSize * 3 / 4, kTerrainSize), 0) << "no grass past its view distance";

    TarvexTest::ExpectGoldenFrameClose(frame, kTerrainSize, kTerrainSize, GetParam() ? "renderer_terrain_full" : "renderer_terrain",
                                       2.0, 16);
}

INSTANTIATE_TEST_SUITE_P(Paths, RendererTerrainLlvmpipeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FullPath" : "DefaultPath");
                         });

}  // namespace
