// KernelInputDevice: what the kernel uses of the input device: the viewport
// rotation that option 12 gives it, so that input coordinates follow the
// rotated view. The input device class derives from it and registers its
// creator in the kernel's input device slot.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelInputDevice : public KernelSubsystem {
public:
    // Degrees: 0, 90, -90 or 180.
    virtual void SetViewportRotation(int16_t degrees) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
