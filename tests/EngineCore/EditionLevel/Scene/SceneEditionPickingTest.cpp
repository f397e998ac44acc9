// Picking under the mouse ray (kinds against the selection and display
// filters, the 0.05 near limit, ties with the terrain, layers and hidden
// parents), then the face selection on a preview box and the split of its
// subset, with faces, indices and buffers at their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace PickingTest {

using EditionTesting::EditorSceneFixture;
using M = SceneEditionManager;
using Triangle = std::array<float, 9>;

// Fixture for picking: an active camera at the origin, plus helpers that lay a flat terrain, empty
// the scene and run a pick. A test first sets the display and selection filters, then calls Pick,
// then reads the point, subset, face and terrain chunk from em, where they belong to the latest
// pick.
class SceneEditionPickingTest : public EditorSceneFixture {
protected:
    void SetUp() override {
        EditorSceneFixture::SetUp();
        // Real meshes: the terrain's nodes, the preview copy and explode make them.
        kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeMesh, &ResourceFactory::CreateThrough<GFXMesh>);
        // It stands where kAhead starts, so the "camera shown" row expects the camera at -5 and
        // not this one. With nothing hit, the picked point is measured from here, hence z -10.
        camera = Placed(Vector3(0, 0, 0), Object::kTypeCamera);
        scene->SetActiveCamera(camera);
    }
    // Four flat 32-unit chunks at height 0 from (0, 0, 0) to (64, 0, 64),
    // their nodes made active by a camera high above.
    void FlatTerrain() {
        // The ASSERT macros return without a value, so this helper has to be void, and a failure
        // ends the helper rather than the calling test.
        ASSERT_TRUE(scene->CreateTerrain());
        Terrain* terrain = scene->GetTerrain();
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t at = 0;
            ASSERT_TRUE(terrain->AddChunk(at));
            // i = 0, 1, 2, 3 gives the corners (0, 0), (32, 0), (0, 32) and (32, 32) in x and z.
            // The point (40, 40) therefore lies in chunk 3, the index the terrain test expects.
            const float x = 32.0f * float(i % 2), z = 32.0f * float(i / 2);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 8, z + 32)));
            terrain->SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            ASSERT_TRUE(terrain->GetChunkAt(at)->oGeometryMap.SetSize(3));
            terrain->GetChunkAt(at)->oGeometryMap.Clear(0.0f, Vector3(0, 1, 0));
        }
        // The chunks' boxes and height maps are filled in by now; the terrain's own box and the
        // chunk tree are built from finished chunks.
        terrain->ComputeBoundingBox();
        ASSERT_TRUE(terrain->RebuildChunkTree());
        Object* above = Placed(Vector3(32, 5000, 32), Object::kTypeCamera);
        above->GetCameraAttributes()->OnObjectUpdate();
        terrain->GetChunkTree().Update(above);
        ASSERT_GT(terrain->GetChunkTree().GetActiveNodeCount(), 0u);
        // Proves the ground can be hit before a test relies on it. The ray starts at y 10 and
        // meets the ground at y 0, a distance of 10, and the call reports the square, 100.
        float sq = 0;
        ASSERT_TRUE(terrain->SearchNearestActiveNodeIntersection(Ray3(Vector3(40, 10, 40), Vector3(40, -90, 40)), &sq));
        ASSERT_NEAR(sq, 100.0f, 1e-3f);
        // The extra camera was needed for the tree update alone, so it leaves the scene before
        // anything is picked.
        scene->RemoveObject(above);
    }
    // Returns null for a terrain hit as well as for a miss; GetPickedTerrainChunk tells the two
    // apart, being kNone on a miss.
    Object* Pick(const Ray3& ray) {
        em->SetMouseRay(ray);
        em->ComputePickedObject();
        return em->GetPickedObject();
    }
    void RemoveAllBut(Object* keep) {
        // The objects are gathered into a separate list first, because removing them changes the
        // scene being searched. Those with a parent are not removed directly: they leave together
        // with it.
        Scene::ObjectList all;
        scene->SearchAllObjects(Object::kTypeAll, all);
        for (Object* o : all)
            if (o != keep && !o->GetParent()) scene->RemoveObject(o);
    }

    Object* camera = nullptr;
};

