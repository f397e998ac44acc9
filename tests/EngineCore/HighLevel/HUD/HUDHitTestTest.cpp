// Hit testing, focus navigation and input bindings of a HUD tree.
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

class HUDHitTesting : public HUDTreeTest {
protected:
    // The component at a point, with the parts preset as the input pass does.
    HUDElement* At(float x, float y, uint32_t* subOut = nullptr, int32_t* itemOut = nullptr) {
        uint32_t sub = 0;
        int32_t item = -1;
        HUDElement* e = tree->FindUnderCursorElement(Vector2(x, y), sub, item);
        if (subOut) *subOut = sub;
        if (itemOut) *itemOut = item;
        EXPECT_EQ(e, tree->FindUnderCoordElement(Vector2(x, y)));
        return e;
    }
    // A list filling the square (-0.5..0.5), scroll bar 0.1 wide, arrows 0.1
    // high, items a quarter of its height.
    HUDElement* List(uint32_t items) {
        HUDElement* list = Make(HUDElement::kTypeList);
        list->vSize = Vector2(1.0f, 1.0f);
        list->fListVScrollBarWidth = 0.1f;
        list->fListVScrollBarArrowsHeight = 0.1f;
        list->fListItemsHeight = 0.25f;
        for (uint32_t i = 0; i < items; ++i) list->ListAddItem(String("row"), nullptr);
        return list;
    }
};

