#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

class SceneObjectsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Objects");
    }
    void TearDown() override {
        if (scene) scene->Release();
        if (other) other->Release();
        SceneFixture::TearDown();
    }
    // Every table of the scene that can name the object.
    bool Listed(const Object* o) const {
        for (uint32_t i = 0; i < scene->GetObjectCount(); ++i)
            if (scene->GetObjectAt(i) == o) return true;
        for (uint32_t k = 0; k < Object::kBlockCount; ++k)
            for (uint32_t i = 0; i < scene->GetKindTable(k).GetCount(); ++i)
                if (scene->GetKindTable(k).GetValueAt(i) == o) return true;
        return false;
    }
    Scene* scene = nullptr;
    Scene* other = nullptr;
};

TEST_F(SceneObjectsTest, NewSceneIsEmpty) {
    EXPECT_EQ(scene->GetNextObjectID(), 1u);
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetStateFlags(), 0u);
    EXPECT_EQ(scene->GetTagCount(), 0u);
}

TEST_F(SceneObjectsTest, IdentifiersAreHandedOutInOrderAndRuntimeOnesKept) {
    Object* a = Add(scene);
    Object* b = Add(scene);
    EXPECT_EQ(a->GetID(), 1u);
    EXPECT_EQ(b->GetID(), 2u);
    EXPECT_EQ(a->GetRefCount(), 1u);  // the scene's only
    EXPECT_EQ(a->GetScene(), scene);
    EXPECT_EQ(scene->GenerateValidObjectID(), 3u);

    Object* runtime = factory->CreateObject(0u, 0x80000005u);
    EXPECT_TRUE(scene->AddObject(runtime));
    EXPECT_EQ(runtime->GetID(), 0x80000005u);
    EXPECT_EQ(scene->GetObjectAt(scene->GetObjectCount() - 1), runtime);  // sorts last
    runtime->Release();
    scene->ComputeNextValidObjectID();
    EXPECT_EQ(scene->GetNextObjectID(), 0x80000006u);
}

TEST_F(SceneObjectsTest, RefusedAddsAndRemovals) {
    Object* zero = factory->CreateObject(0u, 0);
    EXPECT_FALSE(scene->RestoreObject(zero));
    EXPECT_EQ(LogRecorder::Count("Skipping object with invalid ID"), 1);
    EXPECT_EQ(zero->GetScene(), nullptr);

    Object* first = Add(scene);
    Object* twin = factory->CreateObject(0u, first->GetID());
    EXPECT_FALSE(scene->RestoreObject(twin));
    EXPECT_EQ(scene->GetObjectCount(), 1u);
    EXPECT_EQ(scene->GetObject(first->GetID()), first);
    EXPECT_EQ(twin->GetScene(), nullptr);

    Object* absent = factory->CreateObject(0u, 31);
    LogRecorder::Clear();
    EXPECT_FALSE(scene->RemoveObject(absent));
    EXPECT_EQ(LogRecorder::Count("Trying to remove an object which is not in the scene (ID:1f)"), 1);
    EXPECT_FALSE(scene->RemoveObject(nullptr));
    for (Object* o : {zero, twin, absent}) o->Release();
}

TEST_F(SceneObjectsTest, ComputeNextValidObjectID) {
    scene->ComputeNextValidObjectID();
    EXPECT_EQ(scene->GetNextObjectID(), 1u);
    for (uint32_t id : {7u, 3u}) {
        Object* o = factory->CreateObject(0u, id);
        ASSERT_TRUE(scene->RestoreObject(o));
        o->Release();
    }
    scene->ComputeNextValidObjectID();
    EXPECT_EQ(scene->GetNextObjectID(), 8u);
}

TEST_F(SceneObjectsTest, GroupsBringAndTakeTheirMembersEverywhere) {
    Object* group = factory->CreateObject(Object::kTypeGroup, 0);
    Object* light = factory->CreateObject(Object::kTypeLight, 0);
    Object* shape = factory->CreateObject(Object::kTypeShape, 0);
    group->GetGroupAttributes()->AddSubObject(light, false);
    group->GetGroupAttributes()->AddSubObject(shape, false);
    light->Release();
    shape->Release();
    ASSERT_TRUE(scene->AddObject(group));
    group->Release();
    EXPECT_EQ(scene->GetObjectCount(), 3u);
    EXPECT_EQ(light->GetScene(), scene);
    EXPECT_EQ(scene->GetKindTable(2).GetCount(), 1u);  // lights
    EXPECT_TRUE(scene->AddObjectTag("lamp", light->GetID()));

    group->AddRef();
    light->AddRef();
    EXPECT_TRUE(scene->RemoveObject(group));
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetTagCount(), 0u);  // a member's first tag leaves with it
    EXPECT_EQ(light->GetRefCount(), 2u);  // ours and its group's
    for (const Object* o : {group, light, shape}) {
        EXPECT_FALSE(Listed(o));
        EXPECT_EQ(o->GetScene(), nullptr);
    }
    light->Release();
    group->Release();
}

