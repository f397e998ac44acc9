/*
 * Drives the kernel's frame and drawing calls through recording doubles and compares the events
 * they log, in exact order. The fixture gives the kernel one render target as its main one and
 * leaves a different one current on the device, so both the switch to the window and the switch
 * back show up. Games are either put in the factory, whose list RunOneFrame walks, or made current
 * by hand, so that Render can be tested without running a game. The event log is shared by all the
 * doubles, so it is emptied before the step under test.
 */
#include <gtest/gtest.h>

#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

class KernelFrame : public KernelFixture {
protected:
    void SetUp() override {
        // Goes first, because the device and factory doubles read below through pLast are made
        // during the base set-up.
        KernelFixture::SetUp();
        window = new TestRenderTarget("window");
        other = new TestRenderTarget("other");
        kernel.SetMainRenderTarget(window);
        TestGraphicsDevice::pLast->pTarget = other;
        games = TestGameFactory::pLast;
        // Set-up may log events of its own; the tests compare whole lists, so they have to start
        // from an empty one.
        Events().clear();
    }
    void TearDown() override {
        // The kernel is taken down before the test gives up its own references, so both targets
        // outlive whatever the kernel still does with them.
        KernelFixture::TearDown();
        window->Release();
        other->Release();
    }
    // The frame's events, without the location manager's update.
    static Strings FrameEvents() {
        Strings out;
        for (const std::string& e : Events())
            if (e != "update:location") out.push_back(e);
        return out;
    }

    TestRenderTarget* window = nullptr;
    TestRenderTarget* other = nullptr;
    TestGameFactory* games = nullptr;
};

TEST_F(KernelFrame, RunsAndDrawsRunningGamesInOrder) {
    games->Add("a");
    games->Add("paused")->bPaused = true;
    games->aGames.push_back(nullptr);  // an empty slot
    games->Add("stopped")->bRunning = false;
    games->Add("b");
    EXPECT_TRUE(kernel.RunOneFrame());
    // Of the five slots only a and b leave events, eight each. A game is run and drawn completely
    // before the next one runs, and the swap comes ahead of the drawing, as with Render(true).
    EXPECT_EQ(FrameEvents(), (Strings{"run:a", "target:window", "swap", "timer:a", "camera", "hud:a.hud",
                                      "draw:a.scene", "target:other", "run:b", "target:window", "swap",
                                      "timer:b", "camera", "hud:b.hud", "draw:b.scene", "target:other"}));
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    // Two games ran, yet the location manager was updated once: managers go by the frame, not by
    // the game.
    EXPECT_EQ(EventsWith("update:"), Strings{"location"});
    // Back to one reference each: whatever the frame took while a game was current has been given
    // back.
    for (TestGame* g : games->aGames)
        if (g) EXPECT_EQ(g->GetRefCount(), 1u);
}

TEST_F(KernelFrame, AFailingGameMakesTheFrameFailButOthersStillRun) {
    games->Add("bad")->bFrameResult = false;
    games->Add("good");
    // The bad result shows only in the return value; the game that gave it is still drawn.
    EXPECT_FALSE(kernel.RunOneFrame());
    EXPECT_EQ(EventsWith("run:"), (Strings{"bad", "good"}));
    EXPECT_EQ(EventsWith("draw:"), (Strings{"bad.scene", "good.scene"}));
}

TEST_F(KernelFrame, NoGameUpdatesOnlyTheClockAndManagers) {
    EXPECT_TRUE(kernel.RunOneFrame());
    EXPECT_EQ(Events(), Strings{"update:location"});
    kernel.Shutdown();
    EXPECT_FALSE(kernel.RunOneFrame());
}

