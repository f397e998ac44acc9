// The editor selection: toggling in group and rectangle modes, patterns,
// the walk, the filters and the preview, road point codes, the navigation and
// chunk sets, the rectangle test, the selection sphere and the constraints
// selecting recomputes.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using EditionTesting::EditorSceneFixture;
using Objects = std::vector<Object*>;
constexpr uint32_t kSelectAll = Object::kTypeAll;
constexpr uint32_t kMarks = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagSelectedWithGroup;

class SceneEditionSelectionTest : public EditorSceneFixture {
protected:
    // top (group) { a, sub (group) { b } }, and a lone object.
    void Hierarchy() {
        top = Add(scene, Object::kTypeGroup);
        a = AddMember(top);
        sub = AddMember(top, Object::kTypeGroup);
        b = AddMember(sub);
        lone = Add(scene, Object::kTypeShape);
    }
    // An active camera that projects every point onto itself (identity
    // view-projection) and whose frustum lets everything in, so that points
    // name their device coordinates and depth exactly.
    Object* Camera(const Vector3& at = Vector3()) {
        Object* camera = Add(scene, Object::kTypeCamera);
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        ObjectCameraAttributes* c = camera->GetCameraAttributes();
        c->mViewProjection = Matrix44();
        for (Plane& p : c->oFrustum.aPlanes) p = Plane(0, 0, 0, 0);
        return camera;
    }
    void Rectangle(float x0, float y0, float x1, float y1) {
        em->SetRectangleSelectionStart(Vector2(x0, y0));
        em->SetRectangleSelectionEnd(Vector2(x1, y1));
    }

    Object* top = nullptr;
    Object* a = nullptr;
    Object* sub = nullptr;
    Object* b = nullptr;
    Object* lone = nullptr;
};

TEST_F(SceneEditionSelectionTest, ToggleInGroupAndSelectionModes) {
    Hierarchy();
    // Group mode 0, single selection: the top-level group's subtree, children first.
    em->ToggleObjectSelection(b);
    EXPECT_EQ(Selection(), Objects({a, sub, b, top}));
    EXPECT_EQ(Flags(a) & kMarks, kMarks);
    EXPECT_EQ(Flags(b) & kMarks, kMarks);
    EXPECT_EQ(Flags(top) & kMarks, ObjectEditionData::kFlagSelected);
    EXPECT_TRUE(em->IsSelectionMatchingPattern(SceneEditionManager::kPatternGroupWithSubtree));
    // Again: all off.
    em->ToggleObjectSelection(b);
    EXPECT_TRUE(Selection().empty());
    for (Object* o : {top, a, sub, b}) EXPECT_EQ(Flags(o) & kMarks, 0u);
    // Rectangle mode: a child toggles nothing.
    em->SetSelectionMode(SceneEditionManager::kSelectionRectangle);
    em->ToggleObjectSelection(b);
    EXPECT_TRUE(Selection().empty());
    // Group mode 1: the child alone, bit 1 clear.
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    em->ToggleObjectSelection(b);
    EXPECT_EQ(Selection(), Objects({b}));
    EXPECT_EQ(Flags(b) & kMarks, ObjectEditionData::kFlagSelected);
    em->ToggleObjectSelection(top);  // a group on its own
    EXPECT_EQ(Selection(), Objects({b, top}));
    EXPECT_FALSE(em->IsObjectSelected(a));
}

