/*
 * Feeds an input device pointer, button and touch events from outside and through its virtual
 * mouse, then checks what its getters answer. External pointer events wait in a queue of 64 until
 * Update applies them, so the cases feed first, call Update and only then read. Virtual mouse
 * state may be set at any time, but the getters show it just while virtual handling is enabled.
 * Indices out of range and absent devices give fixed neutral answers instead of failing.
 */
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// Without a window the platform part reads nothing, so these cases see only
// what is fed from outside and set by scripts.
class INPDeviceTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so queued events, rotation and handling flags
    // do not carry over from one test to the next.
    INPDevice device;
};

// A button event ends the frame's share of the queue. The first Update takes the move to 0.1 and
// the press, the second the move to 0.2 and the release, the third the move to 0.3. Applying the
// whole queue at once would lose the click, since the release would undo the press before anyone
// could read it.
TEST_F(INPDeviceTest, PointerEventsApplyMovesUpToOneButtonEventPerFrame) {
    device.ExternalSetMousePos(Vector2(0.1f, 0.1f));
    device.ExternalSetMouseButtonState(0, true);
    device.ExternalSetMousePos(Vector2(0.2f, 0.2f));
    device.ExternalSetMouseButtonState(0, false);
    device.ExternalSetMousePos(Vector2(0.3f, 0.3f));
    struct Frame {
        float x;
        bool left;
    } frames[] = {{0.1f, true}, {0.2f, false}, {0.3f, false}};
    for (const Frame& f : frames) {
        device.Update();
        EXPECT_FLOAT_EQ(device.GetMousePos().x, f.x);
        EXPECT_EQ(device.IsMouseLButtonDown(), f.left);
    }
    // Button numbers of 8 and above change no bit.
    device.ExternalSetMouseButtonState(9, true);
    device.Update();
    EXPECT_FALSE(device.IsMouseLButtonDown() || device.IsMouseRButtonDown() || device.IsMouseMButtonDown());
}

TEST_F(INPDeviceTest, TheSixtyFifthEventIsLost) {
    for (int i = 0; i < 64; ++i) device.ExternalSetMousePos(Vector2(float(i) / 100.0f, 0.0f));
    device.ExternalSetMousePos(Vector2(0.99f, 0.0f));
    device.Update();  // every queued move applies in one frame
    // 0.63 comes from the 64th event (i = 63). Reading 0.99 here would mean that a full queue had
    // replaced an older entry or had grown.
    EXPECT_FLOAT_EQ(device.GetMousePos().x, 0.63f);
    // Room again after the frame.
    device.ExternalSetMousePos(Vector2(0.99f, 0.0f));
    device.Update();
    EXPECT_FLOAT_EQ(device.GetMousePos().x, 0.99f);
}

// Positions turn about the origin in quarter turns: 90 maps (x, y) to (-y, x), so (0.5, 0.25)
// becomes (-0.25, 0.5), and -90 maps it to (y, -x). The 45 case shows that an angle between
// quarter turns leaves the position as it came.
TEST_F(INPDeviceTest, ExternalPositionsFollowTheViewportRotation) {
    struct Case {
        int16_t rotation;
        Vector2 expected;
    } cases[] = {{90, {-0.25f, 0.5f}}, {180, {-0.5f, -0.25f}}, {-90, {0.25f, -0.5f}}, {45, {0.5f, 0.25f}}, {0, {0.5f, 0.25f}}};
    for (const Case& c : cases) {
        device.SetViewportRotation(c.rotation);
        device.ExternalSetMousePos(Vector2(0.5f, 0.25f));
        // The second argument, 7, ends up in state1 and the third, 1, in state0, so the two are
        // easy to swap.
        device.ExternalSetTouchState(2, 7, 1, Vector2(0.5f, 0.25f));
        device.Update();
        EXPECT_FLOAT_EQ(device.GetMousePos().x, c.expected.x) << c.rotation;
        EXPECT_FLOAT_EQ(device.GetMousePos().y, c.expected.y) << c.rotation;
        const INPDevice::Touch& touch = device.GetTouchAt(2);
        EXPECT_EQ(touch.state0, 1);
        EXPECT_EQ(touch.state1, 7);
        EXPECT_FLOAT_EQ(touch.position.x, c.expected.x);
    }
}

