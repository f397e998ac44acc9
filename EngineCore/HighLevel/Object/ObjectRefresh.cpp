/*
 * Brings an object up to date in a fixed order: transform, group members, update hook, bounds.
 */
#include "EngineCore/HighLevel/Object/ObjectRefresh.h"

#include <cassert>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"

namespace Tarvex {
namespace EngineCore {

void RefreshObjectHierarchy(Object* object, bool keepTransform) {
    assert(object);
    Transform& transform = object->GetTransform();
    // Without keepTransform the matrices are computed again even when they are current.
    if (!keepTransform || !transform.IsUpToDate()) transform.Update();
    if (object->HasType(Object::kTypeGroup))
        if (ObjectGroupAttributes* group = object->GetGroupAttributes())
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i) group->GetSubObjectAt(i)->Update(true);
    object->OnUpdate();
    // Comes last, so that the bounds follow the new transform and the updated members.
    object->UpdateBoundingBox();
}

}  // namespace EngineCore
}  // namespace Tarvex