// The second argument is an end point, not a direction: the ray runs 100 units down -z from the
// camera's position.
const Ray3 kAhead(Vector3(0, 0, 0), Vector3(0, 0, -100));

TEST_F(SceneEditionPickingTest, KindsAndFilters) {
    // Each row makes its object 5 units down the ray.
    const Vector3 at(0, 0, -5);
    auto light = [&] {
        Object* o = Placed(at, Object::kTypeLight);
        o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
        return o;
    };
    auto sensor = [&] {
        Object* o = Placed(at, Object::kTypeSensor);
        uint32_t i = 0;
        EXPECT_TRUE(o->GetSensorAttributes()->CreateSensor(i));
        o->GetSensorAttributes()->SetSensorActiveAt(i, false);  // tested whether active or not
        // The sensor was added after Placed returned, so the object is updated once more with it
        // in place.
        o->Update(true);
        return o;
    };
    // The inner lambda runs long after plain has returned, so it copies type; a reference to that
    // parameter would dangle by then.
    auto plain = [&](uint32_t type) { return [this, at, type] { return Placed(at, type); }; };
    auto shape = [&] { return Shape(BoxMesh(), at); };
    // Two filters act independently, and an object must pass both. "light hidden" fails on display
    // alone, "light, cameras filter" on selection alone. Shapes and groups are picked even with
    // display 0. std::function lets the different lambdas share one column.
    const struct {
        const char* name;
        std::function<Object*()> make;
        uint32_t display, selection;
        bool picked;
    } cases[] = {
        {"light shown", light, M::kShowLights, M::kSelectAllObjects, true},
        {"light hidden", light, 0, M::kSelectAllObjects, false},
        {"light, lights filter", light, M::kShowLights, M::kSelectLights, true},
        {"light, cameras filter", light, M::kShowLights, M::kSelectCameras, false},
        {"sensor shown", sensor, M::kShowSensors, M::kSelectSensors, true},
        {"sensor hidden", sensor, 0, M::kSelectAllObjects, false},
        {"helper shown", plain(0), M::kShowHelpers, M::kSelectAllObjects, true},
        {"helper hidden", plain(0), 0, M::kSelectAllObjects, false},
        {"helper, groups filter", plain(0), M::kShowHelpers, M::kSelectGroups, false},
        {"sfx shown", plain(Object::kTypeSfx), M::kShowSfx, M::kSelectSfx, true},
        {"sfx hidden", plain(Object::kTypeSfx), 0, M::kSelectAllObjects, false},
        {"camera shown", plain(Object::kTypeCamera), M::kShowCameras, M::kSelectCameras, true},
        {"camera hidden", plain(Object::kTypeCamera), 0, M::kSelectAllObjects, false},
        {"group, display 0", plain(Object::kTypeGroup), 0, M::kSelectGroups, true},
        {"shape, display 0", shape, 0, M::kSelectAllObjects, true},
        {"shape, preview filter", shape, 0, M::kSelectShapePreview, true},
        {"shape, lights filter", shape, 0, M::kSelectLights, false},
        {"shape, filter 7", shape, 0, M::kSelectOccluders, false},
        {"shape, filter 8", shape, 0, 8, false},
        {"group, filter 9", plain(Object::kTypeGroup), 0, 9, false},
        {"shape, filter 11", shape, 0, 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects of all rows stand at the same place, so one left over from the previous row
        // could be hit instead of the new one.
        RemoveAllBut(camera);
        Object* o = c.make();
        em->SetDisplayFilter(c.display);
        em->SetSelectionFilter(c.selection);
        EXPECT_EQ(Pick(kAhead), c.picked ? o : nullptr);
        // z falls along the ray, so at most -4 means at least 4 units from the eye. That leaves
        // room for a volume reaching up to 1 unit in front of the centre at -5.
        if (c.picked) EXPECT_LE(em->GetPickedPoint().z, -4.0f);
    }
}

TEST_F(SceneEditionPickingTest, NearestBeyondTheNearLimit) {
    em->SetDisplayFilter(0);
    // The first box's front face is 0.04 from the eye: too near, so the one behind.
    Object* near = Shape(BoxMesh(), Vector3(0, 0, -0.54f));
    Object* far = Shape(BoxMesh(), Vector3(0, 0, -5));
    // The boxes reach 0.5 from their centres: -0.54 + 0.5 = -0.04 for the near one, -5 + 0.5 =
    // -4.5 for the far one. The near box's back face at -1.04 is past the limit, yet must not
    // count as a hit either.
    EXPECT_EQ(Pick(kAhead), far);
    EXPECT_NEAR(em->GetPickedPoint().z, -4.5f, 1e-4f);
    EXPECT_EQ(em->GetPickedMeshSubset(), 0u);
    EXPECT_NE(em->GetPickedMeshFace(), M::kNone);
    // Moved back, the first box is nearer and wins.
    near->GetTransform().SetTranslation(Vector3(0, 0, -2), kGlobalSpace);
    // The transform was changed directly, so the object and its bounding box are refreshed before
    // the next pick; the front face is now at -1.5, ahead of -4.5.
    near->Update(true);
    near->UpdateBoundingBox();
    EXPECT_EQ(Pick(kAhead), near);

    // A frozen layer and a hidden parent are skipped.
    uint16_t layer = 0;
    // The near box stays on this frozen layer to the end of the test, which is why hiding the far
    // one afterwards leaves nothing to pick.
    ASSERT_TRUE(em->AddLayer(layer));
    ASSERT_TRUE(em->SetObjectLayer(near, layer));
    ASSERT_TRUE(em->SetLayerFreeze(layer, true));
    EXPECT_EQ(Pick(kAhead), far);
    Object* parent = Placed(Vector3(0, 0, 0), Object::kTypeGroup);
    // The flag is cleared on the parent and the far box keeps its own, so the pick has to look at
    // the parent to skip it.
    parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(far, false));
    EXPECT_EQ(Pick(kAhead), nullptr);

    // Nothing hit: 10 units ahead of the active camera, no object, no subset.
    EXPECT_FLOAT_EQ(em->GetPickedPoint().z, -10.0f);
    EXPECT_EQ(em->GetPickedMeshSubset(), M::kNone);
    EXPECT_EQ(em->GetPickedTerrainChunk(), M::kNone);
}

