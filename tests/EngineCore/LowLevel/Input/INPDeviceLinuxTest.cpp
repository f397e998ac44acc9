#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/Events/EventPump.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Window/HostWindow.h"
#include "Support/XvfbChild.h"
#include "tests/EngineCore/LowLevel/Input/FakeWiiRemoteDriver.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Platform::EventPump;
using Platform::HostWindow;

// A shown 640 x 480 host window under the offscreen driver, the device on it
// with its input rectangle over the whole window; events are pushed into SDL's
// queue and delivered by the pump, as the player's loop does.
class INPDeviceLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Tarvex::Testing::XvfbChild::IsChild()) {
            // One X connection for the whole child: SDL's x11 driver does not
            // always reconnect at once after its video subsystem stopped.
            static const bool held = Platform::SDLSubsystems::AcquireVideo();
            (void)held;
        }
        window = HostWindow::Create("TarvexInput", 640, 480, true, true);
        if (!window && Tarvex::Testing::XvfbChild::IsChild()) FAIL() << "no window: " << SDL_GetError();
        if (!window) GTEST_SKIP() << "no GL video driver here";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        device = new INPDevice();
        device->SetWindow(window);
        device->SetWindowRect(0, 0, 640, 480);
        device->EnableKeyboardHandling();
        device->EnableMouseHandling();
        if (Tarvex::Testing::XvfbChild::IsChild()) {
            // A real X server: the window takes the focus as a user's click gives it.
            // The window may not be mapped yet when the first attempt comes.
            for (int attempt = 0; attempt < 5 && !window->HasInputFocus(); ++attempt) {
                std::system("xdotool search --sync --onlyvisible --name '^TarvexInput$' windowfocus --sync "
                            ">/dev/null 2>&1");
                for (int i = 0; i < 100 && !window->HasInputFocus(); ++i) {
                    EventPump::DispatchPending();
                    SDL_Delay(10);
                }
            }
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        focused = window->HasInputFocus();
    }
    void TearDown() override {
        delete device;
        HostWindow::Destroy(window);
    }
    void Key(bool down, SDL_Scancode scancode, uint16_t mods = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mods;
        e.key.windowID = window->GetWindowID();
        SDL_PushEvent(&e);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    void Button(bool down, uint8_t button) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.x = 320;
        e.button.y = 240;
        SDL_PushEvent(&e);
    }
    void Wheel(int y, bool flipped = false) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
    }
    void Frame() {
        EventPump::DispatchPending();
        device->Update();
    }
    HostWindow* window = nullptr;
    INPDevice* device = nullptr;
    bool focused = false;
};

// The offscreen driver never gives a window the input focus: these cases run
// in the child that INPDeviceXvfbTest starts under a real X server.
#define REQUIRE_FOCUS() \
    if (!focused) GTEST_SKIP() << "needs a focused window: run under Xvfb by INPDeviceXvfbTest"

