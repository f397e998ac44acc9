// KernelHUDTree: what a game and the renderer use of one user's HUD: turning
// the frame's input into HUD actions and AI events, the cursor shape, the
// per-frame run of its actions and timers, and the reset that empties it.
//
// HUD trees are reference counted; the HUD tree class derives from it.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class KernelHUDTree : public RefCounter {
public:
    enum CursorShape : uint32_t { kCursorShapeDefault = 0 };

    // Reads the input device, hit-tests the components, runs their actions and
    // queues the input AI events for the user.
    virtual void UpdateFromInput() = 0;
    virtual void SetCursorShape(uint32_t shape) = 0;
    // Updates the viewport and runs the running actions and timers.
    virtual void RunOneFrame(float elapsed) = 0;
    // Destroys every component, action, timer and off-screen output.
    virtual void Reset() = 0;

protected:
    ~KernelHUDTree() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
