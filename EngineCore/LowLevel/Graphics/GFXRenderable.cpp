/*
 * Reads the elapsed time of the kernel's timer for the render stamps, or 0 while no timer exists.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

float GFXRenderable::GetClock() {
    const Timer* timer = Kernel::GetInstance()->GetTimer();
    return timer ? timer->GetElapsed() : 0.0f;
}

}  // namespace EngineCore
}  // namespace Tarvex