TEST_F(SceneEditionPickingTest, TerrainAgainstObjects) {
    FlatTerrain();
    em->SetDisplayFilter(0);
    const Ray3 down(Vector3(40, 10, 40), Vector3(40, -90, 40));
    EXPECT_EQ(Pick(down), nullptr);
    EXPECT_EQ(em->GetPickedTerrainChunk(), 3u);
    EXPECT_NEAR(em->GetPickedPoint().y, 0.0f, 1e-4f);
    // A box whose top lies on the ground: the same distance, the object keeps it.
    Object* box = Shape(BoxMesh(), Vector3(40, -0.5f, 40));
    // The centre at -0.5 plus the half height 0.5 puts the top at y 0, so box and ground are both
    // 10 units from the ray's start.
    EXPECT_EQ(Pick(down), box);
    // Filters that reach no object still reach the terrain.
    for (uint32_t filter : {7u, 8u, 9u, 11u}) {
        // The box is still there and won the tie a moment ago; a null object now shows that the
        // filter turned it away while the terrain was still tested.
        em->SetSelectionFilter(filter);
        EXPECT_EQ(Pick(down), nullptr) << filter;
        EXPECT_EQ(em->GetPickedTerrainChunk(), 3u) << filter;
    }
}

// ---------------------------------------------------------------------------
// Faces and explode on a preview box: 24 welded vertices, 36 indices.