TEST_F(INPDeviceLinuxTest, CharacterKeysFollowTheLayoutAndModifiers) {
    REQUIRE_FOCUS();
    struct Step {
        const char* layout;
        SDL_Scancode scancode;
        uint16_t mods;
        uint8_t key;         // expected down
        int otherKey;        // expected up, or -1
    } steps[] = {
        {"us", SDL_SCANCODE_A, KMOD_NONE, INPDevice::kKeyA, -1},
        {"us", SDL_SCANCODE_A, KMOD_LSHIFT, INPDevice::kKeyA, -1},
        {"us", SDL_SCANCODE_1, KMOD_NONE, 57, 78},
        {"us", SDL_SCANCODE_1, KMOD_LSHIFT, 78, 57},
        {"us", SDL_SCANCODE_5, KMOD_LSHIFT, INPDevice::kKeyPercent, 61},
        {"fr", SDL_SCANCODE_2, KMOD_NONE, 108, 58},
        {"fr", SDL_SCANCODE_2, KMOD_LSHIFT, 58, 108},
        {"fr", SDL_SCANCODE_E, KMOD_MODE, INPDevice::kKeyEuro, INPDevice::kKeyA + 4},
        {"fr", SDL_SCANCODE_Q, KMOD_NONE, INPDevice::kKeyA, -1},  // AZERTY: the Q position types a
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.layout) + " " + SDL_GetScancodeName(s.scancode));
        ASSERT_TRUE(device->SetKeyboardLayout(s.layout));
        Key(true, s.scancode, s.mods);
        Frame();
        EXPECT_TRUE(device->IsKeyDown(INPDevice::Key(s.key)));
        if (s.otherKey >= 0) EXPECT_FALSE(device->IsKeyDown(INPDevice::Key(s.otherKey)));
        Key(false, s.scancode, KMOD_NONE);
        Frame();
        EXPECT_FALSE(device->IsKeyDown(INPDevice::Key(s.key)));
    }
    // Super with a letter types no letter.
    device->SetKeyboardLayout("us");
    Key(true, SDL_SCANCODE_A, KMOD_LGUI);
    Frame();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyA));
    // Keys read directly: Delete, a keypad digit and both Alt keys exist here.
    Key(true, SDL_SCANCODE_DELETE);
    Key(true, SDL_SCANCODE_KP_3);
    Key(true, SDL_SCANCODE_RALT, KMOD_RALT);
    Frame();
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeyDelete));
    EXPECT_TRUE(device->IsKeyDown(INPDevice::Key(69)));
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeyRAlt));
    device->DisableKeyboardHandling();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyDelete));
    device->EnableKeyboardHandling();
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeyDelete));
}

// The desktop's layout is compiled at the first key press, in the frame that
// reads it: that first press already reads as its character, with and
// without Shift, and a frame without keys leaves every character key up.
TEST_F(INPDeviceLinuxTest, TheFirstKeyPressReadsThroughTheDesktopLayout) {
    REQUIRE_FOCUS();
    Motion(320, 240);
    Frame();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyA));
    Key(true, SDL_SCANCODE_A);
    Frame();
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeyA));
    Key(false, SDL_SCANCODE_A);
    Key(true, SDL_SCANCODE_1, KMOD_LSHIFT);
    Frame();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyA));
    EXPECT_TRUE(device->IsKeyDown(INPDevice::Key(78)));  // '!' on the desktop's "us" layout
}

TEST_F(INPDeviceLinuxTest, PointerEdgesCountAsInside) {
    REQUIRE_FOCUS();
    device->SetWindowRect(20, 10, 600, 400);
    struct Case {
        int x, y;
        bool inside;
        float wx, wy;
    } cases[] = {
        {620, 410, true, 1.0f, -1.0f},
        {20, 10, true, -1.0f, 1.0f},
        {320, 210, true, 0.0f, 0.0f},
        {621, 411, false, 1.0f + 2.0f / 600, -1.0f - 2.0f / 400},
        {19, 9, false, -1.0f - 2.0f / 600, 1.0f + 2.0f / 400},
    };
    for (const Case& c : cases) {
        Motion(c.x, c.y);
        Frame();
        EXPECT_EQ(device->IsMousePosInsideWindow(), c.inside) << c.x << "," << c.y;
        EXPECT_NEAR(device->GetMousePos().x, c.wx, 1e-5) << c.x;
        EXPECT_NEAR(device->GetMousePos().y, c.wy, 1e-5) << c.y;
    }
}

