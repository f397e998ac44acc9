/*
 * Holds the current-device pointer and the fallback for capability queries without a device.
 */
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

GFXHardwareObjects* GFXHardwareObjects::pCurrent = nullptr;

GFXHardwareObjects::~GFXHardwareObjects() {
    // Ending a device that is not current must leave its replacement set.
    if (pCurrent == this) pCurrent = nullptr;
}

const GFXHardwareObjects::Caps& GFXHardwareObjects::GetCurrentCaps() {
    static const Caps kNoDevice;
    return pCurrent ? pCurrent->GetHardwareCaps() : kNoDevice;
}

}  // namespace EngineCore
}  // namespace Tarvex
