// KernelGraphicsDevice: what the kernel uses of the graphics device: presence of
// an initialised device, the current render target, presenting a frame, screen
// mode switches, and the settings that the kernel's options drive.
//
// The graphics device class derives from it and registers its creator in the
// kernel's graphics device slot; the host initialises the device when it
// creates its window. Until then the slot is empty and nothing is drawn.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"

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
};

}  // namespace EngineCore
}  // namespace Tarvex
