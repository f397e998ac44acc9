#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceCapsGL.h"

namespace Tarvex {
namespace EngineCore {

GFXDevice::GFXDevice() { std::memset(&caps, 0, sizeof(caps)); }

bool GFXDevice::DetectCaps(bool failsafe) {
    switch (driver) {
        case kDriverOpenGL:
            return DetectCaps_GL(failsafe);
        default:
            return false;
    }
}

bool GFXDevice::DetectCaps_GL(bool failsafe) { return GFXDeviceGL_DetectCaps(caps, nullptr, failsafe); }

uint32_t GFXDevice::GetStageCount() const {
    const int32_t units = caps.maxTextureUnits;
    return units <= 0 ? 0u : units > 8 ? 8u : uint32_t(units);
}

}  // namespace EngineCore
}  // namespace Tarvex
