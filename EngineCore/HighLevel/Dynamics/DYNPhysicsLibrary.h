// DYNPhysicsLibrary: the kernel's physics library slot. Creating it starts
// ODE for the process (SceneDynamicsManager::Init) on the creating thread,
// which is the main thread; destroying it closes ODE. The kernel opens this
// slot with the core services and closes it last, so every scene's world is
// gone by then.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class DYNPhysicsLibrary : public KernelSubsystem {
public:
    DYNPhysicsLibrary();
    ~DYNPhysicsLibrary() override;
    // The slot's creator; null when memory runs out.
    static KernelSubsystem* Create();
};

}  // namespace EngineCore
}  // namespace Tarvex
