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
class GFXPixelBuffer;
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
    uint16_t GetWidth() const override;
    uint16_t GetHeight() const override;

    // The normalised viewport (fractions of the target's size).
    float GetViewportX() const override { return fViewportX; }
    float GetViewportY() const override { return fViewportY; }
    float GetViewportWidth() const override { return fViewportWidth; }
    float GetViewportHeight() const override { return fViewportHeight; }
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

    // ---- Host window ----
    // Keeps the window position (the drawable follows the window). True.
    bool Reposition(uint16_t x, uint16_t y) override;
    // Stores the new size and remakes the effect textures, keeping the effect
    // support the target had. False without a window or context, or for the
    // size it has.
    bool Resize(uint16_t width, uint16_t height) override;

    // ---- Frame read-back (OpenGL; other drivers answer false) ----
    // Copies the frame into `texture`: the whole frame when the sizes match,
    // else the bottom-left part that fits. False only for null or no device.
    bool CopyToTexture(GFXTexture* texture);
    // Reads the rectangle (x, y from the bottom left) into `buffer`, in its
    // pixel format, clipped to the target and to the rows the buffer holds.
    // False for a rectangle starting at or past an edge, an empty or
    // unknown-format buffer, or no device.
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width,
                           uint16_t height) override;
    // The read-back clip: false when nothing is left.
    static bool ClipReadRectangle(uint16_t targetWidth, uint16_t targetHeight, uint32_t pixelCount, uint16_t x,
                                  uint16_t y, uint16_t& width, uint16_t& height);
    // Multisampling comes with the window's pixel format instead.
    bool EnableFSAASupport(bool) { return false; }
    void PerformFSAA() {}

    // ---- Full-screen effects (GFXRenderTarget_Effects.cpp) ----
    // The textures of the effect chain.
    enum EffectTexture : uint8_t {
        kColorCopy, kDepthCopy, kHalfColor, kQuarterColorA, kQuarterColorB, kSixteenthColorA, kSixteenthColorB,
        kHalfDepth, kQuarterDepth, kSixteenthDepth, kEffectTextureCount,
    };
    // Releases the effect textures and, with `on`, makes them for the current
    // size and marks the effects they allow as supported. False when the
    // device lacks multitexturing, rectangle textures or frame buffers, or
    // the target has no size.
    bool EnableFSFXSupport(bool on);
    // On only when the effect is supported.
    void EnableFSFX(uint8_t type, bool on);
    void SetFSFXParameter(uint8_t parameter, float value);
    // Runs the enabled effects in their fixed order over the frame. True.
    bool PerformFSFX();
    bool PerformFSFX_MotionBlur();
    bool PerformFSFX_DepthBlur();
    bool PerformFSFX_Distortion();
    bool PerformFSFX_Bloom();
    bool PerformFSFX_Bloom_PFP();
    bool PerformFSFX_Bloom_FFP() { return false; }
    bool PerformFSFX_Levels();
    bool PerformFSFX_Saturation();
    bool PerformFSFX_Contrast();
    bool PerformFSFX_Monochrome();
    bool PerformFSFX_SSAO();
    bool PerformFSFX_DepthOutline();
    // Bloom's extra blur iterations for a kernel size: truncated, 0 below 1,
    // at most 64.
    static uint32_t BloomIterations(float kernelSize);
    GFXTexture* GetEffectTexture(uint8_t which) const {
        return which < kEffectTextureCount ? aEffectTextures[which] : nullptr;
    }
    // Whether effect support was last asked on (Resize keeps it).
    bool IsFSFXSupportOn() const { return bFSFXSupportOn; }
    // The last bloom run: its iterations and whether it ended on the B
    // textures (quarter B, sixteenth B) rather than the A ones.
    uint32_t GetLastBloomIterations() const { return iLastBloomIterations; }
    bool GetLastBloomEndedOnB() const { return bLastBloomToggle; }

    // The full-screen effect switches and parameters.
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

    // ---- Window target (made by the device's start-up) ----
    // Records the host window object, its SDL window, the place and the two
    // flags of a window target (the target flag is kept, read nowhere).
    void SetWindowTarget(void* host, SDL_Window* window, uint16_t x, uint16_t y, bool fullScreen, bool targetFlag);
    bool GetTargetFlag() const { return bTargetFlag; }
    // Takes the window target's two contexts (window and full screen, sharing
    // objects): they are destroyed with the target, full screen first.
    void AdoptWindowContexts(Platform::GLContext* window, Platform::GLContext* fullScreen);

protected:
    GFXRenderTarget();
    ~GFXRenderTarget() override;

private:
    // The device of the target's context; null without one.
    GFXDevice* EffectDevice() const;
    void ReleaseEffectTextures();
    // Copies the frame into the colour (depth) copy unless this frame's is
    // there; false when it cannot.
    bool CopyColor();
    bool CopyDepth();
    // Renders into an effect texture and begins the passes; false (nothing
    // left enabled) when either step fails.
    bool BeginInto(GFXDevice& device, EffectTexture color, EffectTexture depth);
    void EndInto(GFXDevice& device);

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
    // Counted references of the effect chain, by EffectTexture.
    GFXTexture* aEffectTextures[kEffectTextureCount] = {};
    bool bFSFXSupportOn = false;
    uint32_t iLastBloomIterations = 0;
    bool bLastBloomToggle = false;
    bool aFSFXSupported[kFSFXTypeCount] = {false, true, true, false, false, false, false, false, false, false};
    bool aFSFXEnabled[kFSFXTypeCount] = {};
    float aFSFXParameters[kFSFXParameterCount] = {};
    // Window target.
    bool bTargetFlag = false;
    Platform::GLContext* aOwnedContexts[2] = {};  // window, full screen
};

}  // namespace EngineCore
}  // namespace Tarvex
