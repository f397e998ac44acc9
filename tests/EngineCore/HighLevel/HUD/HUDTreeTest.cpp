// The HUD tree's registries: creation with tags and its warnings, running out
// of memory at every step, destruction of subtrees, checked references to
// destroyed objects, identifiers that are never reused, Reset, and the
// counted resources of components and the tree.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDTreeTest;
using HUDTesting::Warnings;

// Formats an identifier as the expected warning texts spell it: a 0x prefix and at least eight
// digits, so 0x1a becomes 0x0000001a. A wider value grows past eight digits, and the longest
// 64-bit one, 18 characters and the terminator, still fits the buffer.
std::string Hex(uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "%#.8" PRIx64, id);
    return text;
}

// The three kinds behind one interface, for the tables below.
struct Kind {
    // Pasted into the expected warnings, so it has to be the very word the tree logs for this
    // kind.
    const char* name;
    // Returns the object untyped so that one loop can drive all three kinds; null means the
    // creation was refused or ran out of memory.
    void* (*create)(HUDTree&, const char*);
    // Takes a pointer that came from this row's create, since the component row casts it back
    // unchecked. The action and timer rows find the tag by looking up "fresh" and comparing
    // objects, so they recognise no other tag and give null for it.
    const char* (*tagOf)(HUDTree&, void*);
};
// The lambdas capture nothing, which lets them convert to the plain function pointers of Kind.
const Kind kKinds[] = {
    {"component", [](HUDTree& t, const char* tag) -> void* { return t.CreateElement(HUDElement::kTypeLabel, tag); },
     [](HUDTree& t, void* o) { return t.GetElementTag(static_cast<HUDElement*>(o)); }},
    {"action", [](HUDTree& t, const char* tag) -> void* { return t.CreateAction(tag); },
     [](HUDTree& t, void* o) -> const char* { return t.GetActionFromTag("fresh") == o ? "fresh" : nullptr; }},
    {"timer", [](HUDTree& t, const char* tag) -> void* { return t.CreateTimer(tag); },
     [](HUDTree& t, void* o) -> const char* { return t.GetTimerFromTag("fresh") == o ? "fresh" : nullptr; }},
};

// Runs the same sequence on each kind in one tree. The tag "hud" works three times over because
// each kind has its own set of tags.
TEST_F(HUDTreeTest, TagsAreUniqueWithinEachKind) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Warnings::Clear();
        ASSERT_NE(kind.create(*tree, "hud"), nullptr);
        EXPECT_EQ(kind.create(*tree, "hud"), nullptr);
        // Comparing the whole list also proves that the first creation logged nothing. The leading
        // "0:" is the log category that the recorder puts before the text.
        EXPECT_EQ(Warnings::Lines(), std::vector<std::string>{std::string("0:Could not create ") + kind.name +
                                                               " : tag 'hud' already in use"});
        // "" is an ordinary tag; null makes untagged objects, as many as wanted.
        ASSERT_NE(kind.create(*tree, ""), nullptr);
        // The refusal logs another warning, which goes unchecked here and is cleared when the next
        // kind starts.
        EXPECT_EQ(kind.create(*tree, ""), nullptr);
        EXPECT_NE(kind.create(*tree, nullptr), nullptr);
        EXPECT_NE(kind.create(*tree, nullptr), nullptr);
    }
    // Four of each kind: "hud", "", and the two untagged ones. The two refused creations must
    // leave no entry behind.
    EXPECT_EQ(tree->GetElements().GetCount(), 4u);
    EXPECT_EQ(tree->GetActions().GetCount(), 4u);
    EXPECT_EQ(tree->GetTimers().GetCount(), 4u);
    EXPECT_STREQ(tree->GetElementTag(tree->GetElementFromTag("")), "");
    EXPECT_STREQ(tree->GetElementTag(tree->GetElementFromTag("hud")), "hud");
    // Apart from the two tagged components, the rest must report null and not "", which keeps an
    // untagged component distinct from one tagged with the empty string.
    for (uint32_t i = 0; i < tree->GetElements().GetCount(); ++i) {
        const HUDElement* e = tree->GetElements().GetValueAt(i);
        if (e != tree->GetElementFromTag("") && e != tree->GetElementFromTag("hud")) {
            EXPECT_EQ(tree->GetElementTag(e), nullptr);
        }
    }
    EXPECT_EQ(tree->GetActionFromTag("nothing"), nullptr);
    // A null tag finds nothing even though untagged actions exist at this point.
    EXPECT_EQ(tree->GetActionFromTag(nullptr), nullptr);
    EXPECT_TRUE(tree->CheckValidity());
}