TEST_F(SceneEditionSelectionTest, PatternsAndQueries) {
    Hierarchy();
    struct Case {
        uint32_t pattern;
        bool empty, one, group, groupAndLone;
    };
    // Selections: nothing; {lone}; top's subtree; top's subtree and lone.
    const Case cases[] = {
        {SceneEditionManager::kPatternNothing, true, false, false, false},
        {SceneEditionManager::kPatternOne, false, true, false, false},
        {SceneEditionManager::kPatternGroupWithSubtree, false, false, true, false},
        {SceneEditionManager::kPatternMany, false, false, true, true},
        {SceneEditionManager::kPatternSomeGroup, false, false, true, true},
        {SceneEditionManager::kPatternMainObject, false, true, false, true},  // the main object is `lone`
        {9, false, false, false, false},
    };
    em->SetMainObject(lone);
    auto check = [&](int which) {
        for (const Case& c : cases) {
            const bool expected[] = {c.empty, c.one, c.group, c.groupAndLone};
            EXPECT_EQ(em->IsSelectionMatchingPattern(c.pattern), expected[which]) << which << " " << c.pattern;
        }
    };
    check(0);
    EXPECT_TRUE(em->AreAllSelectedObjectsOfClass(Object::kTypeLight));  // empty: true
    EXPECT_EQ(em->GetLastSelectedObject(kSelectAll, false), nullptr);
    em->ToggleObjectSelection(lone);
    check(1);
    em->ToggleObjectSelection(lone);
    em->ToggleObjectSelection(a);
    check(2);
    em->ToggleObjectSelection(lone);
    check(3);

    EXPECT_EQ(em->SearchSelectedObjectCount(Object::kTypeGroup), 2u);
    EXPECT_EQ(em->SearchSelectedObjectCount(0), 2u);  // a and b: no attributes
    EXPECT_EQ(em->SearchSelectedObjectCount(kSelectAll), 5u);
    EXPECT_FALSE(em->AreAllSelectedObjectsOfClass(Object::kTypeGroup));
    EXPECT_EQ(em->GetFirstSelectedObject(Object::kTypeShape, false), lone);
    EXPECT_EQ(em->GetLastSelectedObject(Object::kTypeGroup, false), top);
    EXPECT_EQ(em->GetLastSelectedObject(0, false), b);
    EXPECT_EQ(em->GetLastSelectedObject(Object::kTypeLight, false), nullptr);
    // Top-level walk: top and lone only.
    EXPECT_EQ(em->GetFirstSelectedObject(kSelectAll, true), top);
    EXPECT_EQ(em->GetNextSelectedObject(top, kSelectAll, true), lone);
    EXPECT_EQ(em->GetNextSelectedObject(lone, kSelectAll, true), nullptr);
    // A walk from an object that is not selected, or from the middle.
    Object* other = Add(scene);
    EXPECT_EQ(em->GetNextSelectedObject(other, kSelectAll, false), nullptr);
    EXPECT_EQ(em->GetNextSelectedObject(sub, kSelectAll, false), b);
}

// The walk over every type, step after step from the last answer, visits the
// whole selection in order and ends with null; a selection changed under the
// walk is followed from where the object now stands.
TEST_F(SceneEditionSelectionTest, WalkOverEveryTypeFollowsTheSelection) {
    Hierarchy();
    em->ToggleObjectSelection(top);  // the members first, then the group
    em->ToggleObjectSelection(lone);
    const auto walk = [&] {
        Objects seen;
        for (Object* o = em->GetFirstSelectedObject(kSelectAll, false); o && seen.size() < 10;
             o = em->GetNextSelectedObject(o, kSelectAll, false))
            seen.push_back(o);
        return seen;
    };
    ASSERT_EQ(walk(), Objects({a, sub, b, top, lone}));
    EXPECT_EQ(em->GetNextSelectedObject(lone, kSelectAll, false), nullptr);  // the end, twice

    // Mid-walk, the answer before the cursor leaves the selection: the
    // next step starts from where the last answer now is.
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    ASSERT_EQ(em->GetFirstSelectedObject(kSelectAll, false), a);
    ASSERT_EQ(em->GetNextSelectedObject(a, kSelectAll, false), sub);
    em->ToggleObjectSelection(a);
    EXPECT_EQ(em->GetNextSelectedObject(sub, kSelectAll, false), b);
    EXPECT_EQ(em->GetNextSelectedObject(a, kSelectAll, false), nullptr);  // no longer selected
    EXPECT_EQ(walk(), Objects({sub, b, top, lone}));
}

