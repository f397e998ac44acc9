// The platform cursor: the theme numbers it keeps, show and hide through SDL
// while video runs, and a hidden cursor shown again on destruction.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/Cursor/PlatformCursor.h"
#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace Platform {
namespace {

TEST(PlatformCursorTest, KeepsTheThemeAndVisibilityItSet) {
    PlatformCursor cursor;
    EXPECT_EQ(cursor.GetThemeCursor(), PlatformCursor::kArrow);
    EXPECT_TRUE(cursor.IsShown());
    const struct {
        int32_t given, kept;
    } cases[] = {{4, 4}, {5, 5}, {7, 7}, {10, 10}, {0, 0}, {3, 0}, {-1, 0}, {11, 0}};
    for (const auto& c : cases) {
        cursor.SetThemeCursor(c.given);
        EXPECT_EQ(cursor.GetThemeCursor(), c.kept) << c.given;
    }
    cursor.Hide();
    EXPECT_FALSE(cursor.IsShown());
    cursor.Show();
    EXPECT_TRUE(cursor.IsShown());
    // Without SDL's video nothing reaches SDL and no modifier is held.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        EXPECT_EQ(PlatformCursor::GetCurrentKeyModifiers(), 0u);
    }
}

TEST(PlatformCursorTest, AHiddenCursorIsShownAgainWhenDestroyed) {
    if (!SDLSubsystems::AcquireVideo()) GTEST_SKIP() << "no SDL video driver";
    {
        PlatformCursor cursor;
        cursor.SetThemeCursor(PlatformCursor::kPointingHand);
        cursor.Hide();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    }
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDLSubsystems::ReleaseVideo();
}

}  // namespace
}  // namespace Platform
}  // namespace Tarvex