TEST_F(INPDeviceLinuxTest, ButtonsAndWheel) {
    REQUIRE_FOCUS();
    Motion(320, 240);
    Button(true, SDL_BUTTON_LEFT);
    Button(true, SDL_BUTTON_MIDDLE);
    Frame();
    EXPECT_TRUE(device->IsMouseLButtonDown());
    EXPECT_TRUE(device->IsMouseMButtonDown());
    EXPECT_FALSE(device->IsMouseRButtonDown());
    Button(false, SDL_BUTTON_LEFT);
    Button(true, SDL_BUTTON_RIGHT);
    Frame();
    EXPECT_FALSE(device->IsMouseLButtonDown());
    EXPECT_TRUE(device->IsMouseRButtonDown());

    Wheel(1);
    Wheel(-2);
    Frame();
    EXPECT_TRUE(device->IsMouseWheelDown());
    EXPECT_FALSE(device->IsMouseWheelUp());
    Frame();  // one frame only
    EXPECT_FALSE(device->IsMouseWheelDown());
    Wheel(-1, true);  // flipped: up
    Wheel(0);         // horizontal only: changes nothing
    Frame();
    EXPECT_TRUE(device->IsMouseWheelUp());

    // A click pressed and released between two frames shows down for one frame.
    Button(false, SDL_BUTTON_RIGHT);
    Button(false, SDL_BUTTON_MIDDLE);
    Frame();
    Button(true, SDL_BUTTON_LEFT);
    Button(false, SDL_BUTTON_LEFT);
    Frame();
    EXPECT_TRUE(device->IsMouseLButtonDown());
    Frame();
    EXPECT_FALSE(device->IsMouseLButtonDown());
    // So does a key tapped between two frames.
    Key(true, SDL_SCANCODE_SPACE);
    Key(false, SDL_SCANCODE_SPACE);
    Frame();
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeySpace));
    Frame();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeySpace));
}

TEST_F(INPDeviceLinuxTest, NoFocusWithoutAnInputRectangleAndKeysWaitForIt) {
    REQUIRE_FOCUS();
    Key(true, SDL_SCANCODE_SPACE);
    Frame();
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeySpace));
    device->SetWindowRect(0, 0, 0, 0);  // never set: the window has no focus
    Key(false, SDL_SCANCODE_SPACE);
    Key(true, SDL_SCANCODE_RETURN);
    Motion(320, 240);
    Button(true, SDL_BUTTON_LEFT);
    Wheel(3);
    Frame();
    EXPECT_FALSE(device->HasFocus());
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeySpace));  // held until the focus returns
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyReturn));
    EXPECT_FALSE(device->IsMouseLButtonDown());
    EXPECT_FALSE(device->IsMouseWheelUp());
    device->SetWindowRect(0, 0, 640, 480);
    Frame();
    EXPECT_TRUE(device->HasFocus());
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeySpace));
    EXPECT_TRUE(device->IsKeyDown(INPDevice::kKeyReturn));
    EXPECT_TRUE(device->IsMouseLButtonDown());
    EXPECT_FALSE(device->IsMouseWheelUp());  // the wheel of a frame without focus is gone
}

TEST_F(INPDeviceLinuxTest, SetMousePosReadsBack) {
    REQUIRE_FOCUS();
    Frame();
    device->SetMousePos(Vector2(0.5f, -0.5f));
    Frame();
    EXPECT_NEAR(device->GetMousePos().x, 0.5f, 1e-5);
    EXPECT_NEAR(device->GetMousePos().y, -0.5f, 1e-5);
    Frame();  // the warp's own motion event agrees
    EXPECT_NEAR(device->GetMousePos().x, 0.5f, 1e-5);
    EXPECT_NEAR(device->GetMousePos().y, -0.5f, 1e-5);
}

TEST_F(INPDeviceLinuxTest, DetachedDeviceGetsNoEvents) {
    REQUIRE_FOCUS();
    device->SetWindow(nullptr);
    Key(true, SDL_SCANCODE_A);
    Frame();
    EXPECT_FALSE(device->IsKeyDown(INPDevice::kKeyA));
    EXPECT_FALSE(device->IsMousePosInsideWindow());
}

