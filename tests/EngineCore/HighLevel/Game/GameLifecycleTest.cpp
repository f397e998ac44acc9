/*
 * Drives a Game through construction, start, pause, stop, reset and destruction, and checks what
 * it leaves behind at each point. The device doubles record their calls as strings in one shared
 * list, so the order of calls across several devices is compared as a plain list; log output is
 * checked through LogRecorder in the same way. Tests clear these records just before the call
 * under test, because setup itself records entries. Tests that need a different kernel mode or
 * device shut the kernel down and initialise it again before they create the game.
 */
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"
#include "tests/Support/MemoryCounters.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

class GameLifecycle : public GameFixture {};

// Keeps the lines that contain "FPS", so a comparison with an exact list is not disturbed by other
// log output.
Strings FrameRateLines() {
    Strings out;
    for (const std::string& line : LogRecorder::Lines())
        if (line.find("FPS") != std::string::npos) out.push_back(line);
    return out;
}

// The vision processor's calls and the sound and movie resets, in order.
Strings DeviceCalls() {
    Strings out;
    // Vision entries match by substring, which takes in reset, pause and unpause alike. Sound and
    // movie match by their exact reset entry, so a frame's "update:movie" stays out.
    for (const std::string& e : Events())
        if (e.find(":vision") != std::string::npos || e == "reset:sound" || e == "reset:movie") out.push_back(e);
    return out;
}

TEST_F(GameLifecycle, ConstructionDefaults) {
    Game* game = NewGame();
    EXPECT_FALSE(game->IsRunning());
    EXPECT_FALSE(game->IsPaused());
    // No default player exists yet. Run later sets this to the designated identifier, 0 here.
    EXPECT_EQ(game->GetDefaultPlayerID(), 0xFFFFFFFFu);
    EXPECT_EQ(game->GetDesignatedDefaultPlayerID(), 0u);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0x80000008u);
    EXPECT_EQ(game->GetLastFrameTime(), 0.03f);
    EXPECT_EQ(game->GetAverageFrameTime(), 0.03f);
    EXPECT_EQ(game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(game->GetMinFrameTime(), 0.001f);
    EXPECT_EQ(game->GetMaxFrameTime(), 0.1f);
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 0u);
    EXPECT_EQ(game->GetHeaderKind(), 3);
    EXPECT_TRUE(game->GetPackDirectory().IsEmpty());  // player mode
    // The cast applies the base-class offset within Game, so both sides are the address of the
    // same subobject.
    EXPECT_EQ(game->GetAIGameContext(), static_cast<AIGameContext*>(game));
    ASSERT_NE(game->GetMessageManager(), nullptr);
    ASSERT_NE(game->GetAIStack(), nullptr);
    // The manager already exists at this point, as the check above shows; a repeated call must
    // still report success.
    EXPECT_TRUE(game->CreateMessageManager());
    // The script API is registered in the game's Lua state.
    lua_State* state = game->GetAIStack()->GetLuaState();
    // lua_getglobal pushes one value, even for a missing name, so the pop below keeps the state's
    // stack balanced.
    lua_getglobal(state, "application");
    EXPECT_TRUE(lua_istable(state, -1));
    lua_pop(state, 1);
    // The look-ups answer from empty tables.
    uint32_t user = 7;
    EXPECT_EQ(game->GetUserAIController(0), nullptr);
    EXPECT_EQ(game->GetActiveObjectAIController(0, 0x80000008u), nullptr);
    EXPECT_FALSE(game->GetLocalUserInScene(1, user));
    EXPECT_EQ(game->GetDefaultPlayer(), nullptr);
    game->Release();
}

// The kernel's current game is handed out as a Game only when it is one:
// none, an engine game, and another kind of kernel game (a test double).
TEST_F(GameLifecycle, CurrentGameIsAGameOnlyWhenItIsOne) {
    Game* game = NewGame();
    TestGame* other = new TestGame("other");
    // The engine's game comes both before and after the test double, so an answer left over from
    // the previous case would show. The last case takes the current game away before both objects
    // are released.
    const struct {
        KernelGame* current;
        Game* expected;
    } cases[] = {{nullptr, nullptr}, {game, game}, {other, nullptr}, {game, game}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        kernel.SetCurrentGame(c.current);
        EXPECT_EQ(Game::GetCurrent(), c.expected) << (c.current == other ? "the test double" : "the engine's game");
    }
    other->Release();
    game->Release();
}

