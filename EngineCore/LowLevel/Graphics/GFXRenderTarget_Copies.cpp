// The render target's host-window following and frame read-back: position and
// size from the client engine, copies of the frame into textures and pixel
// buffers.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Makes `target` the device's current render target for the life of the
// scope, then puts the previous one back.
class CurrentTargetScope {
public:
    // The previous target is remembered before the switch and gets a reference of its own, so it
    // stays alive until the destructor hands it back, whatever the device does with its own
    // reference meanwhile.
    CurrentTargetScope(GFXDevice& device, GFXRenderTarget* target) : rDevice(device) {
        device.GetRenderTarget(pPrevious);
        if (pPrevious) pPrevious->AddRef();
        device.SetRenderTarget(target);
    }
    // Restores first and releases second: the other order could destroy the previous target before
    // the device is given it again. With no previous target, the device is set back to null.
    ~CurrentTargetScope() {
        rDevice.SetRenderTarget(pPrevious);
        if (pPrevious) pPrevious->Release();
    }
    // A copy would restore and release the same previous target twice.
    CurrentTargetScope(const CurrentTargetScope&) = delete;
    CurrentTargetScope& operator=(const CurrentTargetScope&) = delete;

private:
    GFXDevice& rDevice;
    GFXRenderTarget* pPrevious = nullptr;
};

// Chooses the internal format for glCopyTexImage2D from the texture's format number. Format 0
// yields 0, which makes CopyToTexture skip that call.
GLenum CopyFormat(uint8_t format) {
    switch (format) {
        case 0: return 0;
        case 14: case 15: case 16: case 17: return GL_DEPTH_COMPONENT;
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return GL_RGBA;
        default: return GL_RGB;
    }
}

}  // namespace

bool GFXRenderTarget::Reposition(uint16_t x, uint16_t y) {
    // With SDL the drawable follows the window: only the position is kept.
    if (!pWindow || !pDeviceContext) return true;
    // The cast brings back the sign of a coordinate that arrived as unsigned: 65526 is kept as
    // -10, a window starting left of the origin.
    iPositionX = int16_t(x);
    iPositionY = int16_t(y);
    return true;
}

bool GFXRenderTarget::Resize(uint16_t width, uint16_t height) {
    if (!pWindow || !pDeviceContext) return false;
    // An unchanged size stops here, so a repeated notification does not remake the effect
    // textures.
    if (width == pDeviceContext->width && height == pDeviceContext->height) return false;
    Log::MessageF(Log::kDebug, "Resizing window from %dx%d to %dx%d", int(pDeviceContext->width),
                  int(pDeviceContext->height), int(width), int(height));
    // The context's size must change before the effect calls below, because EnableFSFXSupport
    // sizes its textures from GetWidth and GetHeight, which read it.
    pDeviceContext->width = width;
    pDeviceContext->height = height;
    // The effect textures follow the new size; a target whose effects were off
    // (the player chose none) keeps them off.
    const bool support = bFSFXSupportOn;
    // The wish is saved above because this call overwrites bFSFXSupportOn. The enabled flags are
    // not touched by either call, so effects that were on stay on across the resize.
    EnableFSFXSupport(false);
    if (support) EnableFSFXSupport(true);
    return true;
}