class SceneEditionFacesTest : public SceneEditionPickingTest {
protected:
    // Leaves a preview whose subset 0 is the picked one, which the face tests start from. A fatal
    // failure here makes gtest skip the test body.
    void SetUp() override {
        SceneEditionPickingTest::SetUp();
        em->SetDisplayFilter(0);
        mesh = BoxMesh();
        preview = Shape(mesh, Vector3(0, 0, -5));
        em->SetSelectionFilter(M::kSelectShapePreview);
        em->SetTemporaryPreviewObject(preview);
        ASSERT_EQ(Pick(kAhead), preview);
        ASSERT_EQ(em->GetPickedMeshSubset(), 0u);
    }
    // Reads the temporary preview object, not the shape in preview: toggling a face on puts its
    // three vertices in this buffer, and toggling it off takes them out.
    GFXVertexBuffer* Highlight() {
        const Object* t = em->GetTemporaryPreviewObject();
        return static_cast<GFXMesh*>(t->GetShapeAttributes()->GetMeshInstance()->GetMesh())->GetSubsetAt(0)->GetVB();
    }
    // Returns a copy in selection order. Callers toggle faces while looping over it, which would
    // shift the positions in the editor's own list under the loop.
    std::vector<uint32_t> Faces() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < em->GetSelectedFaceCount(); ++i) out.push_back(em->GetSelectedFaceAt(i));
        return out;
    }
    // Every triangle of the mesh's first subset as its positions, sorted.
    static std::vector<Triangle> Triangles(const GFXMesh* m) {
        std::vector<Triangle> out;
        const GFXMeshSubset* s = m->GetSubsetAt(0);
        const GFXVertexBuffer* vb = s->GetVB();
        const GFXIndexBuffer* ib = s->GetIB();
        const uint8_t* v = vb->GetSystemData();
        // Without an index buffer the vertices are taken in order, as if the indices were 0, 1, 2
        // and so on.
        const uint32_t n = ib ? ib->GetIndexCount() : vb->GetVertexCount();
        std::vector<uint32_t> index(n);
        if (ib) {
            // Lock is not const, hence the cast on a mesh that is only read. EXPECT is used
            // because ASSERT cannot appear in a function that returns a value.
            EXPECT_TRUE(const_cast<GFXIndexBuffer*>(ib)->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0));
            for (uint32_t i = 0; i < n; ++i)
                index[i] = ib->GetIndexSize() == 2 ? reinterpret_cast<const uint16_t*>(ib->GetLockedData())[i]
                                                   : reinterpret_cast<const uint32_t*>(ib->GetLockedData())[i];
            const_cast<GFXIndexBuffer*>(ib)->Unlock();
        } else {
            for (uint32_t i = 0; i < n; ++i) index[i] = i;
        }
        // An incomplete triangle at the end is dropped: with n = 14, t takes 0, 3, 6 and 9, and 12
        // + 3 exceeds 14, leaving 4 triangles.
        for (uint32_t t = 0; t + 3 <= n; t += 3) {
            Triangle tri;
            for (uint32_t k = 0; k < 3; ++k)
                std::memcpy(&tri[3 * k], v + size_t(index[t + k]) * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kPosition), 12);
            out.push_back(tri);
        }
        // Sorting makes two results comparable whatever order their triangles are stored in; the
        // corner order within a triangle still matters.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Replaces the preview subset by a plain list of `count` distinct vertices.
    void PlainSubset(uint32_t count) {
        GFXMeshSubset* s = mesh->GetSubsetAt(0);
        GFXVertexBuffer* vb = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(s->GetVB()->GetVertexFormat(), 0, count, &vb));
        ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        for (uint32_t i = 0; i < count; ++i) {
            // The points (0, 0), (1, 1), (2, 4), (3, 9) and so on lie on a parabola, so no three
            // are in line and the triangles all differ.
            const float p[3] = {float(i), float(i * i), 1.0f};
            std::memcpy(vb->GetLockedData() + i * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kPosition), p, 12);
        }
        vb->Unlock();
        s->SetIB(nullptr);
        s->SetVB(vb);
        // The subset holds its own reference by now, so the one from Create is given back.
        vb->Release();
    }

    GFXMesh* mesh = nullptr;
    Object* preview = nullptr;
};

