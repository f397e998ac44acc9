// SceneEditionManager: what an editing host works with in one scene besides
// the scene itself: the selections (objects, navigation nodes, terrain chunks,
// road points and layers), the editor layers, the display and selection
// filters, the tool, paint and measure state, the last pick, the grid, the
// information box text and the prelighting settings. It saves and reads them
// as the body of the scene file's editor section.
//
// Promises:
//  - Only a scene in editor mode makes one (Scene::GetEditionManager is null
//    otherwise); the scene hands it every object it adds or removes. The scene
//    is not owned.
//  - Selections, layers and the main, picked and preview pointers hold no
//    references: the scene's removal hook (OnObjectRemoved, OnAllObjectsRemoved)
//    takes a leaving object out of all of them, so nothing here names an object
//    that is gone. The copy buffer and the to-be-deleted list hold one reference
//    per object; the temporary preview object (a copy, never in the scene) and
//    the splat vertex buffer one each, until Clear.
//  - Every object with edition data is listed in the member list of the layer
//    its layer field names (once), or nowhere for 0xFFFF. At most 65535 layers.
//  - Load is bounded by the bytes of the section: a count that cannot fit
//    stops the reading with a warning. Getters past a count answer 0xFFFFFFFF,
//    null, "" or the grey colour instead of reading outside.
//  - Lists are emptied without freeing their room unless a call says so; the
//    selection walk (GetFirstSelectedObject, GetNextSelectedObject) allocates
//    nothing and keeps a cursor so that each step is constant time.
//
// Members are spread by theme: SceneEditionManager.cpp (life, settings),
// SceneEditionManager_File.cpp (the editor section), ...Layers.cpp,
// ...Selection.cpp (objects, copy buffer, undo list, preview),
// ...TerrainSelection.cpp (terrain and navigation sets, road point codes,
// rectangle selection, selection sphere), ...Tools.cpp (axis constraints),
// ...ToolAxis.cpp, ...ToolDeltas.cpp, ...Picking.cpp and ...Faces.cpp.
// Main thread only; nothing locks.
#pragma once

#include <cassert>
#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Scene;

class SceneEditionManager {
public:
    // What picking and rectangle selection reach (8, 9 and 11 reach nothing).
    enum SelectionFilter : uint32_t {
        kSelectAllObjects = 0,
        kSelectCameras = 1,
        kSelectGroups = 2,
        kSelectLights = 3,
        kSelectSfx = 4,
        kSelectShapes = 5,
        kSelectSensors = 6,
        kSelectOccluders = 7,
        kSelectNavigationNodes = 10,
        kSelectTerrainChunks = 12,
        kSelectTerrainRoadPoints = 13,
        kSelectShapePreview = 14,
    };
    // Bits of the display filter: a set bit shows the item in the overlay.
    enum DisplayFilter : uint32_t {
        kShowHelpers = 0x1,
        kShowCameras = 0x2,
        kShowGroups = 0x4,
        kShowLights = 0x8,
        kShowSfx = 0x10,
        kShowReserved = 0x20,
        kShowSensors = 0x40,
        kShowOccluders = 0x80,
        kShowColliders = 0x100,
        kShowReflectors = 0x200,
        kShowProjectors = 0x400,
        kShowNavigation = 0x1000,
        kShowSkeletons = 0x2000,
        kShowSkeletonsAlt = 0x4000,
        kShowBounds = 0x8000,
        kShowGrid = 0x20000,
        kShowGridAxes = 0x40000,
        kShowSectors = 0x80000,
        kShowTags = 0x100000,
        kShowAxisCross = 0x200000,
    };
    static constexpr uint32_t kInitialDisplayFilter = 0x2203FF;
    static constexpr uint32_t kClearedDisplayFilter = 0x2603FF;
    enum SelectionMode : uint32_t { kSelectionSingle = 0, kSelectionRectangle = 1 };
    // 0 selects hierarchies as wholes; any other value objects on their own.
    enum GroupMode : uint32_t { kGroupWhole = 0, kGroupEach = 1 };
    enum SelectionPattern : uint32_t {
        kPatternNothing = 0,
        kPatternOne = 1,
        kPatternGroupWithSubtree = 2,
        kPatternMany = 3,
        kPatternMainObject = 4,
        kPatternSomeGroup = 5,
    };
    enum ToolMode : uint32_t { kToolNone = 0, kToolTranslation = 1, kToolRotation = 2, kToolScaling = 3 };
    enum ToolOption : uint32_t { kToolOptionNone = 0, kToolOptionGravity = 1 };
    enum TranslationToolAxisMode : uint32_t { kAxisGlobal = 0, kAxisLocal = 1 };
    using TranslationToolSnapMode = uint32_t;
    enum PaintMode : uint32_t { kPaintNone = 0, kPaintCircle = 1, kPaintSplat = 5 };
    enum MeasureMode : uint32_t { kMeasureNone = 0, kMeasureDistance = 1 };
    // Tool axes as IsAxisEnabled and the selected axis name them.
    enum ToolAxis : uint8_t { kAxisNone = 0, kAxisX = 1, kAxisY = 2, kAxisZ = 3, kAxisAll = 4 };
    // The nine axis constraints: translation, rotation, scaling, each X, Y, Z.
    static constexpr uint32_t kConstraintCount = 9;

