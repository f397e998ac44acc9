// The hud package's list rows on a real HUD tree: items and their cells with
// the bounded column growth, columns, selection and scrolling, colours by the
// byte rule, and images and icons found by name (an empty image name clears).
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Drives the hud package's list functions from Lua against a live HUD tree, then checks the same
// lists from C++. Each test starts the HUD, creates list elements by tag, runs a table of script
// calls with their expected results, and then reads the elements' fields for what the calls do not
// return, such as cell counts, flags and reference counts. The rows of a table share state and run
// in order, so a row often relies on the ones before it. Using several lists keeps those chains
// apart.
class HUDListRowsTest : public HUDPackageFixture {};

// Three lists split the work: "list" gains a second column and takes the column settings, "three"
// is for removal, and "two" is for out of range reads and cell growth. "two" must keep its single
// column, because the warnings expected below name a count of 1.
TEST_F(HUDListRowsTest, ItemsColumnsAndCells) {
    StartHUD();
    HUDElement* list = Element(HUDElement::kTypeList, "list");
    Element(HUDElement::kTypeList, "three");
    Element(HUDElement::kTypeList, "two");

    // The 2^40 rows show that an index too large for 32 bits is held at 4294967295 and not
    // wrapped. Wrapped, it would become 0, and reading item 2^40 of "two" would give "p" instead
    // of an empty text. Writes to a missing item or column, such as item 7 or column 7, change
    // nothing and raise no error.
    ExpectCases(R"({
        {"hud.getListColumnCount", {C("list")}, {1}},
        {"hud.addListColumn", {C("list")}, {1}},
        {"hud.addListItem", {C("list"), "a"}, {0}},
        {"hud.addListItem", {C("list"), nil}, {1}},
        {"hud.getListItemCount", {C("list")}, {2}},
        {"hud.getListItemTextAt", {C("list"), 1, 0}, {""}},
        -- removing item 0 of three shifts the later ones down
        {"hud.addListItem", {C("three"), "x"}, {0}},
        {"hud.addListItem", {C("three"), "y"}, {1}},
        {"hud.addListItem", {C("three"), "z"}, {2}},
        {"hud.removeListItemAt", {C("three"), 0}, {}},
        {"hud.getListItemTextAt", {C("three"), 0, 0}, {"y"}},
        {"hud.removeListItemAt", {C("three"), 9}, {}},
        {"hud.getListItemCount", {C("three")}, {2}},
        {"hud.removeListAllItems", {C("three")}, {}},
        {"hud.getListItemCount", {C("three")}, {0}},
        -- out of range cells read empty
        {"hud.addListItem", {C("two"), "p"}, {0}},
        {"hud.addListItem", {C("two"), "q"}, {1}},
        {"hud.getListItemTextAt", {C("two"), 5, 0}, {""}},
        {"hud.getListItemTextAt", {C("two"), 0, 3}, {""}},
        {"hud.getListItemTextAt", {C("two"), 2^40, 0}, {""}},
        {"hud.getListItemIconAt", {C("two"), 0, 0}, {""}},
        -- a later column grows the item; one far past the columns is refused
        {"hud.setListItemTextAt", {C("two"), 0, 2, "t"}, {}},
        {"hud.getListItemTextAt", {C("two"), 0, 2}, {"t"}},
        {"hud.getListItemTextAt", {C("two"), 0, 1}, {""}},
        {"hud.setListItemTextAt", {C("two"), 1, 300, "t"}, {}},
        {"hud.setListItemTextAt", {C("two"), 1, 2^40, "t"}, {}},
        {"hud.setListItemTextAt", {C("two"), 1, 255, "edge"}, {}},
        {"hud.getListItemTextAt", {C("two"), 1, 255}, {"edge"}},
        {"hud.setListItemTextAt", {C("two"), 7, 0, "none"}, {}},
        {"hud.getListItemCount", {C("two")}, {2}},
        -- columns: the width in percent of the item area; alignments keep the low byte
        {"hud.setListColumnWidthAt", {C("list"), 0, 50}, {}},
        {"hud.setListColumnWidthAt", {C("list"), 7, 50}, {}},
        {"hud.setListColumnWidthAt", {C("list"), 1, 0/0}, {}},
        {"hud.setListColumnTextAlignmentAt", {C("list"), 1, 258, 2^40}, {}},
        {"hud.setListColumnTextAlignmentAt", {C("list"), 9, 1, 1}, {}},
        {"hud.removeListColumnAt", {C("list"), 0}, {}},
        {"hud.getListColumnCount", {C("list")}, {2}},
        -- a handle that does not resolve
        {"hud.getListColumnCount", {nil}, {0}},
        {"hud.addListColumn", {nil}, {4294967295}},
        {"hud.addListItem", {nil, "a"}, {NIL}},
        {"hud.getListItemCount", {nil}, {0}},
    })");
    // The element was not kept when it was created, so it is found again by its tag. The assert
    // guards the dereferences that follow.
    HUDElement* two = tree->GetElementFromTag("two");
    ASSERT_NE(two, nullptr);
    // Writing column 2 grew the item to cells 0, 1 and 2; the cell skipped on the way, column 1,
    // read back as an empty text.
    EXPECT_EQ(two->aListItems[0].aTexts.GetCount(), 3u);
    // Column 255 is the last one written, so 256 cells. The refused writes to columns 300 and 2^40
    // came first and must not have grown the item: an accepted 300 would leave 301 cells here.
    EXPECT_EQ(two->aListItems[1].aTexts.GetCount(), 256u);
    // The refusal is silent to the script, which gets no result and no error, so the log is the
    // only trace of it. Exactly one line is expected, since a single row uses column 300.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "hud.setListItemTextAt : column 300 is too far past the list's 1 columns"),
              1);
    // This is the 2^40 row. The number in the text shows the held value, and a wrapped one would
    // have written "t" into column 0 with no warning.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "hud.setListItemTextAt : column 4294967295 is too far past the list's 1 columns"),
              1);
    ASSERT_EQ(list->aListColumns.GetCount(), 2u);
    // 50 percent is stored as the fraction 0.5. The call for column 7 of the same list had no
    // column to change.
    EXPECT_EQ(list->aListColumns[0].fWidth, 0.5f);
    EXPECT_EQ(list->aListColumns[1].fWidth, 1.0f);  // NaN refused
    // 258 is 0x102, and its low byte is 2.
    EXPECT_EQ(list->aListColumns[1].kTextHorizontalAlignment, 2);
    // 2^40 is first held at 4294967295, or 0xFFFFFFFF, whose low byte is 255. Taking the low byte
    // of 2^40 itself would give 0.
    EXPECT_EQ(list->aListColumns[1].kTextVerticalAlignment, 255);
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting, "TODO"), 1);
}

