/*
 * Turns polled device state into per-pass edges: a reader compares new state with what the last
 * pass stored, sets its flags and keeps the new state for the next pass. The four readers share no
 * fields. Update belongs once in a pass, because a second call would compare with the first and a
 * key just pressed would no longer read as pressed. When a device is not handled, its reader
 * clears the flags but leaves the stored state, and the next handled read is compared with that.
 */
#include "EngineCore/HighLevel/HUD/HUDInputSnapshot.h"

#include <cfloat>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

namespace {

// More typed keys than this in one pass are left in the device's queue for the
// next one, so a device that never runs dry cannot hold the frame.
constexpr uint32_t kMaxKeyboardEventsPerPass = 256;

bool HUDInputSnapshotSameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

bool HUDInputSnapshot::KeySet::IsEmpty() const {
    for (uint32_t w : words)
        if (w) return false;
    return true;
}

HUDInputSnapshot::HUDInputSnapshot() {
    // No infrared point seen yet: the largest float, previous equal to current
    // so that the first read reports no change.
    for (Joypad& pad : aJoypads)
        for (uint32_t k = 0; k < 4; ++k) pad.irPoints[k] = pad.previousIRPoints[k] = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
}

void HUDInputSnapshot::Update(KernelInputDevice& device) {
    UpdateKeyboard(device);
    UpdateMouse(device);
    UpdateJoypads(device);
    UpdateTouches(device);
}

// Clears the down state alone, so the next read takes each button as having been up: one still
// reported inside the window becomes a new press, and one let go gives no release.
void HUDInputSnapshot::ReleaseButtons() {
    for (MouseButton& b : aButtons) b.down = 0;
}

// oKeysDown is left alone, so a key let go while the keyboard is not handled reads as released in
// the first handled pass.
void HUDInputSnapshot::ClearKeyboardFlags() {
    oKeysPressed = KeySet();
    oKeysReleased = KeySet();
    aKeyboardEvents.RemoveAll(false);
}

void HUDInputSnapshot::UpdateKeyboard(KernelInputDevice& device) {
    bKeyboardHandled = device.IsKeyboardHandled() ? 1 : 0;
    if (!bKeyboardHandled) {
        ClearKeyboardFlags();
        return;
    }
    // A word of 32 keys at a time: the device is asked key by key, the edges
    // are two masks. Bit by bit this was half of a game frame's own work.
    for (uint32_t w = 0; w < kKeyCount / 32; ++w) {
        uint32_t down = 0;
        for (uint32_t b = 0; b < 32; ++b)
            if (device.IsKeyDown(w * 32 + b)) down |= 1u << b;
        // The old word must be read before it is overwritten below. With was 0110 and down 0011,
        // pressed is 0001 and released is 0100; the key held in both passes is in neither.
        const uint32_t was = oKeysDown.words[w];
        oKeysPressed.words[w] = down & ~was;
        oKeysReleased.words[w] = was & ~down;
        oKeysDown.words[w] = down;
    }
    // Emptied before the queue test, so that last pass's keys do not linger when the event queue
    // is not handled.
    aKeyboardEvents.RemoveAll(false);
    if (!device.IsKeyboardEventQueueHandled()) return;
    KeyboardEvent event;
    // The count is tested before the peek, so at the cap no further event is asked for. A failed
    // Add ends the loop and keeps the events already stored.
    for (uint32_t n = 0; n < kMaxKeyboardEventsPerPass && device.PeekNextKeyboardEvent(event); ++n)
        if (aKeyboardEvents.Add(event) == Array<KeyboardEvent>::kInvalidIndex) break;
}

// bCursorMovedByProgram stays set here, so a programmatic move still masks the first handled read.
void HUDInputSnapshot::ClearMouseFlags() {
    bMouseMoved = 0;
    iWheelDirection = 0;
    for (MouseButton& b : aButtons) b.pressed = b.released = 0;
}

void HUDInputSnapshot::UpdateMouse(KernelInputDevice& device) {
    if (!device.IsMouseHandled() && !device.IsVirtualMouseHandled()) {
        bMouseHandled = 0;
        ClearMouseFlags();
        return;
    }
    bMouseHandled = 1;
    vPreviousCursorPosition = vCursorPosition;
    vCursorPosition = device.GetMousePos();
    const bool moved =
        vCursorPosition.x != vPreviousCursorPosition.x || vCursorPosition.y != vPreviousCursorPosition.y;
    bMouseMoved = moved && !bCursorMovedByProgram ? 1 : 0;
    // Spent after the test above, so the mark masks a single read.
    bCursorMovedByProgram = 0;
    iWheelDirection = device.IsMouseWheelDown() ? -1 : device.IsMouseWheelUp() ? 1 : 0;

    const bool inside = device.IsMousePosInsideWindow();
    const bool reported[kButtonCount] = {device.IsMouseLButtonDown(), device.IsMouseRButtonDown(),
                                         device.IsMouseMButtonDown()};
    for (uint32_t b = 0; b < kButtonCount; ++b) {
        MouseButton& button = aButtons[b];
        const bool was = button.down != 0;
        // A button already down needs only the device's report, while one that was up also needs
        // the cursor inside. A drag can thus leave the window and still get its release there.
        if ((was || inside) && reported[b]) {
            button.released = 0;
            button.pressed = was ? 0 : 1;
            button.down = 1;
            if (button.pressed) vButtonPressPositions[b] = vCursorPosition;
        } else {
            button.pressed = 0;
            button.released = was ? 1 : 0;
            button.down = 0;
        }
    }
}

void HUDInputSnapshot::ClearJoypadFlags() {
    for (Joypad& pad : aJoypads) {
        pad.stickChanged[0] = pad.stickChanged[1] = 0;
        pad.axisChanged[0] = pad.axisChanged[1] = 0;
        pad.irChanged = 0;
        // Equal masks make ButtonWentDown and ButtonWentUp both false.
        pad.previousButtons = pad.buttons;
    }
}

void HUDInputSnapshot::UpdateJoypads(const KernelInputDevice& device) {
    bJoypadHandled = device.IsJoypadHandled() ? 1 : 0;
    if (!bJoypadHandled) {
        ClearJoypadFlags();
        return;
    }
    for (uint32_t j = 0; j < kJoypadCount; ++j) {
        Joypad& pad = aJoypads[j];
        if (device.GetJoypadType(uint8_t(j)) == 0) {
            // A slot without a pad sends nothing, and starts afresh when one comes.
            pad.stickChanged[0] = pad.stickChanged[1] = pad.axisChanged[0] = pad.axisChanged[1] = pad.irChanged = 0;
            pad.previousButtons = pad.buttons;
            continue;
        }
        for (uint32_t s = 0; s < 2; ++s) {
            // Compared before the new read below, hence the lag: a stick reading 0 in pass 1 and
            // 0.5 from pass 2 on is flagged in pass 3, and no longer in pass 4.
            pad.stickChanged[s] =
                pad.sticks[s].x != pad.previousSticks[s].x || pad.sticks[s].y != pad.previousSticks[s].y;
            pad.axisChanged[s] = pad.axes[s].x != pad.previousAxes[s].x || pad.axes[s].y != pad.previousAxes[s].y ||
                                 pad.axes[s].z != pad.previousAxes[s].z;
        }
        pad.irChanged = !HUDInputSnapshotSameBits(pad.irPoints, pad.previousIRPoints, sizeof pad.irPoints);
        for (uint32_t s = 0; s < 2; ++s) {
            pad.previousSticks[s] = pad.sticks[s];
            pad.previousAxes[s] = pad.axes[s];
        }
        std::memcpy(pad.previousIRPoints, pad.irPoints, sizeof pad.irPoints);
        for (uint8_t s = 0; s < 2; ++s) {
            pad.sticks[s] = device.GetJoypadStickAxis(uint8_t(j), s);
            pad.axes[s] = device.GetJoypadAxis(uint8_t(j), s);
        }
        for (uint8_t k = 0; k < 4; ++k) pad.irPoints[k] = device.GetJoypadIRPoint(uint8_t(j), 0, k);
        // Saved just before the mask is replaced, so button edges belong to this read. From mask 5
        // to mask 6, button 1 went down and button 0 went up.
        pad.previousButtons = pad.buttons;
        uint16_t mask = 0;
        for (uint8_t b = 0; b < kJoypadButtonCount; ++b)
            if (device.IsJoypadButtonDown(uint8_t(j), b)) mask = uint16_t(mask | (1u << b));
        pad.buttons = mask;
    }
}

void HUDInputSnapshot::UpdateTouches(const KernelInputDevice& device) {
    if (!device.IsMultiTouchHandled()) {
        ClearTouchFlags();
        return;
    }
    uint32_t current = 0, previous = 0;
    bool changed = false;
    for (uint8_t t = 0; t < kTouchCount; ++t) {
        aTouches[t] = device.GetTouchAt(t);
        if (aTouches[t].state0) ++current;
        // The previous touch must be counted and compared before the end of this iteration
        // overwrites it.
        if (aPreviousTouches[t].state0) ++previous;
        if (!aTouches[t].SameBits(aPreviousTouches[t])) changed = true;
        aPreviousTouches[t] = aTouches[t];
    }
    // Going from 0 touches to 2 begins a sequence, 2 to 1 is only a change, and 1 to 0 ends it.
    bTouchBegan = current > 0 && previous == 0;
    bTouchEnded = previous > 0 && current == 0;
    bTouchesChanged = changed;
}

}  // namespace EngineCore
}  // namespace Tarvex
