// The "hud" package on trees and components, on real HUD trees: the three ways
// to a tree (current user, local user, component), the number rules (int32
// low byte, percent in floats), refused non-finite values, tags, containers,
// the modal stack, screen-space corners and the focus taken by setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Drives the Lua hud functions against a live HUD tree and checks both what a script gets back and
// what the engine objects then hold. Each test calls StartHUD first, adds its items, and runs
// either a table of {function, arguments, expected results} rows through ExpectCases or free Lua
// through Run. Rows share one tree and run in order, so a later row can read what an earlier one
// stored. C and A fetch component and action handles by tag inside the scripts, while the C++ side
// looks at the same items through `tree`. A test whose script drops or replaces the tree must also
// update `tree`.
class HUDPackageTest : public HUDPackageFixture {};

// Integer arguments wrap or clamp and still succeed, while float arguments that are not finite
// make the call return false and leave the component as it was. Most rows only show the returned
// value, so the field checks after the table are what prove the stored result.
TEST_F(HUDPackageTest, ComponentPropertiesFollowTheNumberRules) {
    StartHUD();
    HUDElement* box = Element(HUDElement::kTypeContainer, "box");
    HUDElement* label = Element(HUDElement::kTypeLabel, "label");
    // Rows that set and then get are pairs whose order matters: the z order starts at 127, is set
    // to 259, and reads back as 3 because 259 - 256 = 3. The rows expected to return false rely on
    // the earlier successful values, or the initial ones, still being there afterwards.
    ExpectCases(R"({
        {"hud.getComponentType", {C("box")}, {1}},
        {"hud.getComponentType", {C("label")}, {4}},
        {"hud.getComponentType", {NIL}, {NIL}},
        {"hud.getComponentZOrder", {C("box")}, {127}},
        {"hud.setComponentZOrder", {C("box"), 256 + 3}, {true}},
        {"hud.getComponentZOrder", {C("box")}, {3}},
        {"hud.setComponentBackgroundColor", {C("box"), 256, -1, 254.9, 0.5}, {true}},
        {"hud.setComponentForegroundColor", {C("box"), 0/0, 2^40, -2^40, 1e300}, {true}},
        {"hud.setComponentBorderColor", {NIL, 1, 2, 3, 4}, {false}},
        {"hud.setComponentShapeRoundRectangleCornerRadius", {C("box"), 30}, {true}},
        {"hud.setComponentShapeRoundRectangleCornerRadius", {C("label"), 80}, {true}},
        {"hud.setComponentRotation", {C("box"), 180}, {true}},
        {"hud.setComponentPosition", {C("box"), 50, 50}, {true}},
        {"hud.setComponentPosition", {C("label"), 0, 100}, {true}},
        {"hud.setComponentPosition", {C("label"), 0/0, 0}, {false}},
        {"hud.setComponentSize", {C("label"), 1/0, 10}, {false}},
        {"hud.setComponentRotation", {C("label"), 1e300}, {false}},
        {"hud.setComponentBackgroundImageUVOffset", {C("label"), 0.25, -1/0}, {false}},
        {"hud.setComponentBackgroundImageUVScale", {C("label"), 2, 3}, {true}},
        {"hud.setComponentOpacityWaveModifier", {C("label"), 1, 0, 1, 0/0, 1}, {false}},
        {"hud.setComponentOpacityWaveModifier", {NIL, 1, 0, 1, 0, 1}, {false}},
        {"hud.setComponentBackgroundImageAddressingMode", {C("label"), 0, 257}, {true}},
        {"hud.setComponentFillMode", {C("label"), -1}, {true}},
        {"hud.setComponentAspectInvariant", {C("label"), true}, {true}},
        {"hud.setComponentIgnoredByMouse", {C("label"), 1}, {true}},
        {"hud.setComponentOrigin", {C("label"), 4294967296 + 7}, {}},
        {"hud.isComponentVisible", {C("label")}, {true}},
        {"hud.getComponentTag", {C("label")}, {"label"}},
        {"hud.getComponentTag", {NIL}, {NIL}},
        {"hud.setComponentBackgroundImage", {C("label"), ""}, {true}},
        {"hud.setComponentBackgroundImage", {C("label"), "no such texture"}, {false}},
    })");
    // Channels are packed with red in the highest byte: 256 wraps to 00, -1 to FF, 254.9 is cut to
    // 254 (FE), and 0.5 is cut to 00.
    EXPECT_EQ(box->oBackgroundColor.GetValue(), 0x00FFFE00u);
    // NaN and numbers far outside int32 are not refused for colours; they give 0 in their channel.
    // Clamping 2^40 to the int32 maximum would have left FF in green instead.
    EXPECT_EQ(box->oForegroundColor.GetValue(), 0x00000000u);
    // The script gives the radius in percent, so 30 becomes 0.3. The label's 80 would be 0.8 but
    // stops at 0.5, the upper limit.
    EXPECT_EQ(box->fCornerRadius, 0.3f);
    EXPECT_EQ(label->fCornerRadius, 0.5f);
    // Degrees in the script become radians in the component: 180 is stored as pi.
    EXPECT_EQ(box->fRotation, 3.1415927f);
    // Positions run from 0 to 100 in the script and from -1 to 1 in the component, so p becomes p
    // / 50 - 1: 50 gives 0, 0 gives -1 and 100 gives 1.
    EXPECT_EQ(box->vPosition.x, 0.0f);
    EXPECT_EQ(box->vPosition.y, 0.0f);
    EXPECT_EQ(label->vPosition.x, -1.0f);
    EXPECT_EQ(label->vPosition.y, 1.0f);  // kept when (NaN, 0) was refused
    // An infinite width refuses the whole call, so the width keeps its initial 0.
    EXPECT_EQ(label->vSize.x, 0.0f);
    // 1e300 is a finite double but does not fit in a float, so it counts as non-finite here and
    // the rotation is left alone.
    EXPECT_EQ(label->fRotation, 0.0f);
    // The first value, 0.25, was usable, yet it must not be stored when the second is infinite: a
    // pair is taken whole or not at all.
    EXPECT_EQ(label->vBackgroundImageUVOffset.x, 0.0f);
    EXPECT_EQ(label->vBackgroundImageUVScale.y, 3.0f);
    // The refusal has to come before the wave object is made; otherwise a rejected call would
    // leave a half-configured modifier attached to the label.
    EXPECT_EQ(label->pOpacityWave, nullptr);
    // 257 keeps its low byte, 1. The fill mode below takes -1 the same way and ends at 255.
    EXPECT_EQ(label->kBackgroundImageAddressingModeV, 1u);
    EXPECT_EQ(label->kFillMode, 255u);
    // Wrapping 4294967303 would have given 7; clamping gives 4294967295, whose low byte is 255.
    EXPECT_EQ(label->kOrigin, 255u);  // clamped to u32 first, then the low byte
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagAspectInvariant | HUDElement::kFlagIgnoredByMouse));
    // Each refused value: one warning in the scripting category.
    for (const char* row : {"setComponentPosition", "setComponentSize", "setComponentRotation",
                            "setComponentBackgroundImageUVOffset", "setComponentOpacityWaveModifier"})
        EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                              std::string("hud.") + row + " : a value that is not a finite number was refused"),
                  1)
            << row;

    // Corner radius 300 keeps the low byte (44); 0 stores 0.
    ExpectCases(R"({
        {"hud.setComponentShapeRoundRectangleCornerRadius", {C("box"), 300}, {true}},
        {"hud.setComponentShapeRoundRectangleCornerRadius", {C("label"), 0}, {true}},
    })");
    // The order of the steps shows here: 300 is first reduced to 44 and then divided by 100.
    // Limiting before reducing would have stored 0.5.
    EXPECT_EQ(box->fCornerRadius, 0.44f);
    EXPECT_EQ(label->fCornerRadius, 0.0f);
}

