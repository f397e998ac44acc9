// Where components land on screen: origins, aspect-invariant widths, the
// round trip between root and local space, zero sizes, screen-space matching
// and attaching children to containers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDTreeTest;
using HUDTesting::Warnings;

// The tolerance holds for each axis on its own, not for the distance between the points.
void ExpectNear(const Vector2& got, const Vector2& want, float tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

// A component spans -1 to 1 in its own space, so one local unit is half its size. The bottom-left
// quarter has its corner at -1 and size 1, which puts its centre, local 0, at -1 + 0.5 = -0.5.
// Both directions are checked with the same pair of points.
TEST_F(HUDTreeTest, PlacementByOriginAndAspect) {
    struct Case {
        const char* what;
        uint8_t origin;
        Vector2 position, size;
        bool invariant, underQuarterParent;
        float a;
        Vector2 local, global;
    };
    const Case cases[] = {
        {"full viewport", HUDElement::kOriginCenter, {0, 0}, {2, 2}, false, false, 1.0f, {1, 1}, {1, 1}},
        {"bottom-left quarter", HUDElement::kOriginBottomLeft, {-1, -1}, {1, 1}, false, false, 1.0f, {0, 0}, {-0.5f, -0.5f}},
        {"origin 9 is the centre", 9, {0.5f, 0.5f}, {1, 1}, false, false, 1.0f, {-1, -1}, {0, 0}},
        {"origin 200 is the centre", 200, {0, 0}, {1, 1}, false, false, 1.0f, {1, 1}, {0.5f, 0.5f}},
        {"top-right", HUDElement::kOriginTopRight, {1, 1}, {0.5f, 0.5f}, false, false, 1.0f, {-1, -1}, {0.5f, 0.5f}},
        // Effective width 0.5 x 0.75 = 0.375: a square on a 4:3 screen.
        {"aspect-invariant", HUDElement::kOriginCenter, {0, 0}, {0.5f, 0.5f}, true, false, 0.75f, {1, 1}, {0.1875f, 0.25f}},
        // Inside the right half (ratio 2 / 1 of the viewport's): width 0.5 x 0.75 x 2.
        {"aspect-invariant in a half", HUDElement::kOriginCenter, {0, 0}, {0.5f, 0.5f}, true, true, 0.75f, {1, 1}, {0.5f + 0.375f * 0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HUDElement* parent = nullptr;
        // Centre 0.5 and width 1 cover the right half of the viewport, where one unit is 0.5 on
        // screen. The child's effective width of 0.75 is therefore 0.375 on screen, and its right
        // edge lies at 0.5 + 0.1875 = 0.6875.
        if (c.underQuarterParent) parent = Box(0.5f, 0.0f, 1.0f, 2.0f);
        HUDElement* e = Box(c.position.x, c.position.y, c.size.x, c.size.y, parent);
        e->kOrigin = c.origin;
        // The flag is added with |= so that the flags the element was created with stay set.
        if (c.invariant) e->iFlags |= HUDElement::kFlagAspectInvariant;
        ExpectNear(e->LocalToGlobal(c.local, c.a), c.global);
        ExpectNear(e->GlobalToLocal(c.global, c.a), c.local);
    }
    HUDElement* e = Make(HUDElement::kTypeLabel);
    for (uint8_t origin = 0; origin < 10; ++origin) {
        e->kOrigin = origin;
        const Vector2 o = e->GetPostionOffsetDependingOfOrigin();
        // The offset leads from the origin to the centre in half sizes. For a bottom-left origin
        // it is (1, 1), because the centre lies to the right and above. Index 9 is not a named
        // origin and gives (0, 0), like the centre.
        const float x[] = {0, 1, -1, 0, 0, 1, -1, 1, -1, 0}, y[] = {0, 0, 0, -1, 1, -1, -1, 1, 1, 0};
        EXPECT_EQ(o.x, x[origin]);
        EXPECT_EQ(o.y, y[origin]);
    }
}

// Random trees four deep, some levels aspect-invariant: the conversions undo
// each other, and the running ratio ends as the component's own ratio.
TEST_F(HUDTreeTest, ConversionsAreInverseAtAnyDepth) {
    // The fixed seed builds the same trees in every run, so a failure can be repeated.
    std::mt19937 random(93);
    // Sizes start at 0.3 because the way back divides by them; very small sizes would magnify the
    // rounding error beyond the tolerance. They have their own test below.
    std::uniform_real_distribution<float> position(-1.0f, 1.0f), size(0.3f, 2.0f), ratio(0.5f, 2.0f);
    for (int round = 0; round < 50; ++round) {
        tree->Reset();
        // Starts at null so that the first box of the round is a top-level one; each later box
        // hangs under the one before.
        HUDElement* e = nullptr;
        for (int depth = 0; depth < 4; ++depth) {
            HUDElement* child = Box(position(random), position(random), size(random), size(random), e);
            // Gives 0 to 10, so the unnamed origins that fall back to the centre are mixed in as
            // well.
            child->kOrigin = uint8_t(random() % 11);
            if (random() % 3 == 0) child->iFlags |= HUDElement::kFlagAspectInvariant;
            e = child;
        }
        ASSERT_EQ(e->GetDepth(), 4u);
        const float a = ratio(random);
        for (int k = 0; k < 8; ++k) {
            const Vector2 p(position(random), position(random));
            // Starts at 1, and GlobalToLocal updates it on the way down to the component, so one
            // walk gives both the local point and the ratio.
            float running = 1.0f;
            ExpectNear(e->GlobalToLocal(e->LocalToGlobal(p, a), a, running), p, 1e-5f);
            // The allowed error grows with the ratio, which is a product over the levels and can
            // become large in narrow boxes.
            EXPECT_NEAR(running, e->FindGlobalAspectRatio(a), 1e-5f * running);
        }
    }
}

TEST_F(HUDTreeTest, ZeroSizesConvertToFiniteValues) {
    // Flat on both axes, on one axis only, and merely tiny, where dividing by the size gives a
    // huge number instead of infinity.
    const Vector2 sizes[] = {{0, 0}, {0, 1}, {1, 0}, {1e-9f, 1e-9f}};
    for (const Vector2& s : sizes) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        tree->Reset();
        HUDElement* flat = Box(0.25f, 0.25f, s.x, s.y);
        HUDElement* child = Box(0.5f, 0.5f, 1, 1, flat);
        // An aspect-invariant width depends on the parent's ratio of height to width, so under a
        // parent of zero width a plain division would give infinity or NaN and pass it on to the
        // grandchild.
        child->iFlags |= HUDElement::kFlagAspectInvariant;
        HUDElement* grandchild = Box(0.5f, 0.5f, 1, 1, child);
        for (const HUDElement* e : {flat, child, grandchild}) {
            const Vector2 local = e->GlobalToLocal(Vector2(0.9f, -0.3f), 0.75f);
            const Vector2 global = e->LocalToGlobal(Vector2(1, 1), 0.75f);
            EXPECT_TRUE(std::isfinite(local.x) && std::isfinite(local.y));
            EXPECT_TRUE(std::isfinite(global.x) && std::isfinite(global.y));
            EXPECT_TRUE(std::isfinite(e->FindGlobalAspectRatio(0.75f)));
        }
        // The narrow axis gives 0; the other still converts.
        const Vector2 local = flat->GlobalToLocal(Vector2(0.75f, 0.75f), 1.0f);
        // For size (0, 1), x gives 0 while y gives 0.5 x 2 / 1 = 1. The limit is kMinExtent and
        // not exactly zero, so the expected value is chosen by the same comparison.
        EXPECT_EQ(local.x, std::fabs(s.x) < HUDElement::kMinExtent ? 0.0f : (0.75f - 0.25f) * 2 / s.x);
        EXPECT_EQ(local.y, std::fabs(s.y) < HUDElement::kMinExtent ? 0.0f : (0.75f - 0.25f) * 2 / s.y);
    }
}

TEST_F(HUDTreeTest, MatchingPositionsAndSizesOnScreen) {
    // The target: the right half of a container that spans the left half of the screen.
    HUDElement* left = Box(-0.5f, 0, 1, 2);
    HUDElement* target = Box(0.5f, 0, 1, 2, left);  // screen x -0.5 .. 0
    // The panel covers the whole viewport, so positions in the mover's parent space are screen
    // positions and the table can list them directly.
    HUDElement* panel = Box(0, 0, 2, 2);
    HUDElement* mover = Box(0, 0, 0.5f, 0.5f, panel);
    struct Case {
        const char* what;
        void (HUDElement::*match)(const HUDElement*);
        uint8_t origin;
        Vector2 position;
    };
    const Case cases[] = {
        {"centre", &HUDElement::MatchElementScreenSpaceCenter, HUDElement::kOriginCenter, {-0.25f, 0}},
        {"bottom-left", &HUDElement::MatchElementScreenSpaceBottomLeftCorner, HUDElement::kOriginBottomLeft, {-0.5f, -1}},
        {"top-left", &HUDElement::MatchElementScreenSpaceTopLeftCorner, HUDElement::kOriginTopLeft, {-0.5f, 1}},
        {"bottom-right", &HUDElement::MatchElementScreenSpaceBottomRightCorner, HUDElement::kOriginBottomRight, {0, -1}},
        {"top-right", &HUDElement::MatchElementScreenSpaceTopRightCorner, HUDElement::kOriginTopRight, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts away from every expected point, so a match that did nothing would fail.
        mover->vPosition = Vector2(0.7f, 0.7f);
        // The mover's origin is the point being matched, so the expected position is simply that
        // point of the target. For the centre it is -0.5 + 0.5 x 0.5 = -0.25.
        mover->kOrigin = c.origin;
        (mover->*c.match)(target);
        ExpectNear(mover->vPosition, c.position);
        // Null, another tree's component or a destroyed one change nothing.
        HUDTree* other = new HUDTree();
        // This component lives in another tree, whose space has nothing to do with the mover's, so
        // matching it must be refused even though its size is valid.
        HUDElement* foreign = other->CreateElement(HUDElement::kTypeContainer, nullptr);
        foreign->vSize = Vector2(1, 1);
        mover->vPosition = Vector2(0.7f, 0.7f);
        (mover->*c.match)(nullptr);
        (mover->*c.match)(foreign);
        EXPECT_EQ(mover->vPosition, Vector2(0.7f, 0.7f));
        other->Release();
    }
    mover->MatchElementScreenSpaceWidth(target);
    // The target's width of 1 inside a container half as wide as the screen is 0.5 in the panel.
    // The height stays at 0.5 until it is matched on its own, and then becomes 2.
    ExpectNear(mover->vSize, Vector2(0.5f, 0.5f));
    mover->MatchElementScreenSpaceHeight(target);
    ExpectNear(mover->vSize, Vector2(0.5f, 2.0f));
    // Matching a zero-width component's width is SetSize: it drops the focus.
    HUDElement* button = Box(0, 0, 1, 0, panel);
    button->SetType(HUDElement::kTypeButton);
    // The button's height is already 0 and it still takes the focus. This has to be an assert,
    // because without a focus the last check would pass for the wrong reason.
    ASSERT_TRUE(tree->SetFocusedElement(button));
    HUDElement* line = Box(0, 0, 0, 0);
    button->MatchElementScreenSpaceWidth(line);
    EXPECT_FALSE(tree->HasFocusedElement());
}

TEST_F(HUDTreeTest, AttachingChildren) {
    HUDElement* c1 = Make(HUDElement::kTypeContainer);
    HUDElement* c2 = Make(HUDElement::kTypeContainer);
    HUDElement* label = Make(HUDElement::kTypeLabel);
    HUDElement* child = Make(HUDElement::kTypeLabel);
    child->vPosition = Vector2(0.5f, 0.25f);
    // Created without a parent, the four components start as top-level ones; attaching one later
    // takes it off this list.
    EXPECT_EQ(tree->GetTopLevelElements().GetCount(), 4u);

    Warnings::Clear();
    label->ContainerAddChild(child);
    EXPECT_EQ(Warnings::Lines(), std::vector<std::string>{"0:Trying to add a child to an element that is not a container"});
    EXPECT_EQ(child->GetParent(), nullptr);

    c1->ContainerAddChild(child);
    // Adding a child to the container it is already in changes nothing: the count stays at 1.
    c1->ContainerAddChild(child);
    EXPECT_EQ(c1->GetChildCount(), 1u);
    EXPECT_EQ(child->GetParent(), c1);
    EXPECT_EQ(child->vPosition, Vector2(0.5f, 0.25f));  // now read in c1's space
    // The child went from the top-level list to c1, so it is not listed in both places.
    EXPECT_EQ(tree->GetTopLevelElements().GetCount(), 3u);

    // Moving leaves the first container; destroying it then spares the child.
    c2->ContainerAddChild(child);
    EXPECT_EQ(c1->GetChildCount(), 0u);
    // The child must be in c2's list and gone from c1's before c1 is destroyed, since a container
    // takes the children it still has with it.
    EXPECT_EQ(c2->GetChildAt(0), child);
    tree->DestroyElement(c1);
    EXPECT_EQ(tree->FindElement(child->GetID()), child);
    EXPECT_EQ(child->GetParent(), c2);

    // Itself, an ancestor, another tree's component: refused, nothing moves.
    HUDElement* inner = Make(HUDElement::kTypeContainer);
    // Makes c2 the parent of inner, so that adding c2 to inner below would close a loop.
    c2->ContainerAddChild(inner);
    HUDTree* other = new HUDTree();
    HUDElement* foreign = other->CreateElement(HUDElement::kTypeLabel, nullptr);
    Warnings::Clear();
    c2->ContainerAddChild(c2);
    inner->ContainerAddChild(c2);
    inner->ContainerAddChild(foreign);
    EXPECT_EQ(Warnings::Lines(),
              (std::vector<std::string>{"0:Could not add child : a component cannot contain itself or one of its ancestors",
                                        "0:Could not add child : a component cannot contain itself or one of its ancestors",
                                        "0:Could not add child : the component belongs to another HUD"}));
    // The refused calls must leave the old links alone: c2 is still top-level, and the foreign
    // label was not detached or taken over.
    EXPECT_EQ(c2->GetParent(), nullptr);
    EXPECT_EQ(inner->GetChildCount(), 0u);
    EXPECT_EQ(foreign->GetParent(), nullptr);
    // The other tree is released only after the last look at its label.
    other->Release();
    EXPECT_TRUE(tree->CheckValidity());
}

TEST_F(HUDTreeTest, NestingIsBounded) {
    HUDElement* e = Make(HUDElement::kTypeContainer);
    // Starts at 2 because the first container is already depth 1, so the loop ends with e at
    // exactly kMaxDepth.
    for (uint32_t depth = 2; depth <= HUDElement::kMaxDepth; ++depth) {
        HUDElement* child = Make(HUDElement::kTypeContainer);
        e->ContainerAddChild(child);
        // Stops at the first refused level; otherwise the loop would go on from a detached
        // container.
        ASSERT_EQ(child->GetParent(), e);
        e = child;
    }
    EXPECT_EQ(e->GetDepth(), HUDElement::kMaxDepth);
    // One level more is refused, and so is hanging a two-level branch one level up.
    HUDElement* extra = Make(HUDElement::kTypeContainer);
    Warnings::Clear();
    e->ContainerAddChild(extra);
    EXPECT_EQ(extra->GetParent(), nullptr);
    HUDElement* branch = Make(HUDElement::kTypeContainer);
    branch->ContainerAddChild(extra);
    // The parent of e is at level 63, so the branch itself would fit at 64, but its child would be
    // at 65. The check must therefore count the height of the added branch and not just its top.
    e->GetParent()->ContainerAddChild(branch);
    EXPECT_EQ(branch->GetParent(), nullptr);
    // Two warnings for two refusals, so hanging extra under the still free branch was accepted
    // without one.
    EXPECT_EQ(Warnings::Lines().size(), 2u);
    EXPECT_EQ(Warnings::Lines()[0], "0:Could not add child : components nest at most 64 levels deep");
    // Conversions through the deepest component stay finite.
    EXPECT_TRUE(std::isfinite(e->LocalToGlobal(Vector2(1, 1), 1.0f).x));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
