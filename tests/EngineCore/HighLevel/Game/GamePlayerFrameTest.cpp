/*
 * Runs a game with one default player that has a recording HUD tree and a scripted AI, and checks
 * how start, frame and stop reach both. The scripts count their calls in Lua globals, which the
 * tests read back through the game's Lua state, while HUD calls go to the shared event list. The
 * model must be added before Run, because Run creates the player that uses it. The first frame
 * after a start initialises the AI, so tests of per-frame handlers run one frame beforehand.
 */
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

// Records the calls a player makes on its HUD tree, and can fail on request to test the start.
class TestHUDTree : public KernelHUDTree {
public:
    static KernelHUDTree* Create() { return new TestHUDTree(); }
    void UpdateFromInput() override { Record("hud-input"); }
    void SetCursorShape(uint32_t shape) override { Record("hud-cursor:" + std::to_string(shape)); }
    void RunOneFrame(float elapsed) override {
        // The %g format rounds to six significant digits, so the float nearest to 0.03 prints as
        // plain 0.03.
        char text[32];
        snprintf(text, sizeof text, "hud-run:%g", double(elapsed));
        Record(text);
    }
    void Reset() override {
        Record("hud-reset");
        if (bThrowOnReset) throw 3;
    }
    // Static because Run creates the tree, so a test has to set the flag before there is an object
    // to hold it.
    static bool bThrowOnReset;
};
bool TestHUDTree::bThrowOnReset = false;

// A model whose handlers are the given Lua bodies, keyed by handler name.
AIModel* MakeModel(const char* name, const std::vector<std::pair<const char*, const char*>>& handlers) {
    AIModel* model = nullptr;
    EXPECT_TRUE(AIModel::Create(&model));
    model->SetName(String(name));
    for (const auto& h : handlers) {
        // The entry is added empty first, so that GetValue below has something to attach the
        // script to.
        model->GetHandlers().AddEmpty(String(h.first));
        Script* script = nullptr;
        EXPECT_TRUE(Script::Create(&script));
        script->SetSourceText(String(h.second));
        model->GetHandlers().GetValue(h.first)->SetScript(script);
        // Gives up the reference from Create; the handler keeps the script alive from here on.
        script->Release();
    }
    return model;
}

// A Lua C function receives just the state, so the game to pause is passed through this global.
// Set it before a script can call PauseGame.
Game* pPausable = nullptr;
int PauseGame(lua_State*) {
    pPausable->Pause();
    // Tells Lua that no results were pushed.
    return 0;
}

// A game whose default player (identifier 0, made by Run) gets a HUD tree
// from the kernel's creator and the AI of the model "Hero".
class GamePlayerFrame : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        kernel.SetHUDTreeCreator(&TestHUDTree::Create);
        TestHUDTree::bThrowOnReset = false;
        game = NewGame();
        // The counters start as nil, hence "or 0". The frame handler calls pauseGame only if a
        // test has defined it. The handlers sit on the table Hero, the last part of the model's
        // name.
        model = MakeModel("Heroes/Hero",
                          {{"onInit", "function Hero.onInit() nInit = (nInit or 0) + 1 end"},
                           {"onEnterFrame",
                            "function Hero.onEnterFrame() nFrames = (nFrames or 0) + 1 if pauseGame then pauseGame() end end"},
                           {"onApplicationWillQuit", "function Hero.onApplicationWillQuit() nQuit = (nQuit or 0) + 1 end"}});
        ASSERT_TRUE(game->AddPlayerMainAIModel(model));
        Events().clear();
    }
    // The game is released while its model is still referenced here. The creator and the throw
    // flag outlast a single tree, so both are put back for the next test.
    void TearDown() override {
        game->Release();
        model->Release();
        kernel.SetHUDTreeCreator(nullptr);
        TestHUDTree::bThrowOnReset = false;
        GameFixture::TearDown();
    }
    // A global that was never set is nil, which lua_tonumber turns into 0, so a handler that has
    // not run reads as zero calls.
    double Global(const char* name) {
        lua_State* state = game->GetAIStack()->GetLuaState();
        lua_getglobal(state, name);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }
    // Null while there is no default player, that is before Run and after Stop.
    AIController* Controller() {
        GamePlayer* player = game->GetDefaultPlayer();
        return player ? player->GetAIController() : nullptr;
    }

    Game* game = nullptr;
    AIModel* model = nullptr;
};