TEST_F(GameLifecycle, EditorModeStartsThePackDirectoryAtTheWorkPath) {
    // The fixture has already started the kernel, so it is shut down before it can start in editor
    // mode. The work path and header kind are set before NewGame, since the new game takes both
    // over.
    kernel.Shutdown();
    ASSERT_TRUE(kernel.Init(Kernel::kModeEditor));
    kernel.SetWorkPath("/tmp/work/");
    kernel.SetResourceHeaderKind(1);
    Game* game = NewGame();
    EXPECT_STREQ(game->GetPackDirectory().GetBuffer(), "/tmp/work/");
    EXPECT_EQ(game->GetHeaderKind(), 1);
    game->Release();
    // Puts back the kind that ConstructionDefaults expects to read from a new game.
    kernel.SetResourceHeaderKind(3);
}

// Crosses the three states with the five operations, fifteen cases in all, and compares both the
// resulting flags and the exact device calls.
TEST_F(GameLifecycle, StateTable) {
    enum State { kStopped, kRunning, kPaused };
    enum Op { kRun, kPause, kResume, kStop, kReset };
    // A reset pauses the vision processor as its second step, so a stopped game leaves it paused.
    const Strings resetCalls = {"reset:vision", "pause:vision", "reset:movie", "reset:sound"};
    // Starting from stopped is a full reset followed by one unpause, five entries in total. From
    // running or paused, no reset takes place.
    Strings start = resetCalls;
    start.push_back("unpause:vision");
    struct Case {
        State from;
        Op op;
        State to;
        Strings calls;
    };
    const Case cases[] = {
        {kStopped, kRun, kRunning, start},
        {kStopped, kPause, kPaused, {"pause:vision"}},
        {kStopped, kResume, kRunning, start},
        {kStopped, kStop, kStopped, resetCalls},
        {kStopped, kReset, kStopped, resetCalls},
        {kRunning, kRun, kRunning, {}},
        {kRunning, kPause, kPaused, {"pause:vision"}},
        {kRunning, kResume, kRunning, {"unpause:vision"}},
        {kRunning, kStop, kStopped, resetCalls},
        {kRunning, kReset, kStopped, resetCalls},
        // Run only flips the flags: the vision processor stays paused.
        {kPaused, kRun, kRunning, {}},
        {kPaused, kPause, kPaused, {"pause:vision"}},
        {kPaused, kResume, kRunning, {"unpause:vision"}},
        {kPaused, kStop, kStopped, resetCalls},
        {kPaused, kReset, kStopped, resetCalls},
    };
    for (const Case& c : cases) {
        // The enums print as numbers: "from 2 op 0" is Run on a paused game.
        SCOPED_TRACE(testing::Message() << "from " << c.from << " op " << c.op);
        Game* game = NewGame();
        if (c.from != kStopped) ASSERT_TRUE(game->Run());
        if (c.from == kPaused) game->Pause();
        // Drops what reaching the starting state recorded, so the list holds the calls of the
        // tested operation alone.
        Events().clear();
        switch (c.op) {
            case kRun: EXPECT_TRUE(game->Run()); break;
            case kPause: game->Pause(); break;
            case kResume: game->Resume(); break;
            case kStop: game->Stop(); break;
            case kReset: EXPECT_TRUE(game->Reset()); break;
        }
        EXPECT_EQ(game->IsRunning(), c.to == kRunning);
        EXPECT_EQ(game->IsPaused(), c.to == kPaused);
        EXPECT_EQ(DeviceCalls(), c.calls);
        // None of the operations may leave the kernel pointing at this game, which is about to be
        // released, or keep an extra reference to it.
        EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
        EXPECT_EQ(game->GetRefCount(), 1u);
        game->Release();
    }
}