    static constexpr uint16_t kNoLayer = 0xFFFF;
    static constexpr uint16_t kMaxLayerCount = 0xFFFF;
    enum LayerFlag : uint32_t { kLayerHidden = 0x1, kLayerFrozen = 0x2 };
    static constexpr uint32_t kUnknownLayerColor = 0x808080FF;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // The editor section body written by Save.
    static constexpr uint8_t kSectionVersion = 7;

    SceneEditionManager();
    // Clear, then frees every list; objects of the scene are not released.
    ~SceneEditionManager();
    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;

    // ---- Life (SceneEditionManager.cpp) ----
    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // Back to an empty editing state: one layer, no selection, no copies, no
    // undo list, no temporary preview; settings (grid, prelighting, brush,
    // text, rectangle, measure points, rays, default layer) stay.
    void Clear();
    // The scene's removal hook: takes the object off its layer and out of the
    // selection (marks cleared) and clears the main, picked and preview
    // pointers that name it.
    void OnObjectRemoved(Object* object);
    // OnObjectRemoved for every object of the scene at once (linear).
    void OnAllObjectsRemoved();

    // ---- The editor section body (SceneEditionManager_File.cpp) ----
    // Version 7; false when the stream failed.
    bool Save(File& file) const;
    // Reads what the version holds, bounded by the bytes left in the open
    // section (or the data); a count that cannot fit stops with a warning.
    bool Load(File& file);

    // ---- Plain settings ----
    void SetMainObject(Object* object) { pMainObject = object; }
    Object* GetMainObject() const { return pMainObject; }
    Object* GetPreviewObject() const { return pPreviewObject; }
    // The working copy, only while a preview object is set.
    Object* GetTemporaryPreviewObject() const { return pPreviewObject ? pTemporaryPreviewObject : nullptr; }
    void SetGroupMode(uint32_t mode) { iGroupMode = mode; }
    uint32_t GetGroupMode() const { return iGroupMode; }
    void SetSelectionMode(uint32_t mode) { iSelectionMode = mode; }
    uint32_t GetSelectionMode() const { return iSelectionMode; }
    uint32_t GetSelectionFilter() const { return iSelectionFilter; }
    void SetDisplayFilter(uint32_t filter) { iDisplayFilter = filter; }
    uint32_t GetDisplayFilter() const { return iDisplayFilter; }
    void AddDisplayFilter(uint32_t bits) { iDisplayFilter |= bits; }
    void RemoveDisplayFilter(uint32_t bits) { iDisplayFilter &= ~bits; }
    // True when any of the bits is shown.
    bool TestDisplayFilter(uint32_t bits) const { return (iDisplayFilter & bits) != 0; }
    uint32_t GetToolMode() const { return iToolMode; }
    uint32_t GetToolOption() const { return iToolOption; }
    uint8_t GetToolSelectedAxis() const { return iToolSelectedAxis; }
    float GetToolScale() const { return fToolScale; }
    void SetToolDisabled(bool disabled) { bToolDisabled = disabled; }
    bool IsToolDisabled() const { return bToolDisabled; }
    void StartToolUsage() { bToolInUse = true; }
    void StopToolUsage() { bToolInUse = false; }
    bool IsToolInUse() const { return bToolInUse; }
    void SetTranslationToolAxisMode(uint32_t mode) { iTranslationAxisMode = mode; }
    uint32_t GetTranslationToolAxisMode() const { return iTranslationAxisMode; }
    void SetTranslationToolSnapMode(TranslationToolSnapMode mode) { iTranslationSnapMode = mode; }
    TranslationToolSnapMode GetTranslationToolSnapMode() const { return iTranslationSnapMode; }
    // The current ray becomes the previous one.
    void SetMouseRay(const Ray3& ray) {
        oPreviousMouseRay = oMouseRay;
        oMouseRay = ray;
    }
    const Ray3& GetMouseRay() const { return oMouseRay; }
    const Ray3& GetPreviousMouseRay() const { return oPreviousMouseRay; }
    // Whether the tool may move along the axis (1 X, 2 Y, 3 Z) now.
    bool IsAxisEnabled(uint8_t axis) const;
    void SetInfoBoxText(const String& text) { sInfoBoxText = text; }
    const String& GetInfoBoxText() const { return sInfoBoxText; }
    void SetMeasureMode(uint32_t mode) { iMeasureMode = mode; }
    uint32_t GetMeasureMode() const { return iMeasureMode; }
    void SetMeasureDistanceStart(const Vector3& p) { vMeasureStart = p; }
    void SetMeasureDistanceEnd(const Vector3& p) { vMeasureEnd = p; }
    const Vector3& GetMeasureDistanceStart() const { return vMeasureStart; }
    const Vector3& GetMeasureDistanceEnd() const { return vMeasureEnd; }
    void SetRectangleSelectionStart(const Vector2& p) { vRectangleStart = p; }
    void SetRectangleSelectionEnd(const Vector2& p) { vRectangleEnd = p; }
    const Vector2& GetRectangleSelectionStart() const { return vRectangleStart; }
    const Vector2& GetRectangleSelectionEnd() const { return vRectangleEnd; }
    void SetSelectionGrayed(bool grayed) { bSelectionGrayed = grayed; }
    bool IsSelectionGrayed() const { return bSelectionGrayed; }
    void SetGridCellSize(float size) { fGridCellSize = size; }
    float GetGridCellSize() const { return fGridCellSize; }
    void SetGridCellCount(uint32_t count) { iGridCellCount = count; }
    uint32_t GetGridCellCount() const { return iGridCellCount; }