TEST_F(GamePlayerFrame, RunResetsTheHUDAndRestartsTheAI) {
    ASSERT_TRUE(game->Run());
    GamePlayer* player = game->GetDefaultPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(game->CreatePlayer(0, 0x80000000u, 0x80000000u), player);  // taken: the same one
    EXPECT_EQ(game->GetPlayerCount(), 1u);
    EXPECT_EQ(game->GetUserAIController(0), player->GetAIController());
    EXPECT_EQ(Controller()->GetUser(), player);
    // EventsWith returns the entries without their prefix, so this is "hud-reset".
    EXPECT_EQ(EventsWith("hud-"), Strings{"reset"});
    EXPECT_TRUE(game->RunOneFrame());  // the first frame initialises
    EXPECT_EQ(Global("nInit"), 1);
    game->Stop();
    EXPECT_EQ(game->GetPlayerCount(), 0u);
    ASSERT_TRUE(game->Run());
    // The second start makes a new player, whose AI waits for the next frame to initialise.
    EXPECT_FALSE(Controller()->GetAIInstanceAt(0)->IsInitialized());
    EXPECT_TRUE(game->RunOneFrame());
    // The Lua globals survive Stop, so the count goes on from 1.
    EXPECT_EQ(Global("nInit"), 2);
}

TEST_F(GamePlayerFrame, AnExceptionDuringTheStartIsCaught) {
    // Set before Run, which creates the player and resets its tree during the start.
    TestHUDTree::bThrowOnReset = true;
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
    // The HUD takes input before it runs, and both come before the listener and movie updates.
    EXPECT_EQ(Events(), (Strings{"update:input", "hud-input", "hud-run:0.03", "listener:0,0,0|0,0,-1|0,1,0",
                                 "update:movie"}));
    // Two frames have passed, but the first one ran onInit in place of onEnterFrame.
    EXPECT_EQ(Global("nFrames"), 1);

    // While an overlay movie plays the HUD only gets the default cursor.
    ASSERT_TRUE(game->PlayOverlayMovie("intro"));
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    // The cursor call takes the place of "hud-input"; the tree still runs, and the AI still gets
    // its frame.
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
    // Input is handled before the AI, so it is still recorded; the pause then keeps "hud-run" from
    // following.
    EXPECT_EQ(EventsWith("hud-"), Strings{"input"});
}

TEST_F(GamePlayerFrame, StopRaisesTheQuitEventOnlyForARunningGame) {
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    // A message queued before the stop is dropped: only the quit event runs.
    game->GetMessageManager()->PushMessageArgument("onEnterFrame");
    // The message names onEnterFrame, so delivering it would raise nFrames to 1.
    game->GetMessageManager()->SendAIMessage(game->GetDefaultPlayer(), "Hero", MessageManager::kAIMessageTypeUserEvent);
    game->Stop();
    EXPECT_EQ(Global("nQuit"), 1);
    // The one frame so far only initialised the AI, so zero here means that the queued message did
    // not run.
    EXPECT_EQ(Global("nFrames"), 0);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    game->Stop();  // stopped: no event
    EXPECT_EQ(Global("nQuit"), 1);

    // Neither a disabled instance nor a custom handler hears it.
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    // The instance is initialised but disabled, so the count must stay at 1.
    Controller()->GetAIInstanceAt(0)->Enable(false);
    game->Stop();
    EXPECT_EQ(Global("nQuit"), 1);
    // The flag is set on the model, so it also holds for the player that the next Run creates.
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