TEST_F(SceneEditionFacesTest, ToggleFaces) {
    // Selects face 5 to record what the highlight buffer starts with, then deselects it so the
    // cases begin empty. The other six floats of t stay unset, so comparisons must stop at 12
    // bytes.
    const Triangle face5 = [&] {
        em->ToggleObjectFaceSelection(0, 5);
        Triangle t;
        std::memcpy(t.data(), Highlight()->GetSystemData(), 12);  // first vertex only is compared below
        em->ToggleObjectFaceSelection(0, 5);
        return t;
    }();
    // 36 indices make 12 triangles, so 12 is the first invalid face. Three times 0x55555555 is
    // 0xFFFFFFFF, the largest 32-bit value, and adding 1 wraps to 0, which would defeat a careless
    // range check. Eight faces fill 24 highlight vertices, so the ninth is refused.
    const struct {
        const char* name;
        std::vector<std::array<uint32_t, 2>> toggles;  // subset, face
        std::vector<uint32_t> faces;
    } cases[] = {
        {"another subset", {{1, 0}}, {}},
        {"the same face twice", {{0, 3}, {0, 3}}, {}},
        {"the middle one of three toggled off", {{0, 2}, {0, 5}, {0, 7}, {0, 5}}, {2, 7}},
        {"face at the triangle count", {{0, 12}}, {}},
        {"face far past the triangles", {{0, 0x55555555}}, {}},
        {"highlight buffer full at 8 faces", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}},
         {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t f : Faces()) em->ToggleObjectFaceSelection(0, f);
        ASSERT_EQ(Highlight()->GetUsedVertexCount(), 0u);
        for (const auto& t : c.toggles) em->ToggleObjectFaceSelection(t[0], t[1]);
        EXPECT_EQ(Faces(), c.faces);
        EXPECT_EQ(Highlight()->GetUsedVertexCount(), 3 * c.faces.size());
    }
    // Faces 2 and 7 after 5 left: the highlight holds their vertices in that order.
    for (uint32_t f : Faces()) em->ToggleObjectFaceSelection(0, f);
    // With the list emptied, face 5 is alone in the buffer and its vertices start at offset 0,
    // where face5 was recorded.
    em->ToggleObjectFaceSelection(0, 5);
    EXPECT_EQ(std::memcmp(Highlight()->GetSystemData(), face5.data(), 12), 0);

    // An index value past the vertices: the face is refused, nothing read.
    GFXIndexBuffer* ib = mesh->GetSubsetAt(0)->GetIB();
    // Entry 3 * 9 + 1 = 28 is the second corner of face 9. The value 60000 still fits in 16 bits
    // but is far past the 24 vertices.
    ASSERT_TRUE(ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
    if (ib->GetIndexSize() == 2)
        reinterpret_cast<uint16_t*>(ib->GetLockedData())[3 * 9 + 1] = 60000;
    else
        reinterpret_cast<uint32_t*>(ib->GetLockedData())[3 * 9 + 1] = 0x7FFFFFFF;
    ib->Unlock();
    em->ToggleObjectFaceSelection(0, 9);
    EXPECT_EQ(Faces(), std::vector<uint32_t>({5}));
}

