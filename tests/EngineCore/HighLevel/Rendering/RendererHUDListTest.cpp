// List components as the manager draws them: the scroll bar, the rows placed
// and cropped by the scrolling, their colours, and icons and texts in cells.
// The list covers HUD space, so a point (u, v) of its unit space is drawn at
// (2u - 1, 2v - 1); rows are 0.25 high.
#include <string>

#include "tests/EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using K = GFXDrawCall;
using Calls = std::vector<Recorded>;

// Draws lists through the HUD and checks the 2D calls that the recorder kept. MakeList gives the
// parts of a list distinct colours and Where picks the calls back out by colour and kind, so
// colour is what ties a call to a part. The tests follow one path: build a list, change it, call
// DrawHUD, then compare corners, crops, texts or textures. DrawHUD clears the recording first, so
// a test that draws twice sees the second frame by itself.
constexpr uint32_t kTrack = 0x111111FFu, kThumb = 0x222222FFu, kArrow = 0x333333FFu;
constexpr uint32_t kOdd = 0x444444FFu, kEven = 0x555555FFu, kSelected = 0x666666FFu;
// kText is the green foreground that the fixture's Make gives a component, so MakeList does not
// set it. kIconGrey is not set anywhere either: it is the colour in which the tests expect icons
// to be drawn.
constexpr uint32_t kText = 0x00FF00FFu, kSelectedText = 0xFFFF00FFu, kIconGrey = 0x808080FFu;

class RendererHUDListTest : public RendererHUDFixture {
protected:
    // The 2 x 2 size at the origin fills HUD space from -1 to 1, which lets the tests write
    // corners as plain numbers. Each item's text is its index, so a text call names its row. The
    // list's own background has zero alpha, and the tests expect no call for it.
    HUDElement* MakeList(uint32_t items) {
        HUDElement* list = Make(HUDElement::kTypeList, 0, 0, 2, 2);
        list->oBackgroundColor = GFXColor(0u);
        list->ListSetScrollBarBackgroundColor(GFXColor(kTrack));
        list->ListSetScrollBarForegroundColor(GFXColor(kThumb));
        list->ListSetScrollBarArrowColor(GFXColor(kArrow));
        list->ListSetItemsBackgroundColorOdd(GFXColor(kOdd));
        list->ListSetItemsBackgroundColorEven(GFXColor(kEven));
        list->ListSetItemsBackgroundColorSelected(GFXColor(kSelected));
        list->ListSetItemsForegroundColorSelected(GFXColor(kSelectedText));
        for (uint32_t i = 0; i < items; ++i) list->ListAddItem(String(std::to_string(i).c_str()), nullptr);
        return list;
    }
    // The match on colour is exact, alpha included, and the calls keep their drawing order, so
    // index 0 is the first one drawn. Texts and shapes may share a colour, hence the second
    // condition on the kind.
    static Calls Where(const Calls& calls, uint32_t color, K::Kind kind = K::kDraw2DShape) {
        Calls out;
        for (const Recorded& r : calls)
            if (r.i0 == color && r.kind == kind) out.push_back(r);
        return out;
    }
};

// Four rows of 0.25 cover 1 down to 0, half of the list's height, so nothing has to scroll. In f
// the corners are left, bottom, right, top.
TEST_F(RendererHUDListTest, ItemsThatFitStartAtTheTopUncroppedUnderAFullThumb) {
    MakeList(4);
    const Calls c = DrawHUD();
    // Rows come back as two groups by parity: rows[0] is item 0, rows[1] is item 2, and the odd
    // items are in the other group.
    const Calls rows = Where(c, kEven), odd = Where(c, kOdd), texts = Where(c, kText, K::kDraw2DText);
    ASSERT_EQ(rows.size() + odd.size(), 4u);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NEAR(rows[0].f[3], 1.0f, 1e-5f);   // item 0 at the top
    EXPECT_NEAR(rows[0].f[1], 0.75f, 1e-5f);
    EXPECT_NEAR(rows[0].f[0], -1.0f, 1e-5f);
    // The bar takes 0.1 of the width of 2, so rows end at 1 - 0.1 = 0.9.
    EXPECT_NEAR(rows[0].f[2], 0.9f, 1e-5f);   // left of the scroll bar
    for (const Recorded& r : texts) {
        EXPECT_FLOAT_EQ(r.details.crops[2], 0.0f);
        EXPECT_FLOAT_EQ(r.details.crops[3], 0.0f);
    }
    EXPECT_EQ(texts[0].text, "0");
    const Calls thumb = Where(c, kThumb);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_NEAR(thumb[0].f[1], -0.9f, 1e-5f);  // the whole track between the arrows
    EXPECT_NEAR(thumb[0].f[3], 0.9f, 1e-5f);
    const Calls track = Where(c, kTrack), arrows = Where(c, kArrow);
    ASSERT_EQ(track.size(), 1u);
    ASSERT_EQ(arrows.size(), 2u);
    // Each arrow is 0.1 high: the first starts at 0.9 and the second ends at -0.9, exactly where
    // the thumb's range stops.
    EXPECT_NEAR(arrows[0].f[1], 0.9f, 1e-5f);
    EXPECT_NEAR(arrows[1].f[3], -0.9f, 1e-5f);
    EXPECT_EQ(c[0].i0, kTrack);  // the bar first, then the rows
}

