/*
 * Runs GLContext against a real SDL window of 32 by 32, and skips where none can be made. The
 * first test follows one context from creation through swap, release and rebinding to destruction.
 * The second has two contexts on one window and then tries null arguments. Both keep asking which
 * context is current, since creating, binding and destroying each change or must preserve it.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "Platform/GL/GLContext.h"

using Tarvex::Platform::GLContext;

namespace {

using GetStringFn = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGLVersion = 0x1F02;
constexpr unsigned int kGLExtensions = 0x1F03;

class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = GLContext::CreateWindow("GLContextTest", 32, 32, GLContext::Attributes(), true);
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
    }
    // After a skip the window is still null here, so DestroyWindow has to accept null.
    void TearDown() override { GLContext::DestroyWindow(window); }
    SDL_Window* window = nullptr;
};

}  // namespace

TEST_F(GLContextTest, CompatibilityContextIsCurrentAndAnswersEntryPoints) {
    GLContext* context = GLContext::Create(window);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(GLContext::GetCurrent(), context);
    auto getString = reinterpret_cast<GetStringFn>(GLContext::GetProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(kGLVersion));
    ASSERT_NE(version, nullptr);
    // A compatibility profile still answers the whole extension string.
    EXPECT_NE(getString(kGLExtensions), nullptr) << version;
    int w = 0, h = 0;
    context->GetDrawableSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    context->Swap();

    GLContext::ClearCurrent();
    EXPECT_EQ(GLContext::GetCurrent(), nullptr);
    // Losing its current state does not end the context; it can be bound again.
    EXPECT_TRUE(context->MakeCurrent());
    EXPECT_EQ(GLContext::GetCurrent(), context);
    GLContext::Destroy(context);
    EXPECT_EQ(GLContext::GetCurrent(), nullptr);
}

TEST_F(GLContextTest, SharedContextAndBadArguments) {
    GLContext* first = GLContext::Create(window);
    ASSERT_NE(first, nullptr);
    GLContext* second = GLContext::Create(window, first);
    ASSERT_NE(second, nullptr);
    // Creating a context also makes it current, taking over from the one it shares with.
    EXPECT_EQ(GLContext::GetCurrent(), second);
    // Rebinding the first makes the second a context that is not current, the case the next
    // destruction tests.
    EXPECT_TRUE(first->MakeCurrent());
    GLContext::Destroy(second);
    EXPECT_EQ(GLContext::GetCurrent(), first) << "destroying another context keeps the current one";
    GLContext::Destroy(first);

    EXPECT_EQ(GLContext::Create(nullptr), nullptr);
    GLContext::Destroy(nullptr);
    GLContext::DestroyWindow(nullptr);
    EXPECT_EQ(GLContext::GetProcAddress(nullptr), nullptr);
}