    // ---- Pick results (written by the picking tools) ----
    Object* GetPickedObject() const { return pPickedObject; }
    const Vector3& GetPickedPoint() const { return vPickedPoint; }
    GFXMaterial* GetPickedMaterial() const { return pPickedMaterial; }
    void* GetPickedParticleSystem() const { return pPickedParticleSystem; }
    uint32_t GetPickedMeshSubset() const { return iPickedMeshSubset; }
    uint32_t GetPickedMeshFace() const { return iPickedMeshFace; }
    uint32_t GetPickedTerrainChunk() const { return iPickedTerrainChunk; }
    uint32_t GetPickedTerrainRoadPoint() const { return iPickedTerrainRoadPoint; }
    // The picking tools' writer; the object is not held.
    void SetPickedObject(Object* object, const Vector3& point) {
        pPickedObject = object;
        vPickedPoint = point;
    }

    // ---- Paint brush ----
    void SetPaintMode(uint32_t mode) { iPaintMode = mode; }
    uint32_t GetPaintMode() const { return iPaintMode; }
    void SetPaintBrushSize(float size) { fPaintBrushSize = size; }
    float GetPaintBrushSize() const { return fPaintBrushSize; }
    void SetPaintBrushPosition(const Vector3& p) { vPaintBrushPosition = p; }
    const Vector3& GetPaintBrushPosition() const { return vPaintBrushPosition; }
    void SetPaintBrushNormal(const Vector3& n) { vPaintBrushNormal = n; }
    const Vector3& GetPaintBrushNormal() const { return vPaintBrushNormal; }
    GFXVertexBuffer* GetPaintBrushSplatVB() const { return pPaintBrushSplatVB; }
    void AddPaintBrushInnerCircleVertex(const Vector3& p) { aInnerCircle.Add(p); }
    void AddPaintBrushOuterCircleVertex(const Vector3& p) { aOuterCircle.Add(p); }
    void ClearPaintBrushInnerCircleVertices() { aInnerCircle.RemoveAll(false); }
    void ClearPaintBrushOuterCircleVertices() { aOuterCircle.RemoveAll(false); }
    uint32_t GetPaintBrushInnerCircleVertexCount() const { return aInnerCircle.GetCount(); }
    uint32_t GetPaintBrushOuterCircleVertexCount() const { return aOuterCircle.GetCount(); }
    // Positions at or past the count give the origin.
    const Vector3& GetPaintBrushInnerCircleVertexAt(uint32_t i) const { return At(aInnerCircle, i); }
    const Vector3& GetPaintBrushOuterCircleVertexAt(uint32_t i) const { return At(aOuterCircle, i); }
    // Refills the splat vertices from the terrain under the brush; false
    // without a terrain.
    bool ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float unused);
    uint32_t GetPaintBrushSplatVertexCount() const { return aSplatVertices.GetCount(); }

    // ---- Prelighting settings (stored and saved for the lightmap baker) ----
    struct Prelighting {
        float fClipDistance = 10.0f;
        GFXColor oSkylightColor;
        bool bUseAmbientOcclusion = false;
        uint16_t iAmbientOcclusionQuality = 50;
        float fAmbientOcclusionSurfaceOffset = 0.01f;
        float fAmbientOcclusionAmount = 0.5f;
        float fAmbientOcclusionDistance = 10.0f;
        bool bAmbientOcclusionUseDistanceAttenuation = false;
        uint8_t iLightmapResolution = 5;
        uint8_t iLightmapCompression = 1;
        uint8_t iLightmapSubsampling = 2;
        bool bLightmapUseQuantizer = true;
        uint8_t iLightmapQuantizerDecimals = 3;
        bool bLightmapUseBlur = false;
        float fLightmapSurfaceOffset = 0.01f;
        float fTerrainAmbientOcclusionAmount = 0.0f;
        float fTerrainAmbientOcclusionDistance = 10.0f;
    };
    Prelighting& GetPrelighting() { return oPrelighting; }
    const Prelighting& GetPrelighting() const { return oPrelighting; }