TEST_F(RendererHUDListTest, HalfScrolledRowsAreCroppedByTheirFractions) {
    HUDElement* list = MakeList(20);
    // 20 rows of 0.125: range 0.6; 0.025 scrolls half a row.
    list->ListSetVScrollPos(0.025f);
    // The rows total 20 x 0.125 = 2.5 list heights, so the range is (2.5 - 1) / 2.5 = 0.6 and a
    // position of 0.025 moves them by 0.025 x 2.5 = 0.0625, half a row.
    const Calls c = DrawHUD();
    const Calls texts = Where(c, kText, K::kDraw2DText);
    // Eight rows fit exactly, so a half-row shift shows half of row 0, rows 1 to 7 and half of row
    // 8.
    ASSERT_EQ(texts.size(), 9u);  // rows 0 to 8
    EXPECT_EQ(texts.front().text, "0");
    EXPECT_NEAR(texts.front().f[3], 1.125f, 1e-4f);  // half a row above the items area
    EXPECT_NEAR(texts.front().details.crops[2], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(texts.front().details.crops[3], 0.0f);
    EXPECT_EQ(texts.back().text, "8");
    // Row 8 has its top at 1.125 - 8 x 0.25 = -0.875 and its bottom at -1.125. Corners stay those
    // of the full row; the crops carry the hidden part, crops[2] at the top and crops[3] at the
    // bottom.
    EXPECT_NEAR(texts.back().f[1], -1.125f, 1e-4f);
    EXPECT_NEAR(texts.back().details.crops[3], 0.5f, 1e-4f);
    const Calls first = Where(c, kEven);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first[0].details.crops[2], 0.5f, 1e-4f);
}

// Selection replaces the parity colour, so row 2 leaves the even group and even[1] is row 4. Row n
// has its top at 1 - 0.25n, which gives 0.5, 0.25 and 0 for rows 2, 3 and 4.
TEST_F(RendererHUDListTest, RowColoursFollowIndexAndSelection) {
    HUDElement* list = MakeList(8);
    list->ListSelectItemAt(2, true);
    list->ListSetTextCase(1);
    const Calls c = DrawHUD();
    const Calls selected = Where(c, kSelected), odd = Where(c, kOdd), even = Where(c, kEven);
    ASSERT_EQ(selected.size(), 1u);
    ASSERT_EQ(odd.size(), 4u);   // 1, 3, 5, 7
    ASSERT_EQ(even.size(), 3u);  // 0, 4, 6
    EXPECT_NEAR(selected[0].f[3], 0.5f, 1e-5f);  // row 2
    EXPECT_NEAR(odd[1].f[3], 0.25f, 1e-5f);      // row 3
    EXPECT_NEAR(even[1].f[3], 0.0f, 1e-5f);      // row 4
    const Calls selectedText = Where(c, kSelectedText, K::kDraw2DText);
    ASSERT_EQ(selectedText.size(), 1u);
    EXPECT_EQ(selectedText[0].text, "2");
    EXPECT_TRUE(selectedText[0].details.fixedPitch);
}

TEST_F(RendererHUDListTest, FadedListCountsItsColoursAlphaOnce) {
    MakeList(1)->iOpacity = 128;
    const Calls c = DrawHUD();
    // Written as the float product with truncation so that rounding matches. Opacity applied twice
    // would leave an alpha near 64, and the exact colour search would then find no call.
    const uint32_t alpha = uint32_t(255.0f * (128.0f / 255.0f));
    EXPECT_EQ(Where(c, (kEven & 0xFFFFFF00u) | alpha).size(), 1u);
    EXPECT_EQ(Where(c, (kText & 0xFFFFFF00u) | alpha, K::kDraw2DText).size(), 1u);
    EXPECT_EQ(Where(c, (kIconGrey & 0xFFFFFF00u) | alpha).size(), 0u);  // no icon
}

