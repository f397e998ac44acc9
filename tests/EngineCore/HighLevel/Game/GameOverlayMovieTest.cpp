/*
 * Plays, replaces and stops a game's overlay movie and compares the exact sequence of host
 * callbacks and movie calls. A movie comes from the engine's movie player or, for external paths,
 * from a host callback when one is set. Both kinds share one overlay name, which tells whether
 * something is playing, while the movie object exists just for the engine's playback. The host's
 * stop callback is installed for each test, so its entry also shows where a stop falls in the
 * sequence.
 */
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

// What the host's two overlay callbacks were asked, and what the play one answers.
struct Host {
    bool bAccept = true;
    // The data pointer is the one handed over at registration, so it must be a Host that outlives
    // the game's use of it.
    static bool Play(Game*, const String& path, void* data) {
        Record(std::string("host-play:") + path.GetBuffer());
        return static_cast<Host*>(data)->bAccept;
    }
    static void Stop(Game*, void*) { Record("host-stop"); }
};

class GameOverlayMovie : public GameFixture {
protected:
    // The stop callback is in place before the event list is cleared, so tests start with an empty
    // list.
    void SetUp() override {
        GameFixture::SetUp();
        game = NewGame();
        movies = TestMoviePlayer::pLast;
        game->SetStopOverlayExternalMovieCallback(&Host::Stop, &host);
        Events().clear();
    }
    void TearDown() override {
        // The game goes first, since it owns the movie; the count of live movies then shows
        // whether a test left one behind.
        game->Release();
        EXPECT_EQ(TestMovie::iAlive, 0);
        GameFixture::TearDown();
    }
    Game* game = nullptr;
    TestMoviePlayer* movies = nullptr;
    Host host;
};

TEST_F(GameOverlayMovie, PlayingAResource) {
    EXPECT_FALSE(game->PlayOverlayMovie(""));  // none plays: nothing happens
    EXPECT_EQ(Events(), Strings{});

    EXPECT_TRUE(game->PlayOverlayMovie("intro"));
    // The host is told to stop even though nothing was playing, so that a movie of its own cannot
    // run beneath the new one.
    EXPECT_EQ(Events(), (Strings{"host-stop", "open:intro", "movie-play:intro"}));
    EXPECT_TRUE(game->HasOverlayMovieName());
    EXPECT_EQ(game->GetOverlayMovie(), movies->pOpened);

    Events().clear();
    EXPECT_TRUE(game->PlayOverlayMovie("intro"));  // already playing: kept
    EXPECT_EQ(Events(), Strings{});

    // Another name stops the first one.
    EXPECT_TRUE(game->PlayOverlayMovie("outro"));
    // The old movie is stopped and freed before the new one is opened, so two are not open at
    // once.
    EXPECT_EQ(Events(), (Strings{"host-stop", "movie-stop:intro", "movie-free:intro", "open:outro",
                                 "movie-play:outro"}));
    Events().clear();
    game->StopOverlayMovie();
    EXPECT_EQ(Events(), (Strings{"host-stop", "movie-stop:outro", "movie-free:outro"}));
    EXPECT_FALSE(game->HasOverlayMovieName());
    EXPECT_EQ(game->GetOverlayMovie(), nullptr);
}

TEST_F(GameOverlayMovie, AMovieThatCannotOpenOrPlayLeavesNone) {
    movies->sRefused = "missing";
    EXPECT_FALSE(game->PlayOverlayMovie("missing"));
    EXPECT_FALSE(game->HasOverlayMovieName());
    movies->bPlayResult = false;
    Events().clear();
    EXPECT_FALSE(game->PlayOverlayMovie("broken"));
    // The movie did open, so it has to be freed, but it never played and gets no stop call.
    EXPECT_EQ(Events(), (Strings{"host-stop", "open:broken", "movie-play:broken", "movie-free:broken"}));
    EXPECT_EQ(game->GetOverlayMovie(), nullptr);
    EXPECT_FALSE(game->HasOverlayMovieName());
}

TEST_F(GameOverlayMovie, TheFrameStopsAMovieThatEnded) {
    ASSERT_TRUE(game->Run());
    ASSERT_TRUE(game->PlayOverlayMovie("intro"));
    // Just short of the end, the frame must keep the movie; at 1.0 it counts as ended.
    movies->pOpened->fProgress = 0.99f;
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_TRUE(game->HasOverlayMovieName());
    movies->pOpened->fProgress = 1.0f;
    Events().clear();
    EXPECT_TRUE(game->RunOneFrame());
    // The ended movie is removed after input and before the listener update, so "update:movie"
    // runs with the overlay already gone.
    EXPECT_EQ(Events(), (Strings{"update:input", "host-stop", "movie-stop:intro", "movie-free:intro",
                                 "listener:0,0,0|0,0,-1|0,1,0", "update:movie"}));
    EXPECT_FALSE(game->HasOverlayMovieName());
}

TEST_F(GameOverlayMovie, ExternalMovies) {
    struct Case {
        const char* name;
        bool hostCallback, hostAccepts;
        bool result;
        Strings events;
    };
    const Case cases[] = {
        {"the host plays it", true, true, true, {"host-stop", "host-play:/movies/a.ogv"}},
        {"the host refuses it", true, false, false, {"host-stop", "host-play:/movies/a.ogv"}},
        {"the engine plays it", false, false, true,
         {"host-stop", "open-external:/movies/a.ogv", "movie-play:/movies/a.ogv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.bAccept = c.hostAccepts;
        // Without a play callback the engine opens the path itself. All cases share one game, so
        // this is set afresh for each.
        game->SetPlayOverlayExternalMovieCallback(c.hostCallback ? &Host::Play : nullptr, &host);
        Events().clear();
        EXPECT_EQ(game->PlayOverlayExternalMovie("/movies/a.ogv"), c.result);
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(game->HasOverlayMovieName(), c.result);
        // Only the engine's own playback holds a movie object.
        EXPECT_EQ(game->GetOverlayMovie() != nullptr, c.result && !c.hostCallback);
        // The same path again is kept; the host's movie ends only when stopped.
        Events().clear();
        // Skipped for the refused case, where no name is held and a second call would ask the host
        // again.
        if (c.result) {
            EXPECT_TRUE(game->PlayOverlayExternalMovie("/movies/a.ogv"));
            EXPECT_EQ(Events(), Strings{});
        }
        // Needed between cases: the same path is used throughout, and a movie still held would be
        // kept without any events.
        game->StopOverlayMovie();
        EXPECT_FALSE(game->HasOverlayMovieName());
    }
    EXPECT_FALSE(game->PlayOverlayExternalMovie(""));
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
