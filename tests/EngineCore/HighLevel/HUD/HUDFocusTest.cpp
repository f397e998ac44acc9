// Focus, the modal stack and z-order of the HUD tree.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDTreeTest;

// Copies the element pointers in list order, so that a whole order can be compared with == and
// printed when it differs.
std::vector<HUDElement*> Order(const Array<HUDElement*>& list) { return std::vector<HUDElement*>(list.begin(), list.end()); }

// Each row starts from a focused, visible button of size (1, 1) and a
// second one, does one thing and tells what focus it leaves.
TEST_F(HUDTreeTest, WhatTakesAndWhatDropsTheFocus) {
    enum Left { kFocused, kOther, kNone };
    struct Case {
        const char* what;
        std::function<bool(HUDTree&, HUDElement& focused, HUDElement& other)> act;
        bool result;
        Left left;
    };
    // The lambda for another tree's button holds a bare pointer to this tree's element, so the
    // foreign tree is released only after the loop.
    HUDTree* foreignTree = new HUDTree();
    HUDElement* foreign = foreignTree->CreateElement(HUDElement::kTypeButton, nullptr);
    // A refused element returns false and leaves the focus where it was, while null and another
    // tree's element return true and clear it. Rows that only change an element return a fixed
    // true, so for them just the focus is tested. Size drops the focus when both sides are 0, but
    // not at (0, 1); opacity drops it at 0, but not at 1.
    const Case cases[] = {
        {"a label", [](HUDTree& t, HUDElement&, HUDElement&) { return t.SetFocusedElement(t.CreateElement(HUDElement::kTypeLabel, nullptr)); }, false, kFocused},
        {"a visible active button", [](HUDTree& t, HUDElement&, HUDElement& o) { return t.SetFocusedElement(&o); }, true, kOther},
        {"a hidden button", [](HUDTree& t, HUDElement&, HUDElement& o) { o.SetVisible(false); return t.SetFocusedElement(&o); }, false, kFocused},
        {"an inactive button", [](HUDTree& t, HUDElement&, HUDElement& o) { o.SetActive(false); return t.SetFocusedElement(&o); }, false, kFocused},
        {"null", [](HUDTree& t, HUDElement&, HUDElement&) { return t.SetFocusedElement(nullptr); }, true, kNone},
        {"another tree's button", [foreign](HUDTree& t, HUDElement&, HUDElement&) { return t.SetFocusedElement(foreign); }, true, kNone},
        {"size (0, 0)", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetSize(Vector2(0, 0)); return true; }, true, kNone},
        {"size (0, 1)", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetSize(Vector2(0, 1)); return true; }, true, kFocused},
        {"opacity 0", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetOpacity(0); return true; }, true, kNone},
        {"opacity 1", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetOpacity(1); return true; }, true, kFocused},
        {"hidden", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetVisible(false); return true; }, true, kNone},
        {"inactive", [](HUDTree&, HUDElement& f, HUDElement&) { f.SetActive(false); return true; }, true, kNone},
        {"another one hidden", [](HUDTree&, HUDElement&, HUDElement& o) { o.SetVisible(false); o.SetSize(Vector2(0, 0)); o.SetOpacity(0); return true; }, true, kFocused},
        {"destroyed", [](HUDTree& t, HUDElement& f, HUDElement&) { t.DestroyElement(&f); return true; }, true, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree->Reset();
        HUDElement* focused = Make(HUDElement::kTypeButton);
        HUDElement* other = Make(HUDElement::kTypeButton);
        focused->vSize = other->vSize = Vector2(1, 1);
        ASSERT_TRUE(tree->SetFocusedElement(focused));
        EXPECT_EQ(c.act(*tree, *focused, *other), c.result);
        // After the row that destroys it, focused points to an element that is gone; kNone makes
        // the comparison use null, so the pointer is not read.
        EXPECT_EQ(tree->GetFocusedElement(), c.left == kFocused ? focused : c.left == kOther ? other : nullptr);
    }
    foreignTree->Release();
}

