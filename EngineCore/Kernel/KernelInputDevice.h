// KernelInputDevice: what the kernel uses of the input device: the viewport
// rotation that option 12 gives it, so that input coordinates follow the
// rotated view; and what the client engine uses: the start, the window and the
// rectangle that input is read in, the kinds of input handled, the focus and
// the few key and mouse states the client itself reads; and what the HUD uses:
// moving the system cursor and the per-frame state its input snapshot reads;
// and what scripts switch: rumble, sensors, multi-touch and the virtual mouse.
// The input device class derives from it and registers its creator in the
// kernel's input device slot.
//
// The client and HUD calls have the bodies of a device that is not
// initialised, so a test double overrides only what it records. Nothing hands
// out pointers into the device: events and touches come back as copies.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class KernelInputDevice : public KernelSubsystem {
public:
    // One typed key: its code and whether it went down (non-zero) or up.
    struct KeyboardEvent {
        uint8_t key = 0;
        uint8_t down = 0;
    };
    // One touch point: state0 non-zero while it touches; state1 is only
    // carried along; the position is in window coordinates.
    struct Touch {
        uint8_t state0 = 0;
        uint8_t state1 = 0;
        Vector2 position;
        // Field by field, the floats by their bits (so -0 and NaN compare too).
        bool SameBits(const Touch& other) const;
    };
    static constexpr uint32_t kTouchCount = 8;
    static constexpr uint32_t kJoypadCount = 4;

    // Degrees: 0, 90, -90 or 180.
    virtual void SetViewportRotation(int16_t degrees) = 0;

    // ---- Client calls ----
    enum Key : uint32_t { kKeyReturn = 35 };

    virtual bool IsInitialized() const { return false; }
    virtual bool Init() { return false; }
    // Attaches input to the host's window (opaque; null detaches).
    virtual void SetWindow(void* window) {}
    // The input rectangle inside the window; all zeros means the whole screen.
    virtual void SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {}
    virtual void EnableMouseHandling() {}
    virtual void EnableKeyboardHandling() {}
    virtual void EnableJoypadHandling() {}
    // True while the key is held.
    virtual bool IsKeyDown(uint32_t key) const { return false; }
    virtual bool IsMouseRButtonDown() const { return false; }
    virtual bool IsMousePosInsideWindow() const { return false; }
    // Whether the player's window has the focus.
    virtual void SetFocus(bool focused) {}
    // Moves the system cursor to window coordinates (each axis -1..1).
    virtual void SetMousePos(const Vector2& position) {}

    // ---- What the HUD's input snapshot reads once per frame ----
    virtual bool IsKeyboardHandled() const { return false; }
    virtual bool IsKeyboardEventQueueHandled() const { return false; }
    // Takes the next typed key off the queue; false when it is empty or not handled.
    virtual bool PeekNextKeyboardEvent(KeyboardEvent& event) { return false; }
    virtual bool IsMouseHandled() const { return false; }
    virtual bool IsVirtualMouseHandled() const { return false; }
    // Window coordinates of the virtual mouse when it is handled, else the real one.
    virtual Vector2 GetMousePos() const { return Vector2(0.0f, 0.0f); }
    virtual bool IsMouseLButtonDown() const { return false; }
    virtual bool IsMouseMButtonDown() const { return false; }
    // Whether the wheel turned since the previous update.
    virtual bool IsMouseWheelUp() const { return false; }
    virtual bool IsMouseWheelDown() const { return false; }
    virtual bool IsJoypadHandled() const { return false; }
    // 0 when no pad answers at that index.
    virtual uint8_t GetJoypadType(uint8_t joypad) const { return 0; }
    virtual bool IsJoypadButtonDown(uint8_t joypad, uint8_t button) const { return false; }
    virtual Vector2 GetJoypadStickAxis(uint8_t joypad, uint8_t stick) const { return Vector2(0.0f, 0.0f); }
    virtual Vector3 GetJoypadAxis(uint8_t joypad, uint8_t part) const { return Vector3(0.0f, 0.0f, 1.0f); }
    // x, y and size of infrared point 0..3.
    virtual Vector3 GetJoypadIRPoint(uint8_t joypad, uint8_t sensor, uint8_t point) const {
        return Vector3(-1.0f, -1.0f, -1.0f);
    }
    virtual bool IsMultiTouchHandled() const { return false; }
    // A zeroed record beyond the last touch.
    virtual Touch GetTouchAt(uint8_t touch) const { return Touch(); }

    // ---- What the input script package drives ----
    // Stores a rumble magnitude (-1..1) for the pad; false when that pad has
    // no force feedback. Callers keep the index below kJoypadCount.
    virtual bool SetForceFeedbackMagnitude(uint8_t joypad, float magnitude) { return false; }
    // Switch a pad's accelerometers or infrared camera, where it has them.
    virtual void EnableJoypadMotionSensors(uint8_t joypad, bool on) {}
    virtual void EnableJoypadIRMotionSensors(uint8_t joypad, bool on) {}
    // False when the device has no multi-touch.
    virtual bool EnableMultiTouchHandling() { return false; }
    virtual void DisableMultiTouchHandling() {}
    // While on, the mouse queries answer the virtual mouse; false when the
    // device cannot switch to it.
    virtual bool EnableVirtualMouseHandling() { return false; }
    virtual void DisableVirtualMouseHandling() {}
    // The virtual mouse position in window coordinates (each axis -1..1).
    virtual void SetVirtualMousePos(const Vector2& position) {}
    // Bit (button % 32) of the virtual buttons (0 left, 1 right, 2 middle);
    // buttons 8 and above change nothing.
    virtual void SetVirtualMouseButtonState(uint8_t button, bool down) {}
};

inline bool KernelInputDevice::Touch::SameBits(const Touch& other) const {
    return state0 == other.state0 && state1 == other.state1 &&
           std::memcmp(&position.x, &other.position.x, sizeof(float)) == 0 &&
           std::memcmp(&position.y, &other.position.y, sizeof(float)) == 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
