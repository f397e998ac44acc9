// The HUD's input snapshot, read from scripted frames of the test input device.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDInputSnapshot.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::TestInputDevice;
using Frame = std::function<void(TestInputDevice&)>;
using Check = std::function<void(const HUDInputSnapshot&, int frame)>;

// A case is a script of device changes. The device keeps its state between frames, so a function
// that does nothing stands for a frame in which nothing changes.
struct SnapshotCase {
    const char* name;
    std::vector<Frame> frames;
    Check check;  // after every frame
};

// The list is the complete set of held keys for the frame; keys missing from it go up.
Frame Keys(std::vector<uint32_t> down) {
    return [down](TestInputDevice& d) {
        d.state.keyboard = true;
        for (bool& k : d.state.keys) k = false;
        for (uint32_t k : down) d.HoldKey(k, true);
    };
}
// `inside` is set separately from the position, because a button only counts if it is pressed
// while the mouse is inside the window.
Frame Mouse(float x, float y, bool left, bool inside = true) {
    return [=](TestInputDevice& d) {
        d.state.mouse = true;
        d.state.mousePos = Vector2(x, y);
        d.state.left = left;
        d.bMouseInside = inside;
    };
}
// Slot 0 is given a type as well; without one the snapshot would treat the pad as absent.
Frame Stick(float x) {
    return [=](TestInputDevice& d) {
        d.state.joypad = true;
        d.state.joypadTypes[0] = 1;
        d.state.sticks[0] = Vector2(x, 0.0f);
    };
}
// All touches are reset first, so a shorter list than in the previous frame ends the missing ones.
Frame Touches(std::vector<float> xs) {
    return [xs](TestInputDevice& d) {
        d.state.multiTouch = true;
        for (auto& t : d.state.touches) t = KernelInputDevice::Touch();
        for (size_t i = 0; i < xs.size(); ++i) {
            d.state.touches[i].state0 = 1;
            d.state.touches[i].position = Vector2(xs[i], 0.0f);
        }
    };
}
// Applies both changes before the same update, for frames that involve two devices.
Frame Then(Frame a, Frame b) {
    return [a, b](TestInputDevice& d) {
        a(d);
        b(d);
    };
}

