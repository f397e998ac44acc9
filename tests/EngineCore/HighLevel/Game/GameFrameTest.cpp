/*
 * Runs single game frames and compares what the test devices record, in exact order, with what is
 * expected. Most tests call the game's own RunOneFrame; the last one goes through the kernel, so
 * that drawing and frame time take part as well. Creating, starting and stopping a game also
 * record events, so the shared event list is cleared just before the step under test. The watching
 * sound device and renderer compare the AI runtime's current context with a global pointer to the
 * fixture's game, which must be set again whenever a test replaces that game.
 */
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

extern "C" {
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

// What a frame records for the sound listener when there is no default player to place it: the
// origin, then the direction -z, then +y.
const char kListenerAtOrigin[] = "listener:0,0,0|0,0,-1|0,1,0";

// Whose AI context the AI runtime sees while the frame and its drawing run.
std::string CurrentAIGame(const Game* game) {
    // Null is tested first, so a missing context reads "none" even if the watched game is null
    // too. The comparison with `game` converts it to its AIGameContext base, so the two need not
    // be the same address.
    AIGameContext* current = AIKernelContext::CurrentGame();
    return current == nullptr ? "none" : current == game ? "game" : "other";
}
// A global because the kernel makes the watching devices through Create functions that take no
// arguments and so cannot be handed the game.
const Game* pWatched = nullptr;

// Update is called while a game's frame runs, which makes it a probe for the AI context at that
// moment. The using declaration keeps the base's other Update overloads visible; overriding one of
// them would hide the rest.
class WatchingSoundDevice : public TestSoundDevice {
public:
    static KernelSubsystem* Create() { return new WatchingSoundDevice(); }
    using TestSoundDevice::Update;
    void Update(const Vector3& p, const Vector3& f, const Vector3& u) override {
        Record("frame-sees:" + CurrentAIGame(pWatched));
        TestSoundDevice::Update(p, f, u);
    }
};

class WatchingRenderer : public TestRenderer {
public:
    static KernelRenderer* Create() { return new WatchingRenderer(); }
    // Records the probe alone and does not call the base's Draw.
    void Draw(Scene* scene, bool hud) override { Record("draw-sees:" + CurrentAIGame(pWatched)); }
};

class GameFrame : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        game = NewGame();
        pWatched = game;
        // Drops what creating the kernel and the game recorded.
        Events().clear();
    }
    void TearDown() override {
        // The game is null if a test released it and stopped before making another one. It is
        // released before the base fixture is torn down.
        if (game) game->Release();
        pWatched = nullptr;
        GameFixture::TearDown();
    }
    static void OnStop(Game*, void*) { Record("stop-callback"); }
    Game* game = nullptr;
};

