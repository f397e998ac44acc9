// The users' events a game raises over 100 headless frames, against the
// trace recorded by the default player's Lua handlers: remote players joining
// between frames, moving between the two scenes, the default player's re-key,
// a leaving player, a scene change, a restart and the final stop.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

constexpr uint32_t kNext = 0x80000000u;

class GameEventGolden : public GameWorldFixture {};

TEST_F(GameEventGolden, HundredFrames) {
    ASSERT_TRUE(game->AddPlayerMainAIModel(
        UserModel("Hero", {"onUserEnterSession", "onUserLeaveSession", "onUserEnterScene", "onUserLeaveScene",
                           "onApplicationWillQuit"})));
    Scene* a = ReferencedScene("SceneA");
    Scene* b = ReferencedScene("SceneB");
    auto remote = [&](uint32_t id, Scene* scene) {
        GamePlayer* p = game->CreatePlayer(id, kNext, kNext);
        ASSERT_NE(p, nullptr);
        p->SetLocal(false);
        p->SetCurrentSceneID(scene->GetSceneID());
    };
    auto move = [&](uint32_t id, Scene* scene) { game->GetPlayer(id)->SetCurrentSceneID(scene->GetSceneID()); };

    // What happens before the frame of that number.
    std::map<int, std::function<void()>> before = {
        {1,
         [&] {
             ASSERT_TRUE(game->Run());
             game->SetCurrentPlayerScene(a);
             remote(7, a);
         }},
        {10, [&] { remote(8, b); }},
        {20, [&] { move(8, a); }},
        {30, [&] { move(7, b); }},
        {40, [&] { ASSERT_TRUE(game->SetDefaultPlayerID(5)); }},
        {50, [&] { game->DestroyPlayer(8); }},
        {60, [&] { game->SetCurrentPlayerScene(b); }},
        {70, [&] { game->RestartNextFrame(); }},
    };
    std::vector<std::string> trace;
    for (int frame = 1; frame <= 100; ++frame) {
        if (before.count(frame)) before[frame]();
        EXPECT_TRUE(game->RunOneFrame());
        const std::string log = TakeLog();
        if (!log.empty()) trace.push_back(std::to_string(frame) + " " + log);
    }
    game->Stop();
    trace.push_back("stop " + TakeLog());

    const std::vector<std::string> golden = {
        "2 onUserEnterSession:7;onUserEnterScene:7;",
        "10 onUserEnterSession:8;",
        "20 onUserEnterScene:8;",
        "30 onUserLeaveScene:7;",
        "40 onUserLeaveScene:0;",
        "50 onUserLeaveSession:8;onUserLeaveScene:8;",
        "70 onApplicationWillQuit;",
        "71 onUserLeaveSession:5;onUserLeaveSession:7;",
        "stop onApplicationWillQuit;",
    };
    EXPECT_EQ(trace, golden);
    EXPECT_EQ(game->GetPlayerCount(), 0u);
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
