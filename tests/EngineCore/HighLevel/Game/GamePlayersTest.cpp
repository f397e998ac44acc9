// The game's players: the default player's outfit, destruction with its
// objects, the re-key, moving the default player between scenes, the
// preloading of the next scene, and the player environments.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

// Drives one Game from the fixture through its players' life: Run creates the default player under
// identifier 0, dressed from what was set on the game beforehand, while CreatePlayer adds others
// by explicit identifier. Results are read from several sides, since a single call can change the
// game, the player, its main object and camera, a scene, the log and host callbacks. Calls named
// for the current player act on the default player, so the tests make them both before Run, where
// they fail or do nothing, and after it.
constexpr uint32_t kPlayersNext = 0x80000000u;

class GamePlayersTest : public GameWorldFixture {};

TEST_F(GamePlayersTest, TheDefaultPlayerGetsTheGamesOutfit) {
    // The model, both object models and the variable are set on the game, not on a player; the
    // player that Run creates shows them all.
    AIModel* brain = UserModel("Brain", {"onInit"});
    ASSERT_TRUE(game->AddPlayerMainAIModel(brain));
    game->SetPlayerMainObjectModel(Model(Object::kTypeShape));
    game->SetPlayerMainCameraModel(Model(Object::kTypeCamera));
    AIVariable three;
    three.SetNumberValue(3);
    game->SetPlayerInitialEnvironmentVariable("lives", three);

    ASSERT_TRUE(game->Run());
    GamePlayer* player = game->GetDefaultPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(game->GetDefaultPlayerID(), 0u);
    // One main AI model was added, so exactly one instance is expected.
    EXPECT_EQ(player->GetAIController()->GetAIInstanceCount(), 1u);
    ASSERT_NE(player->GetMainObject(), nullptr);
    ASSERT_NE(player->GetMainCamera(), nullptr);
    // Runtime identifiers are handed out from 0x80000008, so these two values also fix the order:
    // the main object is created first and the camera takes the next number.
    EXPECT_EQ(player->GetMainObject()->GetID(), 0x80000008u);
    EXPECT_EQ(player->GetMainCamera()->GetID(), 0x80000009u);
    EXPECT_TRUE(player->GetMainObject()->GetFlags() & Object::kFlagTemporary);
    ASSERT_NE(player->GetEnvironmentVariable("lives"), nullptr);
    EXPECT_EQ(player->GetEnvironmentVariable("lives")->GetNumberValue(), 3.0f);
    EXPECT_EQ(LogRecorder::Count("Created player 0"), 1);

    // A remote player gets none of it.
    GamePlayer* remote = game->CreatePlayer(7, kPlayersNext, kPlayersNext);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->GetAIController()->GetAIInstanceCount(), 0u);
    EXPECT_EQ(remote->GetMainObject(), nullptr);
    EXPECT_EQ(remote->GetEnvironmentVariableCount(), 0u);
    EXPECT_EQ(game->GetPlayerCount(), 2u);

    // Destroying the default player destroys its runtime objects with it.
    game->DestroyPlayer(0);
    // The count covers the whole game, so zero also confirms that remote player 7, still present,
    // owned no runtime objects.
    EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(LogRecorder::Count("Destroyed player 0"), 1);
    EXPECT_EQ(game->GetDefaultPlayer(), nullptr);
    game->DestroyPlayer(0);  // unknown: nothing
    // The text without a number matches the line of any player, so a count of 1 shows that the
    // second call logged nothing at all.
    EXPECT_EQ(LogRecorder::Count("Destroyed player"), 1);
    // These two are tallies of events, not of players present: creating 0 and 7 gives 2, and the
    // one real destruction gives 1 without lowering the first.
    EXPECT_EQ(game->GetNewConnectedPlayerCount(), 2u);
    EXPECT_EQ(game->GetNewDisconnectedPlayerCount(), 1u);
}

