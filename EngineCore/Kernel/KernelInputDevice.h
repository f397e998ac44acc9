// KernelInputDevice: what the kernel uses of the input device: the viewport
// rotation that option 12 gives it, so that input coordinates follow the
// rotated view; and what the client engine uses: the start, the window and the
// rectangle that input is read in, the kinds of input handled, the focus and
// the few key and mouse states the client itself reads; and what the HUD uses:
// moving the system cursor. The input device class
// derives from it and registers its creator in the kernel's input device slot.
//
// The client calls have the bodies of a device that is not initialised, so a
// test double overrides only what it records.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class KernelInputDevice : public KernelSubsystem {
public:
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
};

}  // namespace EngineCore
}  // namespace Tarvex