TEST_F(SceneEditionFacesTest, ExplodeSplitsEveryTriangleOnce) {
    // rest and selected add up to the whole triangles: 10 + 2 and 4 + 8 make the box's 12, and 14
    // vertices give 4, split 3 + 1. "every face" lists eight because the highlight holds no more.
    const struct {
        const char* name;
        uint32_t plainVertices;  // 0: the box as it is
        std::vector<uint32_t> faces;
        uint32_t rest, selected;
    } cases[] = {
        {"12-triangle box, faces 0 and 5", 0, {0, 5}, 10, 2},
        {"every face", 0, {0, 1, 2, 3, 4, 5, 6, 7}, 4, 8},
        {"14 vertices: 2 trailing dropped", 14, {1}, 3, 1},
        // Face 11 was selected on the box, then the subset shrank.
        {"stale face ignored", 14, {0, 11}, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh preview box each time.
        em->SetTemporaryPreviewObject(nullptr);
        // The old box stood at the same place, so it has to go before the new one can be picked.
        scene->RemoveObject(preview);
        mesh = BoxMesh();
        preview = Shape(mesh, Vector3(0, 0, -5));
        em->SetTemporaryPreviewObject(preview);
        ASSERT_EQ(Pick(kAhead), preview);
        // Faces are toggled while the subset is still the full box; face 11 is valid here and goes
        // stale once PlainSubset leaves 4 triangles.
        for (uint32_t f : c.faces) em->ToggleObjectFaceSelection(0, f);
        const std::vector<Triangle> before = Triangles(mesh);
        if (c.plainVertices) PlainSubset(c.plainVertices);
        const std::vector<Triangle> all = Triangles(mesh);

        GFXMesh* rest = nullptr;
        GFXMesh* selected = nullptr;
        ASSERT_TRUE(em->ExplodeMeshFromSelection(&rest, &selected, "rest", "picked"));
        ASSERT_NE(rest, nullptr);
        ASSERT_NE(selected, nullptr);
        const std::vector<Triangle> a = Triangles(rest), b = Triangles(selected);
        EXPECT_EQ(a.size(), c.rest);
        EXPECT_EQ(b.size(), c.selected);
        std::vector<Triangle> both(a);
        both.insert(both.end(), b.begin(), b.end());
        // Each half is sorted, but the two joined are not. Equality with the sorted original then
        // shows that no triangle was lost, doubled or altered.
        std::sort(both.begin(), both.end());
        EXPECT_EQ(both, c.plainVertices ? std::vector<Triangle>(all.begin(), all.begin() + 4) : before);
        // The preview subset gets an index buffer again.
        EXPECT_NE(mesh->GetSubsetAt(0)->GetIB(), nullptr);
        // The caller owns both meshes on success and must release them.
        rest->Release();
        selected->Release();
    }
}

TEST_F(SceneEditionFacesTest, ExplodeRefusalsLeaveTheOutputs) {
    // Marker addresses that are compared but not followed, to show that a refused call writes to
    // neither output.
    GFXMesh* rest = reinterpret_cast<GFXMesh*>(0x10);
    GFXMesh* selected = reinterpret_cast<GFXMesh*>(0x20);
    EXPECT_FALSE(em->ExplodeMeshFromSelection(&rest, &selected, "a", "b"));  // no faces
    // With a face selected, the null output is the one reason left for the next refusal.
    em->ToggleObjectFaceSelection(0, 4);
    EXPECT_FALSE(em->ExplodeMeshFromSelection(nullptr, &selected, "a", "b"));
    // Every allocation count up to success: a failure leaves both outputs and
    // keeps the preview whole; the sanitizer finds what a failure leaked.
    bool done = false;
    // Raising n by one lets the allocations get further before one fails, until a run succeeds and
    // ends the loop. The bound of 200 stops a call that never succeeds.
    for (int64_t n = 0; n < 200 && !done; ++n) {
        Memory::SetFailAfter(n);
        done = em->ExplodeMeshFromSelection(&rest, &selected, "a", "b");
        // Turned off straight after the call, because the checks below allocate memory themselves.
        Memory::SetFailAfter(-1);
        if (!done) {
            EXPECT_EQ(rest, reinterpret_cast<GFXMesh*>(0x10)) << n;
            EXPECT_EQ(selected, reinterpret_cast<GFXMesh*>(0x20)) << n;
        }
        // Checked after the successful run too: exploding copies the triangles out and leaves the
        // preview with all 12.
        EXPECT_EQ(Triangles(mesh).size(), 12u) << n;
    }
    // Has to be an ASSERT: without a success both pointers still hold the marker addresses, and
    // the lines below would follow them.
    ASSERT_TRUE(done);
    EXPECT_EQ(Triangles(selected).size(), 1u);
    rest->Release();
    selected->Release();
}

}  // namespace PickingTest
}  // namespace EngineCore
}  // namespace Tarvex
