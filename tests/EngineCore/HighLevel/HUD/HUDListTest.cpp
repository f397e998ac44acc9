// Lists: rows and cells, columns, selection, scrolling (stepped and smooth),
// the rows in view and the scroll bar's layout.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDTreeTest;

// Builds lists of numbered rows and checks scrolling, selection, cells and the scroll bar's
// geometry against values worked out by hand. Lengths are fractions of the list's height: a row is
// 0.125 high, and H is the height of all rows together. A scroll position is a fraction of H and
// runs from 0 to R = 1 - 1 / H when the rows do not fit. Scrolling calls set a target, which the
// position takes at once or approaches in steps when smooth scrolling is on.
class HUDListTest : public HUDTreeTest {
protected:
    HUDElement* List(uint32_t items) {
        HUDElement* list = Make(HUDElement::kTypeList);
        // Each row's text is its starting index and it has no icon, so these lists hold no texture
        // references.
        for (uint32_t i = 0; i < items; ++i) list->ListAddItem(String(std::to_string(i).c_str()), nullptr);
        return list;
    }
};

TEST_F(HUDListTest, ScrollingInStepsAndSmoothly) {
    // Eight rows of 0.125 fit: nothing scrolls.
    HUDElement* fits = List(8);
    EXPECT_EQ(fits->ListGetVScrollRange(), 0.0f);
    fits->ListScrollDown();
    EXPECT_EQ(fits->fListVScrollTarget, 0.0f);
    // Starts at a wrong value, so the check below proves that the call writes 0 itself.
    float hidden = 1.0f;
    EXPECT_EQ(fits->ListGetLastVisibleItem(hidden), 7);
    EXPECT_EQ(hidden, 0.0f);

    // A ninth row scrolls by one row at a time, within 0..R.
    HUDElement* list = List(9);
    // Nine rows give H = 9 x 0.125 = 1.125, so R is about 0.111.
    const float range = 1.0f - 1.0f / 1.125f;
    EXPECT_NEAR(list->ListGetVScrollRange(), range, 1e-6f);
    list->ListScrollDown();
    // One row is 0.125 / 1.125 = 1/9 of the whole height. With nine rows that is also R, so a
    // single step reaches the end.
    EXPECT_NEAR(list->fListVScrollTarget, 1.0f / 9.0f, 1e-6f);
    EXPECT_EQ(list->ListGetVScrollPos(), list->fListVScrollTarget);
    list->ListScrollUp();
    // The second step up starts from 0 and must stay there instead of going to -1/9.
    list->ListScrollUp();
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
    list->ListSetVScrollPos(-1.0f);
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
    list->ListSetVScrollPos(5.0f);
    EXPECT_NEAR(list->ListGetVScrollPos(), range, 1e-6f);
    EXPECT_EQ(list->ListGetLastVisibleItem(hidden), 8);
    EXPECT_EQ(hidden, 0.0f);

    // Smoothly, only the target moves; each step closes part of the gap.
    list->ListSetVScrollPos(0.0f);
    // The position was put back to 0 while scrolling was still stepped; done after this call, that
    // would have moved only the target.
    list->ListEnableSmoothScrolling(true);
    list->ListSetVScrollPos(5.0f);
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
    list->ListStepVScrollPos(0.05f);
    // A step of 0.05 closes a quarter of the gap.
    EXPECT_NEAR(list->ListGetVScrollPos(), 0.25f * range, 1e-6f);
    list->ListStepVScrollPos(0.5f);
    // A step ten times as long closes only half of what is left: 0.25 + 0.5 x 0.75 = 0.625.
    // Scaling the share with the time alone would overshoot the target.
    EXPECT_NEAR(list->ListGetVScrollPos(), 0.625f * range, 1e-6f);
    // A negative time step must not move the position backwards.
    list->ListStepVScrollPos(-1.0f);
    EXPECT_NEAR(list->ListGetVScrollPos(), 0.625f * range, 1e-6f);
    list->ListUpdateVScrollPos();  // the clock's own step moves it on, never past
    // The time that really passed is unknown here, so only the upper limit can be checked.
    EXPECT_LE(list->ListGetVScrollPos(), range);
}