// Failing the n-th allocation of a creation, for every n until it succeeds:
// each failure gives null with "no memory left" or an untagged object with
// "Could not tag", never a half-made object or a leak.
TEST_F(HUDTreeTest, RunningOutOfMemoryAtEveryStep) {
    // Objects made in earlier rounds stay in the tree until the fixture releases it, and its heap
    // check then shows whether a failed creation leaked.
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        bool sawNoMemory = false, sawUntagged = false;
        for (int64_t n = 0;; ++n) {
            // Bounds the loop: if creation never came out tagged, the test would stop here instead
            // of running forever.
            ASSERT_LT(n, 64);
            Warnings::Clear();
            // The limit grows by one each round, so the failure moves one allocation deeper into
            // the creation each time.
            Memory::SetFailAfter(n);
            void* made = kind.create(*tree, "fresh");
            // Turned off straight after the creation, so that the checks and lookups below do not
            // run under the forced failure.
            Memory::SetFailAfter(-1);
            if (!made) {
                EXPECT_EQ(Warnings::Lines(),
                          std::vector<std::string>{std::string("0:Could not create ") + kind.name + " : no memory left"});
                sawNoMemory = true;
                continue;
            }
            EXPECT_TRUE(tree->CheckValidity());
            // A tagged object means that every allocation succeeded, so there is no later step
            // left to fail and the loop ends without a warning.
            if (kind.tagOf(*tree, made)) {
                EXPECT_TRUE(Warnings::Lines().empty());
                break;
            }
            // Creation went through but the tag was not registered. The object stays in the tree
            // untagged, and "fresh" is still free for the next round.
            EXPECT_EQ(Warnings::Lines(),
                      std::vector<std::string>{std::string("0:Could not tag ") + kind.name + " : tag 'fresh' already in use"});
            sawUntagged = true;
        }
        // Both outcomes must have been seen for this kind; otherwise the loop could pass without
        // ever reaching one of the failure paths.
        EXPECT_TRUE(sawNoMemory);
        EXPECT_TRUE(sawUntagged);
    }
}

// The tree is root over middle and sibling, middle over leaf and edit, with other standing alone
// at the top level. Focus and modal entries are put inside middle's subtree so that its
// destruction has to clean them up.
TEST_F(HUDTreeTest, DestroyingAContainerTakesItsWholeSubtree) {
    HUDElement* root = Make(HUDElement::kTypeContainer, "root");
    HUDElement* middle = Make(HUDElement::kTypeContainer, "middle");
    HUDElement* sibling = Make(HUDElement::kTypeContainer);
    HUDElement* leaf = Make(HUDElement::kTypeButton, "leaf");
    HUDElement* edit = Make(HUDElement::kTypeEdit);
    HUDElement* other = Make(HUDElement::kTypeButton, "other");
    root->ContainerAddChild(middle);
    root->ContainerAddChild(sibling);
    middle->ContainerAddChild(leaf);
    middle->ContainerAddChild(edit);
    leaf->vSize = Vector2(1, 1);
    ASSERT_TRUE(tree->SetFocusedElement(leaf));
    // The modal stack becomes middle, edit, other. The two entries to be removed lie below the one
    // that stays, so removal cannot simply pop the top.
    ASSERT_TRUE(tree->EnterModalLoop(middle));
    ASSERT_TRUE(tree->EnterModalLoop(edit));
    ASSERT_TRUE(tree->EnterModalLoop(other));
    // Taken while the objects live, because the pointers may not be dereferenced once the
    // components are destroyed.
    const uint64_t rootID = root->GetID(), leafID = leaf->GetID();

    // A middle container goes with its children; its sibling stays.
    tree->DestroyElement(middle);
    EXPECT_EQ(tree->FindElement(leafID), nullptr);
    EXPECT_EQ(tree->GetFocusedElement(), nullptr);
    // Both middle and its child edit have left the stack, and only other remains.
    EXPECT_EQ(tree->GetModalStack().GetCount(), 1u);
    EXPECT_EQ(tree->GetElementFromTag("middle"), nullptr);
    EXPECT_EQ(tree->GetElementFromTag("leaf"), nullptr);
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_EQ(root->GetChildAt(0), sibling);

    // Takes the remaining child, sibling, along. Of the six components three went with middle and
    // two go now, which leaves other.
    tree->DestroyElement(root);
    EXPECT_EQ(tree->GetElements().GetCount(), 1u);
    // Four components had tags; only "other" may still be registered.
    EXPECT_EQ(tree->GetElementsByTag().GetCount(), 1u);
    ASSERT_EQ(tree->GetTopLevelElements().GetCount(), 1u);
    EXPECT_EQ(tree->GetTopLevelElements()[0], other);
    EXPECT_EQ(tree->GetModalStack()[0], other);
    EXPECT_TRUE(tree->CheckValidity());

    // A second destroy, through the identifier the script side keeps, does nothing.
    tree->DestroyElement(tree->FindElement(rootID));
    tree->DestroyElement(nullptr);
    EXPECT_EQ(tree->GetElements().GetCount(), 1u);
    // Another tree's component is not this tree's to destroy.
    HUDTree* second = new HUDTree();
    HUDElement* foreign = second->CreateElement(HUDElement::kTypeLabel, nullptr);
    // Must leave the component alone in its own tree, as the lookup through the second tree
    // confirms.
    tree->DestroyElement(foreign);
    EXPECT_EQ(second->FindElement(foreign->GetID()), foreign);
    second->Release();
}

