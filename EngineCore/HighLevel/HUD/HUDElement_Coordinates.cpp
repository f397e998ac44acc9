// HUDElement's placement: origin offsets, conversions between root space and a
// component's local space, screen-space matching and attaching children.
//
// A conversion walks the component's chain of parents (at most kMaxDepth, so
// the chain fits on the stack): aspect-invariant widths depend on the ratio of
// the levels above, so widths are found from the top down and points are then
// carried up (LocalToGlobal) or down (GlobalToLocal) the chain. LocalToGlobal
// of a chain without such widths (the usual case) is one walk up.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

inline bool Usable(float extent) { return std::fabs(extent) >= HUDElement::kMinExtent; }

// The component and its ancestors, the component first.
inline uint32_t Chain(const HUDElement* e, const HUDElement** chain) {
    uint32_t n = 0;
    for (; e && n < HUDElement::kMaxDepth; e = e->GetParent()) chain[n++] = e;
    return n;
}

// The effective width of `e` for the running ratio of its parent, and the
// running ratio below it.
inline float EffectiveWidth(const HUDElement* e, float a, float& ratio) {
    float width = e->vSize.x;
    if (e->iFlags & HUDElement::kFlagAspectInvariant) width = a * ratio * width;
    const float height = e->vSize.y;
    if (Usable(width) && Usable(height)) ratio = height * (1.0f / width) * ratio;
    return width;
}

}  // namespace

float HUDElement::FindGlobalAspectRatio(float a) const {
    const HUDElement* chain[kMaxDepth];
    const uint32_t n = Chain(this, chain);
    float ratio = 1.0f;
    for (uint32_t k = n; k-- > 0;) EffectiveWidth(chain[k], a, ratio);
    return ratio;
}

Vector2 HUDElement::LocalToGlobal(const Vector2& local, float a) const {
    // Without aspect-invariant levels every width is its own: one walk up.
    Vector2 q = local;
    for (const HUDElement* e = this; e; e = e->pParent) {
        if (e->iFlags & kFlagAspectInvariant) return LocalToGlobalThroughRatios(local, a);
        const Vector2 o = HUDElement::OriginOffset(e->kOrigin);
        const float w = e->vSize.x, h = e->vSize.y;
        q.x = e->vPosition.x + w * o.x * 0.5f + w * q.x * 0.5f;
        q.y = e->vPosition.y + h * o.y * 0.5f + h * q.y * 0.5f;
    }
    return q;
}

Vector2 HUDElement::LocalToGlobalThroughRatios(const Vector2& local, float a) const {
    const HUDElement* chain[kMaxDepth];
    float widths[kMaxDepth];
    const uint32_t n = Chain(this, chain);
    float ratio = 1.0f;
    for (uint32_t k = n; k-- > 0;) widths[k] = EffectiveWidth(chain[k], a, ratio);
    Vector2 q = local;
    for (uint32_t k = 0; k < n; ++k) {
        const HUDElement* e = chain[k];
        const Vector2 o = HUDElement::OriginOffset(e->kOrigin);
        const float w = widths[k], h = e->vSize.y;
        q.x = e->vPosition.x + w * o.x * 0.5f + w * q.x * 0.5f;
        q.y = e->vPosition.y + h * o.y * 0.5f + h * q.y * 0.5f;
    }
    return q;
}

Vector2 HUDElement::GlobalToLocal(const Vector2& global, float a, float& ratio) const {
    const HUDElement* chain[kMaxDepth];
    const uint32_t n = Chain(this, chain);
    Vector2 p = global;
    for (uint32_t k = n; k-- > 0;) {
        const HUDElement* e = chain[k];
        const float w = EffectiveWidth(e, a, ratio), h = e->vSize.y;
        const Vector2 o = HUDElement::OriginOffset(e->kOrigin);
        const float cx = e->vPosition.x + w * o.x * 0.5f;
        const float cy = e->vPosition.y + h * o.y * 0.5f;
        p.x = Usable(w) ? (p.x - cx) * 2.0f / w : 0.0f;
        p.y = Usable(h) ? (p.y - cy) * 2.0f / h : 0.0f;
    }
    return p;
}

