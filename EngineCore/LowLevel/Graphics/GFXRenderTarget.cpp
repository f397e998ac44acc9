/*
 * Ties a window or a pixel buffer to the device context that rendering goes through.
 * CreateForContext builds a target with a device context of its own around an existing GL context,
 * and SetWindowTarget and AdoptWindowContexts then add the window details and the GL contexts to
 * destroy with it. Size queries go through GetDeviceContext, so the target keeps no width or
 * height itself.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GL/GLContext.h"

namespace Tarvex {
namespace EngineCore {

GFXRenderTarget::GFXRenderTarget() = default;

GFXRenderTarget::~GFXRenderTarget() {
    ReleaseEffectTextures();
    if (pDeviceContext) {
        // A context that is still current would be left dangling.
        if (GFXDeviceContext::GetCurrent() == pDeviceContext) pCurrentGFXDeviceContext = nullptr;
        // The device context goes before the GL contexts below, which it may still point to.
        TVX_DELETE(pDeviceContext);
        pDeviceContext = nullptr;
    }
    // The full-screen context shares the window context's objects: it goes first.
    Platform::GLContext::Destroy(aOwnedContexts[1]);
    Platform::GLContext::Destroy(aOwnedContexts[0]);
}

void GFXRenderTarget::SetWindowTarget(void* host, SDL_Window* window, uint16_t x, uint16_t y, bool fullScreen,
                                      bool targetFlag) {
    pHostWindowHandle = host;
    pWindow = window;
    // Positions arrive unsigned but are kept signed, so 65526 becomes -10, a window partly off the
    // screen's edge.
    iPositionX = int16_t(x);
    iPositionY = int16_t(y);
    bFullScreen = fullScreen;
    bTargetFlag = targetFlag;
}

void GFXRenderTarget::AdoptWindowContexts(Platform::GLContext* window, Platform::GLContext* fullScreen) {
    // From here on the target owns both contexts, and its destructor destroys them.
    aOwnedContexts[0] = window;
    aOwnedContexts[1] = fullScreen;
}

bool GFXRenderTarget::CreateForContext(GFXDevice* device, SDL_Window* window, Platform::GLContext* glContext,
                                       uint16_t width, uint16_t height, GFXRenderTarget** target) {
    GFXRenderTarget* made = new GFXRenderTarget();
    if (!made) return false;
    made->pDeviceContext = TVX_NEW(GFXDeviceContext, kMemTagDefault);
    if (!made->pDeviceContext) {
        // Releasing the half-built target also runs its destructor, which copes with a null device
        // context.
        made->Release();
        return false;
    }
    GFXDeviceContext& context = *made->pDeviceContext;
    context.device = device;
    context.glContext = glContext;
    // Both pointers start out as the same window context.
    context.windowGLContext = glContext;
    context.width = width;
    context.height = height;
    made->pWindow = window;
    // eDeviceDriver is static and so shared by all device contexts; other drivers leave it
    // unchanged.
    if (device && device->GetDriver() == GFXDevice::kDriverOpenGL)
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
    *target = made;
    return true;
}

bool GFXRenderTarget::Create(uint16_t, uint16_t, uint16_t, uint16_t, bool, bool, GFXRenderTarget**) {
    return false;
}

GFXDeviceContext* GFXRenderTarget::GetDeviceContext() const {
    // The target's own context wins over that of the pixel buffer; with neither the result is
    // null, and GetWidth and GetHeight return 0.
    if (pDeviceContext) return pDeviceContext;
    return pPixelBuffer ? &pPixelBuffer->GetDeviceContext() : nullptr;
}

uint16_t GFXRenderTarget::GetWidth() const {
    const GFXDeviceContext* context = GetDeviceContext();
    return context ? context->width : 0;
}

uint16_t GFXRenderTarget::GetHeight() const {
    const GFXDeviceContext* context = GetDeviceContext();
    return context ? context->height : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