TEST_F(SceneObjectsTest, TagsHoldReferencesAndTheFirstTagNamesTheObject) {
    Object* a = Add(scene);
    Object* b = Add(scene);
    EXPECT_TRUE(scene->AddObjectTag("hero", a->GetID()));
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_TRUE(scene->AddObjectTag("hero", a->GetID()));  // same object: nothing more
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_FALSE(scene->AddObjectTag("hero", b->GetID()));
    EXPECT_EQ(LogRecorder::Count("Tag 'hero' already in use"), 1);
    EXPECT_FALSE(scene->AddObjectTag("ghost", 99));
    EXPECT_TRUE(scene->AddObjectTag("player", a->GetID()));
    ASSERT_NE(scene->GetObjectTag(a), nullptr);
    EXPECT_EQ(*scene->GetObjectTag(a), "hero");
    EXPECT_EQ(scene->GetTaggedObject("player"), a);

    // Removing the object removes only its first tag; the second keeps a reference.
    a->AddRef();
    EXPECT_TRUE(scene->RemoveObject(a));
    EXPECT_EQ(scene->GetTaggedObject("hero"), nullptr);
    EXPECT_EQ(scene->GetTaggedObject("player"), a);
    EXPECT_EQ(a->GetRefCount(), 2u);  // ours and the tag's
    scene->RemoveObjectTag("player");
    scene->RemoveObjectTag("absent");
    EXPECT_EQ(a->GetRefCount(), 1u);
    a->Release();
}

// Emptying a scene lets go of every tag in one pass: four times the tags cost
// about four times as much (taking the first entry again and again moved the
// whole table each time). Every tagged object is released exactly once.
TEST_F(SceneObjectsTest, RemovingEveryTagTakesTimeInProportionToTheTags) {
    auto release = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "tag%08zu", i);  // in table order: each lands last
            scene->AddObjectTag(String(tag), Add(scene)->GetID());
        }
        EXPECT_EQ(scene->GetTagCount(), n);
        // Four thousand tags and their objects still sit in a cache sixteen
        // thousand overflow: both sizes start from memory.
        Tarvex::Testing::EvictCaches();
        const Tarvex::Testing::ThreadStopwatch stopwatch;
        scene->RemoveAllObjectTags();
        const double seconds = stopwatch.Seconds();
        EXPECT_EQ(scene->GetTagCount(), 0u);
        EXPECT_EQ(scene->GetObjectAt(0)->GetRefCount(), 1u);  // the scene's own, the tag's gone
        scene->RemoveAllObjects();
        EXPECT_EQ(factory->GetUsedCount(), 0u);
        return seconds;
    };
    // Linear stays near 4 and a quadratic pass near 16; the bound sits
    // between. What lies outside the table still grows a little with it (16,000
    // objects overflow the address cache that 4,000 fit), so the optimised
    // build measured 5 or just over on a busy two-core machine: a bound of 5
    // failed there. A worse figure is measured again before it counts.
    double growth = Tarvex::Testing::GrowthRatio(release, 4000, 5);
    for (int again = 0; again < 2 && growth >= 8.0; ++again)
        growth = std::min(growth, Tarvex::Testing::GrowthRatio(release, 4000, 5));
    EXPECT_LT(growth, 8.0);
}

TEST_F(SceneObjectsTest, Players) {
    scene->AddPlayer(7);
    scene->AddPlayer(3);
    scene->AddPlayer(7);
    scene->RemovePlayer(99);
    ASSERT_EQ(scene->GetPlayerCount(), 2u);
    EXPECT_EQ(scene->GetPlayerAt(0), 3u);
    EXPECT_EQ(scene->GetPlayerAt(1), 7u);
    scene->RemoveAllPlayers();
    EXPECT_EQ(scene->GetPlayerCount(), 0u);
}