TEST_F(SceneEditionSelectionTest, RebuildFromSavedMarksAndClear) {
    Hierarchy();
    b->GetEditionData()->SetEditionFlags(ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagImported);
    lone->GetEditionData()->SetEditionFlags(ObjectEditionData::kFlagSelected);
    lone->GetEditionData()->SetToolBits(0x1FF & ~0x2);
    em->RebuildObjectSelectionFromScene();
    EXPECT_EQ(Selection(), Objects({b, lone}));  // the scene's order (by identifier)
    EXPECT_FALSE(em->GetAxisConstraint(1));       // translation Y: lone forbids it

    em->ClearObjectSelection(false);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(Flags(b), uint32_t(ObjectEditionData::kFlagImported));
    // Marks on objects not in the selection are cleared only with `true`.
    a->GetEditionData()->SetEditionFlags(ObjectEditionData::kFlagSelectedWithGroup);
    em->ClearObjectSelection(false);
    EXPECT_EQ(Flags(a), uint32_t(ObjectEditionData::kFlagSelectedWithGroup));
    em->ClearObjectSelection(true);
    EXPECT_EQ(Flags(a), 0u);
}

TEST_F(SceneEditionSelectionTest, FiltersAndShapePreview) {
    Hierarchy();
    em->ToggleObjectSelection(lone);
    // 14: the first selected shape becomes the preview, through a working copy.
    em->SetSelectionFilter(SceneEditionManager::kSelectShapePreview);
    EXPECT_EQ(em->GetPreviewObject(), lone);
    Object* copy = em->GetTemporaryPreviewObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, lone);
    EXPECT_EQ(copy->GetScene(), nullptr);  // never in the scene
    EXPECT_EQ(Selection(), Objects({lone}));
    // 14 then 5: the preview ends, the selection is cleared, the copy stays.
    em->SetSelectionFilter(SceneEditionManager::kSelectShapes);
    EXPECT_EQ(em->GetPreviewObject(), nullptr);
    EXPECT_EQ(em->GetTemporaryPreviewObject(), nullptr);  // answered only while previewing
    EXPECT_TRUE(Selection().empty());
    em->ToggleObjectSelection(lone);
    em->SetSelectionFilter(SceneEditionManager::kSelectShapePreview);
    EXPECT_EQ(em->GetTemporaryPreviewObject(), copy);  // the same working copy
    // Non-shapes never become the preview.
    em->SetTemporaryPreviewObject(a);
    EXPECT_EQ(em->GetPreviewObject(), lone);
    // The same filter again changes nothing.
    em->SetSelectionFilter(SceneEditionManager::kSelectShapePreview);
    EXPECT_EQ(em->GetPreviewObject(), lone);
    // Clear releases the copy (ASan reports a leak otherwise).
    em->Clear();
    EXPECT_EQ(em->GetSelectionFilter(), 0u);
}

TEST_F(SceneEditionSelectionTest, PreviewCopyGetsAnEmptyBufferOfTheMeshFormat) {
    ResourceFactory* resources = kernel().GetResourceFactory();
    resources->SetCreateFunction(Resource::kTypeMesh, &ResourceFactory::CreateThrough<GFXMesh>);
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    GFXVertexBuffer* vb = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, 12, &vb));
    mesh->CreateSubset()->SetVB(vb);
    vb->Release();
    Object* shape = Add(scene, Object::kTypeShape);
    ASSERT_TRUE(shape->GetShapeAttributes()->CreateMeshInstance(mesh));
    const uint32_t meshRefs = mesh->GetRefCount();

    em->SetTemporaryPreviewObject(shape);
    Object* copy = em->GetTemporaryPreviewObject();
    ASSERT_NE(copy, nullptr);
    const ObjectMeshInstance* instance = copy->GetShapeAttributes()->GetMeshInstance();
    ASSERT_NE(instance, nullptr);
    GFXMesh* temporary = dynamic_cast<GFXMesh*>(instance->GetMesh());
    ASSERT_NE(temporary, nullptr);
    EXPECT_NE(temporary, mesh);
    EXPECT_EQ(mesh->GetRefCount(), meshRefs);  // the copy does not keep the preview's mesh
    ASSERT_EQ(temporary->GetSubsetCount(), 1u);
    const GFXVertexBuffer* buffer = temporary->GetSubsetAt(0)->GetVB();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetVertexFormat(), GFXVertexBuffer::kFormatPNT0);
    EXPECT_EQ(buffer->GetVertexCount(), 12u);
    EXPECT_EQ(buffer->GetUsedVertexCount(), 0u);
    EXPECT_EQ(temporary->GetRefCount(), 1u);  // the copy's instance only
    // Clear releases the copy, its mesh and buffer (ASan's leak check).
    em->Clear();
    EXPECT_EQ(em->GetTemporaryPreviewObject(), nullptr);
    mesh->Release();
}

