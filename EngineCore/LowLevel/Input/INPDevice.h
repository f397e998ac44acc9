// INPDevice: the engine's one input device: keys, pointer, wheel and one pad,
// as a snapshot taken once per frame.
//
// The kernel creates it through its input slot; the client attaches it to the
// host window (SetWindow) and switches handling on; the game calls Update once
// per frame and every query answers that frame's state until the next Update.
// The device never polls: its platform part listens to the host's event pump
// (key states by scancode, pointer, buttons, wheel) and reads only the pad's
// state (refreshed by the pump) and the window's flags directly.
//
// Window coordinates: x from -1 at the left to +1 at the right edge of the
// input rectangle, y from -1 at the bottom to +1 at the top.
//
// Pointer and touch input fed from outside (External*) is turned by the
// viewport rotation; pointer events queue (64 at most; more are dropped) and
// each Update applies the moves up to and including one button event.
// Indices from scripts beyond their ranges answer a zeroed touch, false or
// (-1, -1, -1). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Input/INPJoystickStart.h"
#include "Platform/Input/InputEventState.h"
#include "Platform/Input/KeyCharacterTable.h"

struct _SDL_GameController;

namespace Tarvex {
namespace Platform {
class HostWindow;
}
namespace EngineCore {

class INPDevice : public KernelInputDevice {
public:
    // Key codes, the numbers of the input script package's key constants.
    enum Key : uint8_t {
        kKeyA = 0, kKeyZ = 25,
        kKeyLControl = 26, kKeyRControl, kKeyLShift, kKeyRShift, kKeyUp, kKeyDown, kKeyRight, kKeyLeft,
        kKeyEscape, kKeyReturn, kKeySpace, kKeyPageUp, kKeyPageDown, kKeyHome, kKeyEnd, kKeyInsert, kKeyDelete,
        kKeyTab, kKeyF1 = 44, kKeyF12 = 55, kKey0 = 56, kKey9 = 65, kKeyPad0 = 66, kKeyPad9 = 75,
        kKeyBackspace = 76, kKeyFirstCharacter = 77, kKeyEuro = 98, kKeyLastCharacter = 111,
        kKeyLAlt = 112, kKeyRAlt = 113, kKeyPercent = 114,
    };

    struct PointerEvent {
        enum : uint8_t { kMove = 0, kPressed = 1, kReleased = 2 };
        uint8_t kind = kMove;
        uint8_t button = 0;
        float x = 0.0f, y = 0.0f;
    };

    static constexpr uint32_t kQueueCapacity = 64;

    // The kernel slot's creator.
    static KernelSubsystem* Create();

    INPDevice();
    ~INPDevice() override;
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    // ---- State and queries (INPDevice.cpp) ----
    bool IsInitialized() const override { return bInitialized; }
    INPDevice* GetCaps() { return this; }
    // The enabling calls have the client's interface form (no result).
    void EnableMouseHandling() override { bMouseHandled = true; }
    void DisableMouseHandling() { bMouseHandled = false; }
    void EnableKeyboardHandling() override { bKeyboardHandled = true; }
    void DisableKeyboardHandling() { bKeyboardHandled = false; }
    bool IsMouseHandled() const override { return bMouseHandled; }
    bool IsKeyboardHandled() const override { return bKeyboardHandled; }
    bool IsJoypadHandled() const override { return bJoypadHandled; }
    bool IsMultiTouchHandled() const override { return bMultiTouchHandled; }
    bool IsKeyboardEventQueueHandled() const override { return bKeyboardEventQueueHandled; }
    bool EnableVirtualMouseHandling() override { return bVirtualMouseHandled = true; }
    void DisableVirtualMouseHandling() override { bVirtualMouseHandled = false; }
    bool IsVirtualMouseHandled() const override { return bVirtualMouseHandled; }

    bool IsMousePosInsideWindow() const override { return bVirtualMouseHandled || bMouseInsideWindow; }
    Vector2 GetMousePos() const override { return bVirtualMouseHandled ? vVirtualMousePos : vMousePos; }
    bool IsMouseLButtonDown() const override { return (Buttons() & 1u) != 0; }
    bool IsMouseRButtonDown() const override { return (Buttons() & 2u) != 0; }
    bool IsMouseMButtonDown() const override { return (Buttons() & 4u) != 0; }
    void SetVirtualMousePos(const Vector2& position) override { vVirtualMousePos = position; }
    // The button number wraps at 32; 8 to 31 change nothing.
    void SetVirtualMouseButtonState(uint8_t button, bool down) override;

    // False without force feedback on that joypad (or beyond joypad 3); stores a
    // changed magnitude for the platform part to apply.
    bool SetForceFeedbackMagnitude(uint8_t joypad, float magnitude) override;
    // A zeroed record beyond touch 7.
    Touch GetTouchAt(uint8_t touch) const override;
    void ExternalSetTouchState(uint8_t touch, uint8_t state1, uint8_t state0, const Vector2& position);
    void ExternalSetMousePos(const Vector2& position);
    void ExternalSetMouseButtonState(uint8_t button, bool down);
    // Inert on this platform.
    void ExternalSetKeyState(Key, bool) {}
    void ExternalSetJoypadAxis(uint8_t, uint8_t, const Vector3&) {}
    void SetViewportRotation(int16_t degrees) override { iViewportRotation = degrees; }
    int16_t GetViewportRotation() const { return iViewportRotation; }