// Follows one tree through several tables, so the counts and the modal stack carry over from each
// table to the next. The tree has two components at first, four after the creations, and two again
// after the container is destroyed.
TEST_F(HUDPackageTest, TreesByCurrentUserLocalUserAndComponent) {
    StartHUD();
    Element(HUDElement::kTypeContainer, "box");
    Element(HUDElement::kTypeLabel, "label");
    // A user without a tree gets neutral answers instead of errors: count 0, cursor at 50, 50 and
    // nil components. Creating works with nil as first argument because newComponent goes to the
    // current user's tree; the duplicate tag adds nothing, so two components plus two buttons make
    // 4.
    ExpectCases(R"({
        {"hud.getComponentCount", {host.user()}, {2}},
        {"hud.getComponentCount", {R()}, {0}},
        {"hud.getComponentCount", {NIL}, {0}},
        {"hud.getCursorPosition", {R()}, {50, 50}},
        {"hud.getCursorPosition", {host.other()}, {50, 50}},
        {"hud.getUnderCursorComponent", {R()}, {NIL}},
        {"hud.getFocusedComponent", {R()}, {NIL}},
        {"hud.getComponentAtPoint", {R(), 50, 50}, {NIL}},
        {"hud.getComponentAt", {host.user(), 2}, {NIL}},
        {"hud.getComponentAt", {R(), 0}, {NIL}},
        {"hud.checkValidity", {host.user()}, {true}},
        {"hud.checkValidity", {R()}, {false}},
        {"hud.newComponent", {NIL, hud.kComponentTypeButton, "box"}, {NIL}},
        {"hud.newComponent", {NIL, hud.kComponentTypeButton, "b1"}, {HANDLE(5)}},
        {"hud.newComponent", {NIL, hud.kComponentTypeButton}, {HANDLE(5)}},
        {"hud.getComponentCount", {host.user()}, {4}},
    })");
    // Arguments are evaluated with the table: "b1" exists from here on.
    ExpectCases(R"({
        {"hud.getComponentTag", {C("b1")}, {"b1"}},
        {"hud.setComponentContainer", {C("b1"), C("label")}, {false}},
        {"hud.setComponentContainer", {C("b1"), C("box")}, {true}},
        {"hud.setComponentContainer", {C("box"), C("box")}, {false}},
        {"hud.getComponentContainer", {C("b1")}, {HANDLE(5, C("box"))}},
        {"hud.getComponentContainer", {C("box")}, {NIL}},
        {"hud.setComponentOffscreenOutput", {C("b1"), "map"}, {false}},
        {"hud.enterModalMode", {C("box")}, {true}},
        {"hud.enterModalMode", {C("box")}, {false}},
        {"hud.leaveModalMode", {C("box")}, {}},
        {"hud.enterModalMode", {C("box")}, {true}},
        {"hud.enterModalMode", {NIL}, {false}},
        {"hud.setDefaultTextShadowColor", {NIL, 256, 0/0, 1, 2}, {true}},
        {"hud.forceCursorShape", {host.user(), hud.kCursorShapeWaiting}, {}},
        {"hud.forceCursorShape", {R(), hud.kCursorShapeIBeam}, {}},
        {"hud.setCursorVisible", {host.user(), false}, {}},
        {"hud.setDefaultFont", {NIL, "no such font"}, {}},
        {"hud.setSoundBank", {NIL, "no such bank"}, {}},
        {"hud.newTemplateInstance", {host.user(), "", "p"}, {false}},
        {"hud.newTemplateInstance", {R(), "menu", "p"}, {false}},
        {"hud.newTemplateInstance", {host.user(), "no such template", "p"}, {false}},
    })");
    // The tag warning comes from the tree; the untagged button has no tag.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Could not create component : tag 'box' already in use"),
              1);
    // The second entry of the same component is refused and leaving makes it possible again, so
    // enter, enter, leave, enter ends with a single entry.
    EXPECT_EQ(tree->GetModalStack().GetCount(), 1u);
    // The colour went in with a nil first argument and still reached this tree. 256 and NaN both
    // become 00, followed by 01 and 02.
    EXPECT_EQ(tree->GetDefaultTextShadowColor().GetValue(), 0x00000102u);
    // The later call for the user without a tree asked for another shape and must not reach this
    // tree.
    EXPECT_EQ(tree->GetForcedCursorShape(), uint32_t(HUDTree::kCursorShapeWaiting));
    EXPECT_FALSE(tree->IsCursorVisible());
    // Goes through the whole tree because the button created without a tag cannot be looked up by
    // one. Box, label and b1 have tags, which leaves exactly one null.
    uint32_t untagged = 0;
    for (uint32_t i = 0; i < tree->GetElements().GetCount(); ++i)
        untagged += tree->GetElementTag(tree->GetElements().GetValueAt(i)) == nullptr;
    EXPECT_EQ(untagged, 1u);
    // b1 was placed inside box earlier, so destroying box takes b1 with it: 4 - 2 = 2, and the tag
    // b1 no longer finds anything.
    ExpectCases(R"({
        {"hud.forceCursorShape", {host.user(), hud.kCursorShapeNone}, {}},
        {"hud.destroyComponent", {C("box")}, {}},
        {"hud.getComponentCount", {host.user()}, {2}},
        {"hud.getComponent", {NIL, "b1"}, {NIL}},
    })");
    EXPECT_EQ(tree->GetForcedCursorShape(), uint32_t(HUDTree::kCursorShapeNone));
    // The box was still modal when it was destroyed, so destruction must also take it off the
    // stack, or the stack would keep an entry for a dead component.
    EXPECT_EQ(tree->GetModalStack().GetCount(), 0u);
}

