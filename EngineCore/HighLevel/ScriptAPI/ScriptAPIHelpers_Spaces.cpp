// ScriptAPIHelpers: points moved between an object's global, parent and
// local spaces (translation, rotation, scale and shear).
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

void ScriptAPIHelpers::PointToLocal(const Transform& transform, uint32_t space, Vector3& point) {
    if (space == kGlobalSpace)
        transform.GlobalToLocal(point, true, true, true, true);
    else if (space == kParentSpace)
        transform.ParentToLocal(point, true, true, true, true);
}

void ScriptAPIHelpers::PointFromLocal(const Transform& transform, uint32_t space, Vector3& point) {
    if (space == kGlobalSpace)
        transform.LocalToGlobal(point, true, true, true, true);
    else if (space == kParentSpace)
        transform.LocalToParent(point, true, true, true, true);
}

}  // namespace EngineCore
}  // namespace Tarvex
