// HUD components as the manager draws them: boxes, opacities and colours,
// the order background, content, border, children, and the content of each
// kind, checked on the recorded 2D calls.
#include <cmath>
#include <functional>

#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMemorySource.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"
#include "tests/EngineCore/LowLevel/Movie/MovieTestEncoder.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using K = GFXDrawCall;
using Calls = std::vector<Recorded>;

// Reads the recorded 2D calls. A call's f values hold the box as left, bottom, right, top in
// screen units from -1 to 1 with y upwards, and i0 holds its RGBA colour.
class RendererHUDElementsTest : public RendererHUDFixture {
protected:
    // Allows a small tolerance, since boxes are computed through the parents' centres and half
    // sizes and need not match to the last bit.
    static void ExpectBox(const Recorded& r, float x0, float y0, float x1, float y1) {
        EXPECT_NEAR(r.f[0], x0, 1e-5f);
        EXPECT_NEAR(r.f[1], y0, 1e-5f);
        EXPECT_NEAR(r.f[2], x1, 1e-5f);
        EXPECT_NEAR(r.f[3], y1, 1e-5f);
    }
    // The shapes of one colour, in order.
    static std::vector<Recorded> OfColor(const Calls& calls, uint32_t rgba) {
        std::vector<Recorded> out;
        for (const Recorded& r : calls)
            if (r.i0 == rgba) out.push_back(r);
        return out;
    }
};