TEST_F(GamePlayersTest, SetDefaultPlayerIDReKeysTheDefaultPlayer) {
    ASSERT_TRUE(game->Run());
    GamePlayer* player = game->GetDefaultPlayer();
    EXPECT_TRUE(game->SetDefaultPlayerID(0));  // already: nothing logged
    EXPECT_EQ(LogRecorder::Count("Changed default user ID"), 0);
    EXPECT_TRUE(game->SetDefaultPlayerID(42));
    // The same pointer comes back, so the player is moved to its new identifier and not destroyed
    // and created again; its old identifier 0 then finds nobody.
    EXPECT_EQ(game->GetDefaultPlayer(), player);
    EXPECT_EQ(player->GetID(), 42u);
    EXPECT_EQ(game->GetPlayer(0), nullptr);
    // The log writes identifiers in hexadecimal: 42 is 0x2a.
    EXPECT_EQ(LogRecorder::Count("Changed default user ID from 00000000 to 0x0000002a"), 1);

    // Another player's identifier: refused, the designated identifier moves anyway.
    game->CreatePlayer(7, kPlayersNext, kPlayersNext);
    EXPECT_FALSE(game->SetDefaultPlayerID(7));
    // The designated identifier and the default player's own can differ after a refusal: here 7
    // against 42. Code that wants the actual player must not look it up by the designated one.
    EXPECT_EQ(game->GetDesignatedDefaultPlayerID(), 7u);
    EXPECT_EQ(game->GetDefaultPlayer(), player);
    EXPECT_EQ(game->GetDefaultPlayerID(), 42u);

    // On a stopped game only the identifier changes, and Run starts from 0 again.
    game->Stop();
    EXPECT_TRUE(game->SetDefaultPlayerID(9));
    ASSERT_TRUE(game->Run());
    EXPECT_EQ(game->GetDefaultPlayerID(), 0u);
}

TEST_F(GamePlayersTest, MovingTheDefaultPlayerBetweenScenes) {
    game->SetPlayerMainObjectModel(Model(Object::kTypeShape));
    game->SetPlayerMainCameraModel(Model(Object::kTypeCamera));
    Scene* first = ReferencedScene("First");
    Scene* second = ReferencedScene("Second");
    int changes = 0;
    // A lambda without captures converts to the plain function pointer the setter takes, so the
    // counter has to travel through the user data pointer.
    game->SetPlayerSceneChangedCallback([](GamePlayer*, void* d) { ++*static_cast<int*>(d); }, &changes);

    // Without a default player the scene does not change.
    game->SetCurrentPlayerScene(first);
    EXPECT_EQ(game->GetCurrentPlayerScene(), nullptr);

    ASSERT_TRUE(game->Run());
    GamePlayer* player = game->GetDefaultPlayer();
    Object* avatar = player->GetMainObject();
    Object* camera = player->GetMainCamera();
    game->SetCurrentPlayerScene(first);
    // One call has to keep several records in step: the game's current scene, the scene of the
    // avatar, the scene's active camera, the player's scene identifier and the scene's own list of
    // players.
    EXPECT_EQ(game->GetCurrentPlayerScene(), first);
    EXPECT_EQ(avatar->GetScene(), first);
    EXPECT_TRUE(avatar->GetRuntimeState() & Object::kStateActive);
    EXPECT_EQ(first->GetActiveCamera(), camera);
    EXPECT_EQ(player->GetCurrentSceneID(), first->GetSceneID());
    EXPECT_TRUE(first->HasPlayer(0));
    EXPECT_EQ(changes, 1);
    game->SetCurrentPlayerScene(first);  // the same: nothing
    // The callback reports changes, not calls, so setting the current scene again leaves the
    // counter at 1.
    EXPECT_EQ(changes, 1);

    game->SetCurrentPlayerScene(second);
    EXPECT_EQ(avatar->GetScene(), second);
    // The avatar and camera are the same objects with the same identifiers as before; the first
    // scene must drop them from its table, or it would still answer for objects that now live in
    // the second.
    EXPECT_EQ(first->GetObject(avatar->GetID()), nullptr);
    EXPECT_EQ(first->GetObject(camera->GetID()), nullptr);
    EXPECT_EQ(second->GetActiveCamera(), camera);
    EXPECT_EQ(changes, 2);

    game->SetCurrentPlayerScene(nullptr);
    // Scene identifier 0 stands for no scene. The avatar outlives the move: it is only taken out
    // of the scene.
    EXPECT_EQ(player->GetCurrentSceneID(), 0u);
    EXPECT_EQ(avatar->GetScene(), nullptr);
    EXPECT_EQ(second->GetRefCount(), 1u);  // the game's reference is gone
}

