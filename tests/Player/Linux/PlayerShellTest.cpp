/*
 * Drives PlayerShell with a client that records its calls as text, so that the order and arguments
 * of those calls can be compared. The fixture tests make a real window, push SDL events or stop
 * signals, and let Run or DispatchPending carry them to the shell, which pauses, resizes the
 * client or ends its loop. The PlayerShellStart tests call Start on a fresh shell and check the
 * sequence from Init to the final load, or to Shutdown when a step fails or a stop is requested.
 * The SDL event queue and the stop signal belong to the whole process, so both must be cleared
 * between tests.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>

#include <string>
#include <vector>

#include "Platform/Signals/StopSignal.h"
#include "Platform/Window/HostWindow.h"
#include "Player/Linux/PlayerShell.h"
#include "tests/Player/Linux/RecordingPlayerClient.h"

namespace Tarvex {
namespace Player {
namespace {

using Lines = std::vector<std::string>;
using Testing::RecordingPlayerClient;

// A windowed player with a 320 x 200 window under the offscreen driver.
class PlayerShellTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still deletes the shell.
    void SetUp() override {
        shell = new PlayerShell(client);
        if (!shell->CreateWindow(320, 200, "Game.qvk", true, true)) GTEST_SKIP() << "no GL video driver here";
        // Making the window can queue events of its own. Flushing them and clearing the recorded
        // calls leaves each test with just what it causes itself.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        client.calls.clear();
    }
    // The shell was given a reference to client, so it is deleted here, before the fixture's
    // members are destroyed.
    void TearDown() override { delete shell; }

    // The event carries the ID of the shell's window because the shell ignores events of other
    // windows. Its data fields stay zero, so a size change pushed this way tells no size.
    void PushWindowEvent(uint8_t kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = kind;
        e.window.windowID = shell->GetWindow()->GetWindowID();
        // SDL answers 1 for a queued event, 0 for one that was filtered out and a negative number
        // for an error.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    RecordingPlayerClient client;
    PlayerShell* shell = nullptr;
};

// The event is pushed inside the third tick and acted on before a fourth could start, so the count
// stays at 3.
TEST_F(PlayerShellTest, CloseEndsTheLoopAtTheNextTick) {
    int ticks = 0;
    shell->Run([&] {
        if (++ticks == 3) PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    });
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(client.frames, 0);  // the test's tick replaced the client frame
}

// The flag is set before the frame in the same tick: ticks 1 to 4 see 0 to 3 frames, tick 5 sees 4
// and sets it, and its frame still runs. That makes 5 frames.
TEST_F(PlayerShellTest, ClientStopEndsTheDefaultLoop) {
    shell->Run([&] {
        client.stopped = client.frames == 4;
        shell->RunClientFrame();
    });
    EXPECT_EQ(client.frames, 5);
}

TEST_F(PlayerShellTest, SigtermEndsTheLoopAtTheNextTick) {
    int ticks = 0;
    shell->Run([&] {
        // raise returns after the handler has run, so the stop is already noted when this tick
        // ends. With no handler in place, the default action would kill the test process.
        if (++ticks == 2) raise(SIGTERM);
    });
    EXPECT_EQ(ticks, 2);
}

// The player's own handler records the signal: the loop ends at the next tick.
TEST_F(PlayerShellTest, StopSignalEndsTheLoopAtTheNextTick) {
    int ticks = 0;
    shell->Run([&] {
        if (++ticks == 2) Platform::StopSignal::Request(SIGINT);
    });
    // The request outlives the shell, and left pending it would stop the next test's loop too.
    Platform::StopSignal::Clear();
    EXPECT_EQ(ticks, 2);
}

// The steps share one shell and depend on their order: each 0 in a windowed row shows that the
// pause from the row before was lifted. In full screen the same events still empty the containers
// but set no pause.
TEST_F(PlayerShellTest, HiddenWindowPausesOnlyWhenWindowed) {
    struct Step {
        uint8_t event;
        bool fullScreen;
        int32_t sleep;
    } steps[] = {
        {SDL_WINDOWEVENT_HIDDEN, false, PlayerShell::kHiddenSleepMicroseconds},
        {SDL_WINDOWEVENT_SHOWN, false, 0},
        {SDL_WINDOWEVENT_MINIMIZED, false, PlayerShell::kHiddenSleepMicroseconds},
        {SDL_WINDOWEVENT_RESTORED, false, 0},
        {SDL_WINDOWEVENT_HIDDEN, true, 0},
        {SDL_WINDOWEVENT_MINIMIZED, true, 0},
    };
    for (const Step& s : steps) {
        client.fullScreen = s.fullScreen;
        PushWindowEvent(s.event);
        // Delivers the pushed event at once, without running the loop.
        Platform::EventPump::DispatchPending();
        EXPECT_EQ(shell->GetSleepTime(), s.sleep) << int(s.event);
    }
    // Two calls for each of the six steps, input before graphic: 0 x 0 while hidden or minimised,
    // and the window's 320 x 200 once it is back.
    EXPECT_EQ(client.calls, (Lines{"SetInputContainer window 0 0 0 0", "SetGraphicContainer window 0 0 0 0",
                                   "SetInputContainer window 0 0 320 200", "SetGraphicContainer window 0 0 320 200",
                                   "SetInputContainer window 0 0 0 0", "SetGraphicContainer window 0 0 0 0",
                                   "SetInputContainer window 0 0 320 200", "SetGraphicContainer window 0 0 320 200",
                                   "SetInputContainer window 0 0 0 0", "SetGraphicContainer window 0 0 0 0",
                                   "SetInputContainer window 0 0 0 0", "SetGraphicContainer window 0 0 0 0"}));

    // A full-screen client drops a pause set while it was windowed, after a frame.
    client.fullScreen = false;
    PushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    Platform::EventPump::DispatchPending();
    client.fullScreen = true;
    // A single tick is enough, and no SHOWN event is sent: the switch to full screen alone has to
    // clear the pause.
    shell->Run([&] { shell->RequestStop(); });
    EXPECT_EQ(shell->GetSleepTime(), 0);
}

TEST_F(PlayerShellTest, SizeChangeSetsBothContainersAndOtherWindowsAreIgnored) {
    SDL_SetWindowSize(shell->GetWindow()->GetSDLWindow(), 400, 300);
    // The pushed event holds no size, so the 400 x 300 expected below can only come from asking
    // the window.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    SDL_Event other{};
    other.type = SDL_WINDOWEVENT;
    other.window.event = SDL_WINDOWEVENT_CLOSE;
    // An ID that is not the shell's: the close must not reach it.
    other.window.windowID = shell->GetWindow()->GetWindowID() + 1000;
    SDL_PushEvent(&other);
    Platform::EventPump::DispatchPending();
    ASSERT_GE(client.calls.size(), 2u);
    // Just the last two calls are compared, since SDL_SetWindowSize may queue a size event of its
    // own and add an earlier pair.
    EXPECT_EQ(client.calls[client.calls.size() - 2], "SetInputContainer window 0 0 400 300");
    EXPECT_EQ(client.calls.back(), "SetGraphicContainer window 0 0 400 300");
    EXPECT_FALSE(shell->WantsStop());
}

// The panel and the About box take a fixed 480 x 368 window and get neither options nor LoadPack.
// The About row asks for full screen and still expects "SetFullscreen 0". The text "(null)" at the
// end of LoadPack stands for a plan without a configuration.
TEST(PlayerShellStart, MakesTheModeCallsInOrder) {
    struct Case {
        const char* name;
        int mode;
        bool fullScreen;
        Lines expected;
    } cases[] = {
        {"windowed player",
         PlayerStartup::kPlayer,
         false,
         {"Init /w/", "SetInputContainer window 0 0 640 480", "SetGraphicContainer window 0 0 640 480",
          "SetFullscreen 0", "SetClientType 1", "SetOption 32 1", "SetOption 256 2", "SetOption 512 3",
          "SetOption 1024 4", "SetOption 2048 5", "LoadPack file:///w/TVQStartup.qvk file:///w/G.qvk (null)"}},
        {"options panel",
         PlayerStartup::kOptionsPanel,
         false,
         {"Init /w/", "SetInputContainer window 0 0 480 368", "SetGraphicContainer window 0 0 480 368",
          "SetFullscreen 0", "SetClientType 2", "DisplayOption file:///w/G.qvk"}},
        {"About box",
         PlayerStartup::kAboutBox,
         true,
         {"Init /w/", "SetInputContainer window 0 0 480 368", "SetGraphicContainer window 0 0 480 368",
          "SetFullscreen 0", "SetClientType 3", "DisplayAbout file:///w/G.qvk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlayerClient client;
        PlayerShell shell(client);
        LaunchPlan plan;
        plan.mode = c.mode;
        plan.root = "/w/";
        plan.loadingPack = "file:///w/TVQStartup.qvk";
        plan.dataPack = "file:///w/G.qvk";
        plan.title = "G.qvk";
        PlayerStartup startup;
        startup.fullScreen = c.fullScreen;
        startup.width = 640;
        startup.height = 480;
        // The five levels have different values, 1 to 5, so that an option sent with another one's
        // level shows up in the expected lines.
        startup.forceFailsafe = 1;
        startup.antialiasLevel = 2;
        startup.shadowLevel = 3;
        startup.postRenderLevel = 4;
        startup.reflectionLevel = 5;
        std::string error;
        const int status = shell.Start(plan, startup, &error);
        // Only a failure that mentions the window counts as a missing GL driver; another status 1
        // fails the test below.
        if (status == 1 && error.find("window") != std::string::npos) GTEST_SKIP() << error;
        EXPECT_EQ(status, -1) << error;
        EXPECT_EQ(client.calls, c.expected);
        EXPECT_TRUE(shell.GetWindow()->IsShown());
    }
}

// Mode and fullScreen are left at their defaults, which ask for a full-screen player. The window
// gets the full size of 800 x 600, but stays hidden after Start.
TEST(PlayerShellStart, FullScreenPlayerWindowIsHiddenAtItsFullSize) {
    RecordingPlayerClient client;
    PlayerShell shell(client);
    LaunchPlan plan;
    plan.root = "/w/";
    plan.hasConfig = true;
    plan.config = "http://h/c.xml";
    PlayerStartup startup;
    startup.fullWidth = 800;
    startup.fullHeight = 600;
    std::string error;
    const int status = shell.Start(plan, startup, &error);
    if (status == 1) GTEST_SKIP() << error;
    EXPECT_FALSE(shell.GetWindow()->IsShown());
    EXPECT_TRUE(shell.GetWindow()->GetFlags() & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(client.calls[1], "SetInputContainer window 0 0 800 600");
    EXPECT_EQ(client.calls[3], "SetFullscreen 1");
    // The full-screen mode goes to the client after the levels.
    ASSERT_GE(client.calls.size(), 3u);
    EXPECT_EQ(client.calls[client.calls.size() - 3], "SetOption 4096 800");
    EXPECT_EQ(client.calls[client.calls.size() - 2], "SetOption 8192 600");
    // Both pack names are empty in this plan, which leaves three spaces in a row before the
    // configuration.
    EXPECT_EQ(client.calls.back(), "LoadPack   http://h/c.xml");
}

// A client whose call `stopAt` (a call's first word) brings a stop signal.
class SignalledPlayerClient : public RecordingPlayerClient {
public:
    // Left empty, it matches no call and the client behaves like its base.
    std::string stopAt;
    bool Init(const char* workPath) override {
        // The request comes before the base records the call, and the call itself still completes,
        // so it appears in the list ahead of "Shutdown".
        Signal("Init");
        return RecordingPlayerClient::Init(workPath);
    }
    void SetGraphicContainer(Platform::HostWindow* window, int32_t l, int32_t t, int32_t r, int32_t b) override {
        Signal("SetGraphicContainer");
        RecordingPlayerClient::SetGraphicContainer(window, l, t, r, b);
    }

private:
    void Signal(const char* call) {
        if (stopAt == call) Platform::StopSignal::Request(SIGTERM);
    }
};

// A signal while the client starts or while the window (and with it the
// graphics device) is made: the next step is not taken, the client is shut
// down, and the start answers 0 without an error to print.
TEST(PlayerShellStart, AStopSignalBetweenTheStepsShutsDownAndExitsZero) {
    struct Case {
        const char* stopAt;
        Lines expected;
    } cases[] = {
        {"Init", {"Init /w/", "Shutdown"}},
        {"SetGraphicContainer",
         {"Init /w/", "SetInputContainer window 0 0 640 480", "SetGraphicContainer window 0 0 640 480", "Shutdown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        SignalledPlayerClient client;
        client.stopAt = c.stopAt;
        PlayerShell shell(client);
        LaunchPlan plan;
        plan.root = "/w/";
        PlayerStartup startup;
        startup.fullScreen = false;
        startup.width = 640;
        startup.height = 480;
        // A start that was stopped has to empty this text; leaving it as it was would fail the
        // check below.
        std::string error = "untouched";
        const int status = shell.Start(plan, startup, &error);
        // Cleared before the skip below can return, so that no request is left for later tests.
        Platform::StopSignal::Clear();
        if (status == 1 && error.find("window") != std::string::npos) GTEST_SKIP() << error;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(error, "");
        EXPECT_EQ(client.calls, c.expected);
    }
}

// Init comes before the window is made, so this needs no video driver and no skip, and GetWindow
// stays null. Shutdown is expected even though Init failed, and the error names the work path.
TEST(PlayerShellStart, ClientInitFailureShutsDownAndExitsOne) {
    RecordingPlayerClient client;
    client.initResult = false;
    PlayerShell shell(client);
    LaunchPlan plan;
    plan.root = "/w/";
    std::string error;
    EXPECT_EQ(shell.Start(plan, PlayerStartup(), &error), 1);
    EXPECT_EQ(client.calls, (Lines{"Init /w/", "Shutdown"}));
    EXPECT_NE(error.find("/w/"), std::string::npos);
    EXPECT_EQ(shell.GetWindow(), nullptr);
}

}  // namespace
}  // namespace Player
}  // namespace Tarvex
