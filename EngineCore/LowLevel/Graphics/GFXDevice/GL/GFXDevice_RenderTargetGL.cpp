// OpenGL body of render to texture: one frame buffer object, created on first
// use, with a colour and a depth attachment.
//
// Each attachment is made by its own kind: a depth target of usage 3 is a
// render buffer, every other target a texture on the target it was created on
// (2D or rectangle). The frame buffer's completeness is checked before the
// device answers true, so a refused pair never leaves draws going nowhere.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

bool HaveFramebufferEntries() {
    return glDriver.glGenFramebuffersEXT && glDriver.glBindFramebufferEXT &&
           glDriver.glFramebufferTexture2DEXT && glDriver.glFramebufferRenderbufferEXT &&
           glDriver.glCheckFramebufferStatusEXT;
}

bool IsRenderBuffer(const GFXTexture* depth) {
    return depth->GetUsage() == GFXTexture::kUsageDepthRenderBuffer;
}

}  // namespace

bool GFXDevice::EnableRenderToTexture_GL(GFXTexture* color, GFXTexture* depth) {
    if ((!color && !depth) || !caps.framebufferObjects || !HaveFramebufferEntries()) return false;
    if (iFramebuffer == 0) {
        GLuint made = 0;
        glDriver.glGenFramebuffersEXT(1, &made);
        if (made == 0) return false;
        iFramebuffer = made;
    }
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, iFramebuffer);

    // The texture's own target; textures not made by this device fall back on their size.
    auto targetOf = [this](const GFXTexture* t) -> GLenum {
        const uint32_t known = GetTexture2DTarget(t->GetDeviceHandle());
        if (known) return known;
        return t->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    };
    auto attachDepth = [&](GFXTexture* d) {
        if (IsRenderBuffer(d))
            glDriver.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                                  GL_RENDERBUFFER_EXT, d->GetDeviceHandle());
        else
            glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                               targetOf(d), d->GetDeviceHandle(), 0);
    };

    if (color) {
        if (!depth || (color->GetUsage() != GFXTexture::kUsageRenderTarget && !IsRenderBuffer(depth))) {
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return false;
        }
        glDriver.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glDriver.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                           targetOf(color), color->GetDeviceHandle(), 0);
        attachDepth(depth);
    } else {
        if (depth->GetUsage() != GFXTexture::kUsageRenderTarget) {
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return false;
        }
        glDriver.glDrawBuffer(GL_NONE);
        glDriver.glReadBuffer(GL_NONE);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                           GL_TEXTURE_2D, 0, 0);
        attachDepth(depth);
    }

    const GLenum status = glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        Log::WarningF(Log::kRendering, "Render to texture: frame buffer incomplete (%#x)",
                      unsigned(status));
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        pRenderColor = nullptr;
        pRenderDepth = nullptr;
        return false;
    }
    pRenderColor = color;
    pRenderDepth = depth;
    return true;
}

bool GFXDevice::DisableRenderToTexture_GL() {
    if (caps.framebufferObjects && iFramebuffer != 0 && HaveFramebufferEntries()) {
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, iFramebuffer);
        if (pRenderColor)
            glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                               GL_TEXTURE_2D, 0, 0);
        if (pRenderDepth) {
            if (IsRenderBuffer(pRenderDepth))
                glDriver.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                                      GL_RENDERBUFFER_EXT, 0);
            else
                glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                                   GL_TEXTURE_2D, 0, 0);
        }
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    pRenderColor = nullptr;
    pRenderDepth = nullptr;
    return true;
}

bool GFXDevice::EnableRenderToPBuffer_GL(GFXPBuffer* pbuffer) {
    pBackupContext = GFXDeviceContext::GetCurrent();
    pRenderPBuffer = pbuffer;
    if (pbuffer && GFXDeviceContext::SetCurrent(&pbuffer->GetDeviceContext())) return true;
    // A failed switch has still moved the current pointer: go back to the
    // context the draws were using.
    if (pbuffer && GFXDeviceContext::GetCurrent() != pBackupContext) GFXDeviceContext::SetCurrent(pBackupContext);
    pBackupContext = nullptr;
    pRenderPBuffer = nullptr;
    return false;
}

bool GFXDevice::DisableRenderToPBuffer_GL() {
    const bool ok = pBackupContext ? GFXDeviceContext::SetCurrent(pBackupContext) : true;
    pBackupContext = nullptr;
    pRenderPBuffer = nullptr;
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
