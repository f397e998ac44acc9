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

    // ---- Client calls. The bodies here answer as a device that is not there:
    // nothing created, nothing drawn, no name. ----
    // Creates the window render target and starts the driver: the window's
    // position and size, full screen, the multisample count (0 for none), the
    // full-screen-effect support, the host's window (opaque, may be null), the
    // failsafe capability detection and the software-rendering request. True
    // once the device is initialised.
    virtual bool Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, uint8_t sampleCount,
                      bool fullScreenEffects, void* window, bool failsafe, bool softwareRendering) {
        return false;
    }
    // Drops the per-draw references; true.
    virtual bool Reset() { return false; }
    // True while the window render target is in full screen.
    virtual bool GetFullScreenState() const { return false; }
    // False for the software OpenGL vendors.
    virtual bool IsHardwareRendering() const { return false; }
    // Red in the most significant byte, alpha in the least.
    virtual void SetClearColor(uint32_t rgba) {}
    virtual bool Clear(bool color, bool depth, bool stencil) { return false; }
    // The main display adapter's name (the OpenGL renderer), or empty.
    virtual String DetectPrimaryDisplayAdapter() const { return String(); }
};

}  // namespace EngineCore
}  // namespace Tarvex