TEST_F(INPDeviceLinuxTest, WiiRemoteStandsInForThePad) {
    REQUIRE_FOCUS();
    Testing::FakeWiiRemoteDriver driver;
    Testing::ScopedWiiRemoteDriver scoped(&driver);
    ASSERT_TRUE(device->Init());
    ASSERT_NE(driver.controller, nullptr);
    Frame();
    EXPECT_EQ(device->GetJoypadType(0), 0);
    EXPECT_FALSE(device->SetForceFeedbackMagnitude(0, 0.6f));

    Testing::FakeWiiRemote remote;
    driver.controller->RemoteDiscovered(&remote);
    Frame();
    EXPECT_TRUE(device->IsJoypadHandled());
    EXPECT_TRUE(device->ScanJoypad());  // no scan needed
    EXPECT_EQ(device->GetJoypadType(0), 2);
    device->EnableJoypadIRMotionSensors(0, true);
    remote.irPoints[0][0] = 1.5f;
    remote.irPoints[0][1] = -3.0f;
    remote.irPoints[0][2] = 7.0f;
    remote.nunchukAxis[0] = 2.0f;
    remote.buttons[4] = true;
    Frame();
    const Vector3 ir = device->GetJoypadIRPoint(0, 0, 0);
    EXPECT_EQ(ir.x, 1.0f);
    EXPECT_EQ(ir.y, -1.0f);
    EXPECT_EQ(ir.z, 7.0f);  // the size is not clamped
    EXPECT_EQ(device->GetJoypadStickAxis(0, 0).x, 1.0f);
    EXPECT_TRUE(device->IsJoypadButtonDown(0, 4));

    // Rumble follows the magnitude's side of 0.5, once per change.
    struct Step {
        float magnitude;
        std::vector<bool> rumble;
    } steps[] = {{0.6f, {true}}, {0.6f, {true}}, {0.4f, {true, false}}, {-0.7f, {true, false, true}}};
    for (const Step& s : steps) {
        EXPECT_TRUE(device->SetForceFeedbackMagnitude(0, s.magnitude));
        Frame();
        EXPECT_EQ(remote.rumble, s.rumble) << s.magnitude;
    }
    EXPECT_FALSE(device->SetForceFeedbackMagnitude(1, 0.6f));

    device->EnableJoypadMotionSensors(0, false);
    EXPECT_FALSE(remote.motion);
    driver.controller->RemoteDisconnected(&remote);
    Frame();
    EXPECT_FALSE(device->IsJoypadHandled());
    INPDevice_WiiRemote_Shutdown();
}

// ---- The pad, on SDL's virtual joysticks ----

class INPDevicePadTest : public INPDeviceLinuxTest {
protected:
    int Attach(int buttons) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, buttons, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
};

TEST_F(INPDevicePadTest, StickButtonsAndDetach) {
    REQUIRE_FOCUS();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    const int index = Attach(16);
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    ASSERT_TRUE(device->ScanJoypad());
    EXPECT_TRUE(device->IsJoypadHandled());
    EXPECT_EQ(device->GetJoypadType(0), 1);
    EXPECT_EQ(device->GetJoypadType(1), 0);

    SDL_JoystickSetVirtualAxis(joystick, 0, 16384);  // LEFTX
    SDL_JoystickSetVirtualAxis(joystick, 1, 16384);  // LEFTY
    SDL_JoystickSetVirtualButton(joystick, 3, 1);
    Frame();
    EXPECT_NEAR(device->GetJoypadStickAxis(0, 0).x, 0.5f, 1e-3);
    EXPECT_NEAR(device->GetJoypadStickAxis(0, 0).y, -0.5f, 1e-3);
    for (uint8_t b = 0; b < 17; ++b) EXPECT_EQ(device->IsJoypadButtonDown(0, b), b == 3) << int(b);

    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    Frame();
    EXPECT_FALSE(device->IsJoypadHandled());
    EXPECT_FALSE(device->IsJoypadButtonDown(0, 3));
    device->DisableJoypadHandling();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// The first scan runs on a worker: a pad plugged in before it is in use by the
// next frame, and a scan dropped before any frame still releases SDL's
// joystick support (the test's own start is then the only one left).
TEST_F(INPDevicePadTest, ThreadedFirstScanEndsByTheNextFrameOrItsRelease) {
    constexpr uint32_t kPadSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    for (const bool frameFirst : {true, false}) {
        SCOPED_TRACE(frameFirst ? "frame, then release" : "released before any frame");
        ASSERT_EQ(SDL_InitSubSystem(kPadSubsystems), 0);
        const int index = Attach(16);
        device->EnableJoypadHandling();
        if (frameFirst) {
            Frame();
            EXPECT_TRUE(device->IsJoypadHandled());
            EXPECT_EQ(device->GetJoypadType(0), 1);
        }
        device->DisableJoypadHandling();
        EXPECT_FALSE(device->IsJoypadHandled());
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(kPadSubsystems);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u) << "the worker's start was not released";
    }
}

