/*
 * Creates the web browser subsystem and looks up the kernel's one, giving null if the slot holds
 * another type.
 */
#include "EngineCore/LowLevel/Video/WEBBrowser.h"

#include "EngineCore/Kernel/Kernel.h"

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* WEBBrowser::Create() { return new WEBBrowser(); }

WEBBrowser* WEBBrowser::GetKernelBrowser() {
    return dynamic_cast<WEBBrowser*>(Kernel::GetInstance()->GetSubsystem(Kernel::kSlotWebBrowser));
}

}  // namespace EngineCore
}  // namespace Tarvex
