// Runtime objects: identifiers (the counter, explicit ones, refusals, the end
// of the range), group numbering and roll-back, immediate and deferred
// destruction, look-ups by scene, the unload of a scene with its runtime
// objects, and object values of AI variables resolved through the game;
// destruction one by one in any order, and the cost of every way runtime
// objects go (all at once, queued by scripts, with their scene), which grows
// with their number, not its square.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

constexpr uint32_t kRuntimeNext = 0x80000000u;

// An object value as a script stores it, through the registered resolver.
AIVariable ObjectValue(const Object* object) {
    uint32_t sceneID = 0, objectID = 0;
    if (const AIObjectResolver* resolver = AIVariable::GetObjectResolver())
        resolver->GetObjectIdentifiers(object, sceneID, objectID);
    AIVariable value;
    value.SetObjectIDs(sceneID, objectID);
    return value;
}

class GameRuntimeObjectsTest : public GameWorldFixture {
protected:
    // A model of a group whose first member is a group with one member and
    // whose second member is a plain object.
    ObjectModel* NestedGroupModel() {
        ObjectModel* model = Model(Object::kTypeGroup);
        Object* root = model->GetDefaultObject();
        Object* inner = factory->CreateObject(Object::kTypeGroup, 0);
        Object* leaf = factory->CreateObject(uint32_t(0), 0);
        Object* plain = factory->CreateObject(uint32_t(0), 0);
        EXPECT_TRUE(inner->GetGroupAttributes()->AddSubObject(leaf, false));
        EXPECT_TRUE(root->GetGroupAttributes()->AddSubObject(inner, false));
        EXPECT_TRUE(root->GetGroupAttributes()->AddSubObject(plain, false));
        leaf->Release();
        inner->Release();
        plain->Release();
        return model;
    }
};

TEST_F(GameRuntimeObjectsTest, Identifiers) {
    Object* first = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetID(), 0x80000008u);
    EXPECT_EQ(first->GetRefCount(), 1u);  // the table's only
    EXPECT_EQ(first->GetScene(), nullptr);
    EXPECT_EQ(game->CreateRuntimeObject(nullptr, kRuntimeNext)->GetID(), 0x80000009u);

    // An explicit identifier above the counter moves it; a lower one does not.
    ASSERT_NE(game->CreateRuntimeObject(nullptr, 0x80000100u), nullptr);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0x80000101u);
    ASSERT_NE(game->CreateRuntimeObject(nullptr, 0x80000050u), nullptr);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0x80000101u);

    // Without the runtime bit: refused.
    EXPECT_EQ(game->CreateRuntimeObject(nullptr, 5), nullptr);
    EXPECT_EQ(LogRecorder::Count("Trying to create a runtime object without the ID runtime flag... ignored"), 1);

    // A duplicate: both operations say so, the first object is untouched.
    LogRecorder::Clear();
    Object* held = game->GetRuntimeObject(0x80000100u);
    EXPECT_EQ(game->CreateRuntimeObject(Model(Object::kTypeCamera), 0x80000100u), nullptr);
    EXPECT_EQ(LogRecorder::Count("Could not create a runtime object : ID already in use..."), 2);
    EXPECT_EQ(game->GetRuntimeObject(0x80000100u), held);
    EXPECT_EQ(held->GetType(), 0u);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 4u);

    game->DestroyAllRuntimeObjects();
    EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0x80000008u);
}

