// HUDHitTest: the queries that find what of a HUD tree lies under a point:
// the topmost component, the part of a list or slider and the list item under
// it, a point in a component's own space, and the nearest top-level component
// in a direction (focus navigation).
//
// Promises:
// - Only registered, visible components that the mouse does not ignore and
//   whose opacity is above 0 are hit; a transparent container hides nothing
//   and none of its children is found.
// - Edges belong to a component; of overlapping siblings the highest z-order
//   wins, and of equal z-orders the later one (the one drawn on top). The
//   search descends into the component hit at each level only.
// - A point inside a container but over none of its children finds the
//   container, and the sub-element and item keep what the caller preset.
// - Components narrower or lower than HUDElement::kMinExtent yield no part
//   (sub-element 0, item -1) instead of dividing by their size.
// - Nothing is allocated; nesting is bounded by HUDElement::kMaxDepth.
// Main thread only; the queries change nothing.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class HUDElement;
class HUDTree;

class HUDHitTest {
public:
    // The part of a component under a point.
    enum SubElement : uint32_t {
        kSubElementNone = 0,  // also every kind but lists and sliders
        kSubElementListItems = 1,
        kSubElementListScrollBarThumb = 2,
        kSubElementListScrollBarTopArrow = 3,
        kSubElementListScrollBarBottomArrow = 4,
        kSubElementSliderThumb = 5,
    };
    // The same numbers as the hud package's key directions.
    enum Direction : uint32_t { kDirectionUp = 0, kDirectionDown = 1, kDirectionRight = 2, kDirectionLeft = 3 };

    explicit HUDHitTest(const HUDTree& tree);

    // The topmost component under a root-space point, or null. `sub` and
    // `item` are written only when a component other than a container, or one
    // inside a container, is found; the caller presets them.
    HUDElement* FindUnderCursorElement(const Vector2& point, uint32_t& sub, int32_t& item) const;
    // The topmost child of a container under a point of the container's parent
    // space, searched down; null when none is hit or `container` is no
    // container or has no extent. `ratio` is the running height-to-width ratio.
    HUDElement* FindUnderCursorChild(const Vector2& point, const HUDElement* container, float ratio, uint32_t& sub,
                                     int32_t& item) const;
    // The part of `e` under a point of its parent space.
    uint32_t FindUnderCursorSubElement(const Vector2& point, const HUDElement* e, float ratio) const;
    // The visible item of a list under a point of its parent space, or -1.
    int32_t FindUnderCursorListItem(const Vector2& point, const HUDElement* list, float ratio) const;
    // A root-space point in the component's local space; `ratio` (start it at
    // 1) becomes the component's accumulated height-to-width ratio.
    Vector2 FindElementSpaceMousePos(const Vector2& point, const HUDElement* e, float& ratio) const;
    // The nearest top-level component beyond `from` (or beyond a corner for
    // null) in the direction, by stored positions; null when there is none.
    HUDElement* FindNextFocusableElement(const HUDElement* from, uint32_t direction) const;

private:
    // Whether `e` is hit by a point of its parent space (steps 1 to 4 of the
    // candidate test); `child` adds the non-zero size condition.
    bool IsCandidate(const HUDElement* e, const Vector2& point, float ratio, bool child) const;
    // The best candidate of a sibling list, or null.
    template <typename List>
    const HUDElement* BestCandidate(const List& list, const Vector2& point, float ratio, bool children) const;
    // The effective width and the centre of `e` in its parent space.
    float EffectiveWidth(const HUDElement* e, float ratio) const;
    Vector2 Centre(const HUDElement* e, float width) const;
    // Sub-element and item of a non-container found at one level.
    void FindParts(const Vector2& point, const HUDElement* e, float ratio, uint32_t& sub, int32_t& item) const;

    const HUDTree& oTree;
    float fInverseAspectRatio;
};

}  // namespace EngineCore
}  // namespace Tarvex