bool GFXRenderTarget::CopyToTexture(GFXTexture* texture) {
    // Reported ahead of the checks, so a call that is then refused still shows up, even with a
    // null texture.
    if (GFXDevice* device = EffectDevice()) device->ReportCall(GFXDrawCall::kCopyToTexture, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, texture);
    if (GFXDeviceContext::eDeviceDriver != GFXDevice::kDriverOpenGL) return false;
    GFXDevice* device = EffectDevice();
    if (!device || !texture) return false;
    CurrentTargetScope scope(*device, this);
    const GFXDeviceDriverGL& gl = glDriver;
    if (device->GetCaps().multitexture && gl.glActiveTextureARB) gl.glActiveTextureARB(GL_TEXTURE0);
    const bool plain = texture->IsPowerOfTwo();
    const GLenum target = plain ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    // Fixed-function texturing prefers the rectangle target when both are enabled on a unit, so
    // the other one is switched off. Without rectangle support that enum would be a GL error,
    // hence the test.
    if (device->GetCaps().rectangleTextures) gl.glDisable(plain ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D);
    gl.glEnable(target);
    gl.glBindTexture(target, texture->GetDeviceHandle());
    // Unit 0's binding changed behind the context's cache.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->MarkStageTextureDirty(0);
    const uint16_t w = GetWidth(), h = GetHeight();
    // Equal sizes let glCopyTexImage2D redefine the whole image. Otherwise the texture keeps its
    // storage and only the overlap is written: a 1024x1024 texture on an 800x600 target receives
    // 800x600 pixels.
    if (texture->GetWidth() == w && texture->GetHeight() == h) {
        const GLenum format = CopyFormat(texture->GetFormat());
        if (format) gl.glCopyTexImage2D(target, 0, format, 0, 0, w, h, 0);
    } else {
        const GLsizei cw = texture->GetWidth() < w ? texture->GetWidth() : w;
        const GLsizei ch = texture->GetHeight() < h ? texture->GetHeight() : h;
        gl.glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, cw, ch);
    }
    return true;
}

// Width and height are written only on success, so the caller can still log the requested size
// after a failure. Example: a 200x100 request at (700, 0) on an 800x600 target with room for 5000
// pixels becomes 100 wide, then 5000 / 100 = 50 rows, giving 100x50.
bool GFXRenderTarget::ClipReadRectangle(uint16_t targetWidth, uint16_t targetHeight, uint32_t pixelCount,
                                        uint16_t x, uint16_t y, uint16_t& width, uint16_t& height) {
    // Signed arithmetic: a start at or past an edge reads nothing.
    const int32_t roomX = int32_t(targetWidth) - int32_t(x), roomY = int32_t(targetHeight) - int32_t(y);
    if (roomX <= 0 || roomY <= 0 || width == 0 || height == 0) return false;
    int32_t w = width < roomX ? width : roomX;
    int32_t h = height < roomY ? height : roomY;
    // Whole rows of the clipped width that the buffer holds.
    const int64_t rows = int64_t(pixelCount) / w;
    // A buffer too small for one clipped row reads nothing.
    if (rows <= 0) return false;
    if (h > rows) h = int32_t(rows);
    width = uint16_t(w);
    height = uint16_t(h);
    return true;
}

bool GFXRenderTarget::CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width,
                                        uint16_t height) {
    if (GFXDeviceContext::eDeviceDriver != GFXDevice::kDriverOpenGL) return false;
    GFXDevice* device = EffectDevice();
    if (!device || !buffer || !buffer->GetData()) return false;
    GLenum format = 0;
    switch (buffer->GetPixelFormat()) {
        case GFXPixelBuffer::kFormatRGB: format = GL_RGB; break;
        case GFXPixelBuffer::kFormatRGBA: format = GL_RGBA; break;
        case GFXPixelBuffer::kFormatBGR: format = GL_BGR; break;
        case GFXPixelBuffer::kFormatBGRA: format = GL_BGRA; break;
        default: return false;
    }
    if (!ClipReadRectangle(GetWidth(), GetHeight(), buffer->GetPixelCount(), x, y, width, height)) {
        Log::WarningF(Log::kRendering, "Frame read-back of %ux%u at (%u, %u) lies outside the %ux%u target",
                      unsigned(width), unsigned(height), unsigned(x), unsigned(y), unsigned(GetWidth()),
                      unsigned(GetHeight()));
        return false;
    }
    CurrentTargetScope scope(*device, this);
    // The cast keeps the product out of signed int, which two large 16-bit sizes would overflow. A
    // failed lock returns through the scope, which still restores the previous target.
    if (!buffer->Lock(GFXPixelBuffer::kLockWrite, 0, uint32_t(width) * height)) return false;
    // Rows must be packed without gaps to match the pixel count used for clipping. With GL's
    // default alignment of 4, a 101-pixel RGB row of 303 bytes would take 304.
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDriver.glReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, buffer->GetLockedData());
    buffer->Unlock();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
