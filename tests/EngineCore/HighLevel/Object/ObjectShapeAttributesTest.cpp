// The shape block: nearest-subset ray search, referenced resources, copies,
// reinitialisation and curves.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using namespace Doubles;
using Triangle = TestMesh::Triangle;

// The mesh is shared by the objects of a test and starts without content; tests fill its subsets
// directly. It outlives those objects, since they are released inside the test and the mesh in
// TearDown.
class ObjectShapeTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        mesh = new TestMesh("Mesh");
    }
    void TearDown() override {
        mesh->Release();
        ObjectFixture::TearDown();
    }
    // Puts an instance of the fixture's mesh on the object. The returned block belongs to the
    // object and goes with it.
    ObjectShapeAttributes* ShapeOn(Object* o) {
        ObjectShapeAttributes* shape = o->GetShapeAttributes();
        EXPECT_TRUE(shape->CreateMeshInstance(mesh));
        return shape;
    }
    UseDoubles doubles;
    TestMesh* mesh = nullptr;
};

// A triangle across the Z axis in the plane z.
Triangle FaceAt(float z) { return Triangle{Vector3(-1, -1, z), Vector3(1, -1, z), Vector3(0, 1, z)}; }

TEST_F(ObjectShapeTest, NearestSubsetSearch) {
    struct Case {
        const char* name;
        std::vector<std::vector<Triangle>> subsets;
        Vector3 scale;
        uint32_t subset, face;
        float distance;
    };
    // Distances are squared and measured from the segment's start at z = -10. The face at -1 is 9
    // away, giving 81; those at -2 and -3 give 64 and 49. `subset` and `face` count from 0, the
    // face within its own subset.
    const Case cases[] = {
        {"nearest of two subsets", {{FaceAt(3)}, {FaceAt(5), FaceAt(-1)}}, Vector3(1, 1, 1), 1, 1, 81.0f},
        {"equal distances: the lower subset", {{FaceAt(2), FaceAt(-2)}, {FaceAt(-2)}}, Vector3(1, 1, 1), 0, 1, 64.0f},
        {"equal distances in one subset: the earlier triangle", {{FaceAt(4), FaceAt(-3), FaceAt(-3)}},
         Vector3(1, 1, 1), 0, 1, 49.0f},
        // z = -1 locally is z = -2 globally: 8 from the start, squared 64 (not the local 16).
        {"squared global distance on a scaled object", {{FaceAt(-1)}}, Vector3(2, 2, 2), 0, 0, 64.0f},
    };
    // Runs along the Z axis through the whole stack of faces, so each one is hit and the search
    // has to choose.
    const Ray3 segment(Vector3(0, 0, -10), Vector3(0, 0, 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh->subsets = c.subsets;
        Object* o = New(Object::kTypeShape);
        o->GetTransform().SetScale(c.scale);
        // Refreshes the transform after the new scale, before the search works with global
        // distances.
        o->GetTransform().Update();
        ObjectShapeAttributes* shape = ShapeOn(o);
        // Values that no case expects, so an output that was not written cannot pass for a result.
        uint32_t subset = 99, face = 99;
        float distance = -1.0f;
        ASSERT_TRUE(shape->SearchNearestIntersectingMeshSubset(segment, subset, &distance, &face));
        EXPECT_EQ(subset, c.subset);
        EXPECT_EQ(face, c.face);
        EXPECT_NEAR(distance, c.distance, 1e-3f);
        o->Release();
    }
}

TEST_F(ObjectShapeTest, RaySearchesWithoutAHitLeaveTheirOutputs) {
    Object* o = New(Object::kTypeShape);
    o->GetTransform().Update();
    ObjectShapeAttributes* shape = o->GetShapeAttributes();
    const Ray3 segment(Vector3(0, 0, -10), Vector3(0, 0, 10));
    uint32_t subset = 99;
    float distance = -1.0f;
    // Both an absent instance and an instance without a mesh must be handled before any geometry
    // is looked at. The null face pointer shows that this output is optional.
    EXPECT_FALSE(shape->SearchNearestIntersectingMeshSubset(segment, subset, &distance, nullptr));  // no instance
    ASSERT_TRUE(shape->CreateMeshInstance(nullptr));
    EXPECT_FALSE(shape->SearchNearestIntersectingMeshSubset(segment, subset, &distance, nullptr));  // no mesh
    shape->GetMeshInstance()->SetMesh(mesh);
    mesh->subsets = {{FaceAt(-1)}};
    // The face spans -1 to 1 in x and y, so a segment at (5, 5) passes it by. This is the one miss
    // of the three in which triangles are really tested.
    EXPECT_FALSE(shape->SearchNearestIntersectingMeshSubset(Ray3(Vector3(5, 5, -10), Vector3(5, 5, 10)), subset,
                                                            &distance, nullptr));
    EXPECT_EQ(subset, 99u);
    EXPECT_EQ(distance, -1.0f);
    // The list form appends: callers pass their arrays and get one entry per hit.
    Array<uint32_t, kMemTagDefault> subsets;
    subsets.Add(7);
    EXPECT_TRUE(shape->SearchIntersectingMeshSubsets(segment, subsets, nullptr, nullptr));
    // The 7 that was there plus one entry for the single face hit. A caller who reuses an array
    // has to empty it first.
    ASSERT_EQ(subsets.GetCount(), 2u);
    EXPECT_EQ(subsets[0], 7u);
    o->Release();
}

TEST_F(ObjectShapeTest, ReferencedResources) {
    TestGraphicsResource skeleton(Resource::kTypeSkeleton, "Bones");
    skeleton.AddRef();  // lives on the stack: never released to zero
    auto* t0 = new TestGraphicsResource(Resource::kTypeTexture, "T0");
    auto* t1 = new TestGraphicsResource(Resource::kTypeTexture, "T1");
    auto* m0 = new TestGraphicsResource(Resource::kTypeMaterial, "M0");
    auto* m1 = new TestGraphicsResource(Resource::kTypeMaterial, "M1");
    auto* beyond = new TestGraphicsResource(Resource::kTypeMaterial, "Beyond");
    m0->textures = {t0};
    m1->textures = {t1};
    mesh->skeleton = &skeleton;
    // Three subsets against up to four materials: the material at index 3 belongs to no subset and
    // must not be listed.
    mesh->subsets.resize(3);
    struct Case {
        const char* name;
        Resource::Type type;
        bool onlyModified;
        std::vector<Resource*> materials;
        std::vector<std::string> expected;
    };
    // The expected order is mesh, skeleton, then each material followed by its textures. An empty
    // material slot is skipped without ending the walk. The type filter decides what is listed,
    // not what is walked, so textures are found even when materials are not asked for.
    const Case cases[] = {
        {"every type", Resource::kTypeAll, false, {m0, nullptr, m1, beyond},
         {"2:Mesh", "11:Bones", "3:M0", "1:T0", "3:M1", "1:T1"}},
        {"materials only", Resource::kTypeMaterial, false, {m0, nullptr, m1}, {"3:M0", "3:M1"}},
        {"textures only: through the materials", Resource::kTypeTexture, false, {m0, m1}, {"1:T0", "1:T1"}},
        {"modified only, nothing modified but a texture", Resource::kTypeAll, true, {m0, m1}, {"1:T1"}},
        {"a duplicate is listed once", Resource::kTypeAll, false, {m0, m0}, {"2:Mesh", "11:Bones", "3:M0", "1:T0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // T1 is marked as modified just for the modified-only case. It must then be found although
        // the mesh and the material leading to it are unmodified.
        t1->modified = c.onlyModified;
        Object* o = New(Object::kTypeShape);
        ObjectShapeAttributes* shape = ShapeOn(o);
        // The cast holds because the doubles are in place, so the instance made here is a
        // TestMeshInstance.
        auto* instance = static_cast<TestMeshInstance*>(shape->GetMeshInstance());
        for (Resource* m : c.materials) instance->AddMaterial(m);
        Array<ResourceRef, kMemTagDefault> list;
        EXPECT_EQ(shape->SearchReferencedResources(c.type, list, c.onlyModified, false), !c.expected.empty());
        std::vector<std::string> got;
        // Type number and name are joined into one string, so a mismatch prints readably and order
        // is compared along with content.
        for (const ResourceRef& r : list) got.push_back(std::to_string(r.GetType()) + ":" + r.GetName().GetBuffer());
        EXPECT_EQ(got, c.expected);
        // A second walk adds nothing new.
        EXPECT_FALSE(shape->SearchReferencedResources(c.type, list, c.onlyModified, false));
        o->Release();
    }
    for (Resource* r : std::vector<Resource*>{t0, t1, m0, m1, beyond}) r->Release();
    // The mesh lives until TearDown but the skeleton is a local of this test, so the pointer is
    // cleared before it would dangle.
    mesh->skeleton = nullptr;
}

TEST_F(ObjectShapeTest, CopyTakesTheMeshInstanceOnly) {
    Object* source = New(Object::kTypeShape);
    Object* target = New(Object::kTypeShape);
    ObjectShapeAttributes* to = target->GetShapeAttributes();
    to->AddCurve();
    // A source without instance: true, nothing changes.
    ASSERT_TRUE(to->CreateMeshInstance(nullptr));
    ObjectMeshInstance* kept = to->GetMeshInstance();
    EXPECT_TRUE(to->Copy(source));
    EXPECT_EQ(to->GetMeshInstance(), kept);
    to->DestroyMeshInstance();
    ShapeOn(source)->AddCurve();
    EXPECT_TRUE(to->Copy(source));
    ASSERT_NE(to->GetMeshInstance(), nullptr);
    EXPECT_EQ(to->GetMeshInstance()->GetMesh(), mesh);
    // The source has a curve as well, so an appending copy would give 2 here.
    EXPECT_EQ(to->GetCurveCount(), 1u);  // its own, not the source's
    // 0x02 goes with a mesh instance and 0x04 with curves; both are set now. The mesh bit comes
    // from the copied instance and the curve bit from the target's own curve.
    EXPECT_EQ(to->GetFlags(), 0x06);
    // No instance can be made: false.
    to->DestroyMeshInstance();
    ObjectMeshInstance::SetCreator(nullptr);
    // The old instance was destroyed first, so a new one is needed and no creator is there to make
    // it. Both ways of getting one report false, and the 0x02 bit stays clear.
    EXPECT_FALSE(to->CopyMeshInstance(source->GetShapeAttributes()->GetMeshInstance()));
    EXPECT_FALSE(to->CreateMeshInstance(mesh));
    EXPECT_EQ(to->GetFlags() & 0x02, 0);
    source->Release();
    target->Release();
}

TEST_F(ObjectShapeTest, ResetEmptiesTheInstanceAndReinitPosesASkin) {
    Object* o = New(Object::kTypeShape);
    ObjectShapeAttributes* shape = ShapeOn(o);
    o->Reinit();
    EXPECT_TRUE(Trace().end() == std::find(Trace().begin(), Trace().end(), "skin.SetInitialPose"));
    static_cast<TestMeshInstance*>(shape->GetMeshInstance())->skinned = true;
    o->Reinit();
    // Exactly one entry after two Reinit calls: the first ran before the instance was marked as
    // skinned and must not have posed anything.
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "skin.SetInitialPose"), 1);
    // Reset keeps the instance, and with it the 0x02 bit, but takes its mesh away.
    // DestroyMeshInstance is the call that removes the instance itself.
    shape->ResetMeshInstance();
    EXPECT_EQ(shape->GetMeshInstance()->GetMesh(), nullptr);
    EXPECT_EQ(shape->GetFlags(), 0x02);
    EXPECT_EQ(Trace().back(), "instance.ClearColorVBs");
    o->Release();
    // The trace lies outside the object, so it can still be read after the release, and its last
    // entry shows the instance going with its owner.
    EXPECT_EQ(Trace().back(), "instance.destroy");
}

TEST_F(ObjectShapeTest, CurvesComeAndGoWithoutLeaks) {
    const ::Tarvex::Testing::MemoryCounters before;
    {
        ObjectShapeAttributes shape;
        std::vector<int> order;
        for (int i = 0; i < 1000; ++i) {
            GFXCurve* c = shape.AddCurve();
            ASSERT_NE(c, nullptr);
            c->SetType(Curve3::kTypeCatmullRom);
            // Gives each curve between 1 and 7 points, so the list holds curves that own different
            // amounts of memory.
            for (int p = 0; p <= i % 7; ++p) c->AddPoint(Vector3(float(i), float(p), 0));
            c->SetEndColor(GFXColor(uint32_t(i)));
            order.push_back(i);
        }
        EXPECT_EQ(shape.GetFlags(), 0x04);
        // A fixed seed keeps the removal order the same from run to run, so a failure can be
        // repeated.
        std::mt19937 rng(18);
        std::shuffle(order.begin(), order.end(), rng);
        // A plain model of the list: it holds the end colours of the curves still present, in the
        // order in which the block should have them.
        std::vector<int> alive(1000);
        for (int i = 0; i < 1000; ++i) alive[i] = i;
        for (int victim : order) {
            // The victim's number is not its index. Each removal moves the later curves down by
            // one, so the current position is looked up in the model.
            const auto at = std::find(alive.begin(), alive.end(), victim) - alive.begin();
            shape.RemoveCurveAt(uint32_t(at));
            // The full comparison below runs for victims divisible by 97, eleven of the thousand,
            // because comparing the whole list after each removal would take far longer.
            alive.erase(alive.begin() + at);
            // The others keep their order (their colours name them).
            if (!alive.empty() && victim % 97 == 0)
                for (uint32_t k = 0; k < alive.size(); ++k)
                    ASSERT_EQ(shape.GetCurveAt(k)->GetEndColor().GetValue(), uint32_t(alive[k]));
        }
        EXPECT_EQ(shape.GetCurveCount(), 0u);
        shape.RemoveCurveAt(0);  // out of range: nothing
        // These ten are left in place on purpose, to give the destructor something to free before
        // the counters are compared.
        for (int i = 0; i < 10; ++i) shape.AddCurve()->AddPoint(Vector3(1, 1, 1));
    }  // the block's destructor frees what is left
    before.ExpectUnchanged();
}

// Shape blocks made with their objects start on a line of their own (a heap
// block's 16-byte alignment split them across two lines as often as not),
// count as one heap block each while they live, and are refused as heap
// blocks are when the memory budget is spent: the object then has no shape.
TEST_F(ObjectShapeTest, BlocksAreWholeLinesCountedAndRefusedAsHeapBlocks) {
    const ::Tarvex::Testing::MemoryCounters before;
    std::vector<Object*> made;
    for (int i = 0; i < 16; ++i) {
        // Read anew for each object, so the difference of 1 stands for this object's shape block
        // alone; the object itself comes from the factory's own slots.
        const int64_t blocks = Memory::GetAllocCount();
        Object* o = factory->CreateObject(uint32_t(Object::kTypeShape), 0);
        ASSERT_NE(o, nullptr);
        made.push_back(o);
        ASSERT_NE(o->GetShapeAttributes(), nullptr);
        // Blocks aligned to 16 bytes would land on a 64-byte boundary by chance about one time in
        // four, so sixteen in a row make a lucky pass very unlikely.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o->GetShapeAttributes()) % 64, 0u) << i;
        EXPECT_EQ(Memory::GetAllocCount() - blocks, 1) << i;
    }
    const int64_t blocks = Memory::GetAllocCount();
    Memory::SetFailAfter(0);
    Object* refused = factory->CreateObject(uint32_t(Object::kTypeShape), 0);
    // Lifted before the first ASSERT, which would otherwise leave the test with allocations still
    // failing for the tests after it.
    Memory::SetFailAfter(-1);
    ASSERT_NE(refused, nullptr);  // its slot is the factory's own
    EXPECT_EQ(refused->GetShapeAttributes(), nullptr);
    // The type bit goes together with the block, so code that asks HasType before using the shape
    // does not meet a null pointer.
    EXPECT_FALSE(refused->HasType(Object::kTypeShape));
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    refused->Release();
    for (Object* o : made) o->Release();
    before.ExpectUnchanged();
}

TEST_F(ObjectShapeTest, ACurveThatCannotBeStoredChangesNothing) {
    ObjectShapeAttributes shape;
    for (int i = 0; i < 4; ++i) ASSERT_NE(shape.AddCurve(), nullptr);  // fills the first block
    shape.RemoveCurveAt(0);
    // Clears the flags so that the next check proves AddCurve itself sets 0x04. They are cleared
    // again below to show that a failing AddCurve does not.
    shape.SetFlags(0);
    ASSERT_NE(shape.AddCurve(), nullptr);  // fits in place
    EXPECT_EQ(shape.GetFlags(), 0x04);
    shape.SetFlags(0);
    // Four curves fill the storage again, so the next one cannot be added without an allocation.
    Memory::SetFailAfter(0);
    EXPECT_EQ(shape.AddCurve(), nullptr);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(shape.GetCurveCount(), 4u);
    EXPECT_EQ(shape.GetFlags(), 0);
}

TEST_F(ObjectShapeTest, CurvesDefaultToWhiteAndRenderablesTellTheTimeSinceTheirLastDraw) {
    GFXCurve curve;
    EXPECT_EQ(curve.GetStartColor().GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(curve.GetEndColor().GetValue(), 0xFFFFFFFFu);
    Timer* timer = kernel().GetTimer();
    ASSERT_NE(timer, nullptr);
    // The elapsed time is set once here and the timer is not updated again, so the exact float
    // comparisons below hold.
    timer->Update();
    // The delta is the elapsed time minus the time of the last draw. With no draw yet that time
    // counts as 0, leaving the full elapsed time; after UpdateRenderingTime both are equal and the
    // delta is 0.
    EXPECT_EQ(curve.GetLastRenderingTimeDelta(), timer->GetElapsed());  // never drawn
    curve.UpdateRenderingTime();
    EXPECT_EQ(curve.GetLastRenderingTimeDelta(), 0.0f);
    EXPECT_EQ(curve.GetLastRenderingTime(), timer->GetElapsed());
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
