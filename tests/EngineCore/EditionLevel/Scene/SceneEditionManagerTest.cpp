// The scene edition manager's life: who makes it, its first state and what
// Clear resets, the settings with rules of their own, and the scene's hooks:
// objects removed while the editor names them, undo references, copies and
// the temporary preview released by Clear.
#include <gtest/gtest.h>

#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using EditionTesting::EditorSceneFixture;
using Objects = std::vector<Object*>;
constexpr uint32_t kAll = Object::kTypeAll;

class SceneEditionManagerTest : public EditorSceneFixture {};

TEST_F(SceneEditionManagerTest, FirstStateAndClear) {
    EXPECT_EQ(em->GetScene(), scene);
    EXPECT_EQ(em->GetDisplayFilter(), 0x2203FFu);
    EXPECT_EQ(em->GetGridCellCount(), 20u);
    EXPECT_EQ(em->GetGridCellSize(), 1.0f);
    EXPECT_EQ(em->GetPaintBrushNormal().y, 1.0f);
    EXPECT_EQ(em->GetPickedMeshSubset(), SceneEditionManager::kNone);
    EXPECT_EQ(em->GetPickedTerrainRoadPoint(), SceneEditionManager::kNone);
    EXPECT_EQ(em->GetPrelightingAmbientOcclusionQuality(), 50);
    EXPECT_TRUE(em->GetPrelightingLightmapUseQuantizer());
    EXPECT_EQ(em->GetPrelightingLightmapResolution(), 5);
    EXPECT_EQ(em->GetTerrainPrelightingAmbientOcclusionDistance(), 10.0f);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_FALSE(em->GetAxisConstraint(i));

    // Clear resets the editing state and keeps the settings.
    Object* o = Add(scene);
    em->ToggleObjectSelection(o);
    em->SetToolMode(SceneEditionManager::kToolScaling);
    em->SetGroupMode(1);
    em->SetSelectionMode(1);
    em->SetSelectionFilter(SceneEditionManager::kSelectShapes);
    em->SetDisplayFilter(0x1);
    em->SetMeasureMode(SceneEditionManager::kMeasureDistance);
    em->SetSelectionGrayed(true);
    em->StartToolUsage();
    em->SetToolDisabled(true);
    em->SetTranslationToolSnapMode(3);
    em->SetGridCellCount(7);
    em->SetInfoBoxText(String("info"));
    em->SetPrelightingClipDistance(3.0f);
    em->SetRectangleSelectionEnd(Vector2(0.5f, 0.5f));
    em->SetPickedObject(o, Vector3(1, 2, 3));
    uint16_t layer;
    ASSERT_TRUE(em->AddLayer(layer));
    em->Clear();
    EXPECT_EQ(em->GetToolMode(), 0u);
    EXPECT_EQ(em->GetGroupMode(), 0u);
    EXPECT_EQ(em->GetSelectionMode(), 0u);
    EXPECT_EQ(em->GetSelectionFilter(), 0u);
    EXPECT_EQ(em->GetDisplayFilter(), 0x2603FFu);
    EXPECT_EQ(em->GetMeasureMode(), 0u);
    EXPECT_FALSE(em->IsSelectionGrayed());
    EXPECT_FALSE(em->IsToolInUse());
    EXPECT_FALSE(em->IsToolDisabled());
    EXPECT_EQ(em->GetTranslationToolSnapMode(), 0u);
    EXPECT_EQ(em->GetPickedObject(), nullptr);
    EXPECT_EQ(em->GetSelectedObjectCount(), 0u);
    EXPECT_FALSE(em->IsObjectSelected(o));
    EXPECT_EQ(em->GetLayerCount(), 1);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_FALSE(em->GetAxisConstraint(i));
    EXPECT_EQ(em->GetGridCellCount(), 7u);
    EXPECT_STREQ(em->GetInfoBoxText().GetBuffer(), "info");
    EXPECT_EQ(em->GetPrelightingClipDistance(), 3.0f);
    EXPECT_EQ(em->GetRectangleSelectionEnd().x, 0.5f);
}

