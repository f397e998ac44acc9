/*
 * Checks how the scene factory hands out, lists and forgets scenes, with the fixture supplying the
 * kernel and the factory. GetScene returns the listed scene of a name or makes one, and adds a
 * reference each time, so every call needs its own Release. The last release takes the scene off
 * the list. Log lines are compared too, so some tests clear the recorder first.
 */
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

using SceneFactoryTest = SceneFixture;

TEST_F(SceneFactoryTest, NamesAreExactAndSharedByCount) {
    Scene* a = scenes->GetScene("Level");
    Scene* b = scenes->GetScene("level");
    Scene* again = scenes->GetScene("Level");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(a->GetSceneID(), Crc32::Compute("Level"));
    EXPECT_EQ(scenes->GetSceneCount(), 2u);
    a->Release();
    again->Release();  // the last: destroyed and unlisted
    EXPECT_EQ(scenes->GetSceneCount(), 1u);
    EXPECT_EQ(LogRecorder::Count("Closed Scene 'Level'"), 1);
    // The name can be used again after the last release, and the new scene starts with one
    // reference. The pointers are not compared, since memory may be reused.
    Scene* fresh = scenes->GetScene("Level");
    EXPECT_EQ(fresh->GetRefCount(), 1u);
    EXPECT_EQ(scenes->GetSceneCount(), 2u);
    fresh->Release();
    b->Release();
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
}

TEST_F(SceneFactoryTest, PersistenceRules) {
    Scene* listed = scenes->GetScene("Arena");
    // Its own current name is taken (by itself).
    EXPECT_FALSE(scenes->SetScenePersistant(listed, "Arena"));
    EXPECT_EQ(scenes->CreatePersistantScene("Arena"), nullptr);

    Scene* temp = scenes->CreateTemporaryScene();
    EXPECT_EQ(temp->GetSceneID(), 0u);
    // Naming a temporary scene sets its name and identifier but does not list it, so GetScene with
    // the same name makes a second scene.
    EXPECT_TRUE(temp->SetPersistant("Dungeon"));
    EXPECT_EQ(temp->GetName(), "Dungeon");
    EXPECT_EQ(temp->GetSceneID(), Crc32::Compute("Dungeon"));
    EXPECT_EQ(scenes->GetSceneCount(), 1u);  // named, not listed
    Scene* second = scenes->GetScene("Dungeon");
    EXPECT_NE(second, temp);

    // An empty name is a name: identifier 0, and a second call finds it.
    Scene* empty = scenes->GetScene("");
    EXPECT_EQ(empty->GetSceneID(), 0u);
    Scene* emptyAgain = scenes->GetScene("");
    EXPECT_EQ(empty, emptyAgain);
    // `empty` and `emptyAgain` are one scene with two references, so it is released twice.
    for (Scene* s : {listed, temp, second, empty, emptyAgain}) s->Release();
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
    EXPECT_FALSE(scenes->RemoveScene(listed));  // gone already
}

TEST_F(SceneFactoryTest, DumpLinesAreExact) {
    Scene* level = scenes->GetScene("Level1");
    // The extra reference makes the count in the dump 2, so the two numbers in brackets differ.
    level->AddRef();
    Scene* unnamed = scenes->GetScene("");
    LogRecorder::Clear();
    scenes->DumpContent();
    const std::vector<std::string> expected = {
        "========================", "Dumping Scene Factory :", "========================", "Scenes (2) :",
        "    -> 'Level1' (2)",     "    -> 'Unknown' (1)",     "========================"};
    EXPECT_EQ(LogRecorder::Lines(), expected);
    level->Release();
    level->Release();
    unnamed->Release();
}

TEST_F(SceneFactoryTest, KernelAnswersTheSceneIdentifierOfAIMessages) {
    Scene* scene = scenes->GetScene("Level");
    AIKernelContext* context = AIKernelContext::Get();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetSceneID(scene), Crc32::Compute("Level"));
    // No scene gives 0, the same identifier as a temporary or empty-named scene.
    EXPECT_EQ(context->GetSceneID(nullptr), 0u);
    scene->Release();
}

TEST_F(SceneFactoryTest, ScenesAliveAtShutdownAreReportedThenForgotten) {
    Scene* kept = scenes->GetScene("Kept");
    LogRecorder::Clear();
    // Shutdown runs while the test still holds a reference, so the factory lists the scene but
    // does not destroy it.
    kernel().Shutdown();
    EXPECT_EQ(LogRecorder::Count("    -> 'Kept' (1)"), 1);
    // The factory is gone: the scene's last release unlists nothing.
    kept->Release();
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