// A reference stores an identifier and is not cleared when its target goes; resolving it
// afterwards gives null. The action is referenced from a timer, a button, a label and the tree's
// default to cover the different holders.
TEST_F(HUDTreeTest, ReferencesToDestroyedActionsStayAndResolveToNothing) {
    HUDAction* action = tree->CreateAction("tick");
    HUDTimer* timer = tree->CreateTimer(nullptr);
    HUDElement* button = Make(HUDElement::kTypeButton);
    HUDElement* label = Make(HUDElement::kTypeLabel);
    timer->oOnTickAction = HUDReference::To(action);
    button->oFirstKindAction = HUDReference::To(action);
    button->aEventActions[HUDElement::kEventMouseEnter] = HUDReference::To(action);
    label->aEventActions[HUDElement::kEventKeyUp] = HUDReference::To(action);  // key actions are not checked
    tree->SetDefaultOnClickAction(action);
    EXPECT_EQ(tree->ResolveAction(timer->oOnTickAction), action);
    EXPECT_EQ(tree->ResolveElement(timer->oOnTickAction), nullptr);  // the kind must match too
    EXPECT_TRUE(tree->CheckValidity());

    tree->DestroyAction(action);
    // The identifier no longer finds anything, so this passes null to DestroyAction.
    tree->DestroyAction(tree->FindAction(timer->oOnTickAction.id));  // the second destroy: nothing
    EXPECT_EQ(tree->ResolveAction(timer->oOnTickAction), nullptr);
    // The default click action behaves like the other holders: the reference stays stored and
    // resolves to null.
    EXPECT_EQ(tree->ResolveAction(tree->GetDefaultOnClickAction()), nullptr);
    EXPECT_EQ(tree->GetActionFromTag("tick"), nullptr);
    Warnings::Clear();
    EXPECT_FALSE(tree->CheckValidity());
    // Timers are reported before components. The button appears twice, once for its own action and
    // once for its mouse enter action, while the label's key action and the tree's default add no
    // line.
    EXPECT_EQ(Warnings::Lines(),
              (std::vector<std::string>{"1:Timer " + Hex(timer->GetID()) + " is referencing an action that has been destroyed",
                                        "1:Component " + Hex(button->GetID()) +
                                            " is referencing an action that has been destroyed",
                                        "1:Component " + Hex(button->GetID()) +
                                            " is referencing an action that has been destroyed"}));
}