#define TVX_PRELIGHTING_ACCESSORS(Name, type, field) \
    void Set##Name(type v) { oPrelighting.field = v; } \
    type Get##Name() const { return oPrelighting.field; }
    TVX_PRELIGHTING_ACCESSORS(PrelightingClipDistance, float, fClipDistance)
    TVX_PRELIGHTING_ACCESSORS(PrelightingSkylightColor, GFXColor, oSkylightColor)
    TVX_PRELIGHTING_ACCESSORS(PrelightingUseAmbientOcclusion, bool, bUseAmbientOcclusion)
    TVX_PRELIGHTING_ACCESSORS(PrelightingAmbientOcclusionQuality, uint16_t, iAmbientOcclusionQuality)
    TVX_PRELIGHTING_ACCESSORS(PrelightingAmbientOcclusionSurfaceOffset, float, fAmbientOcclusionSurfaceOffset)
    TVX_PRELIGHTING_ACCESSORS(PrelightingAmbientOcclusionAmount, float, fAmbientOcclusionAmount)
    TVX_PRELIGHTING_ACCESSORS(PrelightingAmbientOcclusionDistance, float, fAmbientOcclusionDistance)
    TVX_PRELIGHTING_ACCESSORS(PrelightingAmbientOcclusionUseDistanceAttenuation, bool,
                              bAmbientOcclusionUseDistanceAttenuation)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapResolution, uint8_t, iLightmapResolution)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapCompression, uint8_t, iLightmapCompression)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapSubsampling, uint8_t, iLightmapSubsampling)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapUseQuantizer, bool, bLightmapUseQuantizer)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapQuantizerDecimals, uint8_t, iLightmapQuantizerDecimals)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapUseBlur, bool, bLightmapUseBlur)
    TVX_PRELIGHTING_ACCESSORS(PrelightingLightmapSurfaceOffset, float, fLightmapSurfaceOffset)
    TVX_PRELIGHTING_ACCESSORS(TerrainPrelightingAmbientOcclusionAmount, float, fTerrainAmbientOcclusionAmount)
    TVX_PRELIGHTING_ACCESSORS(TerrainPrelightingAmbientOcclusionDistance, float, fTerrainAmbientOcclusionDistance)