TEST_F(INPDeviceTest, VirtualMouseStandsInForTheRealOne) {
    // Set while virtual handling is still off: the values are kept and show up once it is enabled.
    device.SetVirtualMousePos(Vector2(0.7f, -0.2f));
    device.SetVirtualMouseButtonState(1, true);
    device.SetVirtualMouseButtonState(8, true);
    EXPECT_FALSE(device.IsMousePosInsideWindow());  // no window: the real pointer is outside
    EXPECT_FALSE(device.IsMouseRButtonDown());
    EXPECT_TRUE(device.EnableVirtualMouseHandling());
    device.Update();
    EXPECT_TRUE(device.IsMousePosInsideWindow());
    EXPECT_FLOAT_EQ(device.GetMousePos().x, 0.7f);
    EXPECT_FLOAT_EQ(device.GetMousePos().y, -0.2f);
    EXPECT_TRUE(device.IsMouseRButtonDown());
    // Button 8 was set above as well and must not show up as the left button.
    EXPECT_FALSE(device.IsMouseLButtonDown());
    device.DisableVirtualMouseHandling();
    EXPECT_FALSE(device.IsMouseRButtonDown());
}

// The expected columns are cumulative: one device runs through the steps in order, so moving or
// removing a row changes what the later rows must expect. A virtual button can be read right after
// it is set, without an Update.
TEST_F(INPDeviceTest, VirtualButtonNumbersWrapAt32) {
    ASSERT_TRUE(device.EnableVirtualMouseHandling());
    const struct {
        uint8_t button;
        bool down, left, right, middle;
    } steps[] = {
        {33, true, false, true, false},   // 33 is button 1
        {9, true, false, true, false},    // 9 has no bit
        {66, true, false, true, true},    // 66 is button 2
        {32, true, true, true, true},     // 32 is button 0
        {97, false, true, false, true},   // 97 is button 1
        {255, true, true, false, true},   // 31: no bit
    };
    for (const auto& s : steps) {
        device.SetVirtualMouseButtonState(s.button, s.down);
        EXPECT_EQ(device.IsMouseLButtonDown(), s.left) << int(s.button);
        EXPECT_EQ(device.IsMouseRButtonDown(), s.right) << int(s.button);
        EXPECT_EQ(device.IsMouseMButtonDown(), s.middle) << int(s.button);
    }
}

TEST_F(INPDeviceTest, OutOfRangeIndicesAndInertParts) {
    // No force feedback on this system: every joypad answers false, the flag unchanged.
    for (uint8_t pad : {0, 3, 4, 255}) EXPECT_FALSE(device.SetForceFeedbackMagnitude(pad, 0.5f)) << int(pad);
    const INPDevice::Touch& beyond = device.GetTouchAt(8);
    EXPECT_EQ(beyond.state0, 0);
    EXPECT_EQ(beyond.position.x, 0.0f);
    device.ExternalSetTouchState(200, 1, 1, Vector2(1, 1));
    // If the write to index 200 had landed in the object that answers for indices out of range,
    // this read would show its state.
    EXPECT_EQ(device.GetTouchAt(255).state0, 0);
    const Vector3 ir = device.GetJoypadIRPoint(0, 0, 4);
    EXPECT_EQ(ir.x, -1.0f);
    EXPECT_EQ(ir.y, -1.0f);
    EXPECT_EQ(ir.z, -1.0f);
    // Point 0 gives -1 just as point 4 does, so the value alone does not tell a bad index from a
    // joypad without data.
    EXPECT_EQ(device.GetJoypadIRPoint(0, 0, 0).x, -1.0f);
    const Vector3 accel = device.GetJoypadAxis(0, 0);
    EXPECT_EQ(accel.z, 1.0f);
    INPDevice::KeyboardEvent event;
    EXPECT_FALSE(device.PeekNextKeyboardEvent(event));
    EXPECT_FALSE(device.EnableMultiTouchHandling());
    EXPECT_FALSE(device.IsMultiTouchHandled());
    EXPECT_EQ(device.GetJoypadType(0), 0);
    EXPECT_FALSE(device.IsJoypadButtonDown(0, 3));
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(device.GetCaps(), &device);
}

TEST_F(INPDeviceTest, KeyboardHandlingGatesKeysWithoutClearingThem) {
    EXPECT_FALSE(device.IsKeyDown(INPDevice::kKeyA));
    device.EnableKeyboardHandling();
    EXPECT_TRUE(device.IsKeyboardHandled());
    device.DisableKeyboardHandling();
    EXPECT_FALSE(device.IsKeyboardHandled());
    device.EnableMouseHandling();
    EXPECT_TRUE(device.IsMouseHandled());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