TEST_F(SceneEditionSelectionTest, RoadPointCodes) {
    struct Case {
        uint32_t layer, road, point, code;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 2, 3, 0x00100203},
        {4095, 4095, 254, 0xFFFFFFFE},
        {7, 4095, 255, 0x007FFFFF},
        {4096, 0, 0, 0xFFFFFFFF},  // refused
        {0, 4096, 0, 0xFFFFFFFF},
        {0, 0, 256, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const uint32_t code = SceneEditionManager::EncodeTerrainRoadPoint(c.layer, c.road, c.point);
        EXPECT_EQ(code, c.code) << c.layer << " " << c.road << " " << c.point;
        if (code == SceneEditionManager::kNone) continue;
        uint32_t l, r, p;
        SceneEditionManager::DecodeTerrainRoadPoint(code, l, r, p);
        EXPECT_EQ(l, c.layer);
        EXPECT_EQ(r, c.road);
        EXPECT_EQ(p, c.point);
    }
    // No set takes the refused code.
    em->SetTerrainRoadPointSelected(SceneEditionManager::kNone, true);
    em->ToggleTerrainRoadPointSelection(SceneEditionManager::kNone);
    EXPECT_EQ(em->GetSelectedTerrainRoadPointCount(), 0u);
    EXPECT_EQ(em->GetLastSelectedTerrainRoadPoint(), SceneEditionManager::kNone);
}

TEST_F(SceneEditionSelectionTest, RoadPointsOnTheTerrain) {
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    uint32_t layer, road, other;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, other));
    terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(1, 0, 0));
    terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(3, 0, 0));
    terrain->AddRoadLayerCurvePointAt(layer, other, Vector3(0, 0, 8));
    const uint32_t p0 = SceneEditionManager::EncodeTerrainRoadPoint(layer, road, 0);
    const uint32_t p1 = SceneEditionManager::EncodeTerrainRoadPoint(layer, road, 1);
    const uint32_t q0 = SceneEditionManager::EncodeTerrainRoadPoint(layer, other, 0);
    const uint32_t stale = SceneEditionManager::EncodeTerrainRoadPoint(layer, 9, 0);
    em->SetTerrainRoadPointSelected(p0, true);
    em->SetTerrainRoadPointSelected(p0, true);  // no duplicate
    em->ToggleTerrainRoadPointSelection(p1);
    em->SetTerrainRoadPointSelected(stale, true);
    EXPECT_EQ(em->GetSelectedTerrainRoadPointCount(), 3u);
    EXPECT_EQ(em->GetSelectedTerrainRoadPointPositionAt(1).x, 3.0f);
    EXPECT_EQ(em->GetLastSelectedTerrainRoadPointPosition().x, 0.0f);  // the stale code names no point
    EXPECT_EQ(em->GetSelectedTerrainRoadPointAt(3), SceneEditionManager::kNone);
    Sphere s;
    ASSERT_TRUE(em->ComputeSelectionBoundingSphere(s));
    EXPECT_FLOAT_EQ(s.vCenter.x, 2.0f);  // the stale code is left out
    EXPECT_FLOAT_EQ(s.fRadius, 1.0f);
    // Points 0 and 1 of a two-point road: the road goes; the stale code is skipped.
    em->DeleteSelectedTerrainRoadPoints();
    EXPECT_EQ(em->GetSelectedTerrainRoadPointCount(), 0u);
    ASSERT_EQ(terrain->GetRoadLayerAt(layer)->GetCurveCount(), 1u);
    EXPECT_EQ(terrain->GetRoadLayerAt(layer)->GetCurveAt(0)->GetPointAt(0).z, 8.0f);
    (void)q0;
}