TEST_F(SceneObjectsTest, IteratorKindsAndTableOrders) {
    Object* bare = Add(scene);
    Object* light1 = Add(scene, Object::kTypeLight);
    Object* shapeLight = Add(scene, Object::kTypeShape | Object::kTypeLight);
    Object* shape = Add(scene, Object::kTypeShape);
    Object* light2 = Add(scene, Object::kTypeLight);
    struct Case {
        uint32_t mask;
        std::vector<Object*> expected;  // in identifier order
    };
    const Case cases[] = {
        {0, {bare}},
        {Object::kTypeAll, {bare, light1, shapeLight, shape, light2}},
        {Object::kTypeShape | Object::kTypeCamera, {shapeLight, shape}},
        {Object::kTypeLight | Object::kTypeShape, {light1, shapeLight, shape, light2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SceneObjectIterator it;
        scene->InitIterator(it, c.mask);
        EXPECT_EQ(it.pTable, nullptr);
        std::vector<Object*> seen;
        while (Object* o = it.GetNextObject()) seen.push_back(o);
        EXPECT_EQ(seen, c.expected);
    }
    // One kind walks its table, in address order.
    SceneObjectIterator it;
    scene->InitIterator(it, Object::kTypeLight);
    EXPECT_EQ(it.pTable, &scene->GetKindTable(2));
    std::vector<Object*> lights;
    while (Object* o = it.GetNextObject()) lights.push_back(o);
    std::vector<Object*> sorted = {light1, shapeLight, light2};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(lights, sorted);

    // Blocks made or destroyed later move the object between tables.
    shape->CreateAttributes(Object::kTypeLight);
    EXPECT_EQ(scene->GetKindTable(2).GetCount(), 4u);
    light1->DestroyAttributes(Object::kTypeLight);
    EXPECT_EQ(scene->GetKindTable(2).GetCount(), 3u);
    EXPECT_EQ(scene->SearchObjectCount(0), 2u);
}

// Objects made at run time wait to be sorted into their kind tables; every
// read must still see each kind in address order, whatever ran in between.
// Creation outruns destruction so that the tables grow past their merge
// points, and freed pool slots come back at lower addresses.
TEST_F(SceneObjectsTest, KindTablesStayInAddressOrderThroughRunTimeChanges) {
    std::mt19937 random(2024);
    const uint32_t kinds[] = {Object::kTypeShape, Object::kTypeLight, Object::kTypeShape | Object::kTypeLight,
                              Object::kTypeSensor, 0};
    const uint32_t light = 2, shape = 4, sensor = 5;  // kind table indexes
    auto anyObject = [&]() { return scene->GetObjectAt(uint32_t(random() % scene->GetObjectCount())); };
    // The kinds as the objects tell them, sorted by address.
    auto expected = [&](uint32_t k) {
        std::set<const Object*> held;
        for (uint32_t i = 0; i < scene->GetObjectCount(); ++i)
            if (scene->GetObjectAt(i)->HasType(1u << k)) held.insert(scene->GetObjectAt(i));
        return std::vector<const Object*>(held.begin(), held.end());
    };
    for (uint32_t step = 0; step < 6000; ++step) {
        const uint32_t roll = uint32_t(random() % 100);
        if (roll < 60 || scene->GetObjectCount() < 2) {
            ASSERT_NE(Add(scene, kinds[random() % 5]), nullptr);
        } else if (roll < 85) {
            ASSERT_TRUE(scene->RemoveObject(anyObject()));
        } else if (roll < 92) {
            // A kind gained or lost moves the object between tables.
            Object* o = anyObject();
            if (o->HasType(Object::kTypeLight))
                o->DestroyAttributes(Object::kTypeLight);
            else
                o->CreateAttributes(Object::kTypeLight);
        } else if (roll < 96) {
            const uint32_t k = (roll & 1) ? shape : light;
            Scene::ObjectList found;
            scene->SearchAllObjects(1u << k, found);  // false when none
            ASSERT_EQ(std::vector<const Object*>(found.begin(), found.end()), expected(k)) << "step " << step;
        } else if (roll < 98) {
            SceneObjectIterator it;
            scene->InitIterator(it, Object::kTypeSensor);
            std::vector<const Object*> walked;
            while (Object* o = it.GetNextObject()) walked.push_back(o);
            ASSERT_EQ(walked, expected(sensor)) << "step " << step;
        } else {
            Object* o = anyObject();
            EXPECT_TRUE(Listed(o));
            scene->RemoveObject(o);
            ASSERT_FALSE(Listed(o));
        }
    }
    for (uint32_t k = 0; k < Object::kBlockCount; ++k) {
        const Scene::KindTable& table = scene->GetKindTable(k);
        std::vector<const Object*> held;
        for (uint32_t i = 0; i < table.GetCount(); ++i) held.push_back(table.GetValueAt(i));
        EXPECT_EQ(held, expected(k)) << "kind " << k;
    }
}

// A scene cleared and filled again, as a game reloads a level, gets its
// objects at rising addresses each time: its kind tables then take every
// object at their end. Releasing them in table order had every other fill
// come at falling addresses; a scene over more than one of the factory's
// blocks came back block by block, at falling addresses within each.
TEST_F(SceneObjectsTest, RefilledSceneGetsItsObjectsAtRisingAddresses) {
    for (const uint32_t count : {64u, ObjectFactory::kPoolSize + 64}) {
        for (uint32_t round = 0; round < 3; ++round) {
            scene->Clear();
            std::vector<const Object*> made;
            for (uint32_t i = 0; i < count; ++i) made.push_back(Add(scene, Object::kTypeShape));
            ASSERT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
            if (round == 0) continue;  // the first fill's order is whatever the factory held
            EXPECT_TRUE(std::is_sorted(made.begin(), made.end(), std::less<const Object*>()))
                << count << " objects, fill " << round;
            const Scene::KindTable& shapes = scene->GetKindTable(4);
            ASSERT_EQ(shapes.GetCount(), count);
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(shapes.GetValueAt(i), made[i]) << count << " objects, fill " << round << ", object " << i;
        }
    }
}

TEST_F(SceneObjectsTest, DynamicsTableIsKeyedByIdentifier) {
    Object* a = Add(scene);
    Object* b = Add(scene);
    for (Object* o : {b, a}) {
        o->SetFlags(o->GetFlags() | Object::kFlagHasDynController);
        scene->UpdateFastAccessCacheForObject(o);
    }
    const Scene::DynamicsTable& table = scene->GetDynamicsTable();
    ASSERT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.GetValueAt(0), a);
    EXPECT_EQ(table.GetValueAt(1), b);
    scene->RemoveObject(a);
    EXPECT_EQ(table.GetCount(), 1u);
    b->SetFlags(b->GetFlags() & ~uint32_t(Object::kFlagHasDynController));
    scene->UpdateFastAccessCacheForObject(b);
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST_F(SceneObjectsTest, AddSubObjectMovesObjectsAcrossScenes) {
    other = scenes->GetScene("Other");
    Object* group = Add(scene, Object::kTypeGroup);
    Object* visitor = Add(other, Object::kTypeLight);
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(visitor, true));
    EXPECT_EQ(visitor->GetScene(), scene);
    EXPECT_EQ(other->GetObjectCount(), 0u);
    EXPECT_EQ(other->GetKindTable(2).GetCount(), 0u);
    EXPECT_EQ(scene->GetObject(visitor->GetID()), visitor);
    EXPECT_EQ(visitor->GetRefCount(), 2u);  // its scene and its parent

    // A group in no scene takes its new member out of its scene.
    Object* loose = factory->CreateObject(Object::kTypeGroup, 0);
    Object* member = Add(scene);
    ASSERT_TRUE(loose->GetGroupAttributes()->AddSubObject(member, true));
    EXPECT_EQ(member->GetScene(), nullptr);
    EXPECT_EQ(scene->GetObject(member->GetID()), nullptr);
    EXPECT_EQ(member->GetParent(), loose);
    loose->Release();  // takes its member with it
}

TEST_F(SceneObjectsTest, CreateObjectModelCases) {
    // Only temporary objects: nothing to make.
    Object* temp = Add(scene);
    temp->SetFlags(temp->GetFlags() | Object::kFlagTemporary);
    EXPECT_EQ(scene->CreateObjectModel(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot create an empty object model"), 1);

    // One object with a model already.
    Object* single = Add(scene, Object::kTypeLight);
    ASSERT_TRUE(single->CreateModel());
    EXPECT_EQ(scene->CreateObjectModel(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot create an object model for an object that already have one"), 1);
    scene->RemoveObject(single);

    // One object without: its own model, with a reference for the caller.
    Object* lamp = Add(scene, Object::kTypeLight);
    ObjectModel* own = scene->CreateObjectModel();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(lamp->GetModel(), own);
    own->Release();
    scene->RemoveObject(lamp);

    // Two objects: a group model holding both, out of the scene.
    Object* a = Add(scene, Object::kTypeLight);
    Object* b = Add(scene, Object::kTypeShape);
    a->AddRef();
    b->AddRef();
    ObjectModel* model = scene->CreateObjectModel();
    ASSERT_NE(model, nullptr);
    const ObjectGroupAttributes* group = model->GetDefaultObject()->GetGroupAttributes();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetSubObjectCount(), 2u);
    EXPECT_EQ(group->GetSubObjectAt(0), a);
    EXPECT_EQ(group->GetSubObjectAt(1), b);
    EXPECT_EQ(a->GetScene(), nullptr);
    EXPECT_EQ(scene->GetObjectCount(), 1u);  // the temporary one
    a->Release();
    b->Release();
    model->Release();
}

TEST_F(SceneObjectsTest, BulkRemovalsWaitForParticlesAndSparePermanentObjects) {
    Object* keep = Add(scene);
    Object* temp = Add(scene, Object::kTypeGroup);
    temp->SetFlags(temp->GetFlags() | Object::kFlagTemporary);
    Object* child = factory->CreateObject(0u, 0);
    temp->GetGroupAttributes()->AddSubObject(child, false);  // joins the scene
    child->Release();
    Object* runtime = factory->CreateObject(0u, 0x80000001u);
    scene->AddObject(runtime);
    runtime->Release();
    EXPECT_EQ(scene->GetObjectCount(), 4u);
    EXPECT_TRUE(scene->RemoveAllTemporaryObjects());
    ASSERT_EQ(scene->GetObjectCount(), 1u);
    EXPECT_EQ(scene->GetObjectAt(0), keep);

    scene->SetActiveCamera(keep);
    scene->AddObjectTag("keep", keep->GetID());
    Testing::Events().clear();
    scene->Clear();
    EXPECT_EQ(Testing::EventsWith("flush:"), std::vector<std::string>{"particles"});
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->GetTagCount(), 0u);
    EXPECT_EQ(scene->GetNextObjectID(), 1u);
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(SceneObjectsTest, CheckIntegrity) {
    Object* a = Add(scene);
    EXPECT_TRUE(scene->CheckIntegrity(false));
    a->SetID(40);
    EXPECT_FALSE(scene->CheckIntegrity(false));
    EXPECT_EQ(LogRecorder::Count("Found bad object SceneID, problem not corrected"), 1);
    EXPECT_TRUE(scene->CheckIntegrity(true));
    EXPECT_EQ(a->GetID(), 1u);
    EXPECT_EQ(LogRecorder::Count("Found bad object SceneID, problem corrected"), 1);
}

// Names live in edition data: the editor's mode.
class SceneNamesTest : public SceneObjectsTest {
protected:
    void SetUp() override {
        eMode = Kernel::kModeEditor;
        SceneObjectsTest::SetUp();
    }
    void Named(const char* name) { Add(scene)->GetEditionData()->SetName(name); }
};

TEST_F(SceneNamesTest, GenerateValidObjectName) {
    struct Case {
        std::vector<const char*> names;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {{"Box", "Box (2)"}, "", "New Object"},
        {{"Box", "Box (2)"}, "Box", "Box (3)"},
        {{"Box", "Box (2)"}, "Box (5)", "Box (3)"},
        {{"Boxer"}, "Box", "Box (1)"},
        {{"Box"}, "Crate", "Crate"},
        {{"Box (x)", "Box (7"}, "Box", "Box (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        scene->RemoveAllObjects();
        for (const char* n : c.names) Named(n);
        EXPECT_EQ(std::string(scene->GenerateValidObjectName(c.base).GetBuffer()), c.expected);
    }
}

TEST_F(SceneNamesTest, RebuildObjectsNamesNumbersSharedNames) {
    for (const char* n : {"Rock", "Rock", "Tree"}) Named(n);
    scene->RebuildObjectsNames();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) names.push_back(scene->GetObjectAt(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Rock (1)", "Rock (2)", "Tree (1)"}));
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
