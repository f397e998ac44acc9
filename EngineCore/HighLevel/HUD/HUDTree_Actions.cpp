// HUDTree's frame step: timers, the running actions, and starting and
// stopping actions (also by tag, and by name with the client's parameters).
#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The index of the action's first entry in the list, or -1 (the lists stay short).
int32_t HUDTreeActionsIndexOf(const Array<HUDAction*>& list, const HUDAction* action) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == action) return int32_t(i);
    return -1;
}

}  // namespace

bool HUDTree::IsActionRunning(const HUDAction* action) const {
    return HUDTreeActionsIndexOf(aRunningActions, action) >= 0;
}

void HUDTree::RunOneFrame(float frameTime) {
    UpdateCurrentViewportInfos();
    fWaveTime += frameTime;

    // Timers in identifier order; a tick whose action cannot start is lost.
    for (uint32_t i = 0; i < hTimers.GetCount(); ++i) {
        HUDTimer* timer = hTimers.GetValueAt(i);
        if (timer->RunOneFrame(frameTime)) CallAction(ResolveAction(timer->oOnTickAction));
    }

    // Actions called during the pass are appended and run later in it; deferred
    // stops of actions not yet reached remove them without a step. Stretches
    // of actions waiting on kept timed commands go through the plain loop; the
    // others, one whose command has just completed, and every action while
    // stops are pending (the check comes first) run the interpreter. An
    // action steps at most once a pass: one that finished and was called
    // again in this pass (two actions calling each other as they end) starts
    // in the next frame, so that the pass ends.
    if (++iActionPass == 0) iActionPass = 1;  // 0 is a new action's
    for (uint32_t i = 0; i < aRunningActions.GetCount();) {
        if (aActionsToStop.IsEmpty()) {
            i = oRunningSteps.Run(aRunningActions.GetItems(), aRunningActions.GetCount(), i, iElementRemovals,
                                  frameTime);
            if (i >= aRunningActions.GetCount()) break;
        }
        HUDAction* action = aRunningActions[i];
        if (!aActionsToStop.IsEmpty()) {
            const int32_t stop = HUDTreeActionsIndexOf(aActionsToStop, action);
            if (stop >= 0) {
                aActionsToStop.RemoveAt(uint32_t(stop));
                RemoveRunningAt(i);
                continue;
            }
        }
        if (action->iLastPass == iActionPass) {
            ++i;
            continue;
        }
        action->iLastPass = iActionPass;
        bool finished = true;
        if (!action->RunOneFrame(frameTime, finished) || finished) {
            RemoveRunningAt(i);
        } else {
            // Callbacks of the step may have changed the list: keep only what is still at i.
            if (i < aRunningActions.GetCount() && aRunningActions[i] == action)
                oRunningSteps.Keep(i, action, iElementRemovals);
            ++i;
        }
    }
    for (HUDAction* action : aActionsToStop) RemoveRunning(action);
    aActionsToStop.RemoveAll(false);
}

bool HUDTree::AddRunning(HUDAction* action) {
    if (!oRunningSteps.Add()) return false;
    if (aRunningActions.Add(action) != Array<HUDAction*>::kInvalidIndex) return true;
    oRunningSteps.RemoveAt(oRunningSteps.GetCount() - 1);
    return false;
}

void HUDTree::RemoveRunning(const HUDAction* action) {
    const int32_t index = HUDTreeActionsIndexOf(aRunningActions, action);
    if (index >= 0) RemoveRunningAt(uint32_t(index));
}

bool HUDTree::CallAction(HUDAction* action) {
    if (!IsRegistered(action) || IsActionRunning(action)) return false;
    action->PrepareCall();
    return AddRunning(action);
}

HUDTree::ActionCallResult HUDTree::CallAction(const char* name, const ActionParameter* parameters,
                                              uint32_t count) {
    HUDAction* action = GetActionFromTag(name);
    if (!action) return KernelHUDTree::kActionNotFound;
    if (IsActionRunning(action)) return KernelHUDTree::kActionRunning;
    action->ClearCallArguments();
    for (uint32_t i = 0; i < count && parameters; ++i) {
        const ActionParameter& p = parameters[i];
        HUDAction::Value value;
        switch (p.type) {
            case ActionParameter::kBoolean: value.kind = HUDAction::kArgumentBoolean; break;
            case ActionParameter::kNumber: value.kind = HUDAction::kArgumentNumber; break;
            case ActionParameter::kString: value.kind = HUDAction::kArgumentString; break;
            default: continue;
        }
        value.boolean = p.boolean;
        value.number = p.number;
        value.text = p.string ? p.string : "";
        if (!action->AppendCallArgument(value)) break;  // past the eighth: dropped
    }
    CallAction(action);
    return KernelHUDTree::kActionStarted;
}

void HUDTree::StopAction(HUDAction* action, bool deferred) {
    if (!IsRegistered(action)) return;
    if (deferred) {
        if (HUDTreeActionsIndexOf(aActionsToStop, action) < 0) aActionsToStop.Add(action);
        return;
    }
    const int32_t stop = HUDTreeActionsIndexOf(aActionsToStop, action);
    if (stop >= 0) aActionsToStop.RemoveAt(uint32_t(stop));
    RemoveRunning(action);
}

}  // namespace EngineCore
}  // namespace Tarvex
