// SceneEditionManager: the tool mode and the nine axis constraints (may the
// tool translate, rotate or scale along X, Y and Z) that the selection allows.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

void SceneEditionManager::ResetToolConstraints(bool value) {
    for (bool& c : abConstraints) c = value;
}

void SceneEditionManager::UpdateToolConstraints(const Object* object) {
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    if (!data) return;
    const uint16_t bits = data->GetToolBits();
    for (uint32_t i = 0; i < kConstraintCount; ++i)
        if (!(bits & (1u << i))) abConstraints[i] = false;
}

void SceneEditionManager::ComputeToolConstraints() {
    if (pScene && pMainObject && IsObjectSelected(pMainObject)) {
        // The main object can only be scaled.
        for (uint32_t i = 0; i < kConstraintCount; ++i) abConstraints[i] = i >= 6;
        return;
    }
    ResetToolConstraints(true);
    if (IsSelectionMatchingPattern(kPatternGroupWithSubtree)) return;
    for (const Object* o : aSelectedObjects) UpdateToolConstraints(o);
}

bool SceneEditionManager::GetToolAnchor(Vector3& position) const {
    if (const Object* o = GetLastSelectedObject(Object::kTypeAll, false)) {
        position = o->GetTransform().ComputeGlobalTranslation();
        return true;
    }
    const Vector3* point = FindRoadPoint(GetLastSelectedTerrainRoadPoint());
    if (!point) return false;
    position = *point;
    return true;
}

void SceneEditionManager::ComputeToolScale() {
    Vector3 anchor;
    fToolScale = iToolMode != kToolNone && GetToolAnchor(anchor) ? (oMouseRay.vStart - anchor).GetLength() * 0.125f
                                                                  : 1.0f;
}

}  // namespace EngineCore
}  // namespace Tarvex