// Each case builds its components in an emptied tree and checks the calls of one frame. An
// unchanged component from Make is a centred 1 x 1 box with an opaque red background, 0xFF0000FF,
// green content, 0x00FF00FF, and no visible border.
TEST_F(RendererHUDElementsTest, BoxesOpacitiesColoursAndKinds) {
    struct Case {
        const char* name;
        std::function<void(RendererHUDElementsTest&)> build;
        std::function<void(const Calls&)> check;
    };
    using T = RendererHUDElementsTest;
    // Many cases set the background to 0. With alpha 0 it records no call, so the number of calls
    // covers only what the case is about.
    const Case cases[] = {
        {"opacity 128 inside 128 is about a quarter",
         [](T& t) {
             // A 2 x 2 container has half size 1 and centre 0, so the inner box keeps its numbers
             // as screen units.
             HUDElement* outer = t.Make(HUDElement::kTypeContainer, 0, 0, 2, 2);
             outer->iOpacity = 128;
             outer->oBackgroundColor = GFXColor(0u);
             HUDElement* inner = t.Make(HUDElement::kTypeContainer, 0, 0, 1, 1, outer);
             inner->iOpacity = 128;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             EXPECT_EQ(Alpha(c[0]), 64);  // 255 x (128 x 128/255 / 255) = 64.2
             ExpectBox(c[0], -0.5f, -0.5f, 0.5f, 0.5f);
         }},
        {"a container of opacity 0 hides its children",
         [](T& t) {
             // Keeps its opaque background, so an empty recording shows that the container itself
             // is skipped along with the child.
             HUDElement* outer = t.Make(HUDElement::kTypeContainer, 0, 0, 2, 2);
             outer->iOpacity = 0;
             t.Make(HUDElement::kTypeContainer, 0, 0, 1, 1, outer);
         },
         [](const Calls& c) { EXPECT_TRUE(c.empty()); }},
        {"origin top left at (-1, 1) fills the top-left quarter",
         [](T& t) { t.Make(HUDElement::kTypeContainer, -1, 1, 1, 1)->kOrigin = HUDElement::kOriginTopLeft; },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The position is the box's top-left corner: from (-1, 1) a size of 1 reaches right
             // to x = 0 and down to y = 0.
             ExpectBox(c[0], -1.0f, 0.0f, 0.0f, 1.0f);
         }},
        {"origin bottom right",
         [](T& t) { t.Make(HUDElement::kTypeContainer, 1, -1, 1, 1)->kOrigin = HUDElement::kOriginBottomRight; },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The position is now the bottom-right corner, so the box grows left from x = 1 and
             // up from y = -1.
             ExpectBox(c[0], 0.0f, -1.0f, 1.0f, 0.0f);
         }},
        {"aspect invariant (1, 1) on 1024 x 768 is 0.75 wide",
         [](T& t) { t.Make(HUDElement::kTypeContainer)->iFlags |= HUDElement::kFlagAspectInvariant; },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // Only the width is corrected: 1 x 768 / 1024 = 0.75, half of it on each side of the
             // centre. The height stays 1.
             ExpectBox(c[0], -0.375f, -0.5f, 0.375f, 0.5f);
         }},
        {"a box off screen draws nothing, children included",
         [](T& t) {
             // Half the width is 0.15, so the left edge lies at 1.35 - 0.15 = 1.2, past the
             // screen's right edge at 1.
             HUDElement* off = t.Make(HUDElement::kTypeContainer, 1.35f, 0, 0.3f, 1);
             // Its centre would be 1.35 - 10 x 0.15 = -0.15, well inside the screen. It is left
             // out only because its parent is.
             t.Make(HUDElement::kTypeContainer, -10.0f, 0, 1, 1, off);  // would be on screen
         },
         [](const Calls& c) { EXPECT_TRUE(c.empty()); }},
        {"a background alpha of 128 counts twice",
         [](T& t) { t.Make(HUDElement::kTypeContainer)->oBackgroundColor = GFXColor(0xFF000080u); },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The alpha is multiplied by itself: 128 x 128 / 255 is about 64, or 0x40. The red
             // stays at full strength.
             EXPECT_EQ(c[0].i0, 0xFF000040u);
         }},
        {"a gradient's second colour is the background without alpha",
         [](T& t) { t.Make(HUDElement::kTypeContainer)->kFillMode = 2; },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The same red with alpha 0, so the gradient fades out instead of changing its hue.
             EXPECT_EQ(c[0].details.color1, 0xFF000000u);
             EXPECT_TRUE(c[0].details.filled);
         }},
        {"border over the content, not filled; unknown shapes draw nothing",
         [](T& t) {
             HUDElement* label = t.Make(HUDElement::kTypeLabel);
             label->oBorderColor = GFXColor(0x0000FFFFu);
             label->sText = String("hi");
             // Has a visible background but an unknown shape, so it adds no call; all three calls
             // below belong to the label.
             t.Make(HUDElement::kTypeContainer)->kShapeType = 7;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 3u);
             EXPECT_EQ(c[0].i0, 0xFF0000FFu);
             EXPECT_EQ(c[1].kind, K::kDraw2DText);
             EXPECT_EQ(c[1].text, "hi");
             EXPECT_EQ(c[2].i0, 0x0000FFFFu);
             EXPECT_FALSE(c[2].details.filled);
         }},
        {"label shadow moved and in the tree's shadow colour",
         [](T& t) {
             // The loop turns shadows off before each build, so this case has to choose its colour
             // here.
             t.tree->SetDefaultTextShadowColor(GFXColor(0x000000FFu));
             HUDElement* label = t.Make(HUDElement::kTypeLabel);
             label->oBackgroundColor = GFXColor(0u);
             label->sText = String("hi");
             label->kTextCase = 1;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 2u);
             EXPECT_EQ(c[0].i0, 0x000000FFu);
             // The same move as for the manager's queued texts, 0.003 right and 0.006 down,
             // applied to the label's box from -0.5 to 0.5.
             ExpectBox(c[0], -0.497f, -0.506f, 0.503f, 0.494f);
             EXPECT_EQ(c[1].i0, 0x00FF00FFu);
             EXPECT_TRUE(c[1].details.fixedPitch);
             EXPECT_EQ(c[1].i1, 0xFFFFu);
         }},
        {"progress type 0 at 64 crops its right side",
         [](T& t) {
             HUDElement* bar = t.Make(HUDElement::kTypeProgress);
             bar->iProgressValue = 64;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The filled share is 64 / 255, about 0.25, so about 0.75 is cut from the right and
             // the bar grows from the left.
             EXPECT_FLOAT_EQ(c[0].details.crops[1], 1.0f - 64.0f / 255.0f);
             EXPECT_FLOAT_EQ(c[0].details.crops[0], 0.0f);
         }},
        {"progress type 2 crops its top",
         [](T& t) {
             HUDElement* bar = t.Make(HUDElement::kTypeProgress);
             bar->iProgressValue = 51;
             bar->kProgressOrSliderType = 2;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // 51 / 255 = 0.2 is filled, so 0.8 is cut from the top and the bar grows upwards from
             // the bottom.
             EXPECT_FLOAT_EQ(c[0].details.crops[2], 0.8f);
             EXPECT_FLOAT_EQ(c[0].details.crops[1], 0.0f);
         }},
        {"slider at 50 of 0..100 centres its thumb; the border lies below it",
         [](T& t) {
             HUDElement* s = t.Make(HUDElement::kTypeSlider, 0, 0, 1, 0.2f);
             s->oBackgroundColor = GFXColor(0u);
             s->oBorderColor = GFXColor(0x0000FFFFu);
             s->iSliderMinimum = 0, s->iSliderMaximum = 100, s->iSliderValue = 50;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 2u);
             // Unlike the label, whose border is drawn over its text, a slider draws the border
             // first so that the thumb stays on top.
             EXPECT_EQ(c[0].i0, 0x0000FFFFu);
             const Recorded& thumb = c[1];
             // 50 of 0..100 is half the range, so the middle of the thumb falls on the middle of
             // the slider, x = 0.
             EXPECT_NEAR((thumb.f[0] + thumb.f[2]) * 0.5f, 0.0f, 1e-5f);
             // Square on screen: 0.2 high is 0.15 wide on 1024 x 768.
             EXPECT_NEAR(thumb.f[2] - thumb.f[0], 0.15f, 1e-5f);
             ExpectBox(thumb, thumb.f[0], -0.1f, thumb.f[2], 0.1f);
         }},
        {"slider at its minimum puts the thumb on its left edge",
         [](T& t) {
             HUDElement* s = t.Make(HUDElement::kTypeSlider, 0, 0, 1, 0.2f);
             s->oBackgroundColor = GFXColor(0u);
             s->iSliderMinimum = 0, s->iSliderMaximum = 100, s->iSliderValue = 0;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // The thumb's edge, not its centre, meets the slider's end. With a width of 0.15 its
             // centre is at -0.425, and the thumb stays inside the box.
             EXPECT_NEAR(c[0].f[0], -0.5f, 1e-5f);
         }},
        {"slider with an empty range stays finite at the start",
         [](T& t) {
             HUDElement* s = t.Make(HUDElement::kTypeSlider, 0, 0, 1, 0.2f);
             s->oBackgroundColor = GFXColor(0u);
             // Maximum minus minimum is 0 here, so a plain share of the range would be 0 / 0. The
             // thumb must land at the start as if the value were the minimum.
             s->iSliderMinimum = 5, s->iSliderMaximum = 5, s->iSliderValue = 5;
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             for (float v : c[0].f) EXPECT_TRUE(std::isfinite(v));
             EXPECT_NEAR(c[0].f[0], -0.5f, 1e-5f);
         }},
        {"check without an icon draws its text from the left edge",
         [](T& t) {
             HUDElement* check = t.Make(HUDElement::kTypeCheck);
             check->oBackgroundColor = GFXColor(0u);
             check->sText = String("sound");
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             EXPECT_EQ(c[0].kind, K::kDraw2DText);
             // With no icon to make room for, the text gets the component's whole box.
             ExpectBox(c[0], -0.5f, -0.5f, 0.5f, 0.5f);
         }},
        {"checked check shows its icon square on screen, then its text",
         [](T& t) {
             HUDElement* check = t.Make(HUDElement::kTypeCheck);
             check->oBackgroundColor = GFXColor(0u);
             check->sText = String("sound");
             check->CheckSetCheckedIcon(t.Texture());
             check->CheckSetChecked(true);
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 2u);
             EXPECT_EQ(c[0].i0, 0x808080FFu);  // mid grey: full intensity once doubled
             // The icon is as high as the box, 1, and so 0.75 wide on 1024 x 768: from -0.5 to
             // 0.25. The text gets the remaining 0.25.
             ExpectBox(c[0], -0.5f, -0.5f, 0.25f, 0.5f);
             ExpectBox(c[1], 0.25f, -0.5f, 0.5f, 0.5f);
         }},
        {"secure edit draws stars",
         [](T& t) {
             HUDElement* edit = t.Make(HUDElement::kTypeEdit);
             edit->oBackgroundColor = GFXColor(0u);
             edit->EditSetText(String("abc"));
             edit->EditSetSecure(true);
             edit->EditSetSelectionStart(1);
             edit->EditSetSelectionEnd(2);
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             // One star for each character, so the selection from 1 to 2 still marks the same
             // places as in the real text.
             EXPECT_EQ(c[0].text, "***");
             EXPECT_EQ(c[0].i1, 0xFFFFu);  // not focused: no cursor
             EXPECT_EQ(c[0].details.selectionStart, 1);
             EXPECT_EQ(c[0].details.selectionEnd, 2);
         }},
        {"empty focused edit still draws its cursor",
         [](T& t) {
             HUDElement* edit = t.Make(HUDElement::kTypeEdit);
             edit->oBackgroundColor = GFXColor(0u);
             EXPECT_TRUE(t.tree->SetFocusedElement(edit));
         },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             EXPECT_EQ(c[0].text, "");
             // Cursor position 0, the start of the empty text; 0xFFFF would mean no cursor. An
             // empty text call is recorded just to carry it.
             EXPECT_EQ(c[0].i1, 0u);
             // The cursor's alpha depends on the moment of drawing, so both phases of the blink
             // are accepted. Its colour is checked apart from the alpha and is the content's
             // green.
             const uint8_t blink = uint8_t(c[0].details.color1 & 0xFF);
             EXPECT_TRUE(blink == 0 || blink == 255);
             EXPECT_EQ(c[0].details.color1 & 0xFFFFFF00u, 0x00FF0000u);
         }},
        {"movie without a movie draws its shape untextured",
         [](T& t) { t.Make(HUDElement::kTypeMovie)->oBackgroundColor = GFXColor(0u); },
         [](const Calls& c) {
             ASSERT_EQ(c.size(), 1u);
             EXPECT_EQ(c[0].p0, nullptr);
             EXPECT_EQ(c[0].i0, 0x00FF00FFu);
             EXPECT_FLOAT_EQ(c[0].details.uvScale[0], 1.0f);
         }},
        {"video capture without a capture draws nothing",
         [](T& t) { t.Make(HUDElement::kTypeVideoCapture)->oBackgroundColor = GFXColor(0u); },
         [](const Calls& c) { EXPECT_TRUE(c.empty()); }},
        {"web view without a page draws its shape untextured",
         [](T& t) { t.Make(HUDElement::kTypeWebView)->oBackgroundColor = GFXColor(0u); },
         [](const Calls& c) {
             // A web view without content still draws its shape, like a movie and unlike a video
             // capture, which records nothing.
             ASSERT_EQ(c.size(), 1u);
             EXPECT_EQ(c[0].p0, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->Reset();
        // Alpha 0 leaves out the shadow call, so cases with text count the text alone. It is set
        // again for every case because one of them changes it.
        tree->SetDefaultTextShadowColor(GFXColor(0u));
        c.build(*this);
        // A failed ASSERT inside a check only returns from that lambda, so the remaining cases
        // still run.
        c.check(DrawHUD());
    }
}

TEST_F(RendererHUDElementsTest, RenderAndPixelMapsShowTheirTextures) {
    GFXRenderMap* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&map));
    // Creates the colour texture ahead of the frame. The check after it matters: with a null
    // texture, the later comparison would also pass for a view that shows nothing.
    ASSERT_TRUE(map->AdjustSizeToDesiredSize());
    ASSERT_NE(map->GetColorTexture(), nullptr);
    GFXPixelMap* pixels = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(&pixels));
    HUDElement* view = Make(HUDElement::kTypeRenderMap, -0.5f, 0, 0.5f, 0.5f);
    view->oBackgroundColor = GFXColor(0u);
    // The round rectangle has to reach the draw call together with its texture and corner radius.
    view->kShapeType = 1;
    view->fCornerRadius = 0.02f;
    view->RenderMapSetRenderMap(map);
    HUDElement* picture = Make(HUDElement::kTypePixelMap, 0.5f, 0, 0.5f, 0.5f);
    picture->oBackgroundColor = GFXColor(0u);
    picture->PixelMapSetPixelMap(pixels);
    const Calls c = DrawHUD();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].p0, map->GetColorTexture());
    EXPECT_EQ(c[0].i1, uint32_t(K::kShapeRoundRectangle));
    EXPECT_FLOAT_EQ(c[0].details.radius, 0.02f);
    EXPECT_EQ(c[1].p0, pixels->GetTexture());
    for (const Recorded& r : c) {
        EXPECT_FLOAT_EQ(r.details.uvScale[0], 1.0f);
        EXPECT_EQ(r.details.address[0], 1);
    }
    // The components drop the maps before the test gives up its own references to them.
    tree->Reset();
    map->Release();
    pixels->Release();
}