// Handles are read back through whichever user's tree answered last: that
// memory must never outlive a destroyed component, a released tree or a tree
// put in its place, nor hide an item of another local user's tree.
TEST_F(HUDPackageTest, HandlesFollowTheirItemAcrossUsersAndReplacedTrees) {
    StartHUD();
    Element(HUDElement::kTypeLabel, "near");
    // Static because the functions registered below are lambdas converted to plain C function
    // pointers, which cannot capture. They are assigned on each run, before any script can call
    // those functions.
    static GamePlayer* second = nullptr;
    static GamePlayer* current = nullptr;
    current = game->GetDefaultPlayer();
    second = game->CreatePlayer(kRemoteID + 1, 0, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->CreateHUDTree());
    ASSERT_NE(ScriptAPIHUDHandles::GetTree(second)->CreateElement(HUDElement::kTypeLabel, "far"), nullptr);
    lua_State* L = game->GetAIStack()->GetLuaState();
    // Gives the script a handle into the second user's tree, which C does not reach. The null test
    // covers a call made after that tree has been dropped.
    lua_register(L, "Far", [](lua_State* S) {
        const HUDTree* t = ScriptAPIHUDHandles::GetTree(second);
        return ScriptAPIHUDHandles::PushComponent(S, t ? t->GetElementFromTag("far") : nullptr);
    });
    lua_register(L, "DropSecondTree", [](lua_State*) {
        second->DestroyHUDTree();
        return 0;
    });
    // The new tree gets a label with the same tag as the old one, so a handle resolved again by
    // tag, instead of by identity, would wrongly come back to life.
    lua_register(L, "ReplaceCurrentTree", [](lua_State*) {
        current->DestroyHUDTree();
        if (current->CreateHUDTree())
            ScriptAPIHUDHandles::GetTree(current)->CreateElement(HUDElement::kTypeLabel, "near");
        return 0;
    });
    // Reading far, near, far makes the remembered tree change back and forth, so neither answer
    // can come from the wrong user. Dropping the second tree must kill f but leave n working.
    // After the replacement, n is dead while n2, fetched afresh under the same tag, works until
    // its component is destroyed.
    ASSERT_TRUE(Run(R"(
        local n, f = C('near'), Far()
        assert(hud.getComponentTag(f) == 'far')
        assert(hud.getComponentTag(n) == 'near')
        assert(hud.getComponentTag(f) == 'far')
        assert(hud.getComponentType(f) == 4 and hud.getComponentType(n) == 4)
        DropSecondTree()
        assert(hud.getComponentTag(f) == nil)
        assert(hud.getComponentType(f) == nil)
        assert(hud.getComponentTag(n) == 'near')
        ReplaceCurrentTree()
        assert(hud.getComponentType(n) == nil)
        assert(hud.getComponentTag(n) == nil)
        local n2 = C('near')
        assert(hud.setComponentPosition(n2, 25, 75) == true)
        assert(hud.setComponentPosition(n, 25, 75) == false)
        assert(hud.getComponentType(n2) == 4)
        hud.destroyComponent(n2)
        assert(hud.getComponentType(n2) == nil)
        assert(hud.getComponentTag(n2) == nil)
        assert(hud.setComponentPosition(n2, 25, 75) == false)
    )")) << lastError;
    // The script destroyed the tree this pointer was set to, so it is pointed at the replacement.
    tree = ScriptAPIHUDHandles::GetTree(current);
}

// A look-up is remembered by the item's identifier: the memory must give way
// to a component destroyed and another made under the same tag and handle
// number, and to a tree that left its user while something else still holds
// it, and must keep apart components whose identifiers share a slot. Handles
// are found through the calling state, a coroutine's too.
TEST_F(HUDPackageTest, RememberedLookUpsNeverOutliveTheirItemOrTree) {
    StartHUD();
    // Twenty labels, l0 to l19, give the look-up memory enough identifiers for some of them to
    // meet in one slot.
    for (int i = 0; i < 20; ++i) Element(HUDElement::kTypeLabel, ("l" + std::to_string(i)).c_str());
    // Same need as for any captureless Lua callback: Remake and DropTree reach the tree and the
    // game through these statics.
    static HUDTree* current = nullptr;
    static decltype(game) running = nullptr;
    current = tree;
    running = game;
    lua_State* L = game->GetAIStack()->GetLuaState();
    // Destroys and remakes l0 within one script run, so the script still has its old handle when
    // the new label takes over the tag.
    lua_register(L, "Remake", [](lua_State*) {
        current->DestroyElement(current->GetElementFromTag("l0"));
        current->CreateElement(HUDElement::kTypeLabel, "l0");
        return 0;
    });
    // The handles are read downwards, then in steps of three, then upwards, and all of it twice,
    // so entries are both reused and pushed out by others in different orders. After Remake the
    // old h[0] must fail for reads and writes, while a fresh C('l0') reaches the new label.
    ASSERT_TRUE(Run(R"(
        local h = {}
        for i = 0, 19 do h[i] = C('l' .. i) end
        for pass = 1, 2 do
            for i = 19, 0, -1 do assert(hud.getComponentTag(h[i]) == 'l' .. i, i) end
            for i = 0, 19, 3 do assert(hud.getComponentTag(h[i]) == 'l' .. i, i) end
            for i = 0, 19 do assert(hud.getComponentType(h[i]) == 4, i) end
        end
        -- A coroutine's state reaches the same handles.
        coroutine.wrap(function() assert(hud.getComponentTag(h[7]) == 'l7') assert(hud.getComponentTag(C('l8')) == 'l8') end)()
        Remake()
        assert(hud.getComponentType(h[0]) == nil)
        assert(hud.getComponentTag(h[0]) == nil)
        assert(hud.setLabelText(h[0], 'old') == false)
        assert(hud.setLabelText(C('l0'), 'new') == true)
    )")) << lastError;
    // Shows that the write of 'old' through the dead handle did not land on the new label and the
    // write of 'new' did.
    EXPECT_STREQ(tree->GetElementFromTag("l0")->sText.GetBuffer(), "new");

    // The next call numbers its handles from 1 again: the first now names the
    // new "l0", the one the earlier call's first named is gone.
    ASSERT_TRUE(Run("local n = C('l0') assert(hud.getComponentTag(n) == 'l0') assert(hud.setLabelText(n, 'again'))"))
        << lastError;
    EXPECT_STREQ(tree->GetElementFromTag("l0")->sText.GetBuffer(), "again");

    // A tree its user let go of, kept alive elsewhere, still holds its
    // components; they are no longer the user's.
    HUDTree* kept = tree;
    // This extra reference keeps the tree alive after its user drops it. Without it the later
    // checks on `kept` would read freed memory; the Release further down balances it.
    kept->AddRef();
    lua_register(L, "DropTree", [](lua_State*) {
        running->GetDefaultPlayer()->DestroyHUDTree();
        return 0;
    });
    // The handle is used once before DropTree so that the look-up is already remembered; only then
    // does the drop test whether the memory is given up.
    ASSERT_TRUE(Run(R"(
        local n = C('l5')
        assert(hud.getComponentTag(n) == 'l5' and hud.getComponentType(n) == 4)
        DropTree()
        assert(hud.getComponentType(n) == nil)
        assert(hud.getComponentTag(n) == nil)
        assert(hud.setLabelText(n, 'lost') == false)
    )")) << lastError;
    // The component is still alive in the kept tree, so the nil answers in the script come from
    // the tree no longer belonging to the user, not from a missing component. The text check that
    // follows makes sure 'lost' was not written either.
    EXPECT_NE(kept->GetElementFromTag("l5"), nullptr);
    EXPECT_STREQ(kept->GetElementFromTag("l5")->sText.GetBuffer(), "");
    kept->Release();
    // Cleared because the user has no tree now and the reference that kept this one usable has
    // just been given back.
    tree = nullptr;
}

// Handlers are stored in an array with one place per event, so adding a handler for an event
// replaces whatever was there, and nil empties the place.
TEST_F(HUDPackageTest, EventHandlersFillOneSlotPerType) {
    StartHUD();
    HUDElement* box = Element(HUDElement::kTypeContainer, "box");
    HUDAction* go = tree->CreateAction("go");
    // The result says whether the component was found, not whether a handler was stored: types 9
    // and 0 return true, and only the nil component gives false.
    ExpectCases(R"({
        {"hud.addComponentEventHandler", {C("box"), hud.kEventTypeMouseEnter, A("go")}, {true}},
        {"hud.addComponentEventHandler", {C("box"), hud.kEventTypeGainFocus, A("go")}, {true}},
        {"hud.addComponentEventHandler", {C("box"), hud.kEventTypeKeyLeft, A("go")}, {true}},
        {"hud.addComponentEventHandler", {C("box"), 9, A("go")}, {true}},
        {"hud.addComponentEventHandler", {C("box"), 0, A("go")}, {true}},
        {"hud.addComponentEventHandler", {NIL, 5, A("go")}, {false}},
    })");
    const HUDReference ref = HUDReference::To(go);
    EXPECT_EQ(box->aEventActions[HUDElement::kEventMouseEnter], ref);
    EXPECT_EQ(box->aEventActions[HUDElement::kEventGainFocus], ref);
    EXPECT_EQ(box->aEventActions[HUDElement::kEventKeyLeft], ref);
    // Counting over the whole array catches what the three checks above cannot: an event type
    // written to a place it does not belong to.
    uint32_t filled = 0;
    for (const HUDReference& slot : box->aEventActions) filled += !slot.IsNone();
    EXPECT_EQ(filled, 3u);
    // Type 5 is mouse enter, as the emptied place shows. The gain-focus handler must survive, so
    // clearing touches a single place.
    ExpectCases(R"({ {"hud.addComponentEventHandler", {C("box"), 5, nil}, {true}} })");
    EXPECT_TRUE(box->aEventActions[HUDElement::kEventMouseEnter].IsNone());
    EXPECT_EQ(box->aEventActions[HUDElement::kEventGainFocus], ref);
}

TEST_F(HUDPackageTest, ScreenSpaceCornersAndMatching) {
    StartHUD();
    Element(HUDElement::kTypeContainer, "box");
    Element(HUDElement::kTypeLabel, "label");
    // Centred on 50, 50 with size 100, the box covers 0 to 100 on both axes. The label starts from
    // its bottom left corner at 10, 10 with size 20, so it covers 10 to 30.
    ExpectCases(R"({
        {"hud.setComponentOrigin", {C("box"), hud.kOriginCenter}, {}},
        {"hud.setComponentPosition", {C("box"), 50, 50}, {true}},
        {"hud.setComponentSize", {C("box"), 100, 100}, {true}},
        {"hud.setComponentOrigin", {C("label"), hud.kOriginBottomLeft}, {}},
        {"hud.setComponentPosition", {C("label"), 10, 10}, {true}},
        {"hud.setComponentSize", {C("label"), 20, 20}, {true}},
    })");
    // The vertical axis grows upwards, so the top corners have the larger y. The label needs
    // tolerances because 10 percent is stored as -0.8, which a float cannot hold exactly. Matching
    // against nil moves nothing; matching the box's top right corner puts the label's bottom left
    // corner, its origin, at 100, 100.
    ExpectCases(R"({
        {"hud.getComponentScreenSpaceTopRightCorner", {C("box")}, {100, 100}},
        {"hud.getComponentScreenSpaceBottomLeftCorner", {C("box")}, {0, 0}},
        {"hud.getComponentScreenSpaceTopLeftCorner", {C("box")}, {0, 100}},
        {"hud.getComponentScreenSpaceBottomRightCorner", {C("box")}, {100, 0}},
        {"hud.getComponentScreenSpaceCenter", {C("box")}, {50, 50}},
        {"hud.getComponentScreenSpaceCenter", {NIL}, {NIL, NIL}},
        {"hud.getComponentScreenSpaceBottomLeftCorner", {C("label")}, {NEAR(10, 1e-5), NEAR(10, 1e-5)}},
        {"hud.getComponentScreenSpaceTopRightCorner", {C("label")}, {NEAR(30, 1e-5), NEAR(30, 1e-5)}},
        {"hud.matchComponentScreenSpaceBottomLeftCorner", {C("label"), NIL}, {}},
        {"hud.getComponentScreenSpaceBottomLeftCorner", {C("label")}, {NEAR(10, 1e-5), NEAR(10, 1e-5)}},
        {"hud.matchComponentScreenSpaceTopRightCorner", {C("label"), C("box")}, {}},
        {"hud.getComponentScreenSpaceBottomLeftCorner", {C("label")}, {NEAR(100, 1e-4), NEAR(100, 1e-4)}},
    })");
}