TEST_F(SceneEditionSelectionTest, TerrainAndNavigationSets) {
    em->SetTerrainChunkSelected(3, true, false);
    em->SetTerrainChunkSelected(3, true, false);
    EXPECT_EQ(em->GetSelectedTerrainChunkCount(), 1u);
    em->SetTerrainChunkSelected(3, true, true);  // without the check
    EXPECT_EQ(em->GetSelectedTerrainChunkCount(), 2u);
    em->SetTerrainChunkSelected(3, false, false);  // the first occurrence
    EXPECT_EQ(em->GetSelectedTerrainChunkCount(), 1u);
    em->ToggleTerrainChunkSelection(3);
    em->ToggleTerrainChunkSelection(5);
    EXPECT_EQ(em->GetSelectedTerrainChunkAt(0), 5u);
    EXPECT_EQ(em->GetSelectedTerrainChunkAt(1), SceneEditionManager::kNone);
    em->SetTerrainMaterialLayerSelected(1, true);
    em->SetTerrainMaterialLayerSelected(2, true);
    em->SetTerrainMaterialLayerSelected(1, false);
    EXPECT_EQ(em->GetSelectedTerrainMaterialLayerCount(), 1u);
    EXPECT_EQ(em->GetSelectedTerrainMaterialLayerAt(0), 2u);
    em->SetTerrainRoadLayerSelected(4, true);
    em->SetTerrainModifierSelected(6, true);
    em->SetTerrainVegetationLayerSelected(8, true);
    EXPECT_EQ(em->GetSelectedTerrainRoadLayerAt(0) + em->GetSelectedTerrainModifierAt(0) +
                  em->GetSelectedTerrainVegetationLayerAt(0),
              18u);
    em->Clear();  // every terrain set empties
    EXPECT_EQ(em->GetSelectedTerrainChunkCount() + em->GetSelectedTerrainMaterialLayerCount() +
                  em->GetSelectedTerrainRoadLayerCount() + em->GetSelectedTerrainModifierCount() +
                  em->GetSelectedTerrainVegetationLayerCount(),
              0u);
    // Without nodes, a stale node index is skipped when the marks are cleared.
    em->ClearNavigationNodeSelection();
    EXPECT_EQ(em->GetSelectedNavigationNodeCount(), 0u);
}

TEST_F(SceneEditionSelectionTest, RectangleSelection) {
    Camera(Vector3(0.25f, 0.25f, 0.5f));  // never selects itself
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    Object* inside = Placed(Vector3(0.25f, 0.125f, 0.5f));
    Placed(Vector3(0.75f, 0.125f, 0.5f));  // right of the rectangle
    Placed(Vector3(0.125f, 0.125f, 0.0f));  // depth 0
    Placed(Vector3(0.125f, 0.125f, 1.0f));  // depth 1
    Object* hidden = Placed(Vector3(0.125f, 0.25f, 0.5f));
    hidden->SetFlags(hidden->GetFlags() & ~uint32_t(Object::kFlagVisible));
    Object* frozen = Placed(Vector3(-0.25f, -0.25f, 0.5f));
    uint16_t layer;
    ASSERT_TRUE(em->AddLayer(layer));
    em->SetObjectLayer(frozen, layer);
    em->SetLayerFreeze(layer, true);
    Object* light = Placed(Vector3(0.375f, 0.375f, 0.5f), Object::kTypeLight);
    // A group whose member is visible but which is not.
    Object* group = Placed(Vector3(-4, -4, 0.5f), Object::kTypeGroup);
    group->SetFlags(group->GetFlags() & ~uint32_t(Object::kFlagVisible));
    Object* member = AddMember(group);
    member->SetFlags(member->GetFlags() | Object::kFlagVisible);
    member->GetTransform().SetTranslation(Vector3(-0.125f, 0.125f, 0.5f), kGlobalSpace);
    member->Update(true);
    em->SetSelectionMode(SceneEditionManager::kSelectionRectangle);

    // Given either way, the same rectangle.
    Rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({inside, light}));
    em->ClearObjectSelection(true);
    Rectangle(0.5f, 0.5f, -0.5f, -0.5f);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({inside, light}));
    // Again: toggled off.
    em->ToggleInRectangleSelection();
    EXPECT_TRUE(Selection().empty());
    // The layer thawed, its object comes in.
    em->SetLayerFreeze(layer, false);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({inside, frozen, light}));
    // Filter 3 reaches lights only; 8 reaches nothing.
    em->SetSelectionFilter(SceneEditionManager::kSelectLights);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({light}));
    em->SetSelectionFilter(8);
    em->ToggleInRectangleSelection();
    EXPECT_TRUE(Selection().empty());
    // A point on the rectangle's edge is out.
    em->SetSelectionFilter(SceneEditionManager::kSelectAllObjects);
    Rectangle(0.25f, 0.0f, 0.5f, 0.5f);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({light}));
    // Without an active camera nothing happens.
    scene->SetActiveCamera(nullptr);
    em->ToggleInRectangleSelection();
    EXPECT_EQ(Selection(), Objects({light}));
}