TEST_F(GameLifecycle, ResetReturnsToStoppedAndClearsTheFrameState) {
    Game* game = NewGame();
    ASSERT_TRUE(game->Run());
    EXPECT_EQ(game->GetDefaultPlayerID(), 0u);  // the designated identifier
    // These values differ from the defaults on purpose, so the checks after Reset show that they
    // were put back and not merely left alone.
    game->SetDesignatedDefaultPlayerID(5);
    game->SetTotalFrameTime(3.0f);
    game->RunOneFrame();
    game->RunOneFrame();
    EXPECT_EQ(game->GetFrameCounter(), 2u);
    // Besides clearing the counters, Reset drops the designated identifier 5 and returns to 0.
    game->Reset();
    EXPECT_EQ(game->GetFrameCounter(), 0u);
    EXPECT_EQ(game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(game->GetDesignatedDefaultPlayerID(), 0u);
    EXPECT_EQ(game->GetNextRuntimeObjectID(), 0x80000008u);
    game->Release();
}

// Script errors come back as false results; only outside code can throw.
class ThrowingVisionProcessor : public TestVisionProcessor {
public:
    static KernelSubsystem* Create() { return new ThrowingVisionProcessor(); }
    void Pause(bool paused) override {
        TestVisionProcessor::Pause(paused);
        // A start pauses the processor during its reset and unpauses it as the last step, so the
        // throw comes when everything else is done. The thrown value is an int, which a handler
        // for std::exception would miss.
        if (!paused) throw 7;
    }
};

TEST_F(GameLifecycle, AnExceptionDuringTheStartStopsTheGame) {
    kernel.Shutdown();
    // The creator is replaced between Shutdown and Init so that the restarted kernel uses the
    // throwing double.
    kernel.SetSubsystemCreator(Kernel::kSlotVisionProcessor, &ThrowingVisionProcessor::Create);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    LogRecorder::Clear();
    Game* game = NewGame();
    EXPECT_FALSE(game->Run());
    EXPECT_FALSE(game->IsRunning());
    EXPECT_FALSE(game->IsPaused());
    // Exactly one line: the failed start is reported once, even though stopping the game follows
    // it.
    EXPECT_EQ(LogRecorder::Count("Unhandled exception... engine stopped."), 1);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    game->Release();
}

TEST_F(GameLifecycle, DestructionLogsTheAverageFrameRateFirst) {
    Game* game = NewGame();
    game->Release();
    // One divided by the default average of 0.03 in single precision, which prints as 33.333336.
    // The game was never run, so the average is still the default.
    ASSERT_EQ(FrameRateLines(), Strings{"Average FPS : 33.333336"});

    // The order: the rate, the overlay movie, the message manager, the game
    // factory's list, the Lua state.
    game = NewGame();
    // Registers the game by hand, so that the factory has an entry to clear when the game is
    // destroyed.
    GameListFactory::pLast->aGames.push_back(game);
    // Two lines exist once this game has logged: one from the game released above and its own.
    // PlayOverlayMovie below also calls this callback, but with a count of 1, and that entry is
    // cleared before the release.
    game->SetStopOverlayExternalMovieCallback(
        [](Game*, void*) { Record(LogRecorder::Count("Average FPS") == 2 ? "stop-external:after-log" : "stop-external"); },
        nullptr);
    ASSERT_TRUE(game->PlayOverlayMovie("intro"));
    Events().clear();
    game->Release();
    // The last entry is recorded while the message manager is already gone and the Lua state still
    // exists, which fixes the place of the factory call between the two.
    EXPECT_EQ(Events(), (Strings{"stop-external:after-log", "movie-stop:intro", "movie-free:intro",
                                 "remove-game:messages=no,lua=yes"}));
    // The slot is set to null and stays in the list.
    EXPECT_EQ(GameListFactory::pLast->aGames[0], nullptr);
    EXPECT_EQ(TestMovie::iAlive, 0);
}

TEST_F(GameLifecycle, AZeroAverageLogsZero) {
    Game* game = NewGame();
    // The default minimum of 0.001 would keep the average above zero; lowering it lets an instant
    // frame count as 0.
    game->SetMinFrameTime(0.0f);
    game->UpdateFrameTimer();  // an instant frame: the average follows it
    EXPECT_EQ(game->GetAverageFrameTime(), 0.0f);
    LogRecorder::Clear();
    game->Release();
    // One divided by an average of 0 has no finite value, so the log must show zero here.
    EXPECT_EQ(FrameRateLines(), Strings{"Average FPS : 0.000000"});
}

TEST_F(GameLifecycle, AThousandGamesComeAndGoWithoutALeak) {
    {
        Game* warm = NewGame();  // first-use allocations of the shared tables
        warm->Run();
        warm->RunOneFrame();
        warm->Release();
    }
    // Taken after the warm-up game, so that allocations made once and kept do not count as leaks.
    const Tarvex::Testing::MemoryCounters before;
    for (int i = 0; i < 1000; ++i) {
        Game* game = NewGame();
        // Odd rounds run a whole session with script tables, a movie and a scene unload between
        // two frames. Even rounds only construct and destroy, which covers a game that was never
        // started.
        if (i % 2) {
            ASSERT_TRUE(game->Run());
            game->GetAIStack()->RunCommand("t = {} for i = 1, 10 do t[i] = tostring(i) end");
            ASSERT_TRUE(game->PlayOverlayMovie("m"));
            ASSERT_TRUE(game->RunOneFrame());
            game->UnloadReferencedScene(3);
            ASSERT_TRUE(game->RunOneFrame());
            game->UpdateFrameTimer();
        }
        // The movie from the odd rounds is still open here, and the game is still running, so the
        // release has to clean up both.
        game->Release();
    }
    before.ExpectUnchanged();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
