// The window render target on a real X server (a private Xvfb of 1024x768x24):
// multisampled pixel formats, the full-screen switches with their state, and the
// cleared frame as the X server shows it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Window/HostWindow.h"
#include "Support/XvfbChild.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Platform::HostWindow;
using Tarvex::Testing::XvfbChild;

std::vector<std::string>* gMessages = nullptr;

// The checks run in a child process under the private X server (below).
class GFXDeviceWindowXvfbChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbChild::IsChild()) GTEST_SKIP() << "runs under its own X server";
        // One connection for the whole child: a quick reconnect to a server that
        // has just started can be refused on a loaded machine.
        static const bool video = Platform::SDLSubsystems::AcquireVideo();
        ASSERT_TRUE(video);
        host = HostWindow::Create("GFXDeviceWindowXvfbChild", 64, 48, false, true);
        ASSERT_NE(host, nullptr);
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        device = new GFXDevice();
        GFXHardwareObjects::SetCurrent(device);
        gMessages = &messages;
        Log::SetMessageCallback([](int32_t, const char* t) { gMessages->push_back(t); });
    }
    void TearDown() override {
        Log::SetMessageCallback(nullptr);
        gMessages = nullptr;
        if (device) {
            device->ShutdownDevice();
            delete device;
        }
        HostWindow::Destroy(host);
    }
    bool Start(uint8_t samples) { return device->Init(0, 0, 64, 48, false, true, samples, false, host, false, false); }
    GFXDeviceContext& Context() {
        GFXRenderTarget* target = nullptr;
        device->GetDefaultRenderTarget(target);
        return *target->GetDeviceContext();
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& m : messages) n += m == line;
        return n;
    }

    HostWindow* host = nullptr;
    GFXDevice* device = nullptr;
    std::vector<std::string> messages;
};

TEST_F(GFXDeviceWindowXvfbChild, AntialiasingGivesTheWindowItsSamples) {
    struct Row {
        uint8_t antialiasing;
        int minSamples, maxSamples;
        bool multisampled;
    };
    for (const Row& row : {Row{4, 4, 4, true}, Row{2, 2, 64, true}, Row{0, 0, 0, false}}) {
        SCOPED_TRACE(int(row.antialiasing));
        ASSERT_TRUE(Start(row.antialiasing));
        GLint samples = -1;
        glDriver.glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_GE(samples, row.minSamples);
        EXPECT_LE(samples, row.maxSamples);
        EXPECT_EQ(device->IsMultisampledWindow(), row.multisampled);
        ASSERT_TRUE(device->ShutdownDevice());
    }
}

TEST_F(GFXDeviceWindowXvfbChild, FullScreenAndBackKeepTheStateAndTheSize) {
    ASSERT_TRUE(Start(0));
    GFXDeviceContext& context = Context();
    // Blending on in the window context, as the draws leave it.
    context.SetBlendEnable(1);
    context.ApplyChanges();

    ASSERT_TRUE(device->SwitchToFullScreenMode(0, 0));
    EXPECT_TRUE(device->GetFullScreenState());
    EXPECT_EQ(context.glContext, context.fullScreenGLContext);
    EXPECT_EQ(context.width, 1024);
    EXPECT_EQ(context.height, 768);
    EXPECT_EQ(Count("Resizing window from 64x48 to 1024x768"), 1);
    EXPECT_TRUE(glDriver.glIsEnabled(GL_BLEND));

    EXPECT_TRUE(device->SwitchToFullScreenMode(0, 0));  // already there: nothing changes
    EXPECT_EQ(context.glContext, context.fullScreenGLContext);
    EXPECT_EQ(Count("Resizing window from 64x48 to 1024x768"), 1);

    ASSERT_TRUE(device->SwitchToWindowedMode());
    EXPECT_FALSE(device->GetFullScreenState());
    EXPECT_EQ(context.glContext, context.windowGLContext);
    EXPECT_EQ(context.width, 64);
    EXPECT_EQ(context.height, 48);
    EXPECT_TRUE(glDriver.glIsEnabled(GL_BLEND));
    EXPECT_TRUE(device->SwitchToWindowedMode());  // already windowed
    EXPECT_EQ(context.width, 64);
}

