// HUDTree's focus, modal stack and z-order.
#include <utility>

#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Tarvex {
namespace EngineCore {

namespace {

bool IsAscending(const Array<HUDElement*>& list) {
    for (uint32_t i = 1; i < list.GetCount(); ++i)
        if (list[i]->GetZOrder() < list[i - 1]->GetZOrder()) return false;
    return true;
}

}  // namespace

bool HUDTree::SetFocusedElement(HUDElement* element) {
    if (!IsRegistered(element)) {
        pFocusedElement = nullptr;
        return true;
    }
    if (!element->HasFlags(HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable))
        return false;
    pFocusedElement = element;
    return true;
}

bool HUDTree::EnterModalLoop(HUDElement* element) {
    if (!IsRegistered(element)) return false;
    for (const HUDElement* e : aModalStack)
        if (e == element) return false;
    return aModalStack.Add(element) != Array<HUDElement*>::kInvalidIndex;
}

bool HUDTree::LeaveModalLoop(HUDElement* element) {
    for (uint32_t i = 0; i < aModalStack.GetCount(); ++i)
        if (aModalStack[i] == element) {
            aModalStack.RemoveAt(i);
            break;
        }
    return true;
}

void HUDTree::SortElementsByZOrder() {
    SortList(aTopLevelElements);
    bTopLevelInOrder = true;
}

void HUDTree::SortChildElementsByZOrder(HUDElement* element) {
    if (element && element->kType == HUDElement::kTypeContainer && element->GetChildCount())
        SortList(element->aChildren);
}

void HUDTree::SortList(Array<HUDElement*>& list) {
    const uint32_t n = list.GetCount();
    // An exchange sort: not stable, and callers see exactly its order, so it
    // stays; a list already in order would not move and is left alone.
    if (!IsAscending(list)) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                if (list[j]->GetZOrder() < list[i]->GetZOrder()) std::swap(list[i], list[j]);
    }
    // Nesting is bounded by HUDElement::kMaxDepth, and so is this recursion.
    for (uint32_t i = 0; i < n; ++i) SortChildElementsByZOrder(list[i]);
}

}  // namespace EngineCore
}  // namespace Tarvex
