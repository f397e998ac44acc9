// SceneEditionManager: life, the scene's removal hooks and the settings with a
// rule of their own.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

// Sets up and resets the editing state of a scene and keeps it in step with the scene's objects.
// Construction adds the first layer; Clear goes back to a single one and gives up the references
// held. The removal hooks must run as objects leave the scene, because selection, layers and picks
// hold plain pointers to them.
SceneEditionManager::SceneEditionManager() {
    uint16_t first;
    AddLayer(first);
}

// The lists free their room with themselves; the scene's objects stay its own.
SceneEditionManager::~SceneEditionManager() { Clear(); }

void SceneEditionManager::Clear() {
    RemoveAllLayers();
    ResetToolConstraints(false);
    ClearObjectSelection(true);
    ClearTerrainChunkSelection();
    ClearTerrainMaterialLayerSelection();
    ClearTerrainModifierSelection();
    ClearTerrainRoadLayerSelection();
    ClearTerrainRoadPointSelection();
    ClearTerrainVegetationLayerSelection();
    ClearObjectSelectionBackup();
    ReleaseToBeDeletedObjects();
    if (pPaintBrushSplatVB) {
        pPaintBrushSplatVB->Release();
        pPaintBrushSplatVB = nullptr;
    }
    if (pTemporaryPreviewObject) {
        // The member is emptied before the release, so code run by the release can't reach the
        // dying copy through it.
        Object* copy = pTemporaryPreviewObject;
        pTemporaryPreviewObject = nullptr;
        copy->Release();
    }
    iToolMode = kToolNone;
    iToolOption = kToolOptionNone;
    iToolSelectedAxis = kAxisNone;
    bToolDisabled = false;
    iTranslationAxisMode = kAxisGlobal;
    iTranslationSnapMode = 0;
    pPickedObject = nullptr;
    pPickedMaterial = nullptr;
    pPickedParticleSystem = nullptr;
    iPickedMeshSubset = kNone;
    iPickedTerrainChunk = kNone;
    iGroupMode = kGroupWhole;
    bSelectionGrayed = false;
    bToolInUse = false;
    iSelectionMode = kSelectionSingle;
    iSelectionFilter = kSelectAllObjects;
    // Differs from the initial filter by the 0x40000 bit: after Clear the grid axes are shown.
    iDisplayFilter = kClearedDisplayFilter;
    iMeasureMode = kMeasureNone;
}

void SceneEditionManager::OnObjectRemoved(Object* object) {
    if (!object) return;
    SetObjectLayer(object, kNoLayer);
    Deselect(object);
    if (pMainObject == object) pMainObject = nullptr;
    if (pPickedObject == object) pPickedObject = nullptr;
    // Goes through the setter, which ends the preview but keeps the working copy until Clear.
    if (pPreviewObject == object) SetTemporaryPreviewObject(nullptr);
}

void SceneEditionManager::OnAllObjectsRemoved() {
    for (Layer& layer : aLayers) {
        // Written straight to the field: SetObjectLayer would change the member list during this
        // walk.
        for (Object* o : layer.aMembers)
            if (ObjectEditionData* data = o ? o->GetEditionData() : nullptr) data->SetLayer(kNoLayer);
        layer.aMembers.RemoveAll(false);
    }
    // Objects on the undo list are out of the scene already, hence unselected.
    ClearObjectSelection(false);
    pMainObject = nullptr;
    pPickedObject = nullptr;
    if (pPreviewObject) SetTemporaryPreviewObject(nullptr);
}

bool SceneEditionManager::IsAxisEnabled(uint8_t axis) const {
    if (bToolDisabled) return false;
    // Keeps the index below within 0 to 8: scaling (3) along Y (2) reads entry 2 * 3 + 1 = 7.
    // kAxisAll is refused.
    if (iToolMode < kToolTranslation || iToolMode > kToolScaling || axis < kAxisX || axis > kAxisZ) return false;
    if (!abConstraints[(iToolMode - 1) * 3 + (axis - 1)]) return false;
    if (!bToolInUse) return true;
    // During a drag just the dragged axis stays enabled, except that scaling on all axes keeps the
    // three.
    return iToolSelectedAxis == axis || (iToolMode == kToolScaling && iToolSelectedAxis == kAxisAll);
}

bool SceneEditionManager::ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float unused) {
    // Emptied first, so without a terrain the count is 0 rather than that of an earlier brush.
    aSplatVertices.RemoveAll(false);
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    return terrain && terrain->ComputeSplatVertices(centre, size, unused, aSplatVertices);
}

}  // namespace EngineCore
}  // namespace Tarvex