TEST_F(GameRuntimeObjectsTest, TheCounterNeverWrapsOutOfTheRuntimeRange) {
    ASSERT_NE(game->CreateRuntimeObject(nullptr, 0xFFFFFFFEu), nullptr);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0xFFFFFFFFu);
    Object* last = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetID(), 0xFFFFFFFFu);
    // The counter ran out: refused, never identifier 0 or 1.
    EXPECT_EQ(game->CreateRuntimeObject(nullptr, kRuntimeNext), nullptr);
    EXPECT_EQ(game->CreateRuntimeObject(nullptr, kRuntimeNext), nullptr);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 2u);
    EXPECT_EQ(game->GetRuntimeObject(0), nullptr);

    // A group whose members would run past the end leaves nothing behind.
    game->DestroyAllRuntimeObjects();
    ObjectModel* model = NestedGroupModel();
    ASSERT_NE(game->CreateRuntimeObject(nullptr, 0xFFFFFFFDu), nullptr);
    EXPECT_EQ(game->CreateRuntimeObject(model, kRuntimeNext), nullptr);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 1u);
    EXPECT_EQ(factory->GetUsedCount(), 1u + 4u);  // the kept object and the model's four
}

TEST_F(GameRuntimeObjectsTest, GroupMembersAreNumberedDepthFirst) {
    ObjectModel* model = NestedGroupModel();
    ASSERT_NE(game->CreateRuntimeObject(nullptr, 0x80000020u), nullptr);
    const uint32_t n = game->GetNextRuntimeObjectID();
    Object* group = game->CreateRuntimeObject(model, kRuntimeNext);
    ASSERT_NE(group, nullptr);
    Object* inner = group->GetGroupAttributes()->GetSubObjectAt(0);
    Object* plain = group->GetGroupAttributes()->GetSubObjectAt(1);
    Object* leaf = inner->GetGroupAttributes()->GetSubObjectAt(0);
    EXPECT_EQ(group->GetID(), n);
    EXPECT_EQ(inner->GetID(), n + 1);
    EXPECT_EQ(leaf->GetID(), n + 2);
    EXPECT_EQ(plain->GetID(), n + 3);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), n + 4);
    for (uint32_t id = n; id < n + 4; ++id) EXPECT_NE(game->GetRuntimeObject(id), nullptr);

    // Destroying the group destroys its members with it.
    game->DestroyRuntimeObject(n, false);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 1u);
    EXPECT_EQ(factory->GetUsedCount(), 1u + 4u);
}

TEST_F(GameRuntimeObjectsTest, DeferredDestructionWaitsForTheEndOfTheFrame) {
    game->Run();  // resets (unloads) the referenced scenes first
    Scene* scene = ReferencedScene("Level");
    Object* object = game->CreateRuntimeObject(Model(Object::kTypeShape), kRuntimeNext);
    ASSERT_NE(object, nullptr);
    const uint32_t id = object->GetID();
    ASSERT_TRUE(scene->AddObject(object));
    object->SetRuntimeState(Object::kStateActive);

    game->DestroyRuntimeObject(id, true);
    game->DestroyRuntimeObject(id, true);  // queued twice, destroyed once
    EXPECT_EQ(game->GetObject(0, id), object);
    EXPECT_EQ(game->GetObject(scene->GetSceneID(), id), object);
    EXPECT_TRUE(object->GetRuntimeState() & Object::kStateQueuedForDestruction);
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(game->GetObject(0, id), nullptr);
    EXPECT_EQ(scene->GetObject(id), nullptr);

    // Refusals and no-ops.
    LogRecorder::Clear();
    game->DestroyRuntimeObject(5, false);
    EXPECT_EQ(LogRecorder::Count("Trying to delete a non-runtime object... ignored"), 1);
    game->DestroyRuntimeObject(0x80001234u, false);
    game->DestroyRuntimeObject(0x80001234u, true);
    EXPECT_EQ(LogRecorder::Lines().size(), 1u);
}

TEST_F(GameRuntimeObjectsTest, LookUpsByScene) {
    Scene* scene = ReferencedScene("Level");
    Object* stored = scene->CreateObject(Object::kTypeShape);
    const uint32_t sceneID = SceneID("Level");
    EXPECT_EQ(game->GetObject(sceneID, stored->GetID()), stored);
    EXPECT_EQ(game->GetObject(sceneID, 999), nullptr);
    EXPECT_EQ(game->GetObject(SceneID("Elsewhere"), stored->GetID()), nullptr);
    // A referenced scene that is not loaded answers none.
    scene->SetStateFlags(scene->GetStateFlags() & ~uint32_t(Scene::kStateLoaded));
    EXPECT_EQ(game->GetObject(sceneID, stored->GetID()), nullptr);
}