// A size asked for that the display (1024x768 alone) lacks is said once, with
// the mode used instead, however often it is asked for; a size it has is not.
TEST_F(GFXDeviceWindowXvfbChild, AFullScreenSizeTheDisplayLacksIsSaidOnce) {
    static std::vector<std::string>* warnings = nullptr;
    std::vector<std::string> said;
    warnings = &said;
    Log::SetWarningCallback([](int32_t, const char* t) { warnings->push_back(t); });
    ASSERT_TRUE(Start(0));
    const struct {
        uint16_t width, height;
        int times;
    } asks[] = {{800, 600, 2}, {4000, 3000, 1}, {1024, 768, 1}};
    for (const auto& ask : asks) {
        for (int i = 0; i < ask.times; ++i) {
            ASSERT_TRUE(device->SwitchToFullScreenMode(ask.width, ask.height));
            EXPECT_EQ(Context().width, 1024);
            EXPECT_EQ(Context().height, 768);
            ASSERT_TRUE(device->SwitchToWindowedMode());
        }
    }
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Full screen: the display has no mode of 800 x 600; using 1024 x 768",
                        "Full screen: the display has no mode of 4000 x 3000; using 1024 x 768",
                    }));
}

// The window named `title` as the X server has it (SDL's own view follows
// what it asked for): "1024x768+0+0 IsViewable".
std::string XWindow(const char* title) {
    SDL_PumpEvents();
    const std::string command =
        std::string("xwininfo -display ") + std::getenv("DISPLAY") + " -name " + title + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "no xwininfo";
    int x = -1, y = -1, w = -1, h = -1;
    char state[64] = "?";
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::sscanf(line, " Absolute upper-left X: %d", &x);
        std::sscanf(line, " Absolute upper-left Y: %d", &y);
        std::sscanf(line, " Width: %d", &w);
        std::sscanf(line, " Height: %d", &h);
        std::sscanf(line, " Map State: %63s", state);
    }
    pclose(pipe);
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) + " " +
           state;
}

TEST_F(GFXDeviceWindowXvfbChild, FullScreenCoversTheScreenWithAWindowMadeHidden) {
    // A player starting in full screen makes its window hidden; this server
    // has no window manager to carry out SDL's request for full screen.
    const char* title = "FullScreenFromHidden";
    HostWindow::Destroy(host);
    host = HostWindow::Create(title, 64, 48, true, false);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(Start(0));
    ASSERT_EQ(XWindow(title), "64x48+480+360 IsUnMapped");
    ASSERT_TRUE(device->SwitchToFullScreenMode(0, 0));
    EXPECT_TRUE(host->IsShown());
    EXPECT_EQ(XWindow(title), "1024x768+0+0 IsViewable");
    // Back in its window, at its place and size, still on the screen.
    ASSERT_TRUE(device->SwitchToWindowedMode());
    EXPECT_EQ(XWindow(title), "64x48+480+360 IsViewable");
}

TEST_F(GFXDeviceWindowXvfbChild, TheXServerShowsTheClearColour) {
    ASSERT_TRUE(Start(0));
    device->SetClearColor(0x3366CCFFu);
    EXPECT_TRUE(device->Clear(true, true, false));
    device->Swap();
    glDriver.glFinish();
    SDL_PumpEvents();
    int x = 0, y = 0;
    SDL_GetWindowPosition(host->GetSDLWindow(), &x, &y);

    // The screen as 8-bit RGB, read from the X server itself.
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const std::string command = std::string("import -display ") + display + " -window root -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<unsigned char> screen;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) screen.insert(screen.end(), buffer, buffer + n);
    pclose(pipe);
    if (screen.empty()) GTEST_SKIP() << "import cannot read the X server";
    ASSERT_EQ(screen.size(), size_t(1024) * 768 * 3);
    const size_t at = (size_t(y + 24) * 1024 + size_t(x + 32)) * 3;
    EXPECT_EQ(int(screen[at]), 0x33);
    EXPECT_EQ(int(screen[at + 1]), 0x66);
    EXPECT_EQ(int(screen[at + 2]), 0xCC);
}

TEST(GFXDeviceWindowXvfb, TheWindowChecksPassUnderAnXServer) {
    if (XvfbChild::IsChild()) GTEST_SKIP() << "the parent's test";
    const XvfbChild::Result result = XvfbChild::Run("GFXDeviceWindowXvfbChild.*", "1024x768x24");
    if (result == XvfbChild::kNoServer) GTEST_SKIP() << "no Xvfb here";
    EXPECT_EQ(result, XvfbChild::kPassed);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
