// KernelRenderTarget: the reference-counted render target as the kernel sees it.
//
// The kernel holds one reference on the window's render target (the host sets
// it) and hands render targets between the graphics device's Get/SetRenderTarget;
// the game and the script packages read only a target's size, its relative
// viewport and its pixels. The graphics device's render target class derives
// from it.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class GFXPixelBuffer;

class KernelRenderTarget : public RefCounter {
public:
    // The client engine follows the host window through these: the window's
    // new position, and its new drawable size (false when nothing changed).
    virtual bool Reposition(uint16_t x, uint16_t y) { return false; }
    virtual bool Resize(uint16_t width, uint16_t height) { return false; }

    // Current size in pixels; 0 for a target without pixels.
    virtual uint16_t GetWidth() const { return 0; }
    virtual uint16_t GetHeight() const { return 0; }
    // The viewport as fractions of the target's size; the whole target
    // (0, 0, 1, 1) unless the target keeps its own.
    virtual float GetViewportX() const { return 0.0f; }
    virtual float GetViewportY() const { return 0.0f; }
    virtual float GetViewportWidth() const { return 1.0f; }
    virtual float GetViewportHeight() const { return 1.0f; }
    // Reads width x height pixels from (x, y) into `buffer` in its pixel format,
    // bottom row first, rows packed; false when nothing was read.
    virtual bool CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width,
                                   uint16_t height) {
        return false;
    }

protected:
    ~KernelRenderTarget() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
