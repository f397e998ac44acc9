// Runtime objects: identifiers (the counter, explicit ones, refusals, the end
// of the range), group numbering and roll-back, immediate and deferred
// destruction, look-ups by scene, the unload of a scene with its runtime
// objects, and object values of AI variables resolved through the game.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"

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

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
