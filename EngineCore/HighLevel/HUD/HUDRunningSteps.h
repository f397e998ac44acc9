// HUDRunningSteps: the HUD tree's running timed steps. Most running actions
// spend most frames waiting on one timed command (an interpolation or Sleep
// whose arguments are constants), and the action keeps such a command decoded.
// The tree copies it here, one entry per running action at the action's index
// in its running list, and the frame step moves the properties of a stretch of
// such actions in a plain loop instead of running the interpreter for each.
//
// Promises: an entry is used only while it is valid: the action at its index
// has the identifier the entry was kept for, sits on the kept command of the
// same byte code (read position and clear count), and no component was
// destroyed since its component was resolved. Anything else (the action
// stopped, restarted or replaced, its byte code cleared, its component gone,
// an action added during the pass) leaves the entry unused and the action
// takes the interpreter, whose outcome is the same. The owner keeps the
// entries parallel to its running list through Add, RemoveAt and RemoveAll.
// A steady frame allocates nothing. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class HUDRunningSteps {
public:
    // An empty entry at the end, for an action joining the running list;
    // false when memory runs out.
    bool Add() { return aSteps.Add(Step()) != Array<Step>::kInvalidIndex; }
    void RemoveAt(uint32_t index) { aSteps.RemoveAt(index); }
    void RemoveAll() { aSteps.RemoveAll(); }
    uint32_t GetCount() const { return aSteps.GetCount(); }

    // After the interpreter left `action` (at `index`) waiting: keeps its step
    // when it waits on its decoded timed command with the component resolved
    // since the tree's last component removal (`elementRemovals`); otherwise
    // the entry is emptied.
    void Keep(uint32_t index, const HUDAction* action, uint32_t elementRemovals);

    // The plain loop over `actions` (the running list, `count` long, parallel
    // to the entries) from `index` on: steps each action while its entry is
    // valid and its command does not complete, and answers the first index
    // that needs the interpreter (no valid entry, or its command has just
    // completed and its read position is after it) or `count`. A step writes
    // only its component's property and its action's elapsed time (and may
    // drop the tree's focus), so the running list stays as it is meanwhile.
    inline uint32_t Run(HUDAction* const* actions, uint32_t count, uint32_t index, uint32_t elementRemovals,
                        float frameTime);

private:
    struct Step {
        uint64_t iActionID = 0;  // 0: none kept
        HUDElement* pElement = nullptr;
        uint32_t iElementRemovals = 0;
        HUDAction::TimedCommand oCommand;
    };
    bool IsValid(const Step& s, const HUDAction* action, uint32_t elementRemovals) const {
        const CommandBuffer& code = action->oByteCode;
        return s.iActionID == action->iID && code.GetReadPosition() == s.oCommand.iStart &&
               code.GetClearCount() == s.oCommand.iClearCount && s.iElementRemovals == elementRemovals;
    }

    Array<Step> aSteps;
};

inline uint32_t HUDRunningSteps::Run(HUDAction* const* actions, uint32_t count, uint32_t index,
                                     uint32_t elementRemovals, float frameTime) {
    assert(count == aSteps.GetCount());
    const Step* steps = aSteps.GetItems();
    for (; index < count; ++index) {
        const Step& s = steps[index];
        HUDAction* action = actions[index];
        if (!IsValid(s, action, elementRemovals)) break;
        if (s.oCommand.Advance(s.pElement, action->fElapsedTime, frameTime)) {
            action->oByteCode.SetReadPosition(s.oCommand.iEnd);
            break;
        }
    }
    return index;
}

}  // namespace EngineCore
}  // namespace Tarvex