TEST_F(SceneEditionManagerTest, SettingsWithRules) {
    em->AddDisplayFilter(0x400);
    em->RemoveDisplayFilter(0x3);
    EXPECT_EQ(em->GetDisplayFilter(), 0x2207FCu);
    EXPECT_TRUE(em->TestDisplayFilter(0x1 | 0x4));
    EXPECT_FALSE(em->TestDisplayFilter(0x1 | 0x2));

    const Ray3 first(Vector3(1, 0, 0), Vector3(1, 0, -5));
    const Ray3 second(Vector3(2, 0, 0), Vector3(2, 0, -5));
    em->SetMouseRay(first);
    em->SetMouseRay(second);
    EXPECT_EQ(em->GetPreviousMouseRay().vStart.x, 1.0f);
    EXPECT_EQ(em->GetMouseRay().vStart.x, 2.0f);

    em->AddPaintBrushInnerCircleVertex(Vector3(1, 2, 3));
    em->AddPaintBrushOuterCircleVertex(Vector3(4, 5, 6));
    EXPECT_EQ(em->GetPaintBrushInnerCircleVertexAt(0).z, 3.0f);
    EXPECT_EQ(em->GetPaintBrushOuterCircleVertexAt(1).x, 0.0f);  // past the count: the origin
    em->ClearPaintBrushInnerCircleVertices();
    EXPECT_EQ(em->GetPaintBrushInnerCircleVertexCount(), 0u);
    EXPECT_EQ(em->GetPaintBrushOuterCircleVertexCount(), 1u);
    EXPECT_FALSE(em->ComputePaintBrushSplatVB(Vector2(0, 0), Vector2(1, 1), 0.0f));  // no terrain
    EXPECT_EQ(em->GetPaintBrushSplatVB(), nullptr);

    // IsAxisEnabled: the mode, the disabled flag, the constraint, the tool in
    // use (no axis is selected until the tools pick one).
    struct Case {
        uint32_t mode;
        bool disabled, inUse;
        uint8_t axis;
        bool constraint, expected;
    };
    const Case cases[] = {
        {SceneEditionManager::kToolNone, false, false, 1, true, false},
        {SceneEditionManager::kToolTranslation, false, false, 1, true, true},
        {SceneEditionManager::kToolRotation, false, false, 3, true, true},
        {SceneEditionManager::kToolScaling, false, false, 2, true, true},
        {SceneEditionManager::kToolTranslation, false, false, 4, true, false},
        {SceneEditionManager::kToolTranslation, false, false, 0, true, false},
        {SceneEditionManager::kToolTranslation, true, false, 1, true, false},
        {SceneEditionManager::kToolTranslation, false, false, 2, false, false},
        {SceneEditionManager::kToolRotation, false, true, 2, true, false},
        {4, false, false, 1, true, false},
    };
    Object* o = Add(scene);
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    em->ToggleObjectSelection(o);
    for (const Case& c : cases) {
        o->GetEditionData()->SetToolBits(c.constraint ? 0x1FF : 0);
        em->SetToolMode(c.mode);
        em->SetToolDisabled(c.disabled);
        if (c.inUse)
            em->StartToolUsage();
        else
            em->StopToolUsage();
        EXPECT_EQ(em->IsAxisEnabled(c.axis), c.expected) << c.mode << " " << int(c.axis);
    }
}