TEST_F(HUDListTest, RowsInViewStayRowsOfTheList) {
    HUDElement* list = List(20);
    // Twenty rows give H = 2.5, so 1.0 is clamped to R = 0.6.
    list->ListSetVScrollPos(1.0f);
    const float position = list->ListGetVScrollPos(), target = list->fListVScrollTarget;
    for (int i = 0; i < 8; ++i) list->ListRemoveItemAt(0);
    // An index past the end removes nothing, which leaves the 12 rows counted below.
    list->ListRemoveItemAt(50);
    ASSERT_EQ(list->aListItems.GetCount(), 12u);
    // Removing rows leaves position and target alone, although 12 rows (H = 1.5) allow only 1/3.
    // The row lookups below therefore have to cope with a position beyond the range.
    EXPECT_EQ(list->ListGetVScrollPos(), position);
    EXPECT_EQ(list->fListVScrollTarget, target);
    float hidden;
    const int32_t first = list->ListGetFirstVisibleItem(hidden);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 11);
    EXPECT_GE(hidden, 0.0f);
    EXPECT_LT(hidden, 1.0f);
    EXPECT_EQ(list->ListGetLastVisibleItem(hidden), 11);

    // Half a row down in a list of 16 rows of 0.125 (H = 2).
    HUDElement* half = List(16);
    half->ListSetVScrollPos(0.03125f);  // scrolled p / R x (H - 1) = 0.0625: half a row
    EXPECT_EQ(half->ListGetFirstVisibleItem(hidden), 0);
    EXPECT_NEAR(hidden, 0.5f, 1e-5f);
    // The view covers 0.0625 to 1.0625 of the rows, and 1.0625 / 0.125 = 8.5: row 8 is the last
    // one, with its lower half hidden.
    EXPECT_EQ(half->ListGetLastVisibleItem(hidden), 8);
    EXPECT_NEAR(hidden, 0.5f, 1e-5f);
    EXPECT_EQ(List(0)->ListGetFirstVisibleItem(hidden), -1);
}

TEST_F(HUDListTest, ScrollBarLayout) {
    HUDElement* list = List(16);  // H = 2: R = V = 0.5
    struct Case {
        float position;
        Vector2 foregroundMin, foregroundMax;
    };
    // The track lies between the two arrows, from 0.05 to 0.95.
    const float track = 0.9f;
    // The thumb takes V = 0.5 of the track, so it is 0.45 high. At position 0 it hangs from the
    // top arrow, 0.5 to 0.95; at 0.5, which is R, it rests on the bottom arrow, 0.05 to 0.5.
    const Case cases[] = {{0.0f, {0.95f, 0.95f - track * 0.5f}, {1.0f, 0.95f}},
                          {0.5f, {0.95f, 0.95f - track}, {1.0f, 0.95f - track * 0.5f}}};
    for (const Case& c : cases) {
        list->ListSetVScrollPos(c.position);
        EXPECT_NEAR(list->ListGetVScrollBarForegroundMin().x, c.foregroundMin.x, 1e-6f);
        EXPECT_NEAR(list->ListGetVScrollBarForegroundMin().y, c.foregroundMin.y, 1e-6f);
        EXPECT_NEAR(list->ListGetVScrollBarForegroundMax().x, c.foregroundMax.x, 1e-6f);
        EXPECT_NEAR(list->ListGetVScrollBarForegroundMax().y, c.foregroundMax.y, 1e-6f);
    }
    // The rows end at x = 0.95, where the scroll bar begins, so the two never overlap.
    EXPECT_EQ(list->ListGetItemsMax(), Vector2(0.95f, 1.0f));
    EXPECT_EQ(list->ListGetVScrollBarBackgroundMin(), Vector2(0.95f, 0.05f));
    EXPECT_EQ(list->ListGetVScrollBarBackgroundMax(), Vector2(1.0f, 0.95f));
    EXPECT_EQ(list->ListGetVScrollBarTopArrowMin(), Vector2(0.95f, 0.95f));
    EXPECT_EQ(list->ListGetVScrollBarBottomArrowMax(), Vector2(1.0f, 0.05f));
}