TEST_F(INPDevicePadTest, NoPadNoHandling) {
    device->DisableJoypadHandling();
    EXPECT_FALSE(device->ScanJoypad());
    EXPECT_FALSE(device->IsJoypadHandled());
    device->DisableJoypadHandling();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex

// ---- As a user meets it: a real X server, pointer and keys from xdotool ----

#include <functional>
#include <string>

namespace Tarvex {
namespace EngineCore {
namespace {

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Frames until `done` holds, at most about two seconds.
bool FramesUntil(INPDevice& device, const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        EventPump::DispatchPending();
        device.Update();
        if (done()) return true;
        SDL_Delay(10);
    }
    return false;
}

TEST(INPDeviceXvfbTest, PointerButtonAndKeysFromARealServer) {
    if (!Tarvex::Testing::XvfbChild::IsChild()) {
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool here";
        // The whole platform part runs there, where windows take the focus.
        const auto result = Tarvex::Testing::XvfbChild::Run(
            "INPDeviceXvfbTest.*:INPDeviceLinuxTest.*:INPDevicePadTest.*", "1024x768x24");
        if (result == Tarvex::Testing::XvfbChild::kNoServer) GTEST_SKIP() << "no Xvfb here";
        EXPECT_EQ(result, Tarvex::Testing::XvfbChild::kPassed);
        return;
    }
    HostWindow* window = HostWindow::Create("TarvexInputCheck", 640, 480, true, true);
    ASSERT_NE(window, nullptr);
    INPDevice* device = new INPDevice();
    device->SetWindow(window);
    device->SetWindowRect(0, 0, 640, 480);
    device->EnableKeyboardHandling();
    device->EnableMouseHandling();
    ASSERT_TRUE(RunTool("xdotool search --sync --name TarvexInputCheck windowfocus --sync"));
    EXPECT_TRUE(FramesUntil(*device, [&] { return device->HasFocus(); }));
    // SDL's X11 driver drops a click it reads within 10 ms of the window's
    // focus event, as the click that gave the focus; a user's first click
    // comes later than that. Without this wait the click below, made a few
    // milliseconds after the focus arrived, was lost now and then.
    const uint32_t focused = SDL_GetTicks();
    FramesUntil(*device, [&] { return SDL_GetTicks() - focused > 50; });

    // The window lies at (192, 144): its centre is the screen's.
    ASSERT_TRUE(RunTool("xdotool mousemove --sync 512 384"));
    EXPECT_TRUE(FramesUntil(*device, [&] {
        const Vector2 p = device->GetMousePos();
        return std::fabs(p.x) <= 2.0f / 640 && std::fabs(p.y) <= 2.0f / 480;
    })) << device->GetMousePos().x << ", " << device->GetMousePos().y;
    EXPECT_TRUE(device->IsMousePosInsideWindow());

    ASSERT_TRUE(RunTool("xdotool mousedown 1"));
    EXPECT_TRUE(FramesUntil(*device, [&] { return device->IsMouseLButtonDown(); }));
    RunTool("xdotool mouseup 1");
    EXPECT_TRUE(FramesUntil(*device, [&] { return !device->IsMouseLButtonDown(); }));

    ASSERT_TRUE(RunTool("xdotool keydown a"));
    EXPECT_TRUE(FramesUntil(*device, [&] { return device->IsKeyDown(INPDevice::kKeyA); }));
    RunTool("xdotool keyup a");
    EXPECT_TRUE(FramesUntil(*device, [&] { return !device->IsKeyDown(INPDevice::kKeyA); }));
    ASSERT_TRUE(RunTool("xdotool keydown shift+a"));
    EXPECT_TRUE(FramesUntil(*device, [&] { return device->IsKeyDown(INPDevice::kKeyA); }));
    RunTool("xdotool keyup shift+a");

    delete device;
    HostWindow::Destroy(window);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex

#undef REQUIRE_FOCUS