// Each row makes the focused button unusable in one way, by opacity, visibility, activity or size,
// and the setter itself must drop the focus at once.
TEST_F(HUDPackageTest, UnusableSettersTakeTheFocus) {
    StartHUD();
    HUDElement* e = Element(HUDElement::kTypeButton, "b");
    e->vSize = Vector2(0.5f, 0.5f);
    const char* const rows[] = {"hud.setComponentOpacity(C('b'), 0)", "hud.setComponentVisible(C('b'), false)",
                                "hud.setComponentActive(C('b'), false)", "hud.setComponentSize(C('b'), 0, 0)"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        // Restores all four properties before every row, since the previous row spoiled one of
        // them and setFocus would then fail for the wrong reason.
        e->SetOpacity(255);
        e->SetVisible(true);
        e->SetActive(true);
        e->vSize = Vector2(0.5f, 0.5f);
        ASSERT_TRUE(Run("assert(hud.setFocus(C('b')) == true)")) << lastError;
        // Confirms the focus was really taken; without this the null check after the row could
        // pass without the setter having done anything.
        ASSERT_EQ(tree->GetFocusedElement(), e);
        ExpectCases(R"({ {"hud.getFocusedComponent", {host.user()}, {HANDLE(5, C("b"))}} })");
        ASSERT_TRUE(Run(row)) << lastError;
        EXPECT_EQ(tree->GetFocusedElement(), nullptr);
    }
    // A hidden container does not change its child's own flag.
    Element(HUDElement::kTypeContainer, "box")->ContainerAddChild(e);
    e->SetVisible(true);
    tree->GetElementFromTag("box")->SetVisible(false);
    ExpectCases(R"({
        {"hud.isComponentVisible", {C("b")}, {true}},
        {"hud.isComponentActive", {C("b")}, {true}},
        {"hud.setFocus", {NIL}, {false}},
    })");
}