TEST(HUDInputSnapshot, ScriptedFrames) {
    const std::vector<SnapshotCase> cases = {
        {"a key held three frames is pressed once and released once",
         {Keys({5}), Keys({5}), Keys({5}), Keys({})},
         [](const HUDInputSnapshot& s, int f) {
             EXPECT_EQ(s.IsKeyPressed(5), f == 0);
             EXPECT_EQ(s.IsKeyDown(5), f < 3);
             EXPECT_EQ(s.IsKeyReleased(5), f == 3);
         }},
        {"keys at both ends of each word of the key set",
         {Keys({0, 31, 32, 255}), Keys({31, 32, 63, 224}), Keys({})},
         [](const HUDInputSnapshot& s, int f) {
             // The expected values are worked out from this table, which repeats the scripted
             // frames. A key is pressed if it is down now and was not in the frame before, and
             // released the other way round; before frame 0 nothing is down. Key 63 is pressed in
             // frame 1, while key 0 is released there.
             const std::vector<std::vector<uint32_t>> down = {{0, 31, 32, 255}, {31, 32, 63, 224}, {}};
             auto in = [&](int frame, uint32_t key) {
                 if (frame < 0) return false;
                 for (uint32_t k : down[size_t(frame)])
                     if (k == key) return true;
                 return false;
             };
             // 31 and 32 lie on either side of a word boundary. Keys 1, 30, 33, 64 and 254 are
             // never down, so a bit set in a neighbouring place would be caught.
             for (uint32_t key : {0u, 1u, 30u, 31u, 32u, 33u, 63u, 64u, 224u, 254u, 255u}) {
                 SCOPED_TRACE(key);
                 EXPECT_EQ(s.IsKeyDown(key), in(f, key));
                 EXPECT_EQ(s.IsKeyPressed(key), in(f, key) && !in(f - 1, key));
                 EXPECT_EQ(s.IsKeyReleased(key), !in(f, key) && in(f - 1, key));
             }
         }},
        {"wheel up and down together is down",
         {[](TestInputDevice& d) {
             d.state.mouse = true;
             d.state.wheelUp = d.state.wheelDown = true;
         }},
         [](const HUDInputSnapshot& s, int) { EXPECT_EQ(s.GetWheelDirection(), -1); }},
        {"a button pressed outside the window is not pressed",
         {Mouse(0, 0, true, false), Mouse(0, 0, false, false)},
         [](const HUDInputSnapshot& s, int) {
             // The same check runs after both frames: the ignored press must not produce a release
             // later either.
             EXPECT_FALSE(s.GetButton(0).pressed);
             EXPECT_FALSE(s.GetButton(0).down);
             EXPECT_FALSE(s.GetButton(0).released);
         }},
        {"a drag out of the window keeps the button down",
         {Mouse(0, 0, true), Mouse(0.5f, 0, true, false), Mouse(0.5f, 0, false, false)},
         [](const HUDInputSnapshot& s, int f) {
             // The press began inside the window, so leaving it in frame 1 does not end the drag.
             // The press position stays at 0 although the cursor has moved to 0.5.
             EXPECT_EQ(s.GetButton(0).pressed != 0, f == 0);
             EXPECT_EQ(s.GetButton(0).down != 0, f < 2);
             EXPECT_EQ(s.GetButton(0).released != 0, f == 2);
             EXPECT_EQ(s.GetButtonPressPosition(0).x, 0.0f);
         }},
        {"the first read is no move, the next one is",
         {Mouse(0.25f, 0.5f, false), Mouse(0.5f, 0.5f, false), Mouse(0.5f, 0.5f, false)},
         [](const HUDInputSnapshot& s, int f) {
             // Frame 0 has no earlier position to compare with, and frame 2 repeats the position
             // of frame 1.
             EXPECT_EQ(s.IsMouseMoved(), f == 1);
             if (f == 1) EXPECT_EQ(s.GetPreviousCursorPosition().x, 0.25f);
         }},
        {"a stick moved in frame N is flagged in N + 1 with N + 1's values",
         {Stick(0.0f), Stick(0.5f), Stick(0.75f), Stick(0.75f), Stick(0.75f)},
         [](const HUDInputSnapshot& s, int f) {
             // The stick moves in frames 1 and 2, so the flag is set in 2 and 3. In frame 2 it
             // announces the move to 0.5 while the stick already reads 0.75. Frame 4 is quiet
             // again.
             EXPECT_EQ(s.GetJoypad(0).stickChanged[0] != 0, f == 2 || f == 3) << f;
             EXPECT_EQ(s.GetJoypad(1).stickChanged[0], 0);
         }},
        {"a pad button differs in the frame it goes down",
         {[](TestInputDevice& d) {
              d.state.joypad = true;
              d.state.joypadTypes[0] = 1;
          },
          [](TestInputDevice& d) { d.state.buttons = 1u << 3; },
          [](TestInputDevice& d) {}, [](TestInputDevice& d) { d.state.buttons = 0; }},
         [](const HUDInputSnapshot& s, int f) {
             // Button 3 stays down in frame 2, which therefore counts neither as going down nor as
             // going up.
             EXPECT_EQ(s.GetJoypad(0).ButtonWentDown(3), f == 1);
             EXPECT_EQ(s.GetJoypad(0).ButtonWentUp(3), f == 3);
             // The device answers for every index, but only slot 0 has a type.
             EXPECT_EQ(s.GetJoypad(1).buttons, 0);
         }},
        {"touches begin, change and end",
         {Touches({}), Touches({0.1f}), Touches({0.2f}), Touches({0.2f}), Touches({})},
         [](const HUDInputSnapshot& s, int f) {
             // Beginning and ending count as changes too. Frame 3 repeats the position of frame 2
             // and reports nothing.
             EXPECT_EQ(s.IsTouchSequenceBegun(), f == 1) << f;
             EXPECT_EQ(s.AreTouchesChanged(), f == 1 || f == 2 || f == 4) << f;
             EXPECT_EQ(s.IsTouchSequenceEnded(), f == 4) << f;
         }},
        {"a device no longer handled re-sends nothing and keeps its down state",
         {Then(Keys({7, 9}), Mouse(0.1f, 0.1f, true)), Then(Keys({7}), Mouse(0.2f, 0.1f, true)),
          [](TestInputDevice& d) {
              // The wheel is turned on purpose while the mouse is not handled; its direction must
              // still read 0.
              d.state.keyboard = d.state.mouse = false;
              d.state.wheelUp = true;
          }},
         [](const HUDInputSnapshot& s, int f) {
             // The first two frames only prepare the state. Frame 1 releases key 9 and moves the
             // cursor from 0.1 to 0.2, and neither may be reported again in frame 2.
             if (f < 2) return;
             EXPECT_FALSE(s.IsKeyboardHandled());
             EXPECT_TRUE(s.IsKeyDown(7));
             EXPECT_TRUE(s.GetKeysPressed().IsEmpty());
             EXPECT_TRUE(s.GetKeysReleased().IsEmpty());
             EXPECT_TRUE(s.GetButton(0).down);
             EXPECT_FALSE(s.IsMouseMoved());
             EXPECT_EQ(s.GetWheelDirection(), 0);
             EXPECT_EQ(s.GetCursorPosition().x, 0.2f);
         }},
        {"typed keys come in arrival order and are kept for one pass",
         {[](TestInputDevice& d) {
              d.state.keyboard = d.state.eventQueue = true;
              d.TypeKey(3, true);
              d.TypeKey(1, true);
              d.TypeKey(3, false);
          },
          [](TestInputDevice& d) {}},
         [](const HUDInputSnapshot& s, int f) {
             // Writes each event as its key and "v" for down or "^" for up, so one string checks
             // order, keys and directions together.
             std::string typed;
             for (const auto& e : s.GetKeyboardEvents()) typed += std::to_string(e.key) + (e.down ? "v" : "^");
             EXPECT_EQ(typed, f == 0 ? "3v1v3^" : "");
         }},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device and snapshot, so no held key or earlier position carries
        // over from the case before.
        TestInputDevice device;
        HUDInputSnapshot snapshot;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            // The device is changed first, then read once, then checked. The flags describe the
            // step between two updates, so a second update here would clear them.
            c.frames[f](device);
            snapshot.Update(device);
            c.check(snapshot, int(f));
        }
    }
}