bool HUDElement::CanMatch(const HUDElement* other) const {
    return pTree && other && other->pTree == pTree && pTree->FindElement(other->iID) == other;
}

void HUDElement::MatchPoint(const HUDElement* other, const Vector2& point) {
    if (!CanMatch(other)) return;
    const float a = pTree->GetViewportInverseAspectRatio();
    const Vector2 global = other->LocalToGlobal(point, a);
    const Vector2 position = pParent ? pParent->GlobalToLocal(global, a) : global;
    if (IsFinitePoint(position)) vPosition = position;
}

void HUDElement::MatchElementScreenSpaceCenter(const HUDElement* other) { MatchPoint(other, Vector2(0.0f, 0.0f)); }
void HUDElement::MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other) {
    MatchPoint(other, Vector2(-1.0f, -1.0f));
}
void HUDElement::MatchElementScreenSpaceTopLeftCorner(const HUDElement* other) {
    MatchPoint(other, Vector2(-1.0f, 1.0f));
}
void HUDElement::MatchElementScreenSpaceBottomRightCorner(const HUDElement* other) {
    MatchPoint(other, Vector2(1.0f, -1.0f));
}
void HUDElement::MatchElementScreenSpaceTopRightCorner(const HUDElement* other) {
    MatchPoint(other, Vector2(1.0f, 1.0f));
}

void HUDElement::OtherRectInParentSpace(const HUDElement* other, Vector2& bottomLeft, Vector2& topRight) const {
    const float a = pTree->GetViewportInverseAspectRatio();
    topRight = other->LocalToGlobal(Vector2(1.0f, 1.0f), a);
    bottomLeft = other->LocalToGlobal(Vector2(-1.0f, -1.0f), a);
    if (pParent) {
        topRight = pParent->GlobalToLocal(topRight, a);
        bottomLeft = pParent->GlobalToLocal(bottomLeft, a);
    }
}

void HUDElement::MatchElementScreenSpaceWidth(const HUDElement* other) {
    if (!CanMatch(other)) return;
    Vector2 bottomLeft, topRight;
    OtherRectInParentSpace(other, bottomLeft, topRight);
    const float width = topRight.x - bottomLeft.x;
    if (std::isfinite(width)) SetSize(Vector2(width, vSize.y));
}

void HUDElement::MatchElementScreenSpaceHeight(const HUDElement* other) {
    if (!CanMatch(other)) return;
    Vector2 bottomLeft, topRight;
    OtherRectInParentSpace(other, bottomLeft, topRight);
    const float height = topRight.y - bottomLeft.y;
    if (std::isfinite(height)) SetSize(Vector2(vSize.x, height));
}

void HUDElement::ContainerAddChild(HUDElement* child) {
    if (kType != kTypeContainer) {
        Log::Warning(Log::kNone, "Trying to add a child to an element that is not a container");
        return;
    }
    if (!child || child->pParent == this) return;
    if (child->pTree != pTree) {
        Log::Warning(Log::kNone, "Could not add child : the component belongs to another HUD");
        return;
    }
    if (IsSelfOrDescendantOf(child)) {
        Log::Warning(Log::kNone, "Could not add child : a component cannot contain itself or one of its ancestors");
        return;
    }
    if (GetDepth() + child->GetSubtreeHeight() > kMaxDepth) {
        Log::WarningF(Log::kNone, "Could not add child : components nest at most %u levels deep", kMaxDepth);
        return;
    }
    // Appended first, so that a failure leaves the child where it was.
    if (aChildren.Add(child) == Array<HUDElement*>::kInvalidIndex) return;
    if (HUDElement* old = child->pParent) {
        for (uint32_t i = 0; i < old->aChildren.GetCount(); ++i)
            if (old->aChildren[i] == child) {
                old->aChildren.RemoveAt(i);
                break;
            }
    }
    child->pParent = this;
    if (pTree) {
        // A component drawn off-screen leaves its output to become a child.
        pTree->LeaveOutput(child);
        pTree->RemoveTopLevelElement(child);
        pTree->SortChildElementsByZOrder(this);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