#undef TVX_PRELIGHTING_ACCESSORS

    // ---- Layers (SceneEditionManager_Layers.cpp) ----
    // Appends a layer with the palette colour of its index; false (nothing
    // added) at 65535 layers or when memory runs out.
    bool AddLayer(uint16_t& index);
    // Moves its members to the default layer and renumbers the later layers;
    // the default layer and an index naming no layer are left alone.
    void RemoveLayer(uint16_t index);
    // Every layer but the default one; the default ends at index 0.
    void RemoveAllLayers();
    // Exchanges two whole records; the default index keeps its position.
    // Nothing when either index names no layer.
    void SwapLayers(uint16_t a, uint16_t b);
    uint16_t GetLayerCount() const { return uint16_t(aLayers.GetCount()); }
    bool SetLayerName(uint16_t index, const String& name);
    // "" for an index naming no layer.
    const String& GetLayerName(uint16_t index) const;
    // Stores the colour after the layer colour rule (ApplyLayerColorRule).
    bool SetLayerColor(uint16_t index, GFXColor color);
    // 0x808080FF for an index naming no layer.
    GFXColor GetLayerColor(uint16_t index) const;
    bool SetLayerHide(uint16_t index, bool hidden);
    bool GetLayerHide(uint16_t index) const;
    bool SetLayerFreeze(uint16_t index, bool frozen);
    bool GetLayerFreeze(uint16_t index) const;
    uint32_t GetLayerFlags(uint16_t index) const { return index < aLayers.GetCount() ? aLayers[index].iFlags : 0; }
    uint32_t GetLayerObjectCount(uint16_t index) const;
    // Null past the layers or past the members.
    Object* GetLayerObjectAt(uint16_t index, uint32_t position) const;
    // Refused (warning, unchanged) for an index naming no layer.
    void SetDefaultLayer(uint16_t index);
    uint16_t GetDefaultLayer() const { return iDefaultLayer; }
    // The object's layer field; the default layer for null or no edition data.
    uint16_t GetObjectLayer(const Object* object) const;
    // Moves the object to the layer (0xFFFF: off every layer); false for null
    // or an object without edition data.
    bool SetObjectLayer(Object* object, uint16_t index);
    // Alpha 255; very dark colours lightened and very light ones darkened by 16.
    static GFXColor ApplyLayerColorRule(GFXColor color);
    // The palette colour of a new layer of that index.
    static GFXColor GetPaletteColor(uint32_t index);

    // ---- Object selection (SceneEditionManager_Selection.cpp) ----
    // Selects or deselects the object (a child in group mode 0: its top-level
    // ancestor, in single selection mode only), then ComputeToolConstraints.
    void ToggleObjectSelection(Object* object);
    // The group with its whole subtree, children before their group.
    void SetGroupSelected(Object* group, bool select);
    // Clears the marks of every scene object (true) or of the selected ones,
    // then empties the selection.
    void ClearObjectSelection(bool allObjects);
    bool IsObjectSelected(const Object* object) const;
    uint32_t GetSelectedObjectCount() const { return aSelectedObjects.GetCount(); }
    uint32_t SearchSelectedObjectCount(uint32_t type) const;
    // True when nothing is selected.
    bool AreAllSelectedObjectsOfClass(uint32_t type) const;
    // The overlay walks the selection every frame: both are inline.
    inline Object* GetFirstSelectedObject(uint32_t type, bool topLevelOnly);
    // The next matching selected object after `object`; null at the end or
    // when `object` is not selected. Constant time per step of a walk.
    inline Object* GetNextSelectedObject(const Object* object, uint32_t type, bool topLevelOnly);
    Object* GetLastSelectedObject(uint32_t type, bool topLevelOnly) const;
    bool IsSelectionMatchingPattern(uint32_t pattern) const;
    // The selection from the objects' saved marks, in the scene's order.
    void RebuildObjectSelectionFromScene();
    // Ends or starts the shape preview (14) or clears the object selection;
    // clears the navigation node selection. Nothing when unchanged.
    void SetSelectionFilter(uint32_t filter);
    // Refills the copy buffer with copies of the selected top-level objects.
    void BackupObjectSelection();
    void ClearObjectSelectionBackup();
    const Array<Object*, kMemTagDefault>& GetCopyBuffer() const { return aCopyBuffer; }
    // Holds the object and takes it out of the scene (undo keeps it); false
    // for null or an object that is not in the scene.
    bool SetObjectAsToBeDeleted(Object* object);
    // Puts the last held object back into the scene; null when none.
    Object* RestoreLastToBeDeletedObject();
    void ReleaseToBeDeletedObjects();
    uint32_t GetToBeDeletedObjectCount() const { return aToBeDeleted.GetCount(); }
    // A shape object becomes the preview (a working copy with an empty mesh is
    // made once); null ends the preview, keeping the copy until Clear.
    void SetTemporaryPreviewObject(Object* object);
    uint32_t GetSelectedFaceCount() const { return aSelectedFaces.GetCount(); }

    // ---- Terrain and navigation sets (SceneEditionManager_TerrainSelection.cpp) ----
    void SetTerrainChunkSelected(uint32_t chunk, bool select, bool withoutCheck);
    void ToggleTerrainChunkSelection(uint32_t chunk) { Toggle(aSelectedChunks, chunk); }
    void ClearTerrainChunkSelection() { aSelectedChunks.RemoveAll(false); }
    uint32_t GetSelectedTerrainChunkCount() const { return aSelectedChunks.GetCount(); }
    uint32_t GetSelectedTerrainChunkAt(uint32_t i) const { return At(aSelectedChunks, i); }
    void SetTerrainRoadPointSelected(uint32_t code, bool select) { Set(aSelectedRoadPoints, code, select); }
    void ToggleTerrainRoadPointSelection(uint32_t code) { Toggle(aSelectedRoadPoints, code); }
    void ClearTerrainRoadPointSelection() { aSelectedRoadPoints.RemoveAll(false); }
    uint32_t GetSelectedTerrainRoadPointCount() const { return aSelectedRoadPoints.GetCount(); }
    uint32_t GetSelectedTerrainRoadPointAt(uint32_t i) const { return At(aSelectedRoadPoints, i); }
    void SetTerrainRoadLayerSelected(uint32_t index, bool select) { Set(aSelectedRoadLayers, index, select); }
    void ClearTerrainRoadLayerSelection() { aSelectedRoadLayers.RemoveAll(false); }
    uint32_t GetSelectedTerrainRoadLayerCount() const { return aSelectedRoadLayers.GetCount(); }
    uint32_t GetSelectedTerrainRoadLayerAt(uint32_t i) const { return At(aSelectedRoadLayers, i); }
    void SetTerrainModifierSelected(uint32_t index, bool select) { Set(aSelectedModifiers, index, select); }
    void ClearTerrainModifierSelection() { aSelectedModifiers.RemoveAll(false); }
    uint32_t GetSelectedTerrainModifierCount() const { return aSelectedModifiers.GetCount(); }
    uint32_t GetSelectedTerrainModifierAt(uint32_t i) const { return At(aSelectedModifiers, i); }
    void SetTerrainVegetationLayerSelected(uint32_t index, bool select) { Set(aSelectedVegetation, index, select); }
    void ClearTerrainVegetationLayerSelection() { aSelectedVegetation.RemoveAll(false); }
    uint32_t GetSelectedTerrainVegetationLayerCount() const { return aSelectedVegetation.GetCount(); }
    uint32_t GetSelectedTerrainVegetationLayerAt(uint32_t i) const { return At(aSelectedVegetation, i); }
    void SetTerrainMaterialLayerSelected(uint32_t index, bool select) { Set(aSelectedMaterials, index, select); }
    void ClearTerrainMaterialLayerSelection() { aSelectedMaterials.RemoveAll(false); }
    uint32_t GetSelectedTerrainMaterialLayerCount() const { return aSelectedMaterials.GetCount(); }
    uint32_t GetSelectedTerrainMaterialLayerAt(uint32_t i) const { return At(aSelectedMaterials, i); }
    // Clears the nodes' marks (indices past the node count are skipped) and
    // empties the set.
    void ClearNavigationNodeSelection();
    uint32_t GetSelectedNavigationNodeCount() const { return aSelectedNodes.GetCount(); }
    uint32_t GetSelectedNavigationNodeAt(uint32_t i) const { return At(aSelectedNodes, i); }

    // Road point code: layer << 20 | road << 8 | point; 0xFFFFFFFF (accepted
    // by no set) for a layer or road at or past 4096 or a point at or past 256.
    static uint32_t EncodeTerrainRoadPoint(uint32_t layer, uint32_t road, uint32_t point);
    static void DecodeTerrainRoadPoint(uint32_t code, uint32_t& layer, uint32_t& road, uint32_t& point);
    // 0xFFFFFFFF when none is selected.
    uint32_t GetLastSelectedTerrainRoadPoint() const;
    // The point's position; the origin for a code naming no point.
    Vector3 GetSelectedTerrainRoadPointPositionAt(uint32_t i) const;
    Vector3 GetLastSelectedTerrainRoadPointPosition() const;
    // Takes the selected points (and roads left empty) out of the terrain, then
    // empties the set; codes naming no point are skipped.
    void DeleteSelectedTerrainRoadPoints();
    // The sphere around everything selected; false (untouched) when nothing is.
    bool ComputeSelectionBoundingSphere(Sphere& sphere) const;
    // Toggles what the selection filter reaches inside the rectangle, seen by
    // the scene's active camera.
    void ToggleInRectangleSelection();

    // ---- Tool constraints (SceneEditionManager_Tools.cpp) ----
    void SetToolMode(uint32_t mode);
    void SetToolOption(uint32_t option);
    bool GetAxisConstraint(uint32_t index) const { return index < kConstraintCount && abConstraints[index]; }
    // All nine to the value.
    void ResetToolConstraints(bool value);
    // Clears the constraints the object's tool bits forbid (never raises one).
    void UpdateToolConstraints(const Object* object);
    // The constraints from the main object or the selection.
    void ComputeToolConstraints();
    // Where the tool sits: the last selected object's global position or, with
    // no object selected, the last selected road point's; false when neither.
    bool GetToolAnchor(Vector3& position) const;
    // The tool's screen-size factor: 1 without a tool mode or an anchor, else
    // 0.125 times the distance from the mouse ray's start to the anchor.
    void ComputeToolScale();

    // ---- Tool axis and drag deltas (SceneEditionManager_ToolAxis.cpp, ...ToolDeltas.cpp) ----
    // The handle under the current mouse ray (0 none, 1 X, 2 Y, 3 Z, 4 all),
    // kept only when the constraints allow it.
    void ComputeToolSelectedAxis();
    void ComputeToolAxisOnMouseRay() {
        ComputeToolScale();
        ComputeToolSelectedAxis();
    }
    // The deltas of a drag from ray r0 to the later ray r1 (each from the eye
    // to a far point), for the host to apply. A zero-length or non-finite ray
    // gives the neutral value: no move, the identity, factors of 1.
    // World-space move along the selected axis.
    Vector3 ComputeTranslationVector(const Ray3& r0, const Ray3& r1) const;
    // A turn about the selected axis of the object's own frame.
    Quaternion ComputeRotationQuaternion(const Ray3& r0, const Ray3& r1, const Vector3& unused) const;
    // Factors for the object's scale; `uniform` is the drag direction of axis 4.
    Vector3 ComputeScaleVector(const Ray3& r0, const Ray3& r1, const Vector3& uniform) const;
    // A horizontal move that also sets the object's box onto what lies below.
    Vector3 ComputeGravityVector(const Ray3& r0, const Ray3& r1) const;

    // ---- Picking (SceneEditionManager_Picking.cpp) ----
    // What lies under the current mouse ray: sets the picked object, point,
    // material, mesh subset and face, and terrain chunk.
    void ComputePickedObject();

    // ---- Face selection and mesh explode (SceneEditionManager_Faces.cpp) ----
    // Adds the triangle of the picked subset of the preview mesh to the face
    // selection, or takes it out; mirrored in the temporary preview's mesh.
    // A subset other than the picked one, a face or an index outside the
    // subset, or a face that would not fit the highlight buffer changes nothing.
    void ToggleObjectFaceSelection(uint32_t subset, uint32_t face);
    uint32_t GetSelectedFaceAt(uint32_t i) const { return At(aSelectedFaces, i); }
    // Splits the picked subset of the preview mesh into a new mesh of the
    // other triangles (`rest`) and one of the selected ones (`selection`).
    // False, outputs untouched and nothing made kept, when a buffer cannot be
    // made or locked.
    bool ExplodeMeshFromSelection(GFXMesh** rest, GFXMesh** selection, const String& restName,
                                  const String& selectionName);

