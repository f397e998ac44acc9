// GFXPBuffer: an off-screen render target with a context of its own, whose colour
// buffer is bound to a texture for sampling afterwards (shadow maps on devices
// without framebuffer objects for depth).
//
// No back end of this engine reports pixel-buffer support, so Create always ends
// with "Driver doesn't support pbuffers." and hands out nothing; CreateDeviceData
// has no platform backing and answers false. The class keeps the interface and
// the checks so a device that reports the support meets a sound refusal.
// Reference counted; main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

class GFXPBuffer : public RefCounter {
public:
    // Clears `pbuffer`, then makes one with its device data; false (warning) when
    // the device lacks the support or anything fails.
    static bool Create(uint32_t width, uint32_t height, bool withDepth, GFXPBuffer** pbuffer);

    // The platform pixel buffer and its context; none exists on this platform.
    bool CreateDeviceData(uint16_t width, uint16_t height, bool withDepth);
    void ReleaseDeviceData();
    // The colour buffer is the texture's image since creation.
    bool BindColorToTexture() { return true; }
    bool BindDepthToTexture() { return false; }
    void UnBind() {
        bColorBound = false;
        bDepthBound = false;
    }
    GFXDeviceContext& GetDeviceContext() { return oDeviceContext; }

protected:
    GFXPBuffer() = default;
    ~GFXPBuffer() override;

private:
    GFXDeviceContext oDeviceContext;
    bool bColorBound = false;
    bool bDepthBound = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
