/*
 * Checks how HostWindow places, creates, recreates and destroys an SDL window that can carry a GL
 * context. The centring arithmetic is tested on plain numbers; the offscreen tests make a real
 * window through Create and skip when it answers null, since a machine may have no GL-capable
 * video driver. SDL's video driver is shared by the whole process, so the dummy-driver test steps
 * aside once video has started, and the exact place on a screen is checked in a child run under an
 * X server.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/GL/GLContext.h"
#include "Platform/Window/HostWindow.h"
#include "Support/XvfbChild.h"

using Tarvex::Platform::GLContext;
using Tarvex::Platform::HostWindow;
using Tarvex::Testing::XvfbChild;

// Rect holds left, top, right and bottom. A width of 640 in 1024 gives left (1024 - 640) / 2 = 192
// and right 192 + 640 = 832. If either size is zero or negative, both are replaced by half the
// area: 1001 gives width 500, left 501 / 2 = 250 and right 750.
TEST(HostWindowTest, CentredRectTable) {
    struct Case {
        int availW, availH, width, height;
        HostWindow::Rect expected;
    } cases[] = {
        {1024, 768, 640, 480, {192, 144, 832, 624}},
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},
        {1023, 767, 640, 480, {191, 143, 831, 623}},  // truncated
        {800, 600, 1024, 768, {-112, -84, 912, 684}},  // larger than the area
        {1024, 768, 0, 480, {256, 192, 768, 576}},     // no width: middle half
        {1024, 768, 640, -5, {256, 192, 768, 576}},
        {1001, 701, 0, 0, {250, 175, 750, 525}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostWindow::CentredRect(c.availW, c.availH, c.width, c.height), c.expected)
            << c.availW << "x" << c.availH << " " << c.width << "x" << c.height;
    }
}

class HostWindowOffscreenTest : public ::testing::Test {
protected:
    // Runs after a skip too, when window is still null, so Destroy has to accept null.
    void TearDown() override { HostWindow::Destroy(window); }
    HostWindow* window = nullptr;
};

TEST_F(HostWindowOffscreenTest, CreatesHiddenResizableGLWindowWithItsContentSize) {
    window = HostWindow::Create("Game.qvk", 640, 480, true, false);
    if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
    int w = 0, h = 0;
    window->GetContentSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_FALSE(window->IsShown());
    EXPECT_TRUE(window->GetFlags() & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(window->GetFlags() & SDL_WINDOW_OPENGL);
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_EQ(window->GetTitle(), "Game.qvk");
    window->Show();
    EXPECT_TRUE(window->IsShown());
}

TEST_F(HostWindowOffscreenTest, FixedSizeShownWindow) {
    window = HostWindow::Create("Options", 480, 368, false, true);
    if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(window->GetFlags() & SDL_WINDOW_RESIZABLE);
    int w = 0, h = 0;
    window->GetContentSize(&w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 368);
}

TEST_F(HostWindowOffscreenTest, RecreateKeepsPlaceSizeAndFlagsAndCarriesAContext) {
    window = HostWindow::Create("Game", 320, 200, true, false);
    if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // Recreate puts a new SDL window into the same HostWindow, so the old ID and place must be
    // read before the call.
    const uint32_t oldId = window->GetWindowID();
    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(window->GetSDLWindow(), &x0, &y0);

    GLContext::Attributes attributes;
    attributes.depthBits = 16;
    attributes.alphaBits = 0;
    ASSERT_TRUE(window->Recreate(attributes));
    EXPECT_NE(window->GetWindowID(), oldId);
    // SDL no longer finds the old ID, so the old window was destroyed and not just hidden.
    EXPECT_EQ(SDL_GetWindowFromID(oldId), nullptr);
    EXPECT_EQ(window->GetAttributes().depthBits, 16);
    int w = 0, h = 0, x = 0, y = 0;
    window->GetContentSize(&w, &h);
    SDL_GetWindowPosition(window->GetSDLWindow(), &x, &y);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_FALSE(window->IsShown());
    EXPECT_TRUE(window->GetFlags() & SDL_WINDOW_RESIZABLE);
    EXPECT_STREQ(SDL_GetWindowTitle(window->GetSDLWindow()), "Game");

    GLContext* context = GLContext::Create(window->GetSDLWindow());
    ASSERT_NE(context, nullptr);
    // The context goes before TearDown destroys the window it was made on.
    GLContext::Destroy(context);
}

TEST(HostWindowFailureTest, DummyDriverHasNoGLAndAnswersNull) {
    // SDL's video driver is chosen when video starts; other tests may hold it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video already started with another driver";
    // The value is copied into a string because the setenv below may invalidate the pointer.
    const char* old = SDL_getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    HostWindow* window = HostWindow::Create("Game", 640, 480, true, true);
    EXPECT_EQ(window, nullptr);
    HostWindow::Destroy(window);
    // An unset variable must become unset again, not empty, so that later tests choose their
    // driver as before.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

// Under an X server the window lies where it was asked to: a 640 x 480 window
// on a 1024 x 768 screen (no window manager, so no panels) at (192, 144).
TEST(HostWindowXvfbTest, WindowIsCentredOnTheScreen) {
    // The test body runs twice: the parent skips this branch and starts a child with a filter
    // naming this same suite, and the child does the checks and returns before it could start
    // another.
    if (XvfbChild::IsChild()) {
        HostWindow* window = HostWindow::Create("Game", 640, 480, true, true);
        ASSERT_NE(window, nullptr);
        SDL_Rect usable{};
        // The usable area is checked first because the expected place depends on it: a panel would
        // shrink the area and move the centre.
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
        EXPECT_EQ(usable.w, 1024);
        EXPECT_EQ(usable.h, 768);
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window->GetSDLWindow(), &x, &y);
        window->GetContentSize(&w, &h);
        EXPECT_EQ(x, 192);
        EXPECT_EQ(y, 144);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        HostWindow::Destroy(window);
        return;
    }
    const XvfbChild::Result result = XvfbChild::Run("HostWindowXvfbTest.*", "1024x768x24");
    if (result == XvfbChild::kNoServer) GTEST_SKIP() << "no Xvfb here";
    EXPECT_EQ(result, XvfbChild::kPassed);
}
