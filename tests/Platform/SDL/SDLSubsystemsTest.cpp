#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/SDL/SDLSubsystems.h"

using Tarvex::Platform::SDLSubsystems;

// Two users of video: the first release must leave SDL's video running for the second.
TEST(SDLSubsystems, NestedUsersKeepVideoUntilTheLastRelease) {
    if (!SDLSubsystems::AcquireVideo()) GTEST_SKIP() << "no SDL video driver here";
    ASSERT_TRUE(SDLSubsystems::AcquireVideo());
    SDLSubsystems::ReleaseVideo();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    SDLSubsystems::ReleaseVideo();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}