private:
    struct Layer {
        String sName;
        GFXColor oColor;
        uint32_t iFlags = 0;
        Array<Object*, kMemTagDefault> aMembers;
    };
    using IndexSet = Array<uint32_t, kMemTagDefault>;
    using ObjectList = Array<Object*, kMemTagDefault>;

    struct RectangleTest;
    static uint32_t At(const IndexSet& set, uint32_t i) { return i < set.GetCount() ? set[i] : kNone; }
    static const Vector3& At(const Array<Vector3, kMemTagDefault>& list, uint32_t i) {
        static const Vector3 origin;
        return i < list.GetCount() ? list[i] : origin;
    }
    static uint32_t Find(const IndexSet& set, uint32_t value);
    static uint32_t Find(const ObjectList& list, const Object* object);
    static void Set(IndexSet& set, uint32_t value, bool select);
    static void Toggle(IndexSet& set, uint32_t value);
    // Removes the first occurrence, keeping the order of the others.
    static bool RemoveFirst(ObjectList& list, const Object* object);
    static inline bool MatchesType(const Object* object, uint32_t type, bool topLevelOnly);
    static void ReleaseAll(ObjectList& list, bool freeMemory);
    // Takes the object out of the selection and clears its marks.
    void Deselect(Object* object);
    void Select(Object* object, uint32_t marks);
    bool IsObjectOnFrozenLayer(const Object* object) const;
    // The handle the ray crosses (cylinders of radius 0.1 s along the axes,
    // world axes for null), 0 when none.
    static uint8_t PickToolHandle(const Ray3& ray, const Vector3& p, float s, const Transform* axes);
    // The global X, Y or Z axis (k 0, 1, 2) of a transform.
    static Vector3 GlobalAxis(const Transform& t, uint32_t k) {
        return k == 0 ? t.ComputeGlobalXAxis() : k == 1 ? t.ComputeGlobalYAxis() : t.ComputeGlobalZAxis();
    }
    // Whether the tool may use the picked axis now (the constraint step).
    uint8_t ConstrainToolAxis(uint8_t axis, const Object* anchor) const;
    // The road point a code names, or null.
    const Vector3* FindRoadPoint(uint32_t code) const;
    // Rectangle selection over objects for filters 0..7.
    void ToggleObjectsInRectangle(uint32_t type, const RectangleTest& test);
    void ReadLayers(File& file, uint16_t count);

    Scene* pScene = nullptr;
    Object* pMainObject = nullptr;
    Object* pPreviewObject = nullptr;
    Object* pTemporaryPreviewObject = nullptr;  // one reference
    uint32_t iSelectionCursor = 0;
    ObjectList aSelectedObjects;
    ObjectList aPickCandidates;  // picking's scratch list, room kept
    ObjectList aCopyBuffer;    // one reference each
    ObjectList aToBeDeleted;   // one reference each
    IndexSet aSelectedNodes;
    IndexSet aSelectedChunks;
    IndexSet aSelectedModifiers;
    IndexSet aSelectedVegetation;
    IndexSet aSelectedMaterials;
    IndexSet aSelectedRoadLayers;
    IndexSet aSelectedRoadPoints;
    IndexSet aSelectedFaces;
    Array<Layer, kMemTagDefault> aLayers;
    uint16_t iDefaultLayer = 0;
    Object* pPickedObject = nullptr;
    GFXMaterial* pPickedMaterial = nullptr;
    void* pPickedParticleSystem = nullptr;
    Vector3 vPickedPoint;
    uint32_t iPickedMeshSubset = kNone;
    uint32_t iPickedMeshFace = kNone;
    uint32_t iPickedTerrainChunk = kNone;
    uint32_t iPickedTerrainRoadPoint = kNone;
    uint32_t iToolMode = kToolNone;
    uint32_t iToolOption = kToolOptionNone;
    float fToolScale = 1.0f;
    uint8_t iToolSelectedAxis = kAxisNone;
    Ray3 oMouseRay;
    Ray3 oPreviousMouseRay;
    bool bToolDisabled = false;
    bool bToolInUse = false;
    bool abConstraints[kConstraintCount] = {};
    uint32_t iGroupMode = kGroupWhole;
    uint32_t iSelectionMode = kSelectionSingle;
    uint32_t iSelectionFilter = kSelectAllObjects;
    uint32_t iDisplayFilter = kInitialDisplayFilter;
    uint32_t iTranslationAxisMode = kAxisGlobal;
    TranslationToolSnapMode iTranslationSnapMode = 0;
    Vector2 vRectangleStart;
    Vector2 vRectangleEnd;
    uint32_t iMeasureMode = kMeasureNone;
    Vector3 vMeasureStart;
    Vector3 vMeasureEnd;
    uint32_t iPaintMode = kPaintNone;
    float fPaintBrushSize = 1.0f;
    Vector3 vPaintBrushPosition;
    Vector3 vPaintBrushNormal = Vector3(0.0f, 1.0f, 0.0f);
    Array<Vector3, kMemTagDefault> aInnerCircle;
    Array<Vector3, kMemTagDefault> aOuterCircle;
    Array<GFXVertexV1N1T2, kMemTagDefault> aSplatVertices;
    GFXVertexBuffer* pPaintBrushSplatVB = nullptr;  // one reference
    bool bSelectionGrayed = false;
    float fGridCellSize = 1.0f;
    uint32_t iGridCellCount = 20;
    String sInfoBoxText;
    Prelighting oPrelighting;
};