TEST_F(KernelFrame, AThrowingDrawIsCaughtAndTurnsRiskyFeaturesOff) {
    games->Add("throws");
    games->Add("next");
    // A static switch, so the drawing of both games throws, which is why the message is counted
    // twice below.
    TestRenderer::bThrowOnDraw = true;
    TestGraphicsDevice* device = TestGraphicsDevice::pLast;
    // A caught drawing error does not fail the frame; it is reported through GetLastRenderingError
    // instead.
    EXPECT_TRUE(kernel.RunOneFrame());
    EXPECT_EQ(kernel.GetLastRenderingError(), 1);
    EXPECT_FALSE(device->bUseVP);
    EXPECT_FALSE(device->bUseFP);
    EXPECT_FALSE(TestRenderer::pLast->bShadows);
    EXPECT_EQ(LogRecorder::Count("Unhandled exception during render... please update your drivers."), 2);
    // The previous render target is current again after each game.
    EXPECT_EQ(EventsWith("target:"), (Strings{"window", "other", "window", "other"}));
    EXPECT_EQ(device->pTarget, other);
    EXPECT_EQ(EventsWith("run:"), (Strings{"throws", "next"}));

    // The next clean frame clears the flag; the features stay off.
    TestRenderer::bThrowOnDraw = false;
    EXPECT_TRUE(kernel.RunOneFrame());
    EXPECT_EQ(kernel.GetLastRenderingError(), 0);
    EXPECT_FALSE(device->bUseVP);
}

TEST_F(KernelFrame, DrawVariants) {
    struct Case {
        const char* name;
        bool hasPlayer, overlayNamed, overlayPresent;
        Strings expected;
    } cases[] = {
        {"no default player: drawn without a scene or HUD", false, false, false,
         {"target:window", "swap", "timer:g", "draw:none", "target:other"}},
        {"overlay movie named and present: only the movie", true, true, true,
         {"target:window", "swap", "timer:g", "movie", "target:other"}},
        {"overlay movie named but missing: nothing drawn, still swapped and timed", true, true, false,
         {"target:window", "swap", "timer:g", "target:other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGame* game = new TestGame("g");
        game->bHasPlayer = c.hasPlayer;
        game->bOverlayNamed = c.overlayNamed;
        game->bOverlayPresent = c.overlayPresent;
        kernel.SetCurrentGame(game);
        Events().clear();
        // Render alone does not run the game, so no "run:" event is expected in any of the cases.
        kernel.Render(true);
        EXPECT_EQ(Events(), c.expected);
        // The kernel holds a reference to its current game, so it has to let go before the Release
        // below can be the last one.
        kernel.SetCurrentGame(nullptr);
        game->Release();
    }
}

TEST_F(KernelFrame, RenderWithoutSwapFirstPresentsAfterDrawing) {
    TestGame* game = new TestGame("g");
    kernel.SetCurrentGame(game);
    // Without swapping first, the swap and the game's timer both move behind the drawing.
    kernel.Render(false);
    EXPECT_EQ(Events(), (Strings{"target:window", "camera", "hud:g.hud", "draw:g.scene", "swap", "timer:g",
                                 "target:other"}));
    kernel.SetCurrentGame(nullptr);
    game->Release();

    // Without a game: the scene to render, then the swap.
    kernel.SetSceneToRenderOnMainRenderTarget(SceneNamed("lobby"));
    Events().clear();
    kernel.Render(false);
    EXPECT_EQ(Events(), (Strings{"target:window", "draw:lobby", "swap", "target:other"}));
}

TEST_F(KernelFrame, MissingTargetRendererOrDeviceDrawsNothing) {
    kernel.SetMainRenderTarget(nullptr);
    kernel.Render(true);
    EXPECT_EQ(LogRecorder::Count("Kernel::Render ( ) failed : main render target not set"), 1);
    EXPECT_TRUE(Events().empty());

    kernel.SetMainRenderTarget(window);
    // No renderer has been asked for yet in this test, so Render has to try to make one and fails.
    TestGraphicsDevice::pLast->bInitialized = false;  // no renderer can be made
    kernel.Render(true);
    EXPECT_EQ(LogRecorder::Count("Kernel::Render ( ) failed : main renderer not set"), 1);
    EXPECT_TRUE(Events().empty());

    // A renderer exists but the device is not initialised: silent.
    TestGraphicsDevice::pLast->bInitialized = true;
    // The renderer is made on demand and kept, so it is still there when the device is marked
    // uninitialised again.
    ASSERT_NE(kernel.GetMainRenderer(), nullptr);
    TestGraphicsDevice::pLast->bInitialized = false;
    LogRecorder::Clear();
    kernel.Render(true);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(LogRecorder::Lines().empty());
}

TEST_F(KernelFrame, SceneToRenderIsIgnoredBeforeInit) {
    kernel.Shutdown();
    kernel.SetSceneToRenderOnMainRenderTarget(SceneNamed("x"));
    EXPECT_EQ(kernel.GetSceneToRenderOnMainRenderTarget(), nullptr);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