// The order of the mode switches matters here. Single selection makes choosing item 1 drop item 0,
// and it has to be off again before selecting all can reach a count of 4. A position past the
// selected ones reads 4294967295, while a handle that does not resolve reads 0.
TEST_F(HUDListRowsTest, SelectionAndScrolling) {
    StartHUD();
    HUDElement* four = Element(HUDElement::kTypeList, "four");
    HUDElement* two = Element(HUDElement::kTypeList, "two");
    // The action has to exist before the table runs, because its last row looks it up with
    // A("changed").
    tree->CreateAction("changed");

    ExpectCases(R"({
        {"hud.addListItem", {C("four"), "a"}, {0}},
        {"hud.addListItem", {C("four"), "b"}, {1}},
        {"hud.addListItem", {C("four"), "c"}, {2}},
        {"hud.addListItem", {C("four"), "d"}, {3}},
        {"hud.enableListSingleSelection", {C("four"), true}, {}},
        {"hud.selectListItemAt", {C("four"), 0, true}, {}},
        {"hud.selectListItemAt", {C("four"), 1, true}, {}},
        {"hud.getListSelectedItemCount", {C("four")}, {1}},
        {"hud.getListSelectedItemAt", {C("four"), 0}, {1}},
        {"hud.getListSelectedItemAt", {C("four"), 1}, {4294967295}},
        -- without toggling the selected item stays selected
        {"hud.enableListSingleSelectionToggling", {C("four"), false}, {}},
        {"hud.selectListItemAt", {C("four"), 1, false}, {}},
        {"hud.getListSelectedItemCount", {C("four")}, {1}},
        {"hud.enableListSingleSelectionToggling", {C("four"), true}, {}},
        {"hud.enableListSingleSelection", {C("four"), false}, {}},
        {"hud.selectListAllItems", {C("four"), true}, {}},
        {"hud.getListSelectedItemCount", {C("four")}, {4}},
        {"hud.getListSelectedItemAt", {C("four"), 2}, {2}},
        -- disabling selection deselects all; selecting by script still works
        {"hud.enableListSelection", {C("four"), false}, {}},
        {"hud.getListSelectedItemCount", {C("four")}, {0}},
        {"hud.selectListItemAt", {C("four"), 0, true}, {}},
        {"hud.getListSelectedItemAt", {C("four"), 0}, {0}},
        {"hud.getListSelectedItemAt", {nil, 0}, {0}},
        -- 4 items of height 50: content 2, range 0.5
        {"hud.setListItemsHeight", {C("four"), 50}, {}},
        {"hud.setListVerticalScrollPos", {C("four"), 100}, {}},
        {"hud.getListVerticalScrollPos", {C("four")}, {100}},
        {"hud.setListVerticalScrollPos", {C("four"), 500}, {}},
        {"hud.getListVerticalScrollPos", {C("four")}, {100}},
        {"hud.setListVerticalScrollPos", {C("four"), 0/0}, {}},
        {"hud.getListVerticalScrollPos", {C("four")}, {0}},
        {"hud.setListVerticalScrollPos", {C("four"), 50}, {}},
        {"hud.getListVerticalScrollPos", {C("four")}, {50}},
        -- 2 items of height 50 fit: range 0
        {"hud.addListItem", {C("two"), "a"}, {0}},
        {"hud.addListItem", {C("two"), "b"}, {1}},
        {"hud.setListItemsHeight", {C("two"), 50}, {}},
        {"hud.setListVerticalScrollPos", {C("two"), 100}, {}},
        {"hud.getListVerticalScrollPos", {C("two")}, {0}},
        {"hud.getListVerticalScrollPos", {nil}, {0}},
        {"hud.enableListSmoothScrolling", {C("two"), true}, {}},
        {"hud.enableListMouseWheelHandling", {C("two"), true}, {}},
        {"hud.setListOnSelectionChangedAction", {C("two"), A("changed")}, {}},
    })");
    // Four items at half the list's height make a content of 2, and half of that does not fit at
    // once, hence 0.5.
    EXPECT_EQ(four->ListGetVScrollRange(), 0.5f);
    // Script positions are percent of the scroll range, not of the content: the last position set
    // was 50, and 0.5 * 50 / 100 is 0.25. The earlier 500 was held at 100, and the NaN went to 0.
    EXPECT_EQ(four->ListGetVScrollPos(), 0.25f);
    // Two such items make a content of exactly 1, so nothing is left to scroll. The position then
    // reads 0 even after 100 was set, and a range of zero must not turn the percentage into NaN.
    EXPECT_EQ(two->ListGetVScrollRange(), 0.0f);
    EXPECT_TRUE(two->iKindFlags & HUDElement::kKindFlagSmoothScrolling);
    EXPECT_TRUE(two->iKindFlags & HUDElement::kKindFlagMouseWheel);
    // The element holds a reference that is resolved through the tree, so the check compares the
    // resolved action with the one found by tag.
    EXPECT_EQ(tree->ResolveAction(two->oFirstKindAction), tree->GetActionFromTag("changed"));
    // A nil action clears the reference and is not an error.
    ASSERT_TRUE(Run("hud.setListOnSelectionChangedAction(C('two'), nil)")) << lastError;
    EXPECT_EQ(tree->ResolveAction(two->oFirstKindAction), nullptr);
}