TEST_F(RendererHUDListTest, IconsWinOverTextAndFollowTheColumnAlignment) {
    HUDElement* list = MakeList(2);
    GFXTexture* icon = Texture();
    list->ListSetItemIconAt(0, 0, icon);
    list->ListSetItemIconAt(1, 0, icon);
    list->ListSetColumnTextHorizontalAlignmentAt(0, HUDElement::kAlignLeft);
    const Calls c = DrawHUD();
    // Both items still have their texts "0" and "1"; the icon in the cell is what keeps them from
    // being drawn.
    const Calls icons = Where(c, kIconGrey);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_TRUE(Where(c, kText, K::kDraw2DText).empty());
    EXPECT_EQ(icons[0].p0, icon);
    // Square on screen: 0.25 high is 0.1875 wide on 1024 x 768.
    EXPECT_NEAR(icons[0].f[0], -1.0f, 1e-5f);
    EXPECT_NEAR(icons[0].f[2], -0.8125f, 1e-5f);

    list->ListSetColumnTextHorizontalAlignmentAt(0, HUDElement::kAlignCenter);
    const Calls centred = Where(DrawHUD(), kIconGrey);
    ASSERT_EQ(centred.size(), 2u);
    EXPECT_NEAR((centred[0].f[0] + centred[0].f[2]) * 0.5f, -0.05f, 1e-5f);  // the middle of -1 .. 0.9
}

TEST_F(RendererHUDListTest, ThumbCapsAndMiddleLeaveNoGap) {
    HUDElement* list = MakeList(4);
    GFXTexture* top = Texture();
    list->ListSetScrollBarForegroundTopImage(top);
    // Four rows fit, so the thumb spans -0.9 to 0.9. With a top image and no bottom one it is
    // drawn as two calls, the middle and a cap 0.1 high, which must meet at 0.8.
    const Calls thumb = Where(DrawHUD(), kThumb);
    ASSERT_EQ(thumb.size(), 2u);
    EXPECT_NEAR(thumb[0].f[1], -0.9f, 1e-5f);  // middle from the thumb's bottom
    EXPECT_NEAR(thumb[0].f[3], 0.8f, 1e-5f);   // up to the cap
    EXPECT_EQ(thumb[1].p0, top);
    EXPECT_NEAR(thumb[1].f[1], 0.8f, 1e-5f);
    EXPECT_NEAR(thumb[1].f[3], 0.9f, 1e-5f);
}

TEST_F(RendererHUDListTest, TrackCapsShortenTheMiddle) {
    HUDElement* list = MakeList(1);
    GFXTexture* cap = Texture();
    list->ListSetScrollBarBackgroundTopImage(cap);
    list->ListSetScrollBarBackgroundBottomImage(cap);
    // Both caps share one texture, so position tells them apart: the calls come as middle, top,
    // bottom, and the middle gives up 0.1 at each end.
    const Calls track = Where(DrawHUD(), kTrack);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_NEAR(track[0].f[1], -0.8f, 1e-5f);
    EXPECT_NEAR(track[0].f[3], 0.8f, 1e-5f);
    EXPECT_NEAR(track[1].f[1], 0.8f, 1e-5f);
    EXPECT_NEAR(track[2].f[3], -0.8f, 1e-5f);
}

TEST_F(RendererHUDListTest, DrawingStepsTheSmoothScrolling) {
    HUDElement* list = MakeList(20);
    list->ListEnableSmoothScrolling(true);
    list->ListSetVScrollPos(0.5f);
    // With smooth scrolling on, setting the position leaves the current one at 0 until a draw
    // moves it. The checks after the draw are bounds, so they hold for a step of any size that
    // stops short of 0.5.
    ASSERT_EQ(list->ListGetVScrollPos(), 0.0f);
    DrawHUD();
    EXPECT_GT(list->ListGetVScrollPos(), 0.0f);
    EXPECT_LT(list->ListGetVScrollPos(), 0.5f);
}

TEST_F(RendererHUDListTest, EmptyListDrawsItsScrollBarOnly) {
    MakeList(0);
    const Calls c = DrawHUD();
    EXPECT_EQ(Where(c, kTrack).size(), 1u);
    EXPECT_TRUE(Where(c, kText, K::kDraw2DText).empty());
    // Row 0 would be even, so looking for the even colour is enough to show that no row was drawn.
    EXPECT_TRUE(Where(c, kEven).empty());
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