TEST_F(SceneEditionSelectionTest, RectangleSelectionOfNodes) {
    Camera();
    SceneNavigationManager* nav = scene->GetNavigationManager();
    ASSERT_NE(nav, nullptr);
    nav->AddNode(Vector3(0.125f, 0.125f, 0.5f));
    nav->AddNode(Vector3(0.125f, 0.25f, 0.0f));  // depth 0
    nav->AddNode(Vector3(0.25f, 0.25f, 1.0f));   // depth 1
    nav->AddNode(Vector3(0.5f, 0.25f, 0.5f));    // on the edge
    nav->AddNode(Vector3(0.25f, 0.375f, 0.5f));
    em->SetSelectionFilter(SceneEditionManager::kSelectNavigationNodes);
    Rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    em->ToggleInRectangleSelection();
    ASSERT_EQ(em->GetSelectedNavigationNodeCount(), 2u);
    EXPECT_EQ(em->GetSelectedNavigationNodeAt(0), 0u);
    EXPECT_EQ(em->GetSelectedNavigationNodeAt(1), 4u);
    EXPECT_TRUE(nav->GetNode(0)->iSelection & SceneNavigationManager::kNodeSelected);
    // Filter 10 over a selected node deselects it.
    Rectangle(0.0f, 0.0f, 0.2f, 0.2f);
    em->ToggleInRectangleSelection();
    ASSERT_EQ(em->GetSelectedNavigationNodeCount(), 1u);
    EXPECT_EQ(em->GetSelectedNavigationNodeAt(0), 4u);
    EXPECT_FALSE(nav->GetNode(0)->iSelection & SceneNavigationManager::kNodeSelected);
    // A filter change clears the marks; so does a node set that outlived its nodes.
    em->SetSelectionFilter(SceneEditionManager::kSelectAllObjects);
    EXPECT_EQ(em->GetSelectedNavigationNodeCount(), 0u);
    EXPECT_FALSE(nav->GetNode(4)->iSelection & SceneNavigationManager::kNodeSelected);
    em->SetSelectionFilter(SceneEditionManager::kSelectNavigationNodes);
    Rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    em->ToggleInRectangleSelection();
    nav->Clear();
    em->ClearNavigationNodeSelection();  // indices past the node count are skipped
    EXPECT_EQ(em->GetSelectedNavigationNodeCount(), 0u);
}

TEST_F(SceneEditionSelectionTest, RectangleSelectionOfChunksAndRoadPoints) {
    Camera();
    em->SetSelectionFilter(SceneEditionManager::kSelectTerrainRoadPoints);
    Rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    em->ToggleInRectangleSelection();  // no terrain: nothing
    EXPECT_EQ(em->GetSelectedTerrainRoadPointCount(), 0u);
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    uint32_t layer, road;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
    terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(0.75f, 0.0f, 0.5f));
    terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(0.25f, 0.0f, 0.5f));
    em->ToggleInRectangleSelection();
    ASSERT_EQ(em->GetSelectedTerrainRoadPointCount(), 1u);
    EXPECT_EQ(em->GetSelectedTerrainRoadPointAt(0), SceneEditionManager::EncodeTerrainRoadPoint(layer, road, 1));
    em->SetSelectionFilter(SceneEditionManager::kSelectTerrainChunks);
    em->ToggleInRectangleSelection();  // a terrain without chunks
    EXPECT_EQ(em->GetSelectedTerrainChunkCount(), 0u);
}