TEST_F(GameRuntimeObjectsTest, UnloadingASceneDestroysItsRuntimeObjects) {
    Scene* level = ReferencedScene("Level");
    Scene* other = ReferencedScene("Other");
    game->Run();
    Object* inLevel = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    Object* inOther = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    Object* nowhere = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    ASSERT_TRUE(level->AddObject(inLevel));
    ASSERT_TRUE(other->AddObject(inOther));
    game->UnloadReferencedScene(level->GetSceneID());
    game->UnloadReferencedScene(level->GetSceneID());
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(game->GetRuntimeObjectCount(), 2u);
    EXPECT_EQ(game->GetRuntimeObject(0x80000008u), nullptr);
    EXPECT_EQ(game->GetRuntimeObject(0x80000009u), inOther);
    EXPECT_EQ(game->GetRuntimeObject(0x8000000Au), nowhere);
    EXPECT_FALSE(level->GetStateFlags() & Scene::kStateLoaded);  // cleared
}

TEST_F(GameRuntimeObjectsTest, ObjectValuesResolveThroughTheCurrentGame) {
    Scene* scene = ReferencedScene("Level");
    Object* object = game->CreateRuntimeObject(nullptr, kRuntimeNext);
    Object* stored = scene->CreateObject(uint32_t(0));
    AIVariable loose = ObjectValue(object), placed = ObjectValue(stored);
    EXPECT_EQ(loose.GetObjectSceneID(), 0u);
    EXPECT_EQ(placed.GetObjectSceneID(), scene->GetSceneID());

    EXPECT_EQ(loose.GetObjectValue(), nullptr);  // no current game
    kernel().SetCurrentGame(game);
    EXPECT_EQ(loose.GetObjectValue(), object);
    EXPECT_EQ(placed.GetObjectValue(), stored);
    // A runtime object placed in a scene resolves by that scene too.
    ASSERT_TRUE(scene->AddObject(object));
    AIVariable inScene = ObjectValue(object);
    EXPECT_EQ(inScene.GetObjectValue(), object);
    game->DestroyRuntimeObject(object->GetID(), false);
    EXPECT_EQ(loose.GetObjectValue(), nullptr);
    EXPECT_EQ(inScene.GetObjectValue(), nullptr);
    kernel().SetCurrentGame(nullptr);
}

