/*
 * Creates a pixel buffer object only after the device's capabilities allow it, and hands it over
 * only once its device data exists. Each refusal logs a warning and returns false.
 * CreateDeviceData answers false here, so even with the capabilities reported Create ends by
 * releasing the new object.
 */
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

bool GFXPBuffer::Create(uint32_t width, uint32_t height, bool withDepth, GFXPBuffer** pbuffer) {
    // Cleared before the first check so that every early return leaves the caller with null.
    if (pbuffer) *pbuffer = nullptr;
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    if (!caps.pbuffers) {
        Log::Warning(Log::kNone, "Driver doesn't support pbuffers.");
        return false;
    }
    if (withDepth && !caps.depthPbuffers) {
        Log::Warning(Log::kNone, "Driver doesn't support depth pbuffers.");
        return false;
    }
    GFXPBuffer* made = new GFXPBuffer();
    if (!made) {
        Log::Warning(Log::kNone, "Not enougth memory to allocate pbuffer");
        return false;
    }
    if (!made->CreateDeviceData(uint16_t(width), uint16_t(height), withDepth)) {
        Log::Warning(Log::kNone, "Could not create pbuffer.");
        // The destructor is protected, so the object is let go through its reference count.
        made->Release();
        return false;
    }
    // The caller takes over the reference; without a place to put it, the object is released at
    // once.
    if (pbuffer)
        *pbuffer = made;
    else
        made->Release();
    return true;
}

GFXPBuffer::~GFXPBuffer() {
    UnBind();
    ReleaseDeviceData();
}

bool GFXPBuffer::CreateDeviceData(uint16_t width, uint16_t height, bool withDepth) {
    // The platform layer offers no pixel buffers (windows and their contexts only).
    return false;
}

void GFXPBuffer::ReleaseDeviceData() {
    // Nothing is ever created by CreateDeviceData; the texture name stays 0.
    oDeviceContext.pbufferTexture = 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