TEST(HUDInputSnapshot, ProgrammaticMovesAndInfraredStart) {
    TestInputDevice device;
    HUDInputSnapshot snapshot;
    device.state.mouse = true;
    snapshot.Update(device);
    device.state.mousePos = Vector2(0.5f, 0.5f);
    // Told before the update, the snapshot takes 0.5 as its new position without reporting a move.
    // This covers one update only: the step to 0.6 after it is an ordinary move.
    snapshot.NoteCursorMovedByProgram();
    snapshot.Update(device);
    EXPECT_FALSE(snapshot.IsMouseMoved());
    device.state.mousePos = Vector2(0.6f, 0.5f);
    snapshot.Update(device);
    EXPECT_TRUE(snapshot.IsMouseMoved());

    // No infrared change on the first read of a pad, one after the points move.
    device.state.joypad = true;
    device.state.joypadTypes[0] = 1;
    snapshot.Update(device);
    EXPECT_EQ(snapshot.GetJoypad(0).irChanged, 0);
    EXPECT_EQ(snapshot.GetJoypad(0).irPoints[0].x, -1.0f);
    snapshot.Update(device);
    // Nothing is scripted between these reads. The change is the one brought in by the first read
    // of the pad, flagged one read late like a stick's, and it is gone at the third read.
    EXPECT_EQ(snapshot.GetJoypad(0).irChanged, 1);
    snapshot.Update(device);
    EXPECT_EQ(snapshot.GetJoypad(0).irChanged, 0);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