// The device records the positions it is given, so the test can tell a move that was made from one
// that was refused or ignored.
TEST_F(HUDPackageTest, CursorPositionMovesTheSystemCursor) {
    StartHUD();
    auto* device = Testing::TestInputDevice::pLast;
    ASSERT_NE(device, nullptr);
    device->bInitialized = true;
    // Three calls should produce one move: NaN is refused with a warning, and the user without a
    // tree is ignored.
    ExpectCases(R"({
        {"hud.setCursorPosition", {host.user(), 75, 25}, {}},
        {"hud.setCursorPosition", {host.user(), 0/0, 25}, {}},
        {"hud.setCursorPosition", {R(), 0, 0}, {}},
    })");
    // Stops the test when nothing was recorded, because back() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(device->mousePositions.empty());
    EXPECT_EQ(device->mousePositions.size(), 1u);
    // The device takes the -1 to 1 range: 75 / 50 - 1 = 0.5 and 25 / 50 - 1 = -0.5.
    EXPECT_EQ(device->mousePositions.back().x, 0.5f);
    EXPECT_EQ(device->mousePositions.back().y, -0.5f);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "hud.setCursorPosition : a value that is not a finite number was refused"),
              1);
}

TEST_F(HUDPackageTest, TemplatesAreInstancedUnderAPrefixAndRemovedByIt) {
    StartHUD();
    // Prepares the folder before Save runs. The path is quoted for the shell so that spaces in the
    // work directory do not split it.
    ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/HUD'").c_str()), 0);
    HUDTemplate* menu = nullptr;
    ASSERT_TRUE(HUDTemplate::Create(&menu));
    menu->SetName(String("menu"));
    ASSERT_NE(menu->CreateElement(String("ok"), HUDElement::kTypeButton), nullptr);
    ASSERT_NE(menu->CreateAction(String("show")), nullptr);
    // The template must be saved before the scripts ask for it by name, and this test's own
    // reference is released right after.
    ASSERT_TRUE(menu->Save());
    menu->Release();
    // The template holds one button and one action, so two instances give two of each. The
    // prefixes keep their tags apart, as a.ok and b.ok.
    ExpectCases(R"({
        {"hud.newTemplateInstance", {host.user(), "menu", "a"}, {true}},
        {"hud.newTemplateInstance", {host.user(), "menu", "b"}, {true}},
        {"hud.getComponentCount", {host.user()}, {2}},
        {"hud.getActionCount", {host.user()}, {2}},
    })");
    // This needs its own table, since C("a.ok") finds nothing until the instances exist. The
    // handle is taken before any row runs, so its later nil shows that a component which did exist
    // was removed. Removing "a" for the user without a tree leaves the count at 2; for the right
    // user it drops to 1 and b.ok stays.
    ExpectCases(R"({
        {"hud.getComponentType", {C("a.ok")}, {2}},
        {"hud.getAction", {NIL, "b.show"}, {HANDLE(6)}},
        {"hud.destroyTemplateInstance", {R(), "a"}, {}},
        {"hud.getComponentCount", {host.user()}, {2}},
        {"hud.destroyTemplateInstance", {host.user(), "a"}, {}},
        {"hud.getComponentCount", {host.user()}, {1}},
        {"hud.getComponentType", {C("a.ok")}, {NIL}},
        {"hud.getComponentTag", {C("b.ok")}, {"b.ok"}},
    })");
}

// These functions accept missing, extra or odd arguments and do nothing with them, so older
// scripts that still call them keep running.
TEST_F(HUDPackageTest, DeprecatedRowsReturnNothing) {
    StartHUD();
    ExpectCases(R"({
        {"hud.setDefaultOnKeyUpAction", {host.user(), 1}, {}},
        {"hud.setDefaultOnKeyDownAction", {}, {}},
        {"hud.setDefaultHilightedBackgroundColor", {host.user(), 1, 2, 3, 4}, {}},
        {"hud.setDefaultFocusedBorderColor", {NIL}, {}},
        {"hud.setDefaultClickedBorderColor", {host.user(), 0/0}, {}},
        {"hud.setComponentPositionUnits", {NIL, 1}, {}},
        {"hud.setComponentSizeUnits", {}, {}},
    })");
    // One row passes NaN, which a working float setter would report with a warning; here even that
    // must stay silent.
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