TEST_F(GamePlayersTest, PreloadingTheNextScene) {
    Scene* current = ReferencedScene("Current");
    Scene* next = ReferencedScene("Next");
    Scene* other = ReferencedScene("Other");
    ASSERT_TRUE(game->Run());
    // -1 means that no scene is remembered for preloading, which keeps it apart from any real
    // progress figure.
    EXPECT_EQ(game->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
    // With none while nothing preloads: true.
    EXPECT_TRUE(game->StartCurrentPlayerScenePreloading(nullptr));
    game->SetCurrentPlayerScene(current);
    // The scene the player is already in is refused, as there is nothing to prepare.
    EXPECT_FALSE(game->StartCurrentPlayerScenePreloading(current));

    // Scenes marked loaded answer false to StartPreloading, but are remembered.
    EXPECT_FALSE(game->StartCurrentPlayerScenePreloading(next));
    EXPECT_EQ(game->GetCurrentPlayerScenePreloading(), next);
    // The answer differs from the identical call above because the scene is now the remembered
    // one; the request is recognised as already made.
    EXPECT_TRUE(game->StartCurrentPlayerScenePreloading(next));  // the same one
    EXPECT_EQ(game->GetCurrentPlayerScenePreloadingStatus(), 1.0f);
    // Only one scene is remembered at a time, so asking for another replaces the former even
    // though the answer is false. The return value alone does not tell whether the request was
    // taken up.
    EXPECT_FALSE(game->StartCurrentPlayerScenePreloading(other));
    EXPECT_EQ(game->GetCurrentPlayerScenePreloading(), other);
    // The current scene leaves the preloading alone.
    EXPECT_FALSE(game->StartCurrentPlayerScenePreloading(current));
    EXPECT_EQ(game->GetCurrentPlayerScenePreloading(), other);
    // None with a current scene: stops it, false.
    EXPECT_FALSE(game->StartCurrentPlayerScenePreloading(nullptr));
    EXPECT_EQ(game->GetCurrentPlayerScenePreloading(), nullptr);

    // Entering the preloaded scene forgets the preloading.
    game->StartCurrentPlayerScenePreloading(next);
    game->SetCurrentPlayerScene(next);
    EXPECT_EQ(game->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
}

// ---------------------------------------------------------------------------
// Environments

struct HostCalls {
    // One text per call, in order of arrival, so a test can compare the whole sequence at once.
    std::vector<std::string> calls;
    // Returned by both callbacks, which lets a test see whether the host's answer reaches the
    // caller of the game.
    bool answer = true;
    // Serves saving and loading alike, so an entry does not say which of the two was asked; only
    // its place in the sequence does. Player 0 with environment Save1 gives "env:0:Save1".
    static bool Environment(GamePlayer* p, const String& name, void* d) {
        HostCalls* h = static_cast<HostCalls*>(d);
        h->calls.push_back("env:" + std::to_string(p->GetID()) + ":" + name.GetBuffer());
        return h->answer;
    }
    // Records the environment name the game passes along with the variable, which shows the
    // environment current at the time of the call.
    static bool Variable(GamePlayer* p, const String& name, const String& variable, void* d) {
        HostCalls* h = static_cast<HostCalls*>(d);
        h->calls.push_back("var:" + std::string(name.GetBuffer()) + ":" + variable.GetBuffer());
        return h->answer;
    }
};

TEST_F(GamePlayersTest, EnvironmentsGoThroughTheHost) {
    // Without a player all four answer false.
    EXPECT_FALSE(game->SaveCurrentPlayerEnvironment());
    EXPECT_FALSE(game->LoadCurrentPlayerEnvironment("Save1"));
    EXPECT_FALSE(game->SaveCurrentPlayerEnvironmentVariable("score"));
    EXPECT_FALSE(game->LoadCurrentPlayerEnvironmentVariable("score"));

    ASSERT_TRUE(game->Run());
    GamePlayer* player = game->GetDefaultPlayer();
    // Without callbacks: false, and loading still renames.
    EXPECT_FALSE(game->SaveCurrentPlayerEnvironment());
    EXPECT_FALSE(game->LoadCurrentPlayerEnvironment("Save1"));
    EXPECT_EQ(player->GetEnvironmentName(), String("Save1"));
    EXPECT_FALSE(game->SaveCurrentPlayerEnvironmentVariable("score"));

    HostCalls host;
    game->SetPlayerEnvironmentSaveCallback(&HostCalls::Environment, &host);
    game->SetPlayerEnvironmentLoadCallback(&HostCalls::Environment, &host);
    game->SetPlayerEnvironmentVariableSaveCallback(&HostCalls::Variable, &host);
    game->SetPlayerEnvironmentVariableLoadCallback(&HostCalls::Variable, &host);
    // The environment is still called Save1 from the load that failed without a callback, so that
    // is the name the host is given.
    EXPECT_TRUE(game->SaveCurrentPlayerEnvironment());
    // The player is renamed before the host is called: the entry reads Save2, not Save1.
    EXPECT_TRUE(game->LoadCurrentPlayerEnvironment("Save2"));
    EXPECT_TRUE(game->SaveCurrentPlayerEnvironmentVariable("score"));
    // The last load is refused but still recorded, so its false comes from the host and not from
    // an absent callback.
    host.answer = false;
    EXPECT_FALSE(game->LoadCurrentPlayerEnvironmentVariable("lives"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"env:0:Save1", "env:0:Save2", "var:Save2:score",
                                                    "var:Save2:lives"}));

    // The address and method live in the kernel's network information.
    EXPECT_TRUE(game->SetCurrentPlayerEnvironmentURL("http://example.invalid/env"));
    EXPECT_TRUE(game->SetCurrentPlayerEnvironmentMethod(1));
    EXPECT_EQ(game->GetCurrentPlayerEnvironmentURL(), String("http://example.invalid/env"));
    EXPECT_EQ(game->GetCurrentPlayerEnvironmentMethod(), 1);
    EXPECT_EQ(kernel().GetNetworkInfos()->iPlayerEnvironmentMethod, 1);
}

TEST_F(GamePlayersTest, InitialEnvironment) {
    auto number = [](float f) {
        AIVariable v;
        v.SetNumberValue(f);
        return v;
    };
    // Added with the longest name first, so the order checked below cannot be the order of
    // insertion.
    game->SetPlayerInitialEnvironmentVariable("score", number(1));
    game->SetPlayerInitialEnvironmentVariable("hp", number(2));
    game->SetPlayerInitialEnvironmentVariable("a", number(3));
    // Shorter names first; a replaced value keeps its place.
    ASSERT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 3u);
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableNameAt(0), String("a"));
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableNameAt(1), String("hp"));
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableNameAt(2), String("score"));
    game->SetPlayerInitialEnvironmentVariable("hp", number(20));
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableAt(1).GetNumberValue(), 20.0f);
    // Adding a name that exists returns the entry already there with its value, 20, and does not
    // reset it or add a second one.
    EXPECT_EQ(game->AddPlayerInitialEnvironmentVariable("hp")->GetNumberValue(), 20.0f);

    // Affecting a player replaces exactly what it had.
    GamePlayer* player = game->CreatePlayer(5, kPlayersNext, kPlayersNext);
    // "old" is unknown to the game's set and has to vanish, while "hp" has to go from 99 to 20;
    // the count of 3 rules out a merge, which would leave 4.
    player->SetEnvironmentVariable("old", number(9));
    player->SetEnvironmentVariable("hp", number(99));
    game->AffectPlayerInitialEnvironment(player);
    ASSERT_EQ(player->GetEnvironmentVariableCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(player->GetEnvironmentVariables().GetKeyAt(i), game->GetPlayerInitialEnvironmentVariableNameAt(i));
        EXPECT_EQ(player->GetEnvironmentVariables().GetValueAt(i).GetNumberValue(),
                  game->GetPlayerInitialEnvironmentVariableAt(i).GetNumberValue());
    }

    // An index past the end and an unknown name are both ignored, so the count stays 3.
    game->RemovePlayerInitialEnvironmentVariableAt(7);
    game->RemovePlayerInitialEnvironmentVariable("absent");
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 3u);
    game->RemovePlayerInitialEnvironmentVariable("hp");
    // With "hp" gone, index 0 is "a" and index 1 is "score"; removing index 0 leaves "score"
    // alone.
    game->RemovePlayerInitialEnvironmentVariableAt(0);
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 1u);
    game->RemoveAllPlayerInitialEnvironmentVariables();
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 0u);
    // The player's copy is its own.
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 3u);
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
