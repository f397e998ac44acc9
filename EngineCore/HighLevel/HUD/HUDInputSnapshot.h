// HUDInputSnapshot: one HUD tree's copy of the input device's state, taken
// once per frame at the start of the input pass, with what changed since the
// previous pass: keys pressed and released, the typed keys, the cursor and
// whether the user moved it, the three mouse buttons, the wheel, four joypads
// and eight touch points.
//
// Promises:
// - Each device is read only while the device reports it handled. A device
//   not read in a pass keeps its down states and positions, but its pressed,
//   released, wheel and changed flags are cleared: nothing is reported twice.
// - Joypad j is read only while the device gives it a type; a device with one
//   pad thus fills slot 0 and leaves the others silent.
// - A button that goes down outside the window is ignored; one held since it
//   went down inside stays down outside.
// - The first read, and the first after a programmatic cursor move, is no move.
// - Stick, axis and infrared change flags compare the two previous reads (they
//   come one pass late); button masks compare this read with the previous.
// - Key codes are 0..255; the typed-key list keeps its storage, so a steady
//   pass allocates nothing.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class HUDInputSnapshot {
public:
    using KeyboardEvent = KernelInputDevice::KeyboardEvent;
    using Touch = KernelInputDevice::Touch;
    static constexpr uint32_t kKeyCount = 256;
    static constexpr uint32_t kJoypadCount = KernelInputDevice::kJoypadCount;
    static constexpr uint32_t kTouchCount = KernelInputDevice::kTouchCount;
    static constexpr uint32_t kJoypadButtonCount = 16;
    enum Button : uint8_t { kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2, kButtonCount = 3 };

    // 256 bits, one per key code.
    struct KeySet {
        uint32_t words[kKeyCount / 32] = {};
        bool Has(uint32_t key) const { return key < kKeyCount && (words[key >> 5] >> (key & 31)) & 1u; }
        void Set(uint32_t key, bool on) {
            const uint32_t bit = 1u << (key & 31);
            words[key >> 5] = on ? (words[key >> 5] | bit) : (words[key >> 5] & ~bit);
        }
        bool IsEmpty() const;
    };
    struct MouseButton {
        uint8_t down = 0, pressed = 0, released = 0;
    };
    struct Joypad {
        Vector2 sticks[2], previousSticks[2];
        uint16_t buttons = 0, previousButtons = 0;
        Vector3 axes[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        Vector3 previousAxes[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        Vector3 irPoints[4], previousIRPoints[4];
        uint8_t stickChanged[2] = {}, axisChanged[2] = {}, irChanged = 0;
        bool ButtonWentDown(uint32_t b) const { return ((buttons & ~previousButtons) >> b) & 1u; }
        bool ButtonWentUp(uint32_t b) const { return ((previousButtons & ~buttons) >> b) & 1u; }
    };

    HUDInputSnapshot();

    // Reads every handled device; `device` must be initialised.
    void Update(KernelInputDevice& device);
    // A programmatic cursor move: the next read is not a user move.
    void NoteCursorMovedByProgram() { bCursorMovedByProgram = 1; }
    // The tree's reset: every button is up.
    void ReleaseButtons();

    // ---- Keyboard ----
    bool IsKeyboardHandled() const { return bKeyboardHandled != 0; }
    bool IsKeyDown(uint32_t key) const { return oKeysDown.Has(key); }
    bool IsKeyPressed(uint32_t key) const { return oKeysPressed.Has(key); }
    bool IsKeyReleased(uint32_t key) const { return oKeysReleased.Has(key); }
    const KeySet& GetKeysPressed() const { return oKeysPressed; }
    const KeySet& GetKeysReleased() const { return oKeysReleased; }
    // This pass's typed keys, in arrival order (empty without the event queue).
    const Array<KeyboardEvent>& GetKeyboardEvents() const { return aKeyboardEvents; }

    // ---- Mouse (root space: -1..1, y up) ----
    bool IsMouseHandled() const { return bMouseHandled != 0; }
    const Vector2& GetCursorPosition() const { return vCursorPosition; }
    const Vector2& GetPreviousCursorPosition() const { return vPreviousCursorPosition; }
    void SetCursorPosition(const Vector2& position) { vCursorPosition = position; }
    bool IsMouseMoved() const { return bMouseMoved != 0; }
    bool IsCursorMovedByProgram() const { return bCursorMovedByProgram != 0; }
    const MouseButton& GetButton(uint32_t button) const { return aButtons[button < kButtonCount ? button : 0]; }
    // Where the cursor was when the button last went down.
    const Vector2& GetButtonPressPosition(uint32_t button) const {
        return vButtonPressPositions[button < kButtonCount ? button : 0];
    }
    void SetButtonPressPosition(uint32_t button, const Vector2& p) {
        if (button < kButtonCount) vButtonPressPositions[button] = p;
    }
    // 1 wheel up, -1 wheel down (which wins when both turned), 0 none.
    int8_t GetWheelDirection() const { return iWheelDirection; }

    // ---- Joypads and touches ----
    bool IsJoypadHandled() const { return bJoypadHandled != 0; }
    const Joypad& GetJoypad(uint32_t j) const { return aJoypads[j < kJoypadCount ? j : 0]; }
    const Touch& GetTouch(uint32_t t) const { return aTouches[t < kTouchCount ? t : 0]; }
    bool IsTouchSequenceBegun() const { return bTouchBegan != 0; }
    bool AreTouchesChanged() const { return bTouchesChanged != 0; }
    bool IsTouchSequenceEnded() const { return bTouchEnded != 0; }

private:
    void UpdateKeyboard(KernelInputDevice& device);
    void UpdateMouse(KernelInputDevice& device);
    void UpdateJoypads(const KernelInputDevice& device);
    void UpdateTouches(const KernelInputDevice& device);
    void ClearKeyboardFlags();
    void ClearMouseFlags();
    void ClearJoypadFlags();
    void ClearTouchFlags() { bTouchBegan = bTouchesChanged = bTouchEnded = 0; }

    uint8_t bKeyboardHandled = 0, bMouseHandled = 0, bJoypadHandled = 0;
    KeySet oKeysDown, oKeysPressed, oKeysReleased;
    Array<KeyboardEvent> aKeyboardEvents;
    Vector2 vCursorPosition, vPreviousCursorPosition;
    uint8_t bMouseMoved = 0, bCursorMovedByProgram = 1;
    MouseButton aButtons[kButtonCount];
    Vector2 vButtonPressPositions[kButtonCount];
    int8_t iWheelDirection = 0;
    Joypad aJoypads[kJoypadCount];
    Touch aTouches[kTouchCount], aPreviousTouches[kTouchCount];
    uint8_t bTouchBegan = 0, bTouchesChanged = 0, bTouchEnded = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
