// KernelGraphicsDevice: what the kernel uses of the graphics device: presence of
// an initialised device, the current render target, presenting a frame, screen
// mode switches, and the settings that the kernel's options drive; and what
// the client engine uses to create the device from its options and to keep the
// display in step with them.
//
// The graphics device class derives from it and registers its creator in the
// kernel's graphics device slot; the host initialises the device when it
// creates its window. Until then the slot is empty and nothing is drawn.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class KernelRenderTarget;

class KernelGraphicsDevice : public KernelSubsystem {
public:
    // True once the host has initialised the device.
    virtual bool IsInitialized() const = 0;
    virtual KernelRenderTarget* GetRenderTarget() const = 0;
    virtual void SetRenderTarget(KernelRenderTarget* target) = 0;
    // Presents the finished image.
    virtual void Swap() = 0;
    virtual void SwitchToWindowed() = 0;
    virtual void SwitchToFullScreen(uint16_t width, uint16_t height) = 0;
    virtual void SetSwapInterval(int32_t interval) = 0;

    // The detected maximum, and the anisotropy applied to every texture stage.
    virtual uint32_t GetMaxTextureAnisotropy() const = 0;
    virtual void SetTextureAnisotropy(uint32_t anisotropy) = 0;
    // Detected capabilities, and whether the device uses them.
    virtual bool SupportsVertexPrograms() const = 0;
    virtual bool SupportsFragmentPrograms() const = 0;
    virtual void SetUseVertexPrograms(bool use) = 0;
    virtual void SetUseFragmentPrograms(bool use) = 0;
    // Whether the device uses them now (the switches, within the
    // capabilities); a device without switches answers its capabilities.
    virtual bool UsesVertexPrograms() const { return SupportsVertexPrograms(); }
    virtual bool UsesFragmentPrograms() const { return SupportsFragmentPrograms(); }
    // Degrees: 0, 90, -90 or 180.
    virtual void SetViewportRotation(int16_t degrees) = 0;
    virtual int16_t GetViewportRotation() const { return 0; }
    // Driver number: 1 OpenGL, 2 OpenGL ES; 0 none.
    virtual uint32_t GetDriver() const { return 0; }

    // ---- The client engine's calls. `targetFlag` is a second window flag the
    // client always sets and nothing reads; it stays for the callers' form. ----
    // The default bodies mean "no device": nothing starts, nothing is drawn.
    // Starts the device on the host window (`window`, the host layer's window
    // object): the window render target at x, y, width, height, `samples` of
    // antialiasing (0, 2 or 4), the full-screen effects when `fullScreenEffects`;
    // `failsafe` asks for the restricted capability set, `software` for the
    // lowest render level. True once the device is initialised.
    virtual bool Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool targetFlag,
                      uint8_t samples, bool fullScreenEffects, void* window, bool failsafe, bool software) {
        return false;
    }
    // Drops every bound resource and program and resets the device state.
    virtual bool Reset() { return false; }
    // True while the window render target is in full screen.
    virtual bool GetFullScreenState() const { return false; }
    // False for software renderers.
    virtual bool IsHardwareRendering() const { return false; }
    // The colour of Clear: 0xRRGGBBAA.
    virtual void SetClearColor(uint32_t rgba) {}
    // Clears the current render target's buffers with the clear colour.
    virtual bool Clear(bool color, bool depth, bool stencil) { return false; }
    // The display adapter's name for logs and reports.
    virtual String DetectPrimaryDisplayAdapter() const { return String(); }
};

}  // namespace EngineCore
}  // namespace Tarvex