// A new object may take a destroyed one's memory: the old identifier still
// finds nothing, and identifiers only grow.
TEST_F(HUDTreeTest, IdentifiersAreNeverReused) {
    // Starts at zero, so the first cycle also checks that real identifiers are above zero and that
    // looking up zero finds nothing.
    uint64_t last[3] = {};
    for (int cycle = 0; cycle < 10000; ++cycle) {
        // Reusing one tag in every cycle works only if destroying an object also frees its tag.
        HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, "same");
        HUDAction* a = tree->CreateAction("same");
        HUDTimer* t = tree->CreateTimer("same");
        ASSERT_TRUE(e && a && t);
        ASSERT_GT(e->GetID(), last[0]);
        ASSERT_GT(a->GetID(), last[1]);
        ASSERT_GT(t->GetID(), last[2]);
        // Looked up while the new object is alive, which is when a reused address could make the
        // old identifier appear valid.
        ASSERT_EQ(tree->FindElement(last[0]), nullptr);
        ASSERT_EQ(tree->FindAction(last[1]), nullptr);
        ASSERT_EQ(tree->FindTimer(last[2]), nullptr);
        last[0] = e->GetID();
        last[1] = a->GetID();
        last[2] = t->GetID();
        tree->DestroyElement(e);
        tree->DestroyAction(a);
        tree->DestroyTimer(t);
    }
    EXPECT_EQ(tree->GetElements().GetCount() + tree->GetActions().GetCount() + tree->GetTimers().GetCount(), 0u);
}

// Whoever keeps a resolved item relies on the removal epoch: it must move
// with every way an item leaves a registry (of any tree) and stay put while
// items are only made, looked up, or asked to go twice.
TEST_F(HUDTreeTest, RemovalEpochMovesWithEveryItemThatLeaves) {
    // The steps below run in order on these shared objects, so moving one changes what the later
    // ones find.
    HUDElement* box = Make(HUDElement::kTypeContainer, "box");
    HUDElement* child = Make(HUDElement::kTypeLabel, "child");
    box->ContainerAddChild(child);
    HUDAction* action = tree->CreateAction("a");
    HUDTimer* timer = tree->CreateTimer("t");
    HUDTree* other = static_cast<HUDTree*>(HUDTree::Create());
    other->CreateElement(HUDElement::kTypeLabel, "x");
    // Kept by value, since child is destroyed together with box before the repeated destroy looks
    // it up.
    const uint64_t childID = child->GetID();
    // Each step tells whether the epoch must change. The amount is left open, so destroying a
    // container with a child may move it by one or by more.
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    } steps[] = {
        {"create", [&] { Make(HUDElement::kTypeLabel, "more"); }, false},
        {"find", [&] { tree->FindElement(childID); }, false},
        {"destroy a container and its child", [&] { tree->DestroyElement(box); }, true},
        {"destroy it again", [&] { tree->DestroyElement(tree->FindElement(childID)); }, false},
        {"destroy an action", [&] { tree->DestroyAction(action); }, true},
        {"destroy a timer", [&] { tree->DestroyTimer(timer); }, true},
        {"reset", [&] { tree->Reset(); }, true},
        {"free another tree", [&] { other->Release(); }, true},
    };
    for (const Step& step : steps) {
        // The epoch is read without a tree because it is shared by all of them, which is why
        // freeing the other tree must move it too. At the reset step the label "more" from the
        // first step is still there to be removed.
        const uint64_t before = HUDTree::GetRemovalEpoch();
        step.run();
        EXPECT_EQ(HUDTree::GetRemovalEpoch() != before, step.moves) << step.what;
    }
}