TEST_F(GameFrame, WithoutADefaultPlayer) {
    ASSERT_TRUE(game->Run());
    MessageManager* messages = game->GetMessageManager();
    // One message now, one due within this frame's step (the last frame time).
    messages->PushMessageArgument("onSomething");
    ASSERT_TRUE(messages->SendAIMessage(nullptr, "Nobody", MessageManager::kAIMessageTypeUserEvent));
    messages->PushMessageArgument("onLater");
    ASSERT_TRUE(messages->PostAIMessage(nullptr, "Nobody", MessageManager::kAIMessageTypeUserEvent, 0.02f));
    // Garbage for the collection that ends the frame.
    AIStack* lua = game->GetAIStack();
    ASSERT_TRUE(lua->RunCommand("for i = 1, 20000 do local t = { i, tostring(i) } end kept = 1"));
    // Collects once so that `collected` is the memory of a clean state that already holds `kept`.
    // The frame's collection is measured against this number.
    lua->CallGC();
    const int collected = lua->GetGCCount();
    ASSERT_TRUE(lua->RunCommand("for i = 1, 20000 do local t = { i, tostring(i) } end"));
    // Makes sure the second loop really left garbage; otherwise the check after the frame would
    // pass without any collection.
    ASSERT_GT(lua->GetGCCount(), collected);
    Events().clear();

    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(Events(), (Strings{"update:input", kListenerAtOrigin, "update:movie"}));
    // Both messages must leave their queues although nobody named "Nobody" and no default player
    // exists to receive them.
    EXPECT_EQ(messages->GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(messages->GetDelayedQueue().GetSize(), 0u);
    EXPECT_LE(lua->GetGCCount(), collected);
    EXPECT_EQ(lua, game->GetAIStack());
    lua_State* state = lua->GetLuaState();
    lua_getglobal(state, "kept");
    EXPECT_EQ(lua_tonumber(state, -1), 1);  // a collection, not a new state
    lua_pop(state, 1);
    EXPECT_EQ(game->GetFrameCounter(), 1u);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    // The frame leaves no reference of its own behind.
    EXPECT_EQ(game->GetRefCount(), 1u);
}

TEST_F(GameFrame, AFrameThatUnloadedASceneEndsWithANewLuaState) {
    ASSERT_TRUE(game->Run());
    AIStack* lua = game->GetAIStack();
    ASSERT_TRUE(lua->RunCommand("kept = 1"));
    // Asks twice for the same scene, so one frame must deal with a duplicate and still leave the
    // queue empty.
    game->UnloadReferencedScene(9);
    game->UnloadReferencedScene(9);
    EXPECT_TRUE(game->RunOneFrame());
    // Fetched after the frame, because the AIStack object stays while the lua_State inside it is
    // replaced. A pointer taken earlier would be stale.
    lua_State* state = lua->GetLuaState();
    lua_getglobal(state, "kept");
    EXPECT_TRUE(lua_isnil(state, -1));
    lua_pop(state, 1);
    // The script API is registered again.
    lua_getglobal(state, "application");
    EXPECT_TRUE(lua_istable(state, -1));
    lua_pop(state, 1);
    // The queue was emptied: the next frame only collects.
    ASSERT_TRUE(lua->RunCommand("kept = 2"));
    EXPECT_TRUE(game->RunOneFrame());
    lua_getglobal(lua->GetLuaState(), "kept");
    EXPECT_EQ(lua_tonumber(lua->GetLuaState(), -1), 2);
    lua_pop(lua->GetLuaState(), 1);
}

TEST_F(GameFrame, RestartAndStopRequestedInOneFrame) {
    ASSERT_TRUE(game->Run());
    game->SetStopCallback(&OnStop, nullptr);
    game->RestartNextFrame();
    game->StopNextFrame();
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    // The restart is handled before the stop. It is a Stop and a Run, each recording these four
    // resets, with the Run adding "unpause:vision". The requested stop then adds four more and the
    // callback, 14 events in all. No "update:" event is among them, so the frame ends there, yet
    // RunOneFrame still returns true.
    const Strings reset = {"reset:vision", "pause:vision", "reset:movie", "reset:sound"};
    Strings expected = reset;                             // Stop
    expected.insert(expected.end(), reset.begin(), reset.end());  // Run
    expected.push_back("unpause:vision");
    expected.insert(expected.end(), reset.begin(), reset.end());  // Stop
    expected.push_back("stop-callback");
    EXPECT_EQ(Events(), expected);
    EXPECT_FALSE(game->IsRunning());
    EXPECT_FALSE(game->IsRestartRequested());
    EXPECT_FALSE(game->IsStopRequested());
    EXPECT_EQ(game->GetFrameCounter(), 0u);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
}

TEST_F(GameFrame, ARestartGoesOnWithTheFrame) {
    ASSERT_TRUE(game->Run());
    EXPECT_TRUE(game->RunOneFrame());
    game->RestartNextFrame();
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    const Strings events = Events();
    // Needed before the iterator arithmetic below, which would step out of a shorter list.
    ASSERT_GE(events.size(), 3u);
    // The events before the last three belong to the restart; these three are those of an ordinary
    // frame.
    EXPECT_EQ(Strings(events.end() - 3, events.end()), (Strings{"update:input", kListenerAtOrigin, "update:movie"}));
    EXPECT_TRUE(game->IsRunning());
    EXPECT_EQ(game->GetFrameCounter(), 1u);  // counted from the restart's reset
    // A stop without a callback only stops.
    game->StopNextFrame();
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_FALSE(game->IsRunning());
}

TEST_F(GameFrame, EmptySlotsAreSkipped) {
    // The kernel is shut down and initialised again without these devices, so the old game has to
    // go first. It is set to null so that TearDown does not release it twice if an assertion ends
    // the test early.
    game->Release();
    game = nullptr;
    kernel.Shutdown();
    for (Kernel::Slot slot : {Kernel::kSlotInputDevice, Kernel::kSlotSoundDevice, Kernel::kSlotMoviePlayer,
                              Kernel::kSlotVisionProcessor})
        kernel.SetSubsystemCreator(slot, nullptr);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    game = NewGame();
    ASSERT_TRUE(game->Run());
    EXPECT_FALSE(game->PlayOverlayMovie("intro"));
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    game->Pause();
    game->Resume();
    game->Stop();
    // With the four slots empty, frame, pause, resume and stop must each pass over the missing
    // devices.
    EXPECT_EQ(Events(), Strings{});
}

TEST_F(GameFrame, ThroughTheKernelFrame) {
    game->Release();
    kernel.Shutdown();
    // The creators are used when the kernel is initialised, hence the Shutdown before and the Init
    // after them.
    kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, &WatchingSoundDevice::Create);
    kernel.SetRendererCreator(&WatchingRenderer::Create);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    TestRenderTarget* window = new TestRenderTarget("window");
    kernel.SetMainRenderTarget(window);
    game = NewGame();
    pWatched = game;
    // Puts the game in the list of the factory made by the last Init, so that the kernel's frame
    // reaches it.
    GameListFactory::pLast->aGames.push_back(game);
    ASSERT_TRUE(game->Run());
    FakeClock::Sleeps().clear();
    Events().clear();

    // Three frames of 0.02 s add up to the total of 0.06 s checked below, and each should give one
    // probe from the sound device and one from the renderer.
    for (int frame = 0; frame < 3; ++frame) {
        FakeClock::Advance(0.02);
        EXPECT_TRUE(kernel.RunOneFrame());
    }
    EXPECT_EQ(EventsWith("frame-sees:"), Strings(3, "game"));
    EXPECT_EQ(EventsWith("draw-sees:"), Strings(3, "game"));
    // Once per rendered frame: 20 ms frames need no sleep, and are counted.
    EXPECT_EQ(FakeClock::Sleeps(), std::vector<uint32_t>{});
    EXPECT_FLOAT_EQ(game->GetLastFrameTime(), 0.02f);
    EXPECT_FLOAT_EQ(game->GetTotalFrameTime(), 0.06f);
    EXPECT_EQ(AIKernelContext::CurrentGame(), nullptr);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    EXPECT_EQ(game->GetRefCount(), 1u);

    // A paused game is neither run nor drawn; its timer does not move.
    game->Pause();
    Events().clear();
    EXPECT_TRUE(kernel.RunOneFrame());
    EXPECT_EQ(EventsWith("frame-sees:"), Strings{});
    EXPECT_FLOAT_EQ(game->GetTotalFrameTime(), 0.06f);

    // The kernel lets go of the window before the test releases it.
    kernel.SetMainRenderTarget(nullptr);
    window->Release();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