TEST_F(SceneEditionSelectionTest, SelectionSphere) {
    Sphere untouched(Vector3(9, 9, 9), 9);
    EXPECT_FALSE(em->ComputeSelectionBoundingSphere(untouched));
    EXPECT_EQ(untouched.fRadius, 9.0f);
    Object* one = Placed(Vector3(4, 5, 6));
    em->ToggleObjectSelection(one);
    Sphere s;
    ASSERT_TRUE(em->ComputeSelectionBoundingSphere(s));
    EXPECT_FLOAT_EQ(s.vCenter.x, one->GetBoundingSphere().vCenter.x);
    EXPECT_FLOAT_EQ(s.vCenter.z, one->GetBoundingSphere().vCenter.z);
    EXPECT_FLOAT_EQ(s.fRadius, one->GetBoundingSphere().fRadius);
    // Two objects: the box through both spheres.
    Object* two = Placed(Vector3(-4, 5, 6));
    em->ToggleObjectSelection(two);
    ASSERT_TRUE(em->ComputeSelectionBoundingSphere(s));
    EXPECT_NEAR(s.vCenter.x, 0.0f, 1e-5f);
    EXPECT_NEAR(s.fRadius, 4.0f + one->GetBoundingSphere().fRadius, 1e-5f);
}

TEST_F(SceneEditionSelectionTest, ToolConstraints) {
    Hierarchy();
    em->SetToolMode(SceneEditionManager::kToolTranslation);
    // The main object selected: only scaling.
    em->SetMainObject(lone);
    em->ToggleObjectSelection(lone);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(em->GetAxisConstraint(i), i >= 6) << i;
    EXPECT_FALSE(em->IsAxisEnabled(SceneEditionManager::kAxisX));
    em->ToggleObjectSelection(lone);
    em->SetMainObject(nullptr);
    // An object without bit 0x2: translation Y cleared.
    a->GetEditionData()->SetToolBits(0x1FF & ~0x2);
    em->SetGroupMode(SceneEditionManager::kGroupEach);
    em->ToggleObjectSelection(a);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(em->GetAxisConstraint(i), i != 1) << i;
    // A group with its subtree ignores the members' words.
    em->SetGroupMode(SceneEditionManager::kGroupWhole);
    em->ClearObjectSelection(true);
    em->ToggleObjectSelection(top);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_TRUE(em->GetAxisConstraint(i)) << i;
    em->ResetToolConstraints(false);
    em->UpdateToolConstraints(a);  // never raises
    EXPECT_FALSE(em->GetAxisConstraint(0));
}

TEST_F(SceneEditionSelectionTest, ToolScaleFollowsTheAnchor) {
    em->SetMouseRay(Ray3(Vector3(0, 0, 8), Vector3(0, 0, -100)));
    em->ComputeToolScale();
    EXPECT_EQ(em->GetToolScale(), 1.0f);  // no tool mode
    em->SetToolMode(SceneEditionManager::kToolTranslation);
    em->ComputeToolScale();
    EXPECT_EQ(em->GetToolScale(), 1.0f);  // no anchor
    // A road point anchors the tool while no object is selected.
    ASSERT_TRUE(scene->CreateTerrain());
    uint32_t layer, road;
    ASSERT_TRUE(scene->GetTerrain()->AddRoadLayer(layer));
    ASSERT_TRUE(scene->GetTerrain()->AddRoadLayerCurveAt(layer, road));
    scene->GetTerrain()->AddRoadLayerCurvePointAt(layer, road, Vector3(0, 0, 0));
    em->SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(layer, road, 0), true);
    em->ComputeToolScale();
    EXPECT_FLOAT_EQ(em->GetToolScale(), 1.0f);  // 8 × 0.125
    em->SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(layer, 5, 0), true);
    em->ComputeToolScale();
    EXPECT_EQ(em->GetToolScale(), 1.0f);  // the last code names no point: no anchor
    // The last selected object wins.
    Object* o = Placed(Vector3(0, 0, -8));
    em->ToggleObjectSelection(o);
    em->ComputeToolScale();
    EXPECT_FLOAT_EQ(em->GetToolScale(), 2.0f);
    Vector3 anchor;
    ASSERT_TRUE(em->GetToolAnchor(anchor));
    EXPECT_EQ(anchor.z, -8.0f);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
