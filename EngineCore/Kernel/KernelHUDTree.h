// KernelHUDTree: what a game and the renderer use of one user's HUD: turning
// the frame's input into HUD actions and AI events, the cursor shape, the
// per-frame run of its actions and timers, and the reset that empties it; and
// what the client engine and its host use: the cursor wanted, whether the mouse
// is inside the window, the focused component's virtual keyboard and text, and
// running an action by name with parameters.
//
// The client calls have the bodies of an empty HUD (default cursor, shown; no
// focus; no action), so a test double overrides only what it records.
// HUD trees are reference counted; the HUD tree class derives from it.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class KernelHUDTree : public RefCounter {
public:
    enum CursorShape : uint32_t {
        kCursorShapeDefault = 0,
        kCursorShapeNone = 1,
        kCursorShapeHandPointing = 2,
        kCursorShapeCross = 5,
        kCursorShapeWaiting = 6,
        kCursorShapeIBeam = 7
    };

    // One parameter of an action call: 1 boolean, 2 number, 3 string (the
    // text is copied by the call; null counts as empty).
    struct ActionParameter {
        enum Type : uint8_t { kBoolean = 1, kNumber = 2, kString = 3 };
        uint8_t type = kString;
        bool boolean = false;
        float number = 0.0f;
        const char* string = nullptr;
    };
    static constexpr uint32_t kMaxActionParameters = 8;
    enum ActionCallResult : uint8_t {
        kActionNotFound = 0,  // no action of that name
        kActionRunning = 1,   // it runs already: nothing was changed
        kActionStarted = 2    // parameters filled (at most eight) and started
    };

    // Reads the input device, hit-tests the components, runs their actions and
    // queues the input AI events for the user.
    virtual void UpdateFromInput() = 0;
    virtual void SetCursorShape(uint32_t shape) = 0;
    // Updates the viewport and runs the running actions and timers.
    virtual void RunOneFrame(float elapsed) = 0;
    // Destroys every component, action, timer and off-screen output.
    virtual void Reset() = 0;

    // ---- Client calls ----
    // The cursor shape wanted in this frame and whether the cursor shows.
    virtual uint32_t GetCursorShape() const { return kCursorShapeDefault; }
    virtual bool IsCursorVisible() const { return true; }
    // Refreshed every frame from the input device.
    virtual bool IsMouseInsideWindow() const { return false; }
    // True when the focused component wants a virtual keyboard.
    virtual bool IsVirtualKeyboardNeeded() const { return false; }
    virtual bool HasFocusedElement() const { return false; }
    // The focused component's text, "" when there is none; valid until the
    // text changes.
    virtual const char* GetFocusedElementText() const { return ""; }
    // Replaces the focused edit component's text.
    virtual void SetFocusedElementText(const char* text) {}
    virtual void DropFocus() {}
    // Looks the action up by name; unless it is running, empties its call
    // parameters, fills them and starts it.
    virtual ActionCallResult CallAction(const char* name, const ActionParameter* parameters, uint32_t count) {
        return kActionNotFound;
    }

protected:
    ~KernelHUDTree() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
