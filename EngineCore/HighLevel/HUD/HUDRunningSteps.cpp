// HUDRunningSteps: keeping an action's timed step.
#include "EngineCore/HighLevel/HUD/HUDRunningSteps.h"

namespace Tarvex {
namespace EngineCore {

void HUDRunningSteps::Keep(uint32_t index, const HUDAction* action, uint32_t elementRemovals) {
    assert(index < aSteps.GetCount());
    Step& s = aSteps[index];
    s.iActionID = 0;
    const HUDAction::TimedCommand& c = action->oTimed;
    if (!action->KeepsTimedAt(action->oByteCode.GetReadPosition())) return;
    // The step that has just waited on the command resolved its component into
    // the action's cache; a Sleep has none.
    HUDElement* element = nullptr;
    if (c.iOpcode != HUDAction::kCommandTypeSleep) {
        if (c.oElement.kind != HUDReference::kElement || c.oElement.id != action->iCachedElementID ||
            action->iCachedElementRemovals != elementRemovals || !action->pCachedElement)
            return;
        element = action->pCachedElement;
    }
    s.pElement = element;
    s.iElementRemovals = elementRemovals;
    s.oCommand = c;
    s.iActionID = action->GetID();
}

}  // namespace EngineCore
}  // namespace Tarvex
