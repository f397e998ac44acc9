// The object update pass, and the getters of the shape, sfx and sensor blocks.

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

namespace Tarvex {
namespace EngineCore {

ObjectSfxAttributes* Object::GetSfxAttributes() const { return ExactTypeCast<ObjectSfxAttributes>(apBlocks[3]); }
ObjectShapeAttributes* Object::GetShapeAttributes() const { return ExactTypeCast<ObjectShapeAttributes>(pShapeBlock); }
ObjectSensorAttributes* Object::GetSensorAttributes() const {
    return ExactTypeCast<ObjectSensorAttributes>(apBlocks[5]);
}

// Returns true when this object or something below it changed, which lets the group above refresh
// in turn. Members are forced only by `own`: a stale or forced transform here reaches the whole
// subtree, while one changed member does not force its siblings.
bool Object::Update(bool force) {
    const bool own = force || !oTransform.IsUpToDate();
    if (own) oTransform.Update();
    bool changed = own;
    if (iType & kTypeGroup) {
        if (const ObjectGroupAttributes* group = GetGroupAttributes()) {
            // The count is read each time: a member's reaction may change the list.
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
                if (Object* member = group->GetSubObjectAt(i)) changed |= member->Update(own);
        }
    }
    // Runs after the member loop, so a group reacts and rebuilds its box once its members are up
    // to date.
    if (changed) {
        OnUpdate();
        UpdateBoundingBox();
    } else if (iRuntimeState & kStateBoundsOutOfDate) {
        // Only the box was stale: OnUpdate is not called and the result stays false, so the parent
        // sees no change.
        UpdateBoundingBox();
    }
    return changed;
}

// Without `recursive`, a group answers for itself alone, even if its members are stale.
bool Object::IsUpToDate(bool recursive) const {
    if (!oTransform.IsUpToDate() || (iRuntimeState & kStateBoundsOutOfDate)) return false;
    if (!recursive || !(iType & kTypeGroup)) return true;
    if (const ObjectGroupAttributes* group = GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
            if (const Object* member = group->GetSubObjectAt(i))
                if (!member->IsUpToDate(true)) return false;
    return true;
}

// One ancestor without the flag hides the object, whatever its own flag says.
bool Object::IsVisible() const {
    for (const Object* o = this; o; o = o->pParent)
        if (!(o->iFlags & kFlagVisible)) return false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
