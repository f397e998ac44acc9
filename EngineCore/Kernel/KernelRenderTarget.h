// KernelRenderTarget: the reference-counted render target as the kernel sees it.
//
// The kernel holds one reference on the window's render target (the host sets
// it) and hands render targets between the graphics device's Get/SetRenderTarget
// without looking inside. The graphics device's render target class derives
// from it.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class KernelRenderTarget : public RefCounter {
protected:
    ~KernelRenderTarget() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