TEST_F(HUDHitTesting, WhatLiesUnderAPoint) {
    // Equal z-orders: the later one wins; edges hit.
    HUDElement* a = Box(0.0f, 0.0f, 1.0f, 1.0f);
    HUDElement* b = Box(0.25f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(At(0.1f, 0.0f), b);
    EXPECT_EQ(At(0.75f, 0.5f), b);   // right and top edges of b
    EXPECT_EQ(At(-0.5f, -0.5f), a);  // left and bottom edges of a
    EXPECT_EQ(At(0.76f, 0.0f), nullptr);

    // An ellipse's corner misses, so b below it is found.
    HUDElement* round = Make(HUDElement::kTypeButton);
    round->vPosition = Vector2(0.25f, 0.0f);
    round->vSize = Vector2(0.5f, 0.5f);
    round->kShapeType = 2;
    EXPECT_EQ(At(0.25f, 0.0f), round);
    EXPECT_EQ(At(0.49f, 0.24f), b);

    // Ignored by the mouse, or at opacity 0: transparent, children included.
    HUDElement* cover = Box(0.0f, 0.0f, 2.0f, 2.0f);
    HUDElement* inner = Box(0.0f, 0.0f, 2.0f, 2.0f, cover);
    EXPECT_EQ(At(0.25f, 0.0f), inner);
    cover->iFlags |= HUDElement::kFlagIgnoredByMouse;
    EXPECT_EQ(At(0.25f, 0.0f), round);
    cover->iFlags &= ~uint32_t(HUDElement::kFlagIgnoredByMouse);
    cover->SetOpacity(0);
    EXPECT_EQ(At(0.25f, 0.0f), round);
    tree->DestroyElement(cover);

    // A higher z-order wins whatever the order.
    a->SetZOrder(200);
    EXPECT_EQ(At(0.1f, 0.0f), a);
}

TEST_F(HUDHitTesting, ContainersKeepThePresetParts) {
    HUDElement* box = Box(0.0f, 0.0f, 1.0f, 1.0f);
    HUDElement* child = Make(HUDElement::kTypeButton);
    child->vPosition = Vector2(0.5f, 0.5f);
    child->vSize = Vector2(0.5f, 0.5f);
    box->ContainerAddChild(child);
    uint32_t sub = 9;
    int32_t item = 7;
    EXPECT_EQ(tree->FindUnderCursorElement(Vector2(-0.4f, -0.4f), sub, item), box);
    EXPECT_EQ(sub, 9u);
    EXPECT_EQ(item, 7);
    // The child spans 0.5..1 of the box's local space: 0.125..0.375 in root space.
    EXPECT_EQ(tree->FindUnderCursorElement(Vector2(0.25f, 0.25f), sub, item), child);
    EXPECT_EQ(sub, 0u);
    EXPECT_EQ(item, -1);
}

TEST_F(HUDHitTesting, ListAndSliderParts) {
    HUDElement* list = List(3);
    struct Row {
        float x, y;
        uint32_t sub;
        int32_t item;
    };
    // Items from the top: item 0 covers 0.5..0.25 of the height, item 2 down
    // to -0.25; below it there is no item.
    const Row rows[] = {
        {0.0f, 0.4f, HUDHitTest::kSubElementListItems, 0},
        {0.0f, -0.2f, HUDHitTest::kSubElementListItems, 2},
        {0.0f, -0.4f, HUDHitTest::kSubElementListItems, -1},
        {0.45f, 0.45f, HUDHitTest::kSubElementListScrollBarTopArrow, -1},
        {0.45f, -0.45f, HUDHitTest::kSubElementListScrollBarBottomArrow, -1},
        {0.45f, 0.0f, HUDHitTest::kSubElementListScrollBarThumb, -1},
    };
    for (const Row& r : rows) {
        uint32_t sub;
        int32_t item;
        EXPECT_EQ(At(r.x, r.y, &sub, &item), list);
        EXPECT_EQ(sub, r.sub) << r.x << "," << r.y;
        EXPECT_EQ(item, r.item) << r.x << "," << r.y;
    }
    // Selection disabled: no items area, arrows and thumb still found.
    list->ListEnableSelection(false);
    uint32_t sub;
    int32_t item;
    At(0.0f, 0.4f, &sub, &item);
    EXPECT_EQ(sub, 0u);
    EXPECT_EQ(item, -1);
    At(0.45f, 0.45f, &sub, &item);
    EXPECT_EQ(sub, uint32_t(HUDHitTest::kSubElementListScrollBarTopArrow));
    At(0.45f, 0.0f, &sub, &item);
    EXPECT_EQ(sub, uint32_t(HUDHitTest::kSubElementListScrollBarThumb));
    tree->DestroyElement(list);

    // A slider 0..10 at 0 with a thumb as wide as its height ratio (0.2).
    HUDElement* slider = Make(HUDElement::kTypeSlider);
    slider->vSize = Vector2(1.0f, 0.2f);
    slider->iSliderMinimum = 0;
    slider->iSliderMaximum = 10;
    At(-0.45f, 0.0f, &sub, &item);
    EXPECT_EQ(sub, uint32_t(HUDHitTest::kSubElementSliderThumb));
    At(0.0f, 0.0f, &sub, &item);
    EXPECT_EQ(sub, 0u);
    // Without extent there is no part to divide into.
    slider->vSize = Vector2(0.0f, 0.0f);
    At(0.0f, 0.0f, &sub, &item);
    EXPECT_EQ(sub, 0u);
}

TEST_F(HUDHitTesting, FocusNavigationAndBindings) {
    HUDElement* low = Box(0.0f, -0.5f, 0.1f, 0.1f);
    HUDElement* high = Box(0.0f, 0.5f, 0.1f, 0.1f);
    HUDElement* right = Box(0.6f, 0.0f, 0.1f, 0.1f);
    Box(0.0f, 0.0f, 0.1f, 0.1f, high);  // children are never returned
    // From null going up: measured from (1, -1), the nearest above it.
    EXPECT_EQ(tree->FindNextFocusableElement(nullptr, HUDHitTest::kDirectionUp), right);
    EXPECT_EQ(tree->FindNextFocusableElement(low, HUDHitTest::kDirectionUp), right);
    EXPECT_EQ(tree->FindNextFocusableElement(right, HUDHitTest::kDirectionUp), high);
    EXPECT_EQ(tree->FindNextFocusableElement(high, HUDHitTest::kDirectionUp), nullptr);
    EXPECT_EQ(tree->FindNextFocusableElement(high, HUDHitTest::kDirectionDown), right);
    EXPECT_EQ(tree->FindNextFocusableElement(low, HUDHitTest::kDirectionLeft), nullptr);
    EXPECT_EQ(tree->FindNextFocusableElement(low, 7), nullptr);
    right->SetVisible(false);
    EXPECT_EQ(tree->FindNextFocusableElement(low, HUDHitTest::kDirectionUp), high);

    uint32_t a = 0, b = 0;
    EXPECT_FALSE(tree->FindUnderCursorNavPoint(Vector2(0.0f, 0.0f), a, b));
    // Identical bindings are two records; a filter past 24 bits spills into the type.
    tree->ForwardInputEvent(4, 36, 255, String("Menu"));
    tree->ForwardInputEvent(4, 36, 255, String("Menu"));
    tree->ForwardInputEvent(4, 1u << 24, 255, String("Menu"));
    ASSERT_EQ(tree->GetInputBindings().GetCount(), 3u);
    EXPECT_EQ(tree->GetInputBindings()[1].iKey, (4u << 24) | 36u);
    EXPECT_EQ(tree->GetInputBindings()[2].iKey >> 24, 5u);
    tree->Reset();
    EXPECT_EQ(tree->GetInputBindings().GetCount(), 0u);
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