    // The per-frame snapshot: the platform state, then the pointer events.
    void Update() override;
    bool PeekNextKeyboardEvent(KeyboardEvent& event) override;
    void ClearKeyboardEventQueue() { oKeyboardEvents.Clear(); }

    // (x, y) turned by the viewport rotation.
    Vector2 Rotated(const Vector2& position) const;

    // ---- Platform part (INPDevice_Linux.cpp) ----
    bool Init() override;
    bool Reset();
    void Shutdown() override;
    // `window` is the host's Platform::HostWindow, or null to detach.
    void SetWindow(void* window) override;
    void SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    void SetFocus(bool focus) override { bFocus = focus; }
    bool HasFocus() const { return bFocus; }
    // Scans for a pad (a Wii Remote counts). The first scan starts SDL's
    // joystick support on a worker and ends in the next Update (or in any
    // ScanJoypad or DisableJoypadHandling before it), so a pad plugged in at
    // start is in use by the game's first frame. ScanJoypad scans at once and
    // answers whether a pad is in use.
    void EnableJoypadHandling() override;
    bool ScanJoypad();
    void DisableJoypadHandling();
    bool EnableMultiTouchHandling() override { return false; }
    void DisableMultiTouchHandling() override {}
    bool IsKeyDown(Key key) const { return bKeyboardHandled && aKeyStates[key] != 0; }
    // The same by number; values above 255 are no key.
    bool IsKeyDown(uint32_t key) const override { return key < 256 && IsKeyDown(Key(key)); }
    bool IsMouseWheelUp() const override { return bWheelUp; }
    bool IsMouseWheelDown() const override { return bWheelDown; }
    bool IsJoypadButtonDown(uint8_t joypad, uint8_t button) const override;
    uint8_t GetJoypadType(uint8_t joypad) const override;
    Vector2 GetJoypadStickAxis(uint8_t joypad, uint8_t stick) const override;
    Vector3 GetJoypadAxis(uint8_t joypad, uint8_t part) const override;
    // (-1, -1, -1) beyond point 3.
    Vector3 GetJoypadIRPoint(uint8_t joypad, uint8_t sensor, uint8_t point) const override;
    // A Wii Remote's accelerometers and infrared camera (nothing otherwise).
    void EnableJoypadMotionSensors(uint8_t joypad, bool on) override;
    void EnableJoypadIRMotionSensors(uint8_t joypad, bool on) override;
    // Moves the system pointer to window coordinates; nothing without focus
    // or for non-finite coordinates.
    void SetMousePos(const Vector2& position) override;
    void Update_SystemSpecific();

    // Compiles another keyboard layout's character table (tests, settings).
    bool SetKeyboardLayout(const char* layout, const char* variant = nullptr);

private:
    uint8_t Buttons() const { return bVirtualMouseHandled ? iVirtualMouseButtons : iMouseButtons; }
    void ApplyPointerEvents();
    // Platform helpers.
    bool TestForCharacterDown(uint8_t character) const;
    void UpdateKeyStates();
    void UpdatePointer(bool fullScreen);
    bool ComputeFocus(bool fullScreen) const;
    void UpdatePad();
    void UpdateWiiRemote();
    void ClosePad();
    // Waits for a joystick start still on its worker and records whether SDL's
    // joystick support is up; false when none was pending.
    bool TakeJoystickStart();
    // TakeJoystickStart, then the scan (or the log line of SDL's refusal).
    void FinishJoystickStart();
    void WindowSize(int* width, int* height) const;

    // Device state.
    bool bInitialized = false;
    bool bMouseHandled = false;
    bool bKeyboardHandled = false;
    bool bKeyboardEventQueueHandled = false;
    bool bJoypadHandled = false;
    bool bMultiTouchHandled = false;
    bool bVirtualMouseHandled = false;
    bool bMouseInsideWindow = false;
    Touch aTouches[kTouchCount];
    bool aForceFeedbackAvailable[kJoypadCount] = {};
    float aVibrationMagnitude[kJoypadCount] = {};
    bool aVibrationChanged[kJoypadCount] = {};
    Queue<KeyboardEvent> oKeyboardEvents;
    int16_t iViewportRotation = 0;
    Vector2 vMousePos;
    Vector2 vVirtualMousePos;
    uint8_t iMouseButtons = 0;
    uint8_t iVirtualMouseButtons = 0;
    Queue<PointerEvent> oPointerEvents;

    // Platform state.
    uint8_t aKeyStates[256] = {};
    Platform::KeyCharacterTable oCharacters;
    bool bCharactersBuilt = false;
    Platform::InputEventState oEvents;
    bool bListening = false;
    Platform::HostWindow* pWindow = nullptr;
    bool bFocus = true;
    uint16_t iRectX = 0, iRectY = 0, iRectWidth = 0, iRectHeight = 0;
    Vector2 vRealMousePos;
    bool bWheelUp = false, bWheelDown = false;
    _SDL_GameController* pPad = nullptr;
    bool bJoystickStarted = false;
    INPJoystickStart oJoystickStart;
    Vector2 vLeftStick, vRightStick;
    Vector3 vPart0Axis{0.0f, 0.0f, 1.0f}, vPart1Axis{0.0f, 0.0f, 1.0f};
    uint16_t iJoypadButtons = 0;
    Vector3 aIRPoints[4] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
};

}  // namespace EngineCore
}  // namespace Tarvex