// Return values differ by setter, so they are pinned next to the fields. An empty font name gives
// false and keeps the font, while an empty image name clears. The three-image setters give true
// when "a.dds" is only one of the names and false when all three are unknown.
TEST_F(HUDListRowsTest, SettingsColoursImagesAndIcons) {
    StartHUD();
    HUDElement* list = Element(HUDElement::kTypeList, "list");
    Resource* icon = Named(Resource::kTypeTexture, "Icon");
    Resource* font = Named(Resource::kTypeFont, "Menu");

    ExpectCases(R"({
        {"hud.setListItemsBackgroundColor", {C("list"), 255, 0, 256, 128}, {true}},
        {"hud.setListItemsBackgroundColorSelected", {C("list"), 300, -1, 0/0, 2^40}, {true}},
        {"hud.setListScrollBarArrowColor", {C("list"), 1, 2, 3, 4}, {true}},
        {"hud.setListScrollBarArrowColor", {nil, 1, 2, 3, 4}, {false}},
        {"hud.setListTextHeight", {C("list"), 50}, {}},
        {"hud.setListTextLeftMargin", {C("list"), -10}, {}},
        {"hud.setListVerticalScrollBarWidth", {C("list"), 1/0}, {}},
        {"hud.setListTextCase", {C("list"), 257}, {}},
        {"hud.setListTextFont", {C("list"), "Menu"}, {true}},
        {"hud.setListTextFont", {C("list"), ""}, {false}},
        {"hud.enableListTextAntialiasing", {C("list"), true}, {}},
        -- images: a name sets, an empty name clears, an unknown one keeps
        {"hud.setListItemsBackgroundImage", {C("list"), "Icon"}, {}},
        {"hud.setListItemsBackgroundImageSelected", {C("list"), "Icon"}, {}},
        {"hud.setListItemsBackgroundImage", {C("list"), ""}, {}},
        {"hud.setListScrollBarArrowImages", {C("list"), "Icon", "Icon"}, {true}},
        {"hud.setListScrollBarArrowImages", {C("list"), "", nil}, {true}},
        {"hud.setListScrollBarForegroundImages", {C("list"), "Icon", "a.dds", "Icon"}, {true}},
        {"hud.setListScrollBarBackgroundImages", {C("list"), "a.dds", "a.dds", "a.dds"}, {false}},
        {"hud.setListScrollBarBackgroundImages", {nil, "", "", ""}, {false}},
        -- icons: found by name, read back by name; an empty name is refused
        {"hud.addListItem", {C("list"), "a"}, {0}},
        {"hud.setListItemIconAt", {C("list"), 0, 2, "Icon"}, {}},
        {"hud.getListItemIconAt", {C("list"), 0, 2}, {"Icon"}},
        {"hud.getListItemIconAt", {C("list"), 0, 1}, {""}},
        {"hud.setListItemIconAt", {C("list"), 0, 2, ""}, {}},
        {"hud.getListItemIconAt", {C("list"), 0, 2}, {"Icon"}},
        {"hud.setListItemIconAt", {C("list"), 0, 256, "Icon"}, {}},
    })");
    // The plain background setter writes both the odd and the even colour. 256 has a low byte of 0
    // and 128 is 0x80, so 255, 0, 256, 128 packs to FF 00 00 80 with red in the highest byte.
    EXPECT_EQ(list->oListItemsBackgroundColorOdd.GetValue(), 0xFF000080u);
    EXPECT_EQ(list->oListItemsBackgroundColorEven.GetValue(), 0xFF000080u);
    // 300 -> 44, -1 -> 255, NaN and 2^40 -> INT32_MIN -> 0
    EXPECT_EQ(list->oListItemsBackgroundColorSelected.GetValue(), 0x2CFF0000u);
    EXPECT_EQ(list->oListScrollBarArrowColor.GetValue(), 0x01020304u);
    EXPECT_EQ(list->fTextHeight, 0.5f);
    // Negative margins are kept. EXPECT_EQ compares floats exactly, so the expectation is written
    // as a product and not as a decimal literal, which may round differently.
    EXPECT_EQ(list->fListTextLeftMargin, -10.0f * 0.01f);
    EXPECT_EQ(list->fListVScrollBarWidth, 0.05f);  // infinity refused
    // 257 is 0x101, so its low byte 1 is kept.
    EXPECT_EQ(list->kTextCase, 1);
    // The later call with an empty name returned false and must have left this font in place.
    EXPECT_EQ(static_cast<Resource*>(list->pFont), font);
    EXPECT_TRUE(list->HasFlags(HUDElement::kFlagTextAntialiasing));
    EXPECT_EQ(list->pListItemsBackgroundImage, nullptr);
    EXPECT_EQ(static_cast<Resource*>(list->pListItemsBackgroundImageSelected), icon);
    EXPECT_EQ(list->aListScrollBarImages[0], nullptr);  // arrows cleared
    EXPECT_EQ(list->aListScrollBarImages[1], nullptr);
    // Slots 5 to 7 take the three foreground images in argument order; the unknown "a.dds" in the
    // middle leaves slot 6 null without stopping the third.
    EXPECT_EQ(static_cast<Resource*>(list->aListScrollBarImages[5]), icon);
    EXPECT_EQ(list->aListScrollBarImages[6], nullptr);
    EXPECT_EQ(static_cast<Resource*>(list->aListScrollBarImages[7]), icon);
    // Setting the icon of column 2 grew the icon cells to three. The refused column 256 must not
    // have grown them further.
    EXPECT_EQ(list->aListItems[0].aIcons.GetCount(), 3u);
    // ours, the selected background, two scroll bar images and the cell
    EXPECT_EQ(icon->GetRefCount(), 5u);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "hud.setListItemIconAt : column 256 is too far past the list's 1 columns"),
              1);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