// Reset drops the objects together with the default font, the sound bank and the default actions.
// The shadow colour, the forced cursor shape and the cursor visibility survive it.
TEST_F(HUDTreeTest, ResetEmptiesTheTreeAndKeepsTheSettings) {
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(&font));
    SoundBank* bank = nullptr;
    ASSERT_TRUE(SoundBank::Create(&bank));
    HUDElement* outer = Make(HUDElement::kTypeContainer, "outer");
    HUDElement* button = Make(HUDElement::kTypeButton, "button");
    outer->ContainerAddChild(button);
    HUDAction* action = tree->CreateAction("a");
    tree->CreateTimer("t")->oOnTickAction = HUDReference::To(action);
    ASSERT_TRUE(tree->SetFocusedElement(button));
    ASSERT_TRUE(tree->EnterModalLoop(outer));
    tree->SetDefaultFont(font);
    tree->SetSoundBank(bank);
    tree->SetDefaultOnClickAction(action);
    tree->SetDefaultOnClickedAction(action);
    tree->SetDefaultTextShadowColor(GFXColor(0x11223344u));
    tree->SetForcedCursorShape(HUDTree::kCursorShapeCross);
    tree->SetCursorVisible(false);
    // One reference belongs to this test and one to the tree.
    EXPECT_EQ(font->GetRefCount(), 2u);

    tree->Reset();
    EXPECT_EQ(tree->GetElements().GetCount(), 0u);
    EXPECT_EQ(tree->GetActions().GetCount(), 0u);
    EXPECT_EQ(tree->GetTimers().GetCount(), 0u);
    EXPECT_EQ(tree->GetElementsByTag().GetCount() + tree->GetActionsByTag().GetCount() +
                  tree->GetTimersByTag().GetCount(),
              0u);
    EXPECT_TRUE(tree->GetTopLevelElements().IsEmpty());
    EXPECT_TRUE(tree->GetModalStack().IsEmpty());
    EXPECT_FALSE(tree->HasFocusedElement());
    EXPECT_EQ(tree->GetDefaultFont(), nullptr);
    EXPECT_EQ(tree->GetSoundBank(), nullptr);
    EXPECT_TRUE(tree->GetDefaultOnClickAction().IsNone());
    EXPECT_TRUE(tree->GetDefaultOnClickedAction().IsNone());
    // Back to the test's own reference, so Reset released the tree's hold and did not merely
    // forget the pointer.
    EXPECT_EQ(font->GetRefCount(), 1u);
    EXPECT_EQ(bank->GetRefCount(), 1u);
    EXPECT_EQ(tree->GetDefaultTextShadowColor(), GFXColor(0x11223344u));
    EXPECT_EQ(tree->GetForcedCursorShape(), uint32_t(HUDTree::kCursorShapeCross));
    EXPECT_FALSE(tree->IsCursorVisible());
    // The tree is usable again.
    EXPECT_NE(tree->CreateElement(HUDElement::kTypeLabel, "outer"), nullptr);
    // The test's own references must go before the fixture compares the heap with its starting
    // state.
    font->Release();
    bank->Release();
}

