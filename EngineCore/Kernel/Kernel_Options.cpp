// Kernel: the 32 engine options, their storage, the host's option callback and
// their effects on the graphics device, the input device and the main
// renderer's shadow and occlusion managers.
//
// Applying reaches only what exists: the device options need the graphics (and
// input) device, the shadow and occlusion options a main renderer, which exists
// only once the graphics device is initialised. Before that the value is stored
// and nothing else happens.
#include "EngineCore/Kernel/Kernel.h"

#include <cmath>

#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

uint32_t Kernel::ScriptNumberToOptionWord(double number) {
    if (std::isnan(number)) return 0;
    // 2^63 is the first double above INT64_MAX.
    int64_t whole;
    if (number >= 9223372036854775808.0)
        whole = INT64_MAX;
    else if (number <= -9223372036854775808.0)
        whole = INT64_MIN;
    else
        whole = int64_t(number);
    return uint32_t(uint64_t(whole));
}

void Kernel::SetOption(uint32_t option, uint32_t value, bool apply) {
    if (option >= kOptionCount) return;
    aOptions[option] = value;
    if (!apply) return;
    if (pOptionCallback) pOptionCallback(option, value, pOptionCallbackData);
    ApplyOption(option, value);
}

void Kernel::ApplyOption(uint32_t option, uint32_t value) {
    KernelGraphicsDevice* device = pGraphicsDevice;
    switch (option) {
        case kOptionFullscreen:
            // With a callback the host switches itself.
            if (pOptionCallback || !device) return;
            if (value == 0)
                device->SwitchToWindowed();
            else
                device->SwitchToFullScreen(uint16_t(aOptions[kOptionFullscreenWidth]),
                                           uint16_t(aOptions[kOptionFullscreenHeight]));
            return;
        case kOptionTexturesQuality:
            if (device && value <= 4) {
                const uint32_t anisotropy = 1u << value;
                // A device that detected no maximum still filters with 1.
                const uint32_t detected = device->GetMaxTextureAnisotropy();
                const uint32_t maximum = detected ? detected : 1;
                device->SetTextureAnisotropy(anisotropy < maximum ? anisotropy : maximum);
            }
            return;
        case kOptionSwapInterval:
            if (device && value <= 4) device->SetSwapInterval(int32_t(value));
            return;
        case kOptionShadersQuality:
            if (device && value <= 2) {
                device->SetUseVertexPrograms(value >= 1 && device->SupportsVertexPrograms());
                device->SetUseFragmentPrograms(value == 2 && device->SupportsFragmentPrograms());
            }
            return;
        case kOptionViewportRotation:
            if (value <= 3) {
                static const int16_t kRotations[4] = {0, -90, 180, 90};
                if (device) device->SetViewportRotation(kRotations[value]);
                if (pInputDevice) pInputDevice->SetViewportRotation(kRotations[value]);
            }
            return;
        default: break;
    }

    // The rest act on the main renderer.
    const bool isRendererOption = option == kOptionDynamicShadowsQuality ||
                                  (option >= kOptionDynamicShadowsBufferCount && option <= kOptionHardwareOcclusion);
    if (!isRendererOption) return;
    // The warnings for invalid values come whether or not a renderer exists.
    if (option == kOptionDynamicShadowsBufferCount && (value < 1 || value > 4)) {
        Log::Warning(Log::kNone, "kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)");
        return;
    }
    if (option == kOptionDynamicShadowsBufferSize &&
        !(value == 128 || value == 256 || value == 512 || value == 1024 || value == 2048 || value == 4096)) {
        Log::Warning(Log::kNone,
                     "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        return;
    }
    if (option == kOptionDynamicShadowsPCFSampleCount && !(value == 0 || value == 4 || value == 8)) {
        Log::Warning(Log::kNone, "kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)");
        return;
    }
    KernelRenderer* renderer = GetMainRenderer();
    if (!renderer) return;
    switch (option) {
        case kOptionDynamicShadowsQuality: ApplyShadowProfile(*renderer, value); break;
        case kOptionDynamicShadowsBufferCount:
            renderer->EnableCascadedShadows(value > 1);
            renderer->SetShadowCascadeCount(uint16_t(value));
            break;
        case kOptionDynamicShadowsBufferSize: renderer->SetShadowMapSize(uint16_t(value)); break;
        case kOptionDynamicShadowsScreenSpaceBlur: renderer->EnableSoftShadows(value != 0); break;
        case kOptionDynamicShadowsPCFSampleCount: renderer->SetShadowPCFSampleCount(uint16_t(value)); break;
        case kOptionDynamicShadowsConstantSampling: renderer->EnableFixedResolution(value != 0); break;
        case kOptionHardwareOcclusion: renderer->SetHardwareOcclusionEnabled(value != 0); break;
        default: break;
    }
}

void Kernel::ApplyShadowProfile(KernelRenderer& renderer, uint32_t profile) {
    if (profile > 5) return;
    if (profile == 0) {
        renderer.SetDynamicShadowsEnabled(false);
        return;
    }
    renderer.SetDynamicShadowsEnabled(true);
    switch (profile) {
        case 1:
            renderer.EnableCascadedShadows(true);
            renderer.SetShadowCascadeCount(3);
            renderer.EnableSoftShadows(false);
            renderer.SetShadowPCFSampleCount(0);
            break;
        case 2:
            renderer.EnableCascadedShadows(true);
            renderer.SetShadowCascadeCount(3);
            renderer.EnableSoftShadows(true);
            renderer.SetShadowPCFSampleCount(0);
            break;
        case 3:
            renderer.EnableCascadedShadows(true);
            renderer.SetShadowCascadeCount(4);
            renderer.EnableSoftShadows(true);
            renderer.SetShadowPCFSampleCount(0);
            break;
        case 4:
            // Keeps the cascade settings in force.
            renderer.EnableSoftShadows(true);
            renderer.SetShadowPCFSampleCount(4);
            break;
        case 5:
            renderer.EnableCascadedShadows(true);
            renderer.SetShadowCascadeCount(4);
            renderer.EnableSoftShadows(true);
            renderer.SetShadowPCFSampleCount(8);
            break;
        default: break;
    }
    renderer.SetShadowMapSize(1024);
}

}  // namespace EngineCore
}  // namespace Tarvex
