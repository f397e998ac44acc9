/*
 * Creates, looks up and destroys the components, actions and timers that a HUD tree owns, and
 * checks that the links between them still hold. Each object gets an identifier and goes into the
 * table of its kind, which decides whether it is registered; a tag is an optional second way to
 * find it. Destruction takes an object out of its table and the tree's other lists before freeing
 * it, so nothing in the tree is left pointing at freed memory. A full reset skips that work per
 * object and empties everything in bulk, and the destructor relies on it.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <atomic>
#include <cinttypes>
#include <cstring>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/CountedReference.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Starts at 1, so 0 is never the first identifier handed out.
std::atomic<uint64_t> iNextObjectID{1};

// Compares addresses only and stops at the first match, so a later duplicate would stay. An item
// that is not in the list leaves it unchanged.
template <typename T>
void RemoveFirst(Array<T*>& list, const T* item) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == item) {
            list.RemoveAt(i);
            return;
        }
}

}  // namespace

std::atomic<uint64_t> HUDTree::iRemovalEpoch{0};

// fetch_add returns the value before the addition: the first object gets 1, the next 2. Relaxed
// order is enough because only uniqueness matters; no other data is published through the counter.
uint64_t HUDTree::NewObjectID() { return iNextObjectID.fetch_add(1, std::memory_order_relaxed); }

HUDTree::HUDTree() { UpdateCurrentViewportInfos(); }

HUDTree::~HUDTree() { Reset(); }

// Files an object that is already registered under its tag. A null tag leaves it untagged, and a
// failure is only logged: the creating method still returns the object, which can then be found by
// identifier but not by tag.
template <typename T>
void HUDTree::Tag(T* object, StringHashTable<T*>& tags, const char* tag, const char* kind) {
    if (!tag) return;
    // A key that came out of a failed allocation would not be the tag.
    const String key(tag);
    // The text is compared first, so an object is never added under a key that differs from the
    // tag asked for.
    if (std::strcmp(key.GetBuffer(), tag) != 0 || !tags.Add(key, object))
        Log::WarningF(Log::kNone, "Could not tag %s : tag '%s' already in use", kind, tag);
}

// The tables are keyed by tag and the caller has only the object, so the values are searched one
// by one. An untagged object is simply not found.
template <typename T>
void HUDTree::Untag(const T* object, StringHashTable<T*>& tags) {
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
        if (tags.GetValueAt(i) == object) {
            tags.RemoveAt(i);
            return;
        }
}

// A new component starts at the top level, without a parent. A taken tag is refused before
// anything is allocated, and null is returned when any step but the tagging fails.
HUDElement* HUDTree::CreateElement(HUDElement::Type type, const char* tag) {
    uint32_t index;
    if (tag && hElementsByTag.SearchIndex(tag, index)) {
        Log::WarningF(Log::kNone, "Could not create component : tag '%s' already in use", tag);
        return nullptr;
    }
    HUDElement* element = TVX_NEW(HUDElement, kMemTagDefault, NewObjectID());
    if (element) {
        element->SetType(type);
        element->pTree = this;
        if (!hElements.Add(element->GetID(), element)) {
            TVX_DELETE(element);
            element = nullptr;
        } else if (aTopLevelElements.Add(element) == Array<HUDElement*>::kInvalidIndex) {
            // The component was already registered, so it leaves the table before being freed, and
            // the removal is counted just as in DestroyElement.
            hElements.Remove(element->GetID());
            ++iElementRemovals;
            CountRemoval();
            TVX_DELETE(element);
            element = nullptr;
        }
    }
    if (!element) {
        Log::Warning(Log::kNone, "Could not create component : no memory left");
        return nullptr;
    }
    // Every other list is in order already: a list in order and a new last
    // entry not below the one before leave the whole-tree sort nothing to do.
    const uint32_t count = aTopLevelElements.GetCount();
    // Testing count > 1 first keeps count - 2 from wrapping round when the new component is alone.
    // With a previous last entry at order 5 and a new one at 0 the sort runs; with both at 0 it
    // does not.
    if (!bTopLevelInOrder || (count > 1 && aTopLevelElements[count - 2]->GetZOrder() > element->GetZOrder()))
        SortElementsByZOrder();
    Tag(element, hElementsByTag, tag, "component");
    return element;
}

// Actions have no top-level list, so a failed registration leaves only the object itself to free.
HUDAction* HUDTree::CreateAction(const char* tag) {
    uint32_t index;
    if (tag && hActionsByTag.SearchIndex(tag, index)) {
        Log::WarningF(Log::kNone, "Could not create action : tag '%s' already in use", tag);
        return nullptr;
    }
    HUDAction* action = TVX_NEW(HUDAction, kMemTagDefault, NewObjectID());
    if (action) {
        action->pTree = this;
        if (!hActions.Add(action->GetID(), action)) {
            TVX_DELETE(action);
            action = nullptr;
        }
    }
    if (!action) {
        Log::Warning(Log::kNone, "Could not create action : no memory left");
        return nullptr;
    }
    Tag(action, hActionsByTag, tag, "action");
    return action;
}

HUDTimer* HUDTree::CreateTimer(const char* tag) {
    uint32_t index;
    if (tag && hTimersByTag.SearchIndex(tag, index)) {
        Log::WarningF(Log::kNone, "Could not create timer : tag '%s' already in use", tag);
        return nullptr;
    }
    HUDTimer* timer = TVX_NEW(HUDTimer, kMemTagDefault, NewObjectID());
    // When the allocation fails the null test stops here, and the shared check below reports both
    // failures.
    if (timer && !hTimers.Add(timer->GetID(), timer)) {
        TVX_DELETE(timer);
        timer = nullptr;
    }
    if (!timer) {
        Log::Warning(Log::kNone, "Could not create timer : no memory left");
        return nullptr;
    }
    Tag(timer, hTimersByTag, tag, "timer");
    return timer;
}

// The component leaves hElements before it is deleted, so a nested call for the same component,
// made while its destructor runs, returns at the registration check.
void HUDTree::DestroyElement(HUDElement* element) {
    if (!IsRegistered(element)) return;
    LeaveOutput(element);
    hElements.Remove(element->GetID());
    ++iElementRemovals;
    CountRemoval();
    RemoveFirst(aTopLevelElements, element);
    RemoveFirst(aModalStack, element);
    Untag(element, hElementsByTag);
    // Several of these can name the same component, for instance when it is both hovered and
    // focused, so the loop goes through all of them instead of stopping at a match.
    for (HUDElement** link : {&pHoveredElement, &pPreviousFocusedElement, &pFocusedElement, &pClickedElement,
                              &pPressedElement, &pUnderCursorElement})
        if (*link == element) *link = nullptr;
    // Its destructor leaves the parent and destroys the children through here.
    TVX_DELETE(element);
}

// Timers and components that refer to the action are not visited: their references are checked
// ones and just stop resolving. The running and to-stop lists hold plain pointers, so they must be
// purged before the delete.
void HUDTree::DestroyAction(HUDAction* action) {
    if (!IsRegistered(action)) return;
    hActions.Remove(action->GetID());
    CountRemoval();
    RemoveRunning(action);
    RemoveFirst(aActionsToStop, action);
    Untag(action, hActionsByTag);
    TVX_DELETE(action);
}

void HUDTree::DestroyTimer(HUDTimer* timer) {
    if (!IsRegistered(timer)) return;
    hTimers.Remove(timer->GetID());
    CountRemoval();
    Untag(timer, hTimersByTag);
    TVX_DELETE(timer);
}

void HUDTree::RemoveTopLevelElement(HUDElement* element) {
    // A component is listed once at most, most often as the newest: search from the end.
    for (uint32_t i = aTopLevelElements.GetCount(); i-- > 0;)
        if (aTopLevelElements[i] == element) {
            aTopLevelElements.RemoveAt(i);
            return;
        }
}

// Leaves an empty tree that can be filled again. The identifier counter is not rewound, so a
// reference kept from before cannot match an object made afterwards.
void HUDTree::Reset() {
    DestroyAllOffscreenOutputs();
    // Everything goes, so the components are freed one by one without the
    // per-component bookkeeping of DestroyElement: no links are followed.
    for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
        // With these links cut, the destructor cannot reach a parent or child that this loop has
        // already freed, nor call back into the tree and change hElements while it is being
        // walked.
        HUDElement* element = hElements.GetValueAt(i);
        element->pParent = nullptr;
        element->pTree = nullptr;
        element->aChildren.RemoveAll();
        TVX_DELETE(element);
    }
    hElements.RemoveAll();
    // One count stands for the whole batch, however many components were freed.
    ++iElementRemovals;
    CountRemoval();
    aTopLevelElements.RemoveAll();
    // An empty list is in order, so the next CreateElement need not sort.
    bTopLevelInOrder = true;
    hElementsByTag.RemoveAll();
    aModalStack.RemoveAll();

    // The tables hold plain pointers, so the objects are deleted before the table that lists them
    // is emptied.
    for (uint32_t i = 0; i < hActions.GetCount(); ++i) TVX_DELETE(hActions.GetValueAt(i));
    hActions.RemoveAll();
    aRunningActions.RemoveAll();
    oRunningSteps.RemoveAll();
    aActionsToStop.RemoveAll();
    hActionsByTag.RemoveAll();

    for (uint32_t i = 0; i < hTimers.GetCount(); ++i) TVX_DELETE(hTimers.GetValueAt(i));
    hTimers.RemoveAll();
    hTimersByTag.RemoveAll();

    pHoveredElement = pPreviousFocusedElement = pFocusedElement = nullptr;
    pClickedElement = pPressedElement = pUnderCursorElement = nullptr;
    oInput.ReleaseButtons();
    oInputEvents.Reset();
    kPressedSubElement = HUDHitTest::kSubElementNone;
    aScratchActions.RemoveAll();
    fWaveTime = 0.0f;
    oDefaultOnClickAction = HUDReference();
    oDefaultOnClickedAction = HUDReference();
    SetDefaultFont(nullptr);
    SetSoundBank(nullptr);
}

// Searches by value and returns null for an untagged component. The text belongs to the table's
// key, so it must not be kept past the removal of that tag.
const char* HUDTree::GetElementTag(const HUDElement* element) const {
    for (uint32_t i = 0; i < hElementsByTag.GetCount(); ++i)
        if (hElementsByTag.GetValueAt(i) == element) return hElementsByTag.GetKeyAt(i).GetBuffer();
    return nullptr;
}

void HUDTree::SetDefaultFont(GFXFont* font) { SetCountedReference(pDefaultFont, font); }

void HUDTree::SetSoundBank(SoundBank* bank) { SetCountedReference(pSoundBank, bank); }

// Only reports: each broken link is logged and the walk goes on, so one call lists them all and
// the result is false if there was at least one.
bool HUDTree::CheckValidity() const {
    bool valid = true;
    for (uint32_t i = 0; i < hElementsByTag.GetCount(); ++i)
        if (!IsRegistered(hElementsByTag.GetValueAt(i))) {
            Log::WarningF(Log::kDebug, "Component with tagged as '%s' has been destroyed but is already referenced",
                          hElementsByTag.GetKeyAt(i).GetBuffer());
            valid = false;
        }
    for (uint32_t i = 0; i < hActionsByTag.GetCount(); ++i)
        if (!IsRegistered(hActionsByTag.GetValueAt(i))) {
            Log::WarningF(Log::kDebug, "Action with tagged as '%s' has been destroyed but is already referenced",
                          hActionsByTag.GetKeyAt(i).GetBuffer());
            valid = false;
        }
    for (uint32_t i = 0; i < hTimersByTag.GetCount(); ++i)
        if (!IsRegistered(hTimersByTag.GetValueAt(i))) {
            Log::WarningF(Log::kDebug, "Timer with tagged as '%s' has been destroyed but is already referenced",
                          hTimersByTag.GetKeyAt(i).GetBuffer());
            valid = false;
        }
    for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
        const HUDElement* e = hElements.GetValueAt(i);
        if (e->GetParent() && !IsRegistered(e->GetParent())) {
            Log::WarningF(Log::kDebug,
                          "Component %#.8" PRIx64 " has a parent that have been destroyed but that is already referenced",
                          e->GetID());
            valid = false;
        }
        if (e->kType != HUDElement::kTypeContainer) continue;
        for (const HUDElement* child : e->GetChildren())
            if (!IsRegistered(child)) {
                Log::WarningF(Log::kDebug,
                              "Component %#.8" PRIx64
                              " has a child that have been destroyed but that is already referenced",
                              child->GetID());
                valid = false;
            }
    }
    for (uint32_t i = 0; i < hTimers.GetCount(); ++i) {
        const HUDTimer* t = hTimers.GetValueAt(i);
        // A reference that was never set is valid; only one that is set and no longer resolves is
        // reported.
        if (!t->oOnTickAction.IsNone() && !ResolveAction(t->oOnTickAction)) {
            Log::WarningF(Log::kDebug, "Timer %#.8" PRIx64 " is referencing an action that has been destroyed",
                          t->GetID());
            valid = false;
        }
    }
    for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
        const HUDElement* e = hElements.GetValueAt(i);
        // Picks the action references that matter for the component's type; types not listed in
        // the switch have only their four events checked.
        const HUDReference* checked[4] = {};
        uint32_t count = 0;
        switch (e->kType) {
            case HUDElement::kTypeButton:
            case HUDElement::kTypeCheck:
                checked[count++] = &e->oFirstKindAction;
                checked[count++] = &e->oSecondKindAction;
                break;
            case HUDElement::kTypeList:
                checked[count++] = &e->oFirstKindAction;
                break;
            case HUDElement::kTypeEdit:
            case HUDElement::kTypeSlider:
                checked[count++] = &e->oSecondKindAction;
                break;
            default:
                break;
        }
        const HUDReference* events = e->aEventActions;
        const HUDReference* order[8] = {&events[HUDElement::kEventGainFocus], &events[HUDElement::kEventLooseFocus],
                                        &events[HUDElement::kEventMouseEnter], &events[HUDElement::kEventMouseLeave]};
        // The events fill places 0 to 3 and the type's own references follow from 4. A button has
        // count 2, so places 4 and 5 are filled and the next loop stops before 6; a list has count
        // 1 and stops before 5. The null places after that are never read.
        for (uint32_t k = 0; k < count; ++k) order[4 + k] = checked[k];
        for (uint32_t k = 0; k < 4 + count; ++k)
            if (!order[k]->IsNone() && !ResolveAction(*order[k])) {
                Log::WarningF(Log::kDebug,
                              "Component %#.8" PRIx64 " is referencing an action that has been destroyed",
                              e->GetID());
                valid = false;
            }
    }
    return valid;
}

}  // namespace EngineCore
}  // namespace Tarvex
