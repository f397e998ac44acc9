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

TEST_F(RendererOverlayMovieTest, BlackOverTheWholeTargetAndViewportRestored) {
    target->SetViewport(0.1f, 0.2f, 0.5f, 0.4f);
    renderer->DrawOverlayMovie(nullptr);
    const int pass = recorder.Find(GFXDrawCall::kDrawSfxPass);
    ASSERT_GE(pass, 0);
    const Recorded& r = recorder.calls[size_t(pass)];
    EXPECT_EQ(r.i1, 0x000000FFu);  // the colour pass in black
    EXPECT_FLOAT_EQ(r.viewport[0], 0.0f);
    EXPECT_FLOAT_EQ(r.viewport[2], 1.0f);
    EXPECT_FLOAT_EQ(r.viewport[3], 1.0f);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawSfxPass), 1u);
    EXPECT_FLOAT_EQ(target->GetViewportX(), 0.1f);
    EXPECT_FLOAT_EQ(target->GetViewportY(), 0.2f);
    EXPECT_FLOAT_EQ(target->GetViewportWidth(), 0.5f);
    EXPECT_FLOAT_EQ(target->GetViewportHeight(), 0.4f);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
