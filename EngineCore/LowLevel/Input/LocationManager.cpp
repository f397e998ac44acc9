/*
 * Creates the location manager for the kernel and finds it again by its slot, answering null if
 * another type sits there.
 */
#include "EngineCore/LowLevel/Input/LocationManager.h"

#include "EngineCore/Kernel/Kernel.h"

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* LocationManager::Create() { return new LocationManager(); }

LocationManager* LocationManager::GetKernelManager() {
    return dynamic_cast<LocationManager*>(Kernel::GetInstance()->GetSubsystem(Kernel::kSlotLocationManager));
}

}  // namespace EngineCore
}  // namespace Tarvex
