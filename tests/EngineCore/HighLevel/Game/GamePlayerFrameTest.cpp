#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

extern "C" {
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

class TestHUDTree : public KernelHUDTree {
public:
    void UpdateFromInput() override { Record("hud-input"); }
    void SetCursorShape(uint32_t shape) override { Record("hud-cursor:" + std::to_string(shape)); }
    void RunOneFrame(float elapsed) override {
        char text[32];
        snprintf(text, sizeof text, "hud-run:%g", double(elapsed));
        Record(text);
    }
    void Reset() override {
        Record("hud-reset");
        if (bThrowOnReset) throw 3;
    }
    bool bThrowOnReset = false;
};

class TestGamePlayer : public KernelGamePlayer {
public:
    void SetupCamera() override { Record("camera"); }
    KernelHUDTree* GetHUDTree() const override { return pHUD; }
    AIController* GetAIController() const override { return pController; }
    KernelHUDTree* pHUD = nullptr;
    AIController* pController = nullptr;
};

class PlayerGame : public Game {
public:
    using Game::AddPlayer;
    using Game::RemovePlayer;
};

// A model whose handlers are the given Lua bodies, keyed by handler name.
AIModel* MakeModel(const char* name, const std::vector<std::pair<const char*, const char*>>& handlers) {
    AIModel* model = nullptr;
    EXPECT_TRUE(AIModel::Create(&model));
    model->SetName(String(name));
    for (const auto& h : handlers) {
        model->GetHandlers().AddEmpty(String(h.first));
        Script* script = nullptr;
        EXPECT_TRUE(Script::Create(&script));
        script->SetSourceText(String(h.second));
        model->GetHandlers().GetValue(h.first)->SetScript(script);
        script->Release();
    }
    return model;
}

PlayerGame* pPausable = nullptr;
int PauseGame(lua_State*) {
    pPausable->Pause();
    return 0;
}

// A running game with a default player (identifier 0) that has a HUD tree
// and the AI of the model "Hero".
class GamePlayerFrame : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        game = new PlayerGame();
        game->SetFrameClock(&FakeClock::Ticks, &FakeClock::Sleep);
        hud = new TestHUDTree();
        player.pHUD = hud;
        player.pController = &controller;
        controller.SetUser(reinterpret_cast<GamePlayer*>(&player));
        model = MakeModel("Heroes/Hero",
                          {{"onInit", "function Hero.onInit() nInit = (nInit or 0) + 1 end"},
                           {"onEnterFrame",
                            "function Hero.onEnterFrame() nFrames = (nFrames or 0) + 1 if pauseGame then pauseGame() end end"},
                           {"onApplicationWillQuit", "function Hero.onApplicationWillQuit() nQuit = (nQuit or 0) + 1 end"}});
        ASSERT_NE(controller.AddAIInstance(model), nullptr);
        ASSERT_TRUE(game->AddPlayer(0, &player));
        Events().clear();
    }
    void TearDown() override {
        controller.RemoveAllAIInstances();
        game->Release();
        model->Release();
        hud->Release();
        GameFixture::TearDown();
    }
    double Global(const char* name) {
        lua_State* state = game->GetAIStack()->GetLuaState();
        lua_getglobal(state, name);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

    PlayerGame* game = nullptr;
    TestHUDTree* hud = nullptr;
    TestGamePlayer player;
    AIController controller;
    AIModel* model = nullptr;
};

TEST_F(GamePlayerFrame, RunResetsTheHUDAndRestartsTheAI) {
    EXPECT_FALSE(game->AddPlayer(0, &player));  // taken
    ASSERT_TRUE(game->Run());
    EXPECT_EQ(game->GetDefaultPlayer(), &player);
    EXPECT_EQ(game->GetUserAIController(0), &controller);
    EXPECT_EQ(EventsWith("hud-"), Strings{"reset"});
    EXPECT_TRUE(game->RunOneFrame());  // the first frame initialises
    EXPECT_EQ(Global("nInit"), 1);
    game->Stop();
    ASSERT_TRUE(game->Run());
    EXPECT_FALSE(controller.GetAIInstanceAt(0)->IsInitialized());
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(Global("nInit"), 2);
}

TEST_F(GamePlayerFrame, AnExceptionDuringTheStartIsCaught) {
    hud->bThrowOnReset = true;
    EXPECT_FALSE(game->Run());
    EXPECT_FALSE(game->IsRunning());
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(LogRecorder::Count("Unhandled exception... engine stopped."), 1);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
}

TEST_F(GamePlayerFrame, FrameCallLog) {
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(Events(), (Strings{"update:input", "hud-input", "hud-run:0.03", "listener:0,0,0|0,0,-1|0,1,0",
                                 "update:movie"}));
    EXPECT_EQ(Global("nFrames"), 1);

    // While an overlay movie plays the HUD only gets the default cursor.
    ASSERT_TRUE(game->PlayOverlayMovie("intro"));
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(EventsWith("hud-"), (Strings{"cursor:0", "run:0.03"}));
    EXPECT_EQ(Global("nFrames"), 2);
}

TEST_F(GamePlayerFrame, AUserAIThatPausesTheGameSkipsTheHUD) {
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    pPausable = game;
    lua_State* state = game->GetAIStack()->GetLuaState();
    lua_pushcfunction(state, &PauseGame);
    lua_setglobal(state, "pauseGame");
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    pPausable = nullptr;
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(EventsWith("hud-"), Strings{"input"});
}

TEST_F(GamePlayerFrame, StopRaisesTheQuitEventOnlyForARunningGame) {
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    // A message queued before the stop is dropped: only the quit event runs.
    game->GetMessageManager()->PushMessageArgument("onEnterFrame");
    game->GetMessageManager()->SendAIMessage(&player, "Hero", MessageManager::kAIMessageTypeUserEvent);
    game->Stop();
    EXPECT_EQ(Global("nQuit"), 1);
    EXPECT_EQ(Global("nFrames"), 0);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    game->Stop();  // stopped: no event
    EXPECT_EQ(Global("nQuit"), 1);

    // Neither a disabled instance nor a custom handler hears it.
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    controller.GetAIInstanceAt(0)->Enable(false);
    game->Stop();
    EXPECT_EQ(Global("nQuit"), 1);
    controller.GetAIInstanceAt(0)->Enable(true);
    model->GetHandlers().GetValue("onApplicationWillQuit")->SetAsCustom(true);
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    game->Stop();
    EXPECT_EQ(Global("nQuit"), 1);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