TEST_F(SceneEditionManagerTest, RemovedObjectsLeaveEveryEditorList) {
    Object* group = Add(scene, Object::kTypeGroup);
    Object* member = AddMember(group, Object::kTypeShape);
    Object* keep = Add(scene);
    Object* shape = Add(scene, Object::kTypeShape);
    em->ToggleObjectSelection(group);  // group and member
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    em->ToggleObjectSelection(keep);
    em->ToggleObjectSelection(shape);
    em->SetMainObject(member);
    em->SetPickedObject(member, Vector3());
    ASSERT_EQ(em->GetSelectedObjectCount(), 4u);
    em->GetFirstSelectedObject(kAll, false);
    em->GetNextSelectedObject(member, kAll, false);  // the cursor names the member

    // The group goes, and its member with it: out of the selection, the
    // layer, the main and the picked object; their marks are cleared.
    group->AddRef();  // kept alive to read its marks
    ASSERT_TRUE(scene->RemoveObject(group));
    EXPECT_EQ(Selection(), Objects({keep, shape}));
    EXPECT_EQ(em->GetMainObject(), nullptr);
    EXPECT_EQ(em->GetPickedObject(), nullptr);
    EXPECT_EQ(em->GetLayerObjectCount(0), 2u);
    EXPECT_EQ(Flags(group), 0u);
    EXPECT_EQ(em->GetObjectLayer(group), SceneEditionManager::kNoLayer);
    EXPECT_EQ(em->GetObjectLayer(member), SceneEditionManager::kNoLayer);
    group->Release();  // gone now: nothing below may reach it (ASan)
    em->ComputeToolConstraints();
    Sphere s;
    EXPECT_TRUE(em->ComputeSelectionBoundingSphere(s));
    EXPECT_EQ(em->GetLastSelectedObject(kAll, false), shape);

    // The preview object removed: the preview ends, the working copy stays.
    em->SetTemporaryPreviewObject(shape);
    ASSERT_EQ(em->GetPreviewObject(), shape);
    ASSERT_TRUE(scene->RemoveObject(shape));
    EXPECT_EQ(em->GetPreviewObject(), nullptr);
    EXPECT_EQ(Selection(), Objects({keep}));

    // Everything removed at once.
    em->SetMainObject(keep);
    scene->RemoveAllObjects();
    EXPECT_EQ(em->GetSelectedObjectCount(), 0u);
    EXPECT_EQ(em->GetMainObject(), nullptr);
    EXPECT_EQ(em->GetLayerObjectCount(0), 0u);
    em->ComputeToolConstraints();
    em->Clear();
}

TEST_F(SceneEditionManagerTest, UndoAndCopyReferences) {
    Object* group = Add(scene, Object::kTypeGroup);
    Object* member = AddMember(group);
    Object* plain = Add(scene);
    const uint32_t groupRefs = group->GetRefCount(), memberRefs = member->GetRefCount();
    const uint32_t count = scene->GetObjectCount();
    em->ToggleObjectSelection(group);
    em->ToggleObjectSelection(plain);

    // The copy buffer: one copy per selected top-level object.
    em->BackupObjectSelection();
    ASSERT_EQ(em->GetCopyBuffer().GetCount(), 2u);
    EXPECT_TRUE(em->GetCopyBuffer()[0]->HasType(Object::kTypeGroup));
    EXPECT_EQ(em->GetCopyBuffer()[0]->GetScene(), nullptr);
    em->BackupObjectSelection();  // refilled, the old copies released
    EXPECT_EQ(em->GetCopyBuffer().GetCount(), 2u);

    // Delete then restore: the counts come back.
    EXPECT_FALSE(em->SetObjectAsToBeDeleted(nullptr));
    ASSERT_TRUE(em->SetObjectAsToBeDeleted(group));
    EXPECT_EQ(scene->GetObjectCount(), count - 2);
    EXPECT_EQ(group->GetScene(), nullptr);
    EXPECT_FALSE(em->IsObjectSelected(group));
    EXPECT_FALSE(em->SetObjectAsToBeDeleted(group));  // not in the scene any more
    EXPECT_EQ(em->GetToBeDeletedObjectCount(), 1u);
    EXPECT_EQ(em->RestoreLastToBeDeletedObject(), group);
    EXPECT_EQ(em->RestoreLastToBeDeletedObject(), nullptr);
    EXPECT_EQ(scene->GetObjectCount(), count);
    EXPECT_EQ(group->GetRefCount(), groupRefs);
    EXPECT_EQ(member->GetRefCount(), memberRefs);
    EXPECT_EQ(em->GetObjectLayer(member), 0);  // back on the default layer

    // Deleted objects still held at Clear (and destruction) are released:
    // ASan's leak check runs at the end of the test binary.
    ASSERT_TRUE(em->SetObjectAsToBeDeleted(plain));
    em->SetTemporaryPreviewObject(nullptr);
    scene->Clear();
    EXPECT_EQ(em->GetToBeDeletedObjectCount(), 0u);
    EXPECT_EQ(em->GetCopyBuffer().GetCount(), 0u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
