#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <thread>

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

// Video users beside a worker that starts and stops the joystick's subsystems,
// as the input device's first joypad scan does: every count stays balanced.
TEST(SDLSubsystems, ThreadedJoystickStartsBesideVideoUsers) {
    if (!SDLSubsystems::AcquireVideo()) GTEST_SKIP() << "no SDL video driver here";
    std::atomic<bool> stop{false};
    std::atomic<int> starts{0};
    std::thread worker([&] {
        char reason[128];
        while (!stop.load()) {
            if (!SDLSubsystems::AcquireQuietly(SDL_INIT_JOYSTICK, reason, sizeof reason)) break;
            starts.fetch_add(1);
            SDLSubsystems::Release(SDL_INIT_JOYSTICK);
        }
        SDL_TLSCleanup();  // SDL frees its per-thread state only for its own threads
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(SDLSubsystems::AcquireVideo());
        if (i % 2) {
            ASSERT_TRUE(SDLSubsystems::AcquireVideo());
            SDLSubsystems::ReleaseVideo();
        }
        SDLSubsystems::ReleaseVideo();
        if (i > 200 && starts.load() > 2) break;
    }
    stop.store(true);
    worker.join();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    SDLSubsystems::ReleaseVideo();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Started again from nothing, video comes back.
    ASSERT_TRUE(SDLSubsystems::AcquireVideo());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    SDLSubsystems::ReleaseVideo();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}