TEST_F(RendererHUDElementsTest, MovieShowsTheFramesShareOfItsPaddedTexture) {
    MovieTest::MovieSpec spec;
    // Neither side is a power of two, so the texture is larger than the frame and the scale below
    // cannot be 1 by chance.
    spec.width = 320, spec.height = 240, spec.frames = 2;
    const MovieTest::Bytes file = MovieTest::EncodeMovie(spec);
    // The whole file is appended and finished before loading. The source lives on the stack, and
    // the movie is released at the end of the test while it still exists.
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MOVMovie* movie = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&movie));
    ASSERT_TRUE(movie->LoadFromSource(&source));
    HUDElement* view = Make(HUDElement::kTypeMovie);
    view->oBackgroundColor = GFXColor(0u);
    view->MovieSetClip(movie);
    const Calls c = DrawHUD();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_NE(c[0].p0, nullptr);
    EXPECT_EQ(c[0].p0, movie->GetTexture());
    // 320 / 512 = 0.625 across and 240 / 256 = 0.9375 down. Without this scale the padding would
    // show beside the picture.
    EXPECT_FLOAT_EQ(c[0].details.uvScale[0], 320.0f / 512.0f);  // textures are padded to powers of two
    EXPECT_FLOAT_EQ(c[0].details.uvScale[1], 240.0f / 256.0f);
    tree->Reset();
    movie->Release();
}

