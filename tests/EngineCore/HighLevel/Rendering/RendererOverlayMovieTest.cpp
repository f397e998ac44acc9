// The overlay movie: black over the whole target, the picture fitted with its
// aspect kept, and the caller's viewport given back.
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using RendererOverlayMovieTest = RendererFixture;

TEST_F(RendererOverlayMovieTest, PictureFitsWithItsAspect) {
    struct Case {
        float picture, target;
        float rect[4];
    };
    const Case cases[] = {
        {2.0f, 1.0f, {-1.0f, -0.5f, 1.0f, 0.5f}},    // wider: bars above and below
        {4.0f / 3.0f, 4.0f / 3.0f, {-1, -1, 1, 1}},  // same aspect
        {1.0f, 2.0f, {-0.5f, -1.0f, 0.5f, 1.0f}},    // narrower: bars left and right
        {1.0f, 0.0f, {-1.0f, 0.0f, 1.0f, 0.0f}},     // a zero target aspect: quotient 0
        {0.0f, 1.0f, {0.0f, -1.0f, 0.0f, 1.0f}},     // an empty picture
    };
    for (const Case& c : cases) {
        float rect[4];
        Renderer::ComputeOverlayMovieRect(c.picture, c.target, rect);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << c.picture << " / " << c.target << " " << i;
    }
}

TEST_F(RendererOverlayMovieTest, TextureWindowStopsAtThePicture) {
    struct Case {
        uint16_t picture, texture;
        float scale;
    };
    const Case cases[] = {
        {640, 1024, 0.625f},  // padded to the next power of two
        {512, 512, 1.0f},     // fills its texture
        {480, 0, 0.0f},       // no texture yet
        {300, 256, 1.0f},     // never past the texture's edge
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Renderer::ComputeOverlayMovieTextureScale(c.picture, c.texture), c.scale)
            << c.picture << " in " << c.texture;
}

TEST_F(RendererOverlayMovieTest, BlackOverTheWholeTargetAndViewportRestored) {
    target->SetViewport(0.1f, 0.2f, 0.5f, 0.4f);
    renderer->DrawOverlayMovie(nullptr);
    const int shape = recorder.Find(GFXDrawCall::kDraw2DShape);
    ASSERT_GE(shape, 0);
    const Recorded& r = recorder.calls[size_t(shape)];
    EXPECT_EQ(r.i0, 0x000000FFu);  // black
    const float whole[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.f[i], whole[i]) << i;
    EXPECT_FLOAT_EQ(r.viewport[0], 0.0f);
    EXPECT_FLOAT_EQ(r.viewport[2], 1.0f);
    EXPECT_FLOAT_EQ(r.viewport[3], 1.0f);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDraw2DShape), 1u);
    EXPECT_GT(recorder.Find(GFXDrawCall::kDraw2DEnd), shape);
    EXPECT_FLOAT_EQ(target->GetViewportX(), 0.1f);
    EXPECT_FLOAT_EQ(target->GetViewportY(), 0.2f);
    EXPECT_FLOAT_EQ(target->GetViewportWidth(), 0.5f);
    EXPECT_FLOAT_EQ(target->GetViewportHeight(), 0.4f);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