TEST_F(HUDListTest, Selection) {
    HUDElement* list = List(3);
    EXPECT_EQ(list->ListGetSelectedItemAt(0), -1);
    EXPECT_TRUE(list->ListSelectItemAt(0, true));
    EXPECT_TRUE(list->ListSelectItemAt(2, true));
    // The result tells whether something changed: row 2 is already selected, and row 3 does not
    // exist.
    EXPECT_FALSE(list->ListSelectItemAt(2, true));
    EXPECT_FALSE(list->ListSelectItemAt(3, true));
    EXPECT_EQ(list->ListGetSelectedItemCount(), 2u);
    // The argument counts selected rows, not rows: with 0 and 2 selected, entry 1 is row 2.
    EXPECT_EQ(list->ListGetSelectedItemAt(1), 2);
    EXPECT_EQ(list->ListGetSelectedItemAt(2), -1);

    // Single selection: selecting clears the others; deselecting the only one
    // fails while toggling is disabled.
    list->ListEnableSingleSelection(true);
    // Switching to single selection does not prune what is already selected; the next selecting
    // call does.
    EXPECT_EQ(list->ListGetSelectedItemCount(), 2u);
    list->ListSelectAllItems(true);
    EXPECT_EQ(list->ListGetSelectedItemCount(), 1u);
    // Selecting all rows in turn clears the one before each time, so the last row remains.
    EXPECT_EQ(list->ListGetSelectedItemAt(0), 2);
    list->ListEnableSingleSelectionToggling(false);
    EXPECT_FALSE(list->ListToggleSelectItemAt(2));
    list->ListEnableSelection(false);
    // Disabling selection keeps the selected row, and the toggle below still works on it from
    // code.
    EXPECT_EQ(list->ListGetSelectedItemCount(), 1u);
    list->ListEnableSingleSelectionToggling(true);
    EXPECT_TRUE(list->ListToggleSelectItemAt(2));
    EXPECT_EQ(list->ListGetSelectedItemCount(), 0u);
    EXPECT_EQ(list->iKindFlags, HUDElement::kKindFlagSingleSelection | HUDElement::kKindFlagSelectionDisabled);
}

TEST_F(HUDListTest, CellsAndColumns) {
    GFXTexture* icon = nullptr;
    GFXTexture* other = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&icon) && GFXTexture::CreateEmpty(&other));
    HUDElement* list = Make(HUDElement::kTypeList);
    ASSERT_EQ(list->aListColumns.GetCount(), 1u);
    EXPECT_EQ(list->aListColumns[0].fWidth, 1.0f);
    EXPECT_EQ(list->ListAddItem(String("a"), icon), 0u);
    EXPECT_EQ(icon->GetRefCount(), 2u);
    list->ListSetItemTextAt(0, 3, String("d"));
    // This reference points into the list's first row, so no row may be added or removed while it
    // is in use.
    const Array<String>& texts = list->aListItems[0].aTexts;
    ASSERT_EQ(texts.GetCount(), 4u);
    EXPECT_STREQ(texts[0].GetBuffer(), "a");
    EXPECT_TRUE(texts[1].IsEmpty() && texts[2].IsEmpty());
    EXPECT_STREQ(texts[3].GetBuffer(), "d");
    // kMaxListCells is the first column index refused; 0 to kMaxListCells - 1 are the possible
    // ones.
    list->ListSetItemTextAt(0, HUDElement::kMaxListCells, String("far"));  // no row of a billion cells
    list->ListSetItemTextAt(7, 0, String("no row"));
    EXPECT_EQ(texts.GetCount(), 4u);
    list->ListSetItemIconAt(0, 2, other);
    list->ListSetItemIconAt(0, 0, other);
    // Replacing cell 0 gave back the row's reference to icon. The other texture now has three: the
    // test's own, cell 2's and cell 0's.
    EXPECT_EQ(icon->GetRefCount(), 1u);
    EXPECT_EQ(other->GetRefCount(), 3u);

    // Column setters stop at the column count.
    list->ListSetColumnWidth(1, 0.5f);
    list->ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignLeft);
    // Unlike setting a cell's text, setting a column's properties does not create the column;
    // ListAddColumn has to come first.
    EXPECT_EQ(list->aListColumns.GetCount(), 1u);
    EXPECT_EQ(list->ListAddColumn(), 1);
    list->ListSetColumnWidth(1, 0.5f);
    list->ListSetColumnTextVerticalAlignmentAt(1, HUDElement::kAlignTop);
    EXPECT_EQ(list->aListColumns[1].fWidth, 0.5f);
    EXPECT_EQ(list->aListColumns[1].kTextVerticalAlignment, HUDElement::kAlignTop);

    // Changing the kind away from a list, or destroying it, gives the icons back.
    list->SetType(HUDElement::kTypeLabel);
    // Both cells have let go, leaving the test's own reference, which is released only after the
    // counts were read.
    EXPECT_EQ(other->GetRefCount(), 1u);
    EXPECT_EQ(list->aListColumns.GetCount(), 0u);
    icon->Release();
    other->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