TEST_F(RendererHUDElementsTest, ChildrenFollowTheirContainerButNotItsRotation) {
    HUDElement* box = Make(HUDElement::kTypeContainer, 0.5f, 0.5f, 1, 1);
    // Only the container is turned. The children's boxes and the angle checked at the end show
    // that they take over its place and size but not its rotation.
    box->fRotation = 0.5f;
    box->oBackgroundColor = GFXColor(0u);
    HUDElement* low = Make(HUDElement::kTypeContainer, -1, -1, 1, 1, box);
    HUDElement* high = Make(HUDElement::kTypeContainer, 1, 1, 1, 1, box);
    high->oBackgroundColor = GFXColor(0x0000FFFFu);
    // The lower z order is drawn first, so low is the first call and high, the blue one, lies on
    // top.
    high->SetZOrder(200);
    low->SetZOrder(10);
    const Calls c = DrawHUD();
    ASSERT_EQ(c.size(), 2u);
    // Parent centre (0.5, 0.5), half size (0.5, 0.5): a size of 1 is half a unit.
    ExpectBox(c[0], -0.25f, -0.25f, 0.25f, 0.25f);
    // The centre is 0.5 + 1 x 0.5 = 1 with half size 0.25. The box reaches past the screen's edge
    // at 1 and is still drawn, since part of it is visible.
    ExpectBox(c[1], 0.75f, 0.75f, 1.25f, 1.25f);
    EXPECT_EQ(c[1].i0, 0x0000FFFFu);
    EXPECT_FLOAT_EQ(c[0].details.angle, 0.0f);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