// Runtime objects destroyed one at a time, in several orders, at once or
// queued: between destructions the count and every look-up answer as the
// set of objects left says, in the game and in the scene holding them, and an
// identifier given up can be taken again.
TEST_F(GameRuntimeObjectsTest, DestructionInAnyOrderKeepsTheTablesExact) {
    constexpr uint32_t kRuntimeObjects = 30;
    game->Run();  // resets (unloads) the referenced scenes first
    Scene* scene = ReferencedScene("Level");
    std::mt19937 random(11);
    struct Case {
        const char* name;
        int order;  // 0 oldest first, 1 newest first, 2 random
        bool deferred;
    };
    const Case cases[] = {{"oldest first", 0, false}, {"newest first", 1, false}, {"random", 2, false},
                          {"queued oldest first", 0, true}, {"queued newest first", 1, true},
                          {"queued random", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < kRuntimeObjects; ++i) {
            Object* o = game->CreateRuntimeObject(nullptr, kRuntimeNext);
            ASSERT_NE(o, nullptr);
            if (i % 3) ASSERT_TRUE(scene->AddObject(o));  // a third in no scene
            ids.push_back(o->GetID());
        }
        std::vector<uint32_t> order = ids;
        if (c.order == 1) std::reverse(order.begin(), order.end());
        if (c.order == 2) std::shuffle(order.begin(), order.end(), random);
        std::set<uint32_t> left(ids.begin(), ids.end());
        auto expectLeft = [&] {
            ASSERT_EQ(game->GetRuntimeObjectCount(), left.size());
            uint32_t inScene = 0;
            for (uint32_t id : ids) {
                Object* o = game->GetRuntimeObject(id);
                ASSERT_EQ(o != nullptr, left.count(id) == 1) << std::hex << id;
                EXPECT_EQ(scene->GetObject(id), o && o->GetScene() == scene ? o : nullptr);
                inScene += o && o->GetScene() == scene;
            }
            ASSERT_EQ(scene->GetObjectCount(), inScene);
            for (uint32_t i = 0; i < inScene; ++i) ASSERT_NE(scene->GetObjectAt(i), nullptr);
        };
        for (size_t i = 0; i < order.size(); ++i) {
            game->DestroyRuntimeObject(order[i], c.deferred);
            if (c.deferred && i % 7 != 6 && i + 1 < order.size()) continue;
            if (c.deferred) EXPECT_TRUE(game->RunOneFrame());
            for (size_t k = c.deferred ? (i / 7) * 7 : i; k <= i; ++k) left.erase(order[k]);
            expectLeft();
        }
        EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
        // Identifiers given up are free again; one in use is still refused.
        Object* again = game->CreateRuntimeObject(nullptr, ids[kRuntimeObjects / 2]);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(game->GetRuntimeObject(ids[kRuntimeObjects / 2]), again);
        LogRecorder::Clear();
        EXPECT_EQ(game->CreateRuntimeObject(nullptr, ids[kRuntimeObjects / 2]), nullptr);
        EXPECT_EQ(LogRecorder::Count("Could not create a runtime object : ID already in use..."), 2);
        game->DestroyAllRuntimeObjects();
        EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
        EXPECT_EQ(scene->GetObjectCount(), 0u);
    }
}

// Every way runtime objects go costs in proportion to their number: four
// times the objects about four times the time, where destroying the first
// entry again and again (all at once, a scene's at its unload, or queued
// newest first, which the frame's end destroys oldest first) moved the
// tails of the runtime table and of the scene's object table at each one.
// The objects sit in a referenced scene, as a game's do when it quits.
TEST_F(GameRuntimeObjectsTest, DestroyingManyRuntimeObjectsGrowsLinearly) {
    game->Run();  // resets (unloads) the referenced scenes first
    Scene* scene = ReferencedScene("Level");
    enum Way { kAll, kQueuedNewestFirst, kSceneUnload };
    for (const Way way : {kAll, kQueuedNewestFirst, kSceneUnload}) {
        SCOPED_TRACE(way);
        auto destroy = [&](size_t n) {
            scene->SetStateFlags(scene->GetStateFlags() | Scene::kStateLoaded);  // an unload cleared it
            std::vector<uint32_t> ids;
            for (size_t i = 0; i < n; ++i) {
                Object* o = game->CreateRuntimeObject(nullptr, kRuntimeNext);
                scene->AddObject(o);
                ids.push_back(o->GetID());
            }
            Tarvex::Testing::EvictCaches();
            const Tarvex::Testing::ThreadStopwatch stopwatch;
            if (way == kAll) {
                game->DestroyAllRuntimeObjects();
            } else if (way == kQueuedNewestFirst) {
                for (size_t i = n; i-- > 0;) game->DestroyRuntimeObject(ids[i], true);
                game->RunOneFrame();
            } else {
                game->UnloadReferencedScene(scene->GetSceneID());
                game->RunOneFrame();
            }
            const double seconds = stopwatch.Seconds();
            EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
            EXPECT_EQ(factory->GetUsedCount(), 0u);
            return seconds;
        };
        // Linear stays near 4, quadratic near 16 (a worse figure is measured again).
        EXPECT_LT(Tarvex::Testing::GrowthRatio(destroy, 3000, 3), 8.0);
    }
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
