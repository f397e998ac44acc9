// The hud package's text component rows on a real HUD tree: texts, the
// percent, alignment and case settings, fonts and icons looked up by name,
// the edit box's maximum length, and actions that a nil cannot clear.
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

// Drives the hud package's text rows against elements in a real HUD tree, then reads the elements'
// own fields from C++ to see what each script call stored. The fixture starts the HUD and hands
// out named elements and resources, and StartHUD has to come before either. The first test runs
// one table of rows that build on each other's results. The second writes a single field over and
// over and restores it between writes.
class HUDTextRowsTest : public HUDPackageFixture {};

TEST_F(HUDTextRowsTest, TextsSettingsAndResources) {
    StartHUD();
    HUDElement* label = Element(HUDElement::kTypeLabel, "label");
    HUDElement* edit = Element(HUDElement::kTypeEdit, "edit");
    HUDElement* check = Element(HUDElement::kTypeCheck, "check");
    HUDElement* button = Element(HUDElement::kTypeButton, "button");
    Resource* font = Named(Resource::kTypeFont, "Menu");
    Resource* icon = Named(Resource::kTypeTexture, "Icon");
    HUDAction* click = tree->CreateAction("click");
    ASSERT_NE(click, nullptr);
    // Set from C++ so that getCheckState has a bit to find on an edit element; no row in the table
    // sets it.
    edit->iKindFlags |= HUDElement::kKindFlagSecure;

    // The rows run top down on the same elements, so moving one changes what later rows see. The
    // edit box, for example, gets its limit of 8 before the 20-character text is written, and that
    // text still reads back whole: the limit does not cut texts set by script.
    ExpectCases(R"({
        -- kinds are not checked: a button's row writes a label's text, an edit's reads it
        {"hud.setButtonText", {C("label"), "Score"}, {true}},
        {"hud.getEditText", {C("label")}, {"Score"}},
        {"hud.setLabelText", {C("label"), nil}, {true}},
        {"hud.getEditText", {C("label")}, {""}},
        {"hud.setLabelText", {nil, "x"}, {false}},
        {"hud.getEditText", {nil}, {""}},
        {"hud.getCheckState", {C("edit")}, {true}},  -- the secure bit
        {"hud.setLabelIcon", {C("check"), "Icon"}, {true}},
        {"hud.setEditText", {C("edit"), string.rep("w", 40)}, {true}},
        {"hud.setEditTextMaxLength", {C("edit"), 8}, {true}},
        {"hud.setEditText", {C("edit"), string.rep("z", 20)}, {true}},
        {"hud.getEditText", {C("edit")}, {string.rep("z", 20)}},
        {"hud.setLabelTextHeight", {C("label"), 50}, {true}},
        {"hud.setCheckTextLetterSpacing", {C("check"), -10}, {true}},
        {"hud.setButtonTextLineSpacing", {C("button"), 1/0}, {false}},
        {"hud.setEditTextAlignment", {C("edit"), 258, 2^40}, {true}},
        {"hud.setButtonTextCase", {C("button"), 1}, {true}},
        {"hud.setLabelFont", {C("label"), "Menu"}, {true}},
        {"hud.setLabelFont", {C("label"), nil}, {false}},
        {"hud.setLabelFont", {C("label"), ""}, {false}},
        {"hud.setLabelFont", {C("label"), "a.fnt"}, {false}},
        {"hud.setCheckIcons", {C("check"), "", "Icon"}, {true}},
        {"hud.setCheckIcons", {C("check"), "", ""}, {false}},
        {"hud.setButtonOnClickAction", {C("button"), A("click")}, {true}},
        {"hud.setButtonOnClickAction", {C("button"), nil}, {false}},
        {"hud.setCheckState", {C("check"), true}, {}},
        {"hud.getCheckState", {C("check")}, {true}},
        {"hud.enableLabelTextAntialiasing", {C("label"), true}, {}},
    })");
    // Filled by the setLabelIcon row, which works on a check element too; the setCheckIcons rows
    // after it must not take it away.
    EXPECT_EQ(static_cast<Resource*>(check->pImage), icon);
    EXPECT_EQ(static_cast<Resource*>(check->pUncheckedIcon), icon);
    EXPECT_EQ(icon->GetRefCount(), 3u);  // ours, the checked and the unchecked icon
    EXPECT_EQ(static_cast<Resource*>(label->pFont), font);
    // One reference is the test's and one the label's. The three setLabelFont rows that return
    // false must leave both the font and this count as they were.
    EXPECT_EQ(font->GetRefCount(), 2u);
    // Scripts give percent and the element stores a fraction: 50 * 0.01 is 0.5.
    EXPECT_EQ(label->fTextHeight, 0.5f);
    EXPECT_EQ(check->fTextLetterSpacing, -10.0f * 0.01f);
    EXPECT_EQ(button->fTextLineSpacing, 0.05f);  // kept
    // Only the low byte is kept, so 258 becomes 258 - 256 = 2.
    EXPECT_EQ(edit->kTextHorizontalAlignment, 2);
    EXPECT_EQ(edit->kTextVerticalAlignment, 255);  // 2^40 clamps to 4294967295
    EXPECT_EQ(button->kTextCase, 1);
    // The nil row runs after the one that bound the action, so this shows the binding survived it.
    EXPECT_EQ(tree->ResolveAction(button->oFirstKindAction), click);
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagTextAntialiasing));
    // Three come from the failing setLabelFont rows, one from the setCheckIcons row that succeeds
    // and two from the one that fails.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Bad resource file name"), 6);
}

// The number is cut toward zero to an int32 and its low 16 bits are stored: 70000 - 65536 is 4464,
// and -12.9 becomes -12, stored as 65524. Values outside the int32 range store 0. That rules out
// saturation for 2^31, since 2147483647 would leave 65535.
TEST_F(HUDTextRowsTest, EditMaximumLengthKeepsTheLow16BitsOfAnInt32) {
    StartHUD();
    HUDElement* edit = Element(HUDElement::kTypeEdit, "edit");
    const struct {
        const char* value;
        uint16_t stored;
    } cases[] = {{"70000", 4464}, {"-1", 65535}, {"0/0", 0},       {"65536", 0},
                 {"12.9", 12},    {"-12.9", 65524}, {"2^31", 0}, {"-2^31 - 1", 0}, {"1/0", 0}};
    for (const auto& c : cases) {
        // No row expects 7, so a row that expects 0 proves a write and not a leftover of the row
        // before.
        edit->iEditMaxLength = 7;
        // The value is pasted in as Lua source, so 0/0 and 2^31 are worked out by Lua. The setter
        // returns true even for these.
        ASSERT_TRUE(Run(std::string("assert(hud.setEditTextMaxLength(C('edit'), ") + c.value + "))")) << lastError;
        EXPECT_EQ(edit->iEditMaxLength, c.stored) << c.value;
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
