/*
 * Builds small scenes in editor mode and checks what the scene's searches return: object counts by
 * kind and state, name and resource filters, frustum, collision, ray and sensor queries, and the
 * combined bounding sphere. The tests set up objects or textures, run a query and compare the
 * names, pointers or numbers that come back. The boolean results do not share one meaning: some
 * report a find, while the frustum search reports that candidates were visited.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

class SceneQueriesTest : public SceneFixture {
protected:
    void SetUp() override {
        // The mode has to be set first, because the base SetUp passes it to the kernel's Init.
        eMode = Kernel::kModeEditor;  // objects carry names
        SceneFixture::SetUp();
        scene = scenes->GetScene("Queries");
    }
    void TearDown() override {
        scene->Release();
        SceneFixture::TearDown();
    }
    // Returns a borrowed pointer: the scene keeps the only reference. Update runs after the move,
    // so a query that follows meets the object at its new place.
    Object* Named(const char* name, uint32_t type = 0, const Vector3& at = Vector3(0, 0, 0)) {
        Object* o = Add(scene, type);
        o->GetEditionData()->SetName(name);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        return o;
    }
    static std::vector<std::string> Names(const Scene::ObjectList& list) {
        std::vector<std::string> out;
        for (const Object* o : list) out.push_back(o->GetName());
        return out;
    }
    Scene* scene = nullptr;
};

TEST_F(SceneQueriesTest, Counts) {
    Object* group = Named("g", Object::kTypeGroup);
    // The test never adds the member to the scene itself, yet the total of 4 below includes it, so
    // joining a group that is in the scene brings it in. The group keeps it alive once the test's
    // own reference is released.
    Object* member = factory->CreateObject(Object::kTypeLight, 0);
    group->GetGroupAttributes()->AddSubObject(member, false);
    member->Release();
    Object* temp = Named("t", Object::kTypeLight);
    temp->SetFlags(temp->GetFlags() | Object::kFlagTemporary);
    Named("plain");
    EXPECT_TRUE(scene->ContainsObjectsOfType(Object::kTypeLight));
    EXPECT_FALSE(scene->ContainsObjectsOfType(Object::kTypeSensor));
    // g, its member, t and plain make 4. The saveable count of 2 leaves out t as temporary and the
    // member as part of a group.
    EXPECT_EQ(scene->SearchObjectCount(Object::kTypeAll), 4u);
    EXPECT_EQ(scene->SearchTemporaryObjectCount(Object::kTypeAll), 1u);
    EXPECT_EQ(scene->SearchInGroupObjectCount(Object::kTypeLight), 1u);
    EXPECT_EQ(scene->SearchSaveableObjectCount(Object::kTypeAll), 2u);  // the group and "plain"
    // An object under a runtime identifier is temporary too, for every kind
    // mask and for all kinds (counted from the packed flags and the keys).
    Object* runtime = factory->CreateObject(Object::kTypeLight, 0);
    runtime->SetID(Scene::kRuntimeIDBit | 5);
    ASSERT_TRUE(scene->AddObject(runtime));
    runtime->Release();
    EXPECT_EQ(scene->SearchTemporaryObjectCount(Object::kTypeAll), 2u);
    EXPECT_EQ(scene->SearchTemporaryObjectCount(Object::kTypeLight), 2u);
    EXPECT_EQ(scene->SearchTemporaryObjectCount(Object::kTypeGroup), 0u);
    EXPECT_EQ(scene->SearchSaveableObjectCount(Object::kTypeAll), 2u);
}

TEST_F(SceneQueriesTest, NameSearches) {
    Named("FrontDoor1");
    Named("door");
    Named("Window");
    // The empty name is there for the empty search text below, which must find nothing, not even
    // this object.
    Add(scene)->GetEditionData()->SetName("");
    // The single search wants the whole name in exact case: Door does not match door, nor is it
    // accepted as a part of FrontDoor1.
    EXPECT_EQ(scene->SearchObjectWithName(Object::kTypeAll, "Door"), nullptr);
    EXPECT_EQ(std::string(scene->SearchObjectWithName(Object::kTypeAll, "door")->GetName()), "door");
    struct Case {
        const char* text;
        bool caseSensitive, beginsWith, result;
        std::vector<std::string> found;
    };
    // Finds are expected in the order the objects were added. With case respected, do is a prefix
    // of door only; FrontDoor1 neither starts with it nor contains it in that case.
    const Case cases[] = {
        {"DOOR", false, false, true, {"FrontDoor1", "door"}},
        {"DOOR", true, false, false, {}},
        {"", false, false, false, {}},
        {"do", true, true, true, {"door"}},
        {"fRONT", false, true, true, {"FrontDoor1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene::ObjectList list;
        const bool result = c.beginsWith
                                ? scene->SearchObjectsWitchNameBeginsWith(Object::kTypeAll, c.text, list, c.caseSensitive)
                                : scene->SearchObjectsWitchNameContains(Object::kTypeAll, c.text, list, c.caseSensitive);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Names(list), c.found);
    }
}

TEST_F(SceneQueriesTest, FrustumSearchReportsVisitsNotFinds) {
    Object* camera = Named("cam", Object::kTypeCamera);
    camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    const Frustum& view = camera->GetCameraAttributes()->oFrustum;
    Scene::ObjectList list;
    EXPECT_FALSE(scene->SearchAllObjectsInFrustum(Object::kTypeLight, view, list));
    // The camera looks towards negative z, so a light at z = 50 is visited but not listed: the
    // result turns true while the list stays empty.
    Named("behind", Object::kTypeLight, Vector3(0, 0, 50));
    EXPECT_TRUE(scene->SearchAllObjectsInFrustum(Object::kTypeLight, view, list));
    EXPECT_TRUE(list.IsEmpty());
    Named("ahead", Object::kTypeLight, Vector3(0, 0, -50));
    EXPECT_TRUE(scene->SearchAllObjectsInFrustum(Object::kTypeLight, view, list));
    EXPECT_EQ(Names(list), std::vector<std::string>{"ahead"});
}

TEST_F(SceneQueriesTest, SceneTexturesInResourceSearches) {
    auto texture = [](const char* name, bool modified) {
        Testing::TestResource* t = new Testing::TestResource(Resource::kTypeTexture);
        t->SetName(name);
        // Flag 4 is what the only-modified search goes by: just sky/left carries it, and just
        // sky/left is expected there.
        if (modified) t->AddFlags(4);
        else t->RemoveFlags(4);
        return t;
    };
    Testing::TestResource* back = texture("sky/back", false);
    Testing::TestResource* face = texture("sky/left", true);
    scene->SetBackgroundTexture(back);
    scene->SetSkyBoxFaceMap(0, face);
    back->Release();
    face->Release();
    struct Case {
        Resource::Type type;
        bool onlyModified;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {Resource::kTypeSound, false, {}},
        {Resource::kTypeTexture, false, {"sky/back", "sky/left"}},
        {Resource::kTypeAll, true, {"sky/left"}},
    };
    for (const Case& c : cases) {
        Array<ResourceRef, kMemTagDefault> list;
        EXPECT_EQ(scene->SearchReferencedResources(Object::kTypeAll, c.type, list, c.onlyModified, false, false),
                  !c.names.empty());
        std::vector<std::string> names;
        for (const ResourceRef& r : list) names.push_back(r.GetName().GetBuffer());
        EXPECT_EQ(names, c.names);
    }
    // The name filter goes over the caller's entries too: runs of misses go,
    // empty names stay.
    Array<ResourceRef, kMemTagDefault> list;
    // With SKY matched regardless of case, a and b go as one run and c as another, the empty name
    // and sky/x stay, and the scene's two textures are appended behind them.
    for (const char* n : {"a", "b", "", "c", "sky/x"}) list.Add(ResourceRef(Resource::kTypeTexture, n));
    EXPECT_TRUE(scene->SearchReferencedResourcesWitchNameContains(Object::kTypeAll, Resource::kTypeTexture, "SKY",
                                                                  list, false));
    std::vector<std::string> names;
    for (const ResourceRef& r : list) names.push_back(r.GetName().GetBuffer());
    EXPECT_EQ(names, (std::vector<std::string>{"", "sky/x", "sky/back", "sky/left"}));
    scene->Clear();
    EXPECT_EQ(scene->GetBackgroundTexture(), nullptr);
}

TEST_F(SceneQueriesTest, CollidingObjectsAndRays) {
    Object* a = Named("a", Object::kTypeShape, Vector3(0, 0, 0));
    Object* b = Named("b", Object::kTypeShape, Vector3(0.9f, 0, 0));  // unit boxes: spheres overlap
    Named("c", Object::kTypeShape, Vector3(20, 0, 0));
    Scene::ObjectList list;
    EXPECT_TRUE(scene->SearchCollidingObjects(Object::kTypeShape, a, list));
    EXPECT_EQ(Names(list).size(), 2u);  // itself included
    list.RemoveAll();
    // The segment ends at x = 5, so it crosses a and b but stops short of c at 20.
    EXPECT_TRUE(scene->SearchCollidingObjects(Object::kTypeAll, Ray3(Vector3(-5, 0, 0), Vector3(5, 0, 0)), list));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b"}));

    // Shapes without meshes are candidates but never hit; outputs stay.
    Object* hit = reinterpret_cast<Object*>(1);
    EXPECT_FALSE(scene->LaunchRay(Object::kTypeShape, Ray3(Vector3(-5, 0, 0), Vector3(5, 0, 0)), &hit, nullptr, nullptr));
    EXPECT_EQ(hit, reinterpret_cast<Object*>(1));
    std::vector<Object*> candidates(scene->GetRayCandidates().begin(), scene->GetRayCandidates().end());
    std::sort(candidates.begin(), candidates.end());
    std::vector<Object*> expected = {a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(candidates, expected);
    // At y = 9 the ray passes well above the shapes, and the empty list shows that the candidates
    // of the launch before are not carried over.
    EXPECT_FALSE(scene->LaunchRay(Object::kTypeShape, Ray3(Vector3(-5, 9, 0), Vector3(5, 9, 0)), &hit, nullptr,
                                  nullptr));
    EXPECT_TRUE(scene->GetRayCandidates().IsEmpty());
}

TEST_F(SceneQueriesTest, FirstHitSensor) {
    const Ray3 ray(Vector3(-10, 0, 0), Vector3(10, 0, 0));
    // Both sensors begin at x = -1, 9 units from the ray's start at -10. The distance is reported
    // squared, hence 81.
    Object* p = AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(3, 1.0f)}, nullptr);
    Object* q = AddSensorObject(scene, Vector3(0, 0, 0), {BoxSensor(4, Vector3(-1, -1, -1), Vector3(1, 1, 1))}, nullptr);
    Object* object = nullptr;
    float distance = 0;
    uint8_t id = 99;
    // Equal distances: the first in visiting (address) order stays.
    ASSERT_TRUE(scene->GetFirstHitSensorObject(ray, object, distance, id));
    EXPECT_EQ(object, std::min(p, q));
    EXPECT_FLOAT_EQ(distance, 81.0f);
    EXPECT_EQ(id, object == p ? 3 : 4);

    // An inactive object hiding the hit is skipped.
    Object* hider = AddSensorObject(scene, Vector3(-5, 0, 0), {SphereSensor(3, 1.0f)}, nullptr);
    hider->SetRuntimeState(0);
    ASSERT_TRUE(scene->GetFirstHitSensorObject(ray, object, distance, id));
    EXPECT_NE(object, hider);
    hider->SetRuntimeState(Object::kStateActive);
    ASSERT_TRUE(scene->GetFirstHitSensorObject(ray, object, distance, id));
    EXPECT_EQ(object, hider);
    EXPECT_FLOAT_EQ(distance, 16.0f);

    struct Case {
        uint8_t lo, hi;
        bool found;
    };
    // Identifier 3 now finds the nearer hider and 4 finds q. The range 5 to 2 is reversed and 5 to
    // 9 matches no sensor, so neither finds anything.
    for (const Case& c : {Case{3, 3, true}, Case{4, 4, true}, Case{5, 2, false}, Case{5, 9, false}}) {
        uint8_t rangeID = 0;
        EXPECT_EQ(scene->GetFirstHitSensorObjectWithIDInRange(ray, object, distance, rangeID, c.lo, c.hi), c.found);
        if (c.lo == c.hi) {
            Object* single = nullptr;
            float d2;
            EXPECT_TRUE(scene->GetFirstHitSensorObjectWithID(ray, single, d2, c.lo));
            EXPECT_EQ(single, object);
            EXPECT_EQ(rangeID, c.lo);
        }
        // Unlike LaunchRay, a failed sensor search overwrites its outputs, so results of the
        // earlier calls do not linger.
        if (!c.found) {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(distance, FLT_MAX);
        }
    }
}

TEST_F(SceneQueriesTest, BoundingSphere) {
    Object* camera = Named("cam", Object::kTypeCamera, Vector3(4, 0, 0));
    scene->SetActiveCamera(camera);
    // The one camera is the active one, and with true it contributes nothing: the result is a zero
    // sphere at the origin, not one at x = 4.
    const Sphere none = scene->ComputeBoundingSphere(Object::kTypeCamera, true);
    EXPECT_EQ(none.vCenter, Vector3(0, 0, 0));
    EXPECT_EQ(none.fRadius, 0.0f);
    Object* lamp = Named("lamp", Object::kTypeLight, Vector3(0, 3, 0));
    const Sphere one = scene->ComputeBoundingSphere(Object::kTypeLight, true);
    EXPECT_EQ(one.vCenter, lamp->GetBoundingSphere().vCenter);
    EXPECT_FLOAT_EQ(one.fRadius, lamp->GetBoundingSphere().fRadius);
    // With false the camera counts as well. The two centres lie 5 apart (4 along x, 3 along y), so
    // the sphere has to outgrow the lamp's own.
    const Sphere both = scene->ComputeBoundingSphere(Object::kTypeAll, false);
    EXPECT_GT(both.fRadius, one.fRadius);
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
