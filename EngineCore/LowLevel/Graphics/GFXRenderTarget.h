// GFXRenderTarget: a surface the graphics device draws into, with the device
// context that caches its OpenGL state.
//
// In this engine the render targets are the window the player shows (its GL
// contexts belong to Platform::GLContext) and, for tests and tools, a target
// made over an existing GL context. The device holds the window target as its
// default and current render target; the full-screen effect chain keeps its
// textures and switches here.
//
// Promises:
// - The target owns its device context: the context lives exactly as long as
//   the target, and is never current after the target is gone (destruction makes
//   no context current first when it is).
// - Every texture field is a counted reference, released on destruction.
// - The size of a target is its context's, or its pixel buffer's context's.
// Reference counted (not atomically); main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelRenderTarget.h"

struct SDL_Window;

namespace Tarvex {
namespace Platform {
class GLContext;
}
namespace EngineCore {

class GFXDevice;
class GFXDeviceContext;
class GFXPBuffer;
class GFXTexture;

class GFXRenderTarget : public KernelRenderTarget {
public:
    // The full-screen effects (indexes of the supported and enabled flags).
    enum FSFXType : uint8_t {
        kFSFXBloom = 0,
        kFSFXLevels = 1,
        kFSFXSaturation = 2,
        kFSFXMotionBlur = 3,
        kFSFXMonochrome = 4,
        kFSFXDepthBlur = 5,
        kFSFXSSAO = 6,
        kFSFXDistortion = 7,
        kFSFXDepthOutline = 8,
        kFSFXContrast = 9,
        kFSFXTypeCount = 10,
    };
    static constexpr uint32_t kFSFXParameterCount = 42;

    // A target drawing through `glContext` (made current by the device context),
    // of the given size; `window` may be null (off-screen tests). The target
    // comes with one reference; false (and nothing made) when memory fails.
    static bool CreateForContext(GFXDevice* device, SDL_Window* window, Platform::GLContext* glContext,
                                 uint16_t width, uint16_t height, GFXRenderTarget** target);

    // Off-screen targets are not available: false, `target` untouched.
    static bool Create(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool, bool,
                       GFXRenderTarget** target);

    // The context draws go through: the target's own, else its pixel buffer's;
    // null when it has neither.
    GFXDeviceContext* GetDeviceContext() const;
    // Width and height of that context (0 without one).
    uint16_t GetWidth() const;
    uint16_t GetHeight() const;

    // The normalised viewport (fractions of the target's size).
    float GetViewportX() const { return fViewportX; }
    float GetViewportY() const { return fViewportY; }
    float GetViewportWidth() const { return fViewportWidth; }
    float GetViewportHeight() const { return fViewportHeight; }
    void SetViewport(float x, float y, float width, float height) {
        fViewportX = x, fViewportY = y, fViewportWidth = width, fViewportHeight = height;
    }

    SDL_Window* GetWindow() const { return pWindow; }
    void* GetHostWindowHandle() const { return pHostWindowHandle; }
    void SetHostWindowHandle(void* handle) { pHostWindowHandle = handle; }
    int16_t GetPositionX() const { return iPositionX; }
    int16_t GetPositionY() const { return iPositionY; }
    bool IsFullScreen() const { return bFullScreen; }
    void SetFullScreen(bool on) { bFullScreen = on; }
    GFXPBuffer* GetPixelBuffer() const { return pPixelBuffer; }

    // The full-screen effect switches and parameters (the chain itself runs in
    // the effect passes).
    bool IsFSFXSupported(uint8_t type) const { return type < kFSFXTypeCount && aFSFXSupported[type]; }
    bool IsFSFXEnabled(uint8_t type) const { return type < kFSFXTypeCount && aFSFXEnabled[type]; }
    float GetFSFXParameter(uint8_t parameter) const {
        return parameter < kFSFXParameterCount ? aFSFXParameters[parameter] : 0.0f;
    }
    // The chain's restart and copy-validity switches.
    bool IsMotionBlurRestart() const { return bMotionBlurRestart; }
    bool IsBloomRestart() const { return bBloomRestart; }
    bool IsColorCopyValid() const { return bColorCopyValid; }
    bool IsDepthCopyValid() const { return bDepthCopyValid; }

protected:
    GFXRenderTarget();
    ~GFXRenderTarget() override;

private:
    float fViewportX = 0.0f;
    float fViewportY = 0.0f;
    float fViewportWidth = 1.0f;
    float fViewportHeight = 1.0f;
    SDL_Window* pWindow = nullptr;
    void* pHostWindowHandle = nullptr;
    int16_t iPositionX = 0;
    int16_t iPositionY = 0;
    GFXDeviceContext* pDeviceContext = nullptr;  // owned
    bool bFullScreen = false;
    GFXPBuffer* pPixelBuffer = nullptr;  // not owned
    bool bMotionBlurRestart = true;
    bool bBloomRestart = true;
    bool bColorCopyValid = false;
    bool bDepthCopyValid = false;
    // Counted references of the effect chain.
    GFXTexture* pColorCopy = nullptr;
    GFXTexture* pDepthCopy = nullptr;
    GFXTexture* pHalfColor = nullptr;
    GFXTexture* pQuarterColorA = nullptr;
    GFXTexture* pQuarterColorB = nullptr;
    GFXTexture* pSixteenthColorA = nullptr;
    GFXTexture* pSixteenthColorB = nullptr;
    GFXTexture* pHalfDepth = nullptr;
    GFXTexture* pQuarterDepth = nullptr;
    GFXTexture* pSixteenthDepth = nullptr;
    bool aFSFXSupported[kFSFXTypeCount] = {false, true, true, false, false, false, false, false, false, false};
    bool aFSFXEnabled[kFSFXTypeCount] = {};
    float aFSFXParameters[kFSFXParameterCount] = {};
};

}  // namespace EngineCore
}  // namespace Tarvex
