// The device as the kernel's graphics device and as the resources'
// hardware-object seam: capability summary, texture updates with a row
// length, and the kernel's forms of the swap interval and full-screen switches.
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

void GFXDevice::RefreshHardwareCaps() {
    GFXHardwareObjects::Caps& h = oHardwareCaps;
    h.driver = driver;
    h.maxTextureSize = caps.maxTextureSize > 0 ? uint32_t(caps.maxTextureSize) : 0;
    h.nonPowerOfTwoTextures = caps.rectangleTextures;
    h.maxNonPowerOfTwoTextureSize =
        caps.rectangleTextures && caps.maxRectangleTextureSize > 0 ? uint32_t(caps.maxRectangleTextureSize) : 0;
    h.mipmaps = caps.mipmapping;
    h.s3tc = caps.textureCompression;
    h.pvrtc = caps.pvrtcTextures;
    h.compressOnUpload = caps.textureCompression;
    h.framebufferObjects = caps.framebufferObjects;
    h.uploadBuffers = caps.pixelBufferObjects;
    h.pbuffers = caps.pixelBuffers;
    h.depthPbuffers = caps.depthPixelBuffers;
    h.multitexture = caps.multitexture;
    h.fixedPointVertices = caps.fixedPointVertices;
}

const GFXHardwareObjects::Caps& GFXDevice::GetHardwareCaps() const {
    // The initialised flag changes after detection; the rest only with it.
    oHardwareCaps.initialized = bInitialized;
    oHardwareCaps.driver = driver;
    oHardwareCaps.interleavedVertexBuffers = caps.interleavedVertexBuffers;
    return oHardwareCaps;
}

bool GFXDevice::UpdateHardwareTexture2D(uint32_t handle, uint8_t level, uint16_t x, uint16_t y, uint16_t width,
                                        uint16_t height, uint16_t rowLength, const uint8_t* data,
                                        uint8_t dataFormat, uint32_t auxHandle) {
    if (!IsOpenGL()) return false;
    if (rowLength == 0 || rowLength == width)
        return UpdateHardwareTexture2D_GL(handle, level, x, y, width, height, data, dataFormat, auxHandle);
    // A sub-rectangle of wider rows goes up directly, with the row length set
    // around it (the upload buffer would copy the packed size only).
    glDriver.glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    const bool ok = UpdateHardwareTexture2D_GL(handle, level, x, y, width, height, data, dataFormat, 0);
    glDriver.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return ok;
}

// The kernel's forms of the window switches (GFXDevice_WindowGL.cpp) drop the answers.
void GFXDevice::SetSwapInterval(int32_t interval) { ApplySwapInterval(interval); }

void GFXDevice::SwitchToFullScreen(uint16_t width, uint16_t height) { SwitchToFullScreenMode(width, height); }

void GFXDevice::SwitchToWindowed() { SwitchToWindowedMode(); }

}  // namespace EngineCore
}  // namespace Tarvex