inline bool SceneEditionManager::MatchesType(const Object* object, uint32_t type, bool topLevelOnly) {
    if (!object || (topLevelOnly && object->GetParent())) return false;
    if (type == Object::kTypeAll) return true;
    return type == 0 ? object->GetType() == 0 : (object->GetType() & type) != 0;
}

inline Object* SceneEditionManager::GetFirstSelectedObject(uint32_t type, bool topLevelOnly) {
    const uint32_t n = aSelectedObjects.GetCount();
    for (uint32_t i = 0; i < n; ++i)
        if (MatchesType(aSelectedObjects[i], type, topLevelOnly)) {
            iSelectionCursor = i;
            return aSelectedObjects[i];
        }
    return nullptr;
}

inline Object* SceneEditionManager::GetNextSelectedObject(const Object* object, uint32_t type, bool topLevelOnly) {
    Object* const* items = aSelectedObjects.GetItems();
    const uint32_t n = aSelectedObjects.GetCount();
    uint32_t at = iSelectionCursor;
    // The overlay's walk over every selected object, each step right after
    // the last answer: the selection holds no null (only objects with edition
    // data are added), so the next entry is the answer without a type test.
    const uint32_t next = at + 1;
    if (type == Object::kTypeAll && !topLevelOnly && __builtin_expect(next < n && items[at] == object, 1)) {
        Object* const answer = items[next];
        assert(answer);
        // Said to the compiler too, so that a caller's loop, inlined around
        // this step, drops its own null test: one branch fewer a step.
        if (!answer) __builtin_unreachable();
        iSelectionCursor = next;
        return answer;
    }
    if (__builtin_expect(at >= n || items[at] != object, 0)) {
        at = Find(aSelectedObjects, object);  // not the last answer: searched
        if (at == kNone) return nullptr;
    }
    for (uint32_t i = at + 1; i < n; ++i) {
        Object* o = items[i];
        if (MatchesType(o, type, topLevelOnly)) {
            iSelectionCursor = i;
            return o;
        }
    }
    return nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
