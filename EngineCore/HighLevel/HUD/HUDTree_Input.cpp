// HUDTree's input pass: the focus check, the snapshot, the component routing,
// the focus actions and the AI input events, in that order.
#include "EngineCore/HighLevel/HUD/HUDInputRouting.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

void HUDTree::UpdateFromInput() {
    KernelInputDevice* device = Kernel::GetInstance()->GetInputDevice();
    if (!device || !device->IsInitialized()) {
        Log::Warning(Log::kDebug, "HUDTree::UpdateFromInput ( ) : input device not initialized");
        return;
    }
    // The focused element may have been hidden, disabled or shrunk to nothing since the last pass;
    // it is dropped first so that the routing below starts without it.
    if (!CanKeepFocus(pFocusedElement)) SetFocusedElement(nullptr);
    kCursorShape = kCursorShapeDefault;
    oInput.Update(*device);
    HUDInputRouting(*this).Run(device->IsKeyboardEventQueueHandled());
    bCursorInsideWindow = device->IsMousePosInsideWindow() ? 1 : 0;
    // Runs after the routing and compares with the focus at the last call, so only the net change
    // counts: going from A to B and back to A calls no action.
    CallFocusActions();
    oInputEvents.Send(oInput, vPickRayOrigin, vPickRayEnd);
}

bool HUDTree::CanKeepFocus(const HUDElement* e) const {
    // Only the element itself must be focusable. The loop then tests it and each ancestor in turn,
    // so hiding a container also takes the focus from an edit inside it. A size of 100 by 0 still
    // passes, 0 by 0 does not.
    if (!e || !e->HasFlags(HUDElement::kFlagFocusable)) return false;
    // Nesting is bounded by HUDElement::kMaxDepth.
    for (; e; e = e->GetParent())
        if (!e->HasFlags(HUDElement::kFlagVisible | HUDElement::kFlagActive) ||
            (e->vSize.x == 0.0f && e->vSize.y == 0.0f) || e->iOpacity == 0)
            return false;
    return true;
}

void HUDTree::CallFocusActions() {
    if (pPreviousFocusedElement == pFocusedElement) return;
    if (pPreviousFocusedElement)
        CallAction(ResolveAction(pPreviousFocusedElement->aEventActions[HUDElement::kEventLooseFocus]));
    if (pFocusedElement) CallAction(ResolveAction(pFocusedElement->aEventActions[HUDElement::kEventGainFocus]));
    pPreviousFocusedElement = pFocusedElement;
}

}  // namespace EngineCore
}  // namespace Tarvex
