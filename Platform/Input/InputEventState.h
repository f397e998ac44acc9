// InputEventState: the keyboard, pointer, buttons and wheel as the SDL events
// delivered by the event pump leave them. The input device registers one with
// the pump for its window and reads it once per frame; it never polls.
//
// Keys: down state by SDL scancode, and the modifiers of the last key event;
// a key pressed and released between two frames still reads down until the
// frame has read the keys (ForgetKeyPresses), so a quick tap is never lost.
// Pointer: the last motion's position in window pixels. Buttons: SDL's left,
// middle and right (1, 2, 3) are bits 0, 2 and 1; a button pressed and
// released between two frames still reads down for one frame, so a quick
// click is never lost. Wheel: the last vertical
// wheel event since the frame took it decides up or down (SDL's flipped
// direction is turned back); horizontal-only events change nothing.
// Main thread only, like the pump.
#pragma once

#include <cstdint>

#include "Platform/Events/EventPump.h"

namespace Tarvex {
namespace Platform {

class InputEventState : public EventPump::InputListener {
public:
    enum { kScancodeCount = 512 };

    InputEventState() { Clear(); }

    void OnInputEvent(const SDL_Event& event) override;

    // Down now, or pressed since the frame last read the keys.
    bool IsScancodeDown(uint32_t scancode) const {
        return scancode < kScancodeCount && aKeys[scancode] != 0;
    }
    // Called once the frame has read the keys: presses already released
    // stop reading down.
    void ForgetKeyPresses() {
        if (!bKeyPressesPending) return;
        for (uint8_t& key : aKeys) key &= kKeyDown;
        bKeyPressesPending = false;
    }
    // Whether a key went down since the state was made or cleared: every key
    // that reads down was pressed after that.
    bool HasSeenKeyPress() const { return bKeySeen; }
    // SDL_Keymod bits of the last key event.
    uint16_t GetModifiers() const { return iModifiers; }
    float GetPointerX() const { return fPointerX; }
    float GetPointerY() const { return fPointerY; }
    // Where the pointer was just moved to (a warp), before its event arrives.
    void SetPointer(float x, float y) {
        fPointerX = x;
        fPointerY = y;
    }
    // Bit 0 left, bit 1 right, bit 2 middle.
    uint8_t GetButtons() const { return iButtons; }
    // The buttons for this frame: those down, and those pressed since the
    // last call even when released again; then forgets the presses.
    uint8_t TakeButtons() {
        const uint8_t buttons = uint8_t(iButtons | iPressedSinceTake);
        iPressedSinceTake = 0;
        return buttons;
    }
    // The wheel's direction since the last TakeWheel, then clears it.
    void TakeWheel(bool* up, bool* down) {
        *up = bWheelUp;
        *down = bWheelDown;
        bWheelUp = bWheelDown = false;
    }
    void ClearWheel() { bWheelUp = bWheelDown = false; }
    // Forgets every key, button and the wheel (keeps the pointer).
    void Clear();

private:
    enum : uint8_t { kKeyDown = 1, kKeyPressed = 2 };
    uint8_t aKeys[kScancodeCount];  // kKeyDown | kKeyPressed bits
    bool bKeyPressesPending = false;  // some key has kKeyPressed set
    bool bKeySeen = false;
    uint16_t iModifiers = 0;
    float fPointerX = 0.0f, fPointerY = 0.0f;
    uint8_t iButtons = 0;
    uint8_t iPressedSinceTake = 0;  // presses the frame has not seen yet
    bool bWheelUp = false, bWheelDown = false;
};

}  // namespace Platform
}  // namespace Tarvex
