/*
 * Keeps the input state that queries read between two updates and turns outside pointer input into
 * it. Moves and button changes wait in a queue until Update, which runs the platform step and then
 * drains part of that queue; touch states skip the queue and are stored at once.
 */
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <new>

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* INPDevice::Create() { return new INPDevice(); }

INPDevice::INPDevice() {
    oKeyboardEvents.Init(kQueueCapacity);
    oPointerEvents.Init(kQueueCapacity);
    Init();
}

INPDevice::~INPDevice() {
    if (bInitialized)
        Shutdown();
    else
        DisableJoypadHandling();  // a joystick start begun without Init is released too
}

void INPDevice::SetVirtualMouseButtonState(uint8_t button, bool down) {
    // Button numbers wrap at 32 (33 is the right button); only 8 bits exist.
    const uint32_t bit = button % 32u;
    if (bit >= 8) return;
    if (down)
        iVirtualMouseButtons |= uint8_t(1u << bit);
    else
        iVirtualMouseButtons &= uint8_t(~(1u << bit));
}

bool INPDevice::SetForceFeedbackMagnitude(uint8_t joypad, float magnitude) {
    if (joypad >= kJoypadCount || !aForceFeedbackAvailable[joypad]) return false;
    // Only a change raises the flag, so repeating a magnitude costs nothing. The stored value
    // starts at 0, so a first call with 0 raises no flag.
    if (magnitude != aVibrationMagnitude[joypad]) {
        aVibrationMagnitude[joypad] = magnitude;
        aVibrationChanged[joypad] = true;
    }
    return true;
}

INPDevice::Touch INPDevice::GetTouchAt(uint8_t touch) const {
    return touch < kTouchCount ? aTouches[touch] : Touch();
}

Vector2 INPDevice::Rotated(const Vector2& p) const {
    switch (iViewportRotation) {
        // With y upwards, 90 is a counterclockwise quarter turn: (1, 0) becomes (0, 1). Only these
        // exact values turn the point; 270 leaves it as it is.
        case 90:
            return Vector2(-p.y, p.x);
        case 180:
            return Vector2(-p.x, -p.y);
        case -90:
            return Vector2(p.y, -p.x);
        default:
            return p;
    }
}

void INPDevice::ExternalSetTouchState(uint8_t touch, uint8_t state1, uint8_t state0, const Vector2& position) {
    if (touch >= kTouchCount) return;
    aTouches[touch].state0 = state0;
    aTouches[touch].state1 = state1;
    aTouches[touch].position = Rotated(position);
}

void INPDevice::ExternalSetMousePos(const Vector2& position) {
    PointerEvent e;
    e.kind = PointerEvent::kMove;
    // Turned when queued, so a later change of the viewport rotation does not touch waiting moves.
    const Vector2 p = Rotated(position);
    e.x = p.x;
    e.y = p.y;
    oPointerEvents.Push(e);  // a full queue drops the event
}

void INPDevice::ExternalSetMouseButtonState(uint8_t button, bool down) {
    PointerEvent e;
    e.kind = down ? PointerEvent::kPressed : PointerEvent::kReleased;
    e.button = button;
    oPointerEvents.Push(e);
}

void INPDevice::ApplyPointerEvents() {
    while (!oPointerEvents.IsEmpty()) {
        const PointerEvent e = oPointerEvents.Head();
        oPointerEvents.Pop();
        if (e.kind == PointerEvent::kMove) {
            vMousePos = Vector2(e.x, e.y);
            continue;
        }
        if (e.kind == PointerEvent::kPressed && e.button < 8) iMouseButtons |= uint8_t(1u << e.button);
        if (e.kind == PointerEvent::kReleased && e.button < 8) iMouseButtons &= uint8_t(~(1u << e.button));
        // Without this stop, a press and release queued together would cancel out unseen. Move,
        // press 0, release 0: the first Update moves and sets the mask to 1, the second clears it.
        // Buttons from 8 up change no bit but still end the frame's step.
        break;  // one button transition per frame
    }
}

void INPDevice::Update() {
    Update_SystemSpecific();
    // Runs last, so a queued move decides this frame's vMousePos.
    ApplyPointerEvents();
}

bool INPDevice::PeekNextKeyboardEvent(KeyboardEvent& event) {
    // A false answer leaves `event` untouched; with queue handling off, waiting events stay
    // queued.
    if (!bKeyboardEventQueueHandled || oKeyboardEvents.IsEmpty()) return false;
    event = oKeyboardEvents.Head();
    oKeyboardEvents.Pop();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