// Every counted setter: the held resource keeps one reference, setting it
// again changes nothing, null releases; destroying holders gives all back.
TEST_F(HUDTreeTest, CountedSettersHoldOneReference) {
    // Two textures are needed to see a replacement release the old one while it takes the new one.
    GFXTexture* t1 = nullptr;
    GFXTexture* t2 = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&t1));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&t2));
    using TextureSetter = void (*)(HUDElement&, GFXTexture*);
    // The last two entries use the first and the last valid scroll bar image, 0 and 7.
    const TextureSetter setters[] = {
        [](HUDElement& e, GFXTexture* t) { e.SetBackgroundImage(t); },
        [](HUDElement& e, GFXTexture* t) { e.SetImage(t); },
        [](HUDElement& e, GFXTexture* t) { e.SetUncheckedIcon(t); },
        [](HUDElement& e, GFXTexture* t) { e.SetListItemsBackgroundImage(t); },
        [](HUDElement& e, GFXTexture* t) { e.SetListItemsBackgroundImageSelected(t); },
        [](HUDElement& e, GFXTexture* t) { e.SetListScrollBarImage(0, t); },
        [](HUDElement& e, GFXTexture* t) { e.SetListScrollBarImage(7, t); },
    };
    HUDElement* e = Make(HUDElement::kTypeList);
    for (TextureSetter set : setters) {
        set(*e, t1);
        // One reference from the test and one from the component. Setting the same texture again
        // must leave it at 2, not raise it to 3 or release it on the way.
        EXPECT_EQ(t1->GetRefCount(), 2u);
        set(*e, t1);
        EXPECT_EQ(t1->GetRefCount(), 2u);
        set(*e, t2);
        // Replacing swaps the holds: t1 drops to 1 as t2 rises to 2.
        EXPECT_EQ(t1->GetRefCount(), 1u);
        EXPECT_EQ(t2->GetRefCount(), 2u);
        set(*e, nullptr);
        EXPECT_EQ(t2->GetRefCount(), 1u);
    }
    e->SetListScrollBarImage(8, t1);  // past the eight images: ignored
    EXPECT_EQ(t1->GetRefCount(), 1u);

    // A component holding one of each, a list row holding an icon, and the
    // tree's own font and bank; destroying the tree gives every reference back.
    GFXFont* font = nullptr;
    MOVMovie* movie = nullptr;
    GFXRenderMap* map = nullptr;
    GFXPixelMap* pixels = nullptr;
    SoundBank* bank = nullptr;
    ASSERT_TRUE(GFXFont::Create(&font) && MOVMovie::Create(&movie) && GFXRenderMap::Create(&map) &&
                GFXPixelMap::Create(&pixels) && SoundBank::Create(&bank));
    // Fills all seven slots with the same texture, each taking its own reference.
    for (TextureSetter set : setters) set(*e, t1);
    e->SetFont(font);
    e->SetMovie(movie);
    e->SetRenderMap(map);
    e->SetPixelMap(pixels);
    HUDElement::ListItem row;
    ASSERT_NE(e->aListItems.Add(std::move(row)), Array<HUDElement::ListItem>::kInvalidIndex);
    // The icon array is filled directly and not through a counted setter, so the reference that
    // the row will give back has to be added by hand.
    t2->AddRef();
    e->aListItems[0].aIcons.Add(t2);
    tree->SetDefaultFont(font);
    tree->SetSoundBank(bank);
    e->SetOpacityWaveMod(Wave::kSinus, 1, 2, 3, 4);
    e->SetOpacityWaveMod(Wave::kSquare, 5, 6, 7, 8);  // the same modifier, overwritten
    EXPECT_EQ(e->pOpacityWave->iType, Wave::kSquare);
    // The frequency is the last argument, so 8 shows that the second call's values replaced the 4
    // of the first.
    EXPECT_EQ(e->pOpacityWave->fFrequency, 8.0f);
    EXPECT_EQ(t1->GetRefCount(), 1u + 7u);
    // Held by the test, by the component and by the tree as its default font.
    EXPECT_EQ(font->GetRefCount(), 3u);
    tree->Release();
    // Cleared so that the fixture's TearDown does not release the tree a second time.
    tree = nullptr;
    for (Resource* r : std::vector<Resource*>{t1, t2, font, movie, map, pixels, bank}) {
        // Whatever held the resource, only the test's own reference is left, and the next line
        // gives that up.
        EXPECT_EQ(r->GetRefCount(), 1u);
        r->Release();
    }
}

TEST_F(HUDTreeTest, NewComponentsOfEachKind) {
    // The expected state of a component right after creation: its exact flags and its number of
    // list columns.
    struct Case {
        HUDElement::Type type;
        uint32_t flags;
        uint32_t columns;
    };
    // Shared by the kinds that can take focus. A container is active but not focusable, and
    // labels, progress bars and web views start out merely visible.
    const uint32_t usable = HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    const Case cases[] = {
        {HUDElement::kTypeContainer, HUDElement::kFlagVisible | HUDElement::kFlagActive, 0},
        {HUDElement::kTypeButton, usable, 0},
        {HUDElement::kTypeList, usable, 1},
        {HUDElement::kTypeLabel, HUDElement::kFlagVisible, 0},
        {HUDElement::kTypeEdit, usable, 0},
        {HUDElement::kTypeSlider, usable, 0},
        {HUDElement::kTypeCheck, usable, 0},
        {HUDElement::kTypeProgress, HUDElement::kFlagVisible, 0},
        {HUDElement::kTypeWebView, HUDElement::kFlagVisible, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        HUDElement* e = Make(c.type);
        // Compares the whole flag word, so an extra default flag fails the test just as a missing
        // one does.
        EXPECT_EQ(e->iFlags, c.flags);
        EXPECT_EQ(e->GetZOrder(), 127);
        EXPECT_EQ(e->aListColumns.GetCount(), c.columns);
        // Only the list starts with a column; the check keeps the other kinds from indexing an
        // empty array.
        if (c.columns) {
            EXPECT_EQ(e->aListColumns[0].fWidth, 1.0f);
            EXPECT_EQ(e->aListColumns[0].kTextHorizontalAlignment, HUDElement::kAlignCenter);
        }
        // No web view service: no view, and nothing opened.
        EXPECT_EQ(e->iWebViewInstance, HUDElement::kNoWebView);
        EXPECT_EQ(e->GetTree(), tree);
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
