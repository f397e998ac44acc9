// KernelParticleUpdater: what the scenes use of the particle updater, the
// worker thread that advances particle systems beside the main thread.
//
// A scene waits for it before it detaches all its objects, so that no particle
// system of theirs is being updated while they go. The particle updater class
// derives from it and registers its creator in the kernel's particle-updater
// slot; an empty slot means there is nothing to wait for.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelParticleUpdater : public KernelSubsystem {
public:
    // Returns once the updater thread is not running or has no work pending,
    // checking every 10 ms. Main thread.
    virtual void Flush() = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