TEST_F(HUDTreeTest, ModalStack) {
    HUDElement* a = Make(HUDElement::kTypeContainer);
    HUDElement* b = Make(HUDElement::kTypeContainer);
    HUDElement* c = Make(HUDElement::kTypeContainer);
    EXPECT_TRUE(tree->EnterModalLoop(a));
    // An element can be on the stack once: a second entry is refused, as is null, and neither
    // changes the list checked below.
    EXPECT_FALSE(tree->EnterModalLoop(a));
    EXPECT_FALSE(tree->EnterModalLoop(nullptr));
    EXPECT_TRUE(tree->EnterModalLoop(b));
    EXPECT_TRUE(tree->EnterModalLoop(c));
    EXPECT_EQ(Order(tree->GetModalStack()), (std::vector<HUDElement*>{a, b, c}));
    // Leaving from the middle keeps the top on top; a stranger changes nothing.
    EXPECT_TRUE(tree->LeaveModalLoop(b));
    // b has already left, yet the call returns true, as it does for null. The result does not tell
    // whether something was removed, so the stack itself is compared.
    EXPECT_TRUE(tree->LeaveModalLoop(b));
    EXPECT_TRUE(tree->LeaveModalLoop(nullptr));
    EXPECT_EQ(Order(tree->GetModalStack()), (std::vector<HUDElement*>{a, c}));
}

TEST_F(HUDTreeTest, ExchangeSortOrderIsKept) {
    // The children list [200 first, 200 second, 127] before its sort.
    HUDElement* box = Make(HUDElement::kTypeContainer);
    HUDElement* first = Make(HUDElement::kTypeLabel);
    HUDElement* second = Make(HUDElement::kTypeLabel);
    HUDElement* low = Make(HUDElement::kTypeLabel);
    first->SetZOrder(200);
    second->SetZOrder(200);
    box->ContainerAddChild(first);
    box->ContainerAddChild(second);
    EXPECT_EQ(Order(box->GetChildren()), (std::vector<HUDElement*>{first, second}));
    box->ContainerAddChild(low);
    // low joins at the end with the default 127. It trades places with first, the 200 at the
    // front, which lands behind second: [first, second, low] becomes [low, second, first]. The two
    // equal children are thereby reversed, so a stable sort would break this expectation.
    EXPECT_EQ(Order(box->GetChildren()), (std::vector<HUDElement*>{low, second, first}));
}

TEST_F(HUDTreeTest, ZOrderChangesMoveComponentsAmongTheirSiblings) {
    HUDElement* moved = Make(HUDElement::kTypeLabel);
    HUDElement* at150 = Make(HUDElement::kTypeLabel);
    HUDElement* at199 = Make(HUDElement::kTypeLabel);
    HUDElement* at127 = Make(HUDElement::kTypeLabel);
    HUDElement* at220 = Make(HUDElement::kTypeLabel);
    at150->SetZOrder(150);
    at199->SetZOrder(199);
    at220->SetZOrder(220);
    EXPECT_EQ(Order(tree->GetTopLevelElements()), (std::vector<HUDElement*>{moved, at127, at150, at199, at220}));
    // 200 lies just above 199 and below 220, so the element has to pass three siblings and stop
    // before the last.
    moved->SetZOrder(200);
    EXPECT_EQ(Order(tree->GetTopLevelElements()), (std::vector<HUDElement*>{at127, at150, at199, moved, at220}));
    // Setting the order it already has must not move it.
    moved->SetZOrder(200);
    EXPECT_EQ(Order(tree->GetTopLevelElements()), (std::vector<HUDElement*>{at127, at150, at199, moved, at220}));
    // A new component of the default order lands after the others of 127.
    HUDElement* fresh = Make(HUDElement::kTypeLabel);
    EXPECT_EQ(tree->GetTopLevelElements()[1], fresh);

    // Children follow their own orders, wherever their container stands.
    HUDElement* box = Make(HUDElement::kTypeContainer);
    box->SetZOrder(10);
    HUDElement* child50 = Make(HUDElement::kTypeLabel);
    HUDElement* child20 = Make(HUDElement::kTypeLabel);
    child50->SetZOrder(50);
    child20->SetZOrder(20);
    box->ContainerAddChild(child50);
    box->ContainerAddChild(child20);
    // At 10 the box stands before the elements of 127, while its children are sorted only against
    // each other: 20 before 50.
    EXPECT_EQ(tree->GetTopLevelElements()[0], box);
    EXPECT_EQ(Order(box->GetChildren()), (std::vector<HUDElement*>{child20, child50}));
    // Going from 20 to 60 takes the child past its sibling at 50, so the two swap.
    child20->SetZOrder(60);
    EXPECT_EQ(Order(box->GetChildren()), (std::vector<HUDElement*>{child50, child20}));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
